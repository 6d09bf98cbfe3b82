// The extraction wizard end to end against the private Firebird 3 server, its pages driven as a
// user drives them: a new target (the employee schema made by a script, or copies of the file's
// relations), a copy of a real Firebird 2.5 file as the source, and every row the engine reads from
// it, the generators' values and the keys and triggers on again in the target; going back through
// the pages; a run started while a source is open and a target connected.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestDatabase.h"
#include "TestServer.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uExtractorApp.h"
#include "uHighestDBStructure.h"
#include "uRelationList.h"
#include "uWizard.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

const QString kClosingNote =
    QStringLiteral("Note that it will close any of currently opened source or destination database.");
const QString kWarning =
    QStringLiteral("Warning!\r\nThe codepage and SQL dialect of the source and target databases must be set correctly!");

void Click(QWidget* dialog, const char* name) { test::ClickButton(dialog, name); }

class WizardServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
    app_ = test::StartExtractor(dir_.Path());
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    source_ = QString::fromStdString(dir_.CopyTestFile("fb25-4k-employee.fdb").string());
    // The target dialog creates the test's database, or logs in to the one connected before the
    // wizard.
    target_ = NewPath("wizard");
    w_->SetTargetDialog(test::AnswerTargetDialog([this](const TTargetRequest& request) {
      const bool creating = request.mode == TTargetMode::Create;
      return TargetParams(creating || connectTo_.empty() ? target_ : connectTo_, request.dialect);
    }));
  }
  void TearDown() override {
    if (app_ && app_->DataModule()->IsConnected()) app_->DataModule()->Disconnect();
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
    if (server_) DropCreated();
  }

  void RunWizard(const std::vector<std::function<void(QWidget*)>>& pages) {
    QAction* wizard = w_->findChild<QAction*>(QStringLiteral("acWizard"));
    ASSERT_TRUE(wizard->isEnabled());
    EXPECT_TRUE(test::WithModalDialogs([&] { wizard->trigger(); }, pages));
  }

  bool TableExists(const std::string& table) {
    return Figure(target_, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + table + "'") == 1;
  }

  std::vector<QString> MessageTexts() const { return prompts_.MessageTexts(); }

  test::TempDir dir_;
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  TfmMain* w_ = nullptr;
  QString source_;
  std::string target_;
  std::string connectTo_;  // the target connected before the wizard, if any
};

// ---------------------------------------------------------------------------------------------
// The extraction path end to end: welcome -> target (a new database) -> source (the file, no
// external metadata) -> export ("maximum data"), one row of the table per way through it.

struct WizardRoute {
  const char* name;
  bool schemaScript;    // the employee script without its rows runs on the new database
  bool structure;       // "Try to create copies of releations ..." stays on
  bool backFromExport;  // "<<Go back" from the export page, then the file opened again and forward
  bool openBefore;      // a source open and a target connected when the wizard starts
};
void PrintTo(const WizardRoute& r, std::ostream* os) { *os << r.name; }

const WizardRoute kRoutes[] = {
    {"ScriptSchema", true, false, false, false},
    {"StructureFromTheFile", false, true, false, false},
    {"BackFromTheExportPage", true, false, true, false},
    {"ClosesWhatIsOpen", true, false, false, true},
};

class WizardServerRoute : public WizardServer, public ::testing::WithParamInterface<WizardRoute> {
protected:
  static constexpr const char* kStoreTable = "VANTORELL$SC$001";

  // The employee script without its rows and without the generators' values (it sets them to the
  // values the rows left, which the file holds too): the generators start at 0 in the target.
  static std::string SchemaScript() {
    std::istringstream in(test::sql::SchemaOnlyScript(test::sql::EmployeeScriptText()));
    std::string script;
    int dropped = 0;
    for (std::string line; std::getline(in, line);) {
      if (QString::fromStdString(line).startsWith(QStringLiteral("SET GENERATOR"), Qt::CaseInsensitive)) {
        ++dropped;
        continue;
      }
      script += line + "\n";
    }
    EXPECT_EQ(dropped, 3) << "the script sets its two generators three times";
    return script;
  }

  // Drives the pages as the route says, clicking as a user clicks; the wizard's own checks on the
  // way (the script chosen, the closing of what was open) fail the test where they are seen.
  void RunRoute(const WizardRoute& route) {
    QString script;
    if (route.schemaScript) {
      const fs::path file = dir_ / "employee-schema.sql";
      std::ofstream(file, std::ios::binary) << SchemaScript();
      script = QString::fromStdString(file.string());
      prompts_.fileAnswers.push_back(script);
    }
    prompts_.fileAnswers.push_back(source_);
    if (route.backFromExport) prompts_.fileAnswers.push_back(source_);
    const size_t logBefore = test::TextLogContents().size();
    const auto source = [](QWidget* page) {
      Click(page, "cbUseExternalMetadata");  // checked at first
      Click(page, "btNext");
    };
    std::vector<std::function<void(QWidget*)>> pages;
    pages.push_back([&](QWidget* welcome) {
      EXPECT_EQ(welcome->findChild<QLabel*>("laTitle")->text().contains(kClosingNote), route.openBefore);
      Click(welcome, "rbExtractCorruptedDB");
      Click(welcome, "btNext");
    });
    pages.push_back([&](QWidget* target) {
      // What was open is closed before this page shows.
      EXPECT_FALSE(w_->IsSourceOpen());
      EXPECT_FALSE(app_->DataModule()->IsConnected());
      if (route.openBefore) {
        EXPECT_NE(test::TextLogContents().find("Database closed", logBefore), std::string::npos);
      }
      EXPECT_TRUE(target->findChild<QRadioButton*>("rbNewDB")->isChecked());
      if (route.schemaScript) {
        Click(target, "cbExecuteSQL");  // the script is chosen at once
        EXPECT_EQ(target->findChild<QLineEdit*>("edExecuteSQL")->text(), script);
      }
      Click(target, "btNext");
    });
    pages.push_back(source);
    if (route.backFromExport) {
      pages.push_back([](QWidget* exportPage) { Click(exportPage, "btBack"); });
      pages.push_back(source);
    }
    pages.push_back([&](QWidget* exportPage) {
      auto* structure = exportPage->findChild<QCheckBox*>("cbExportStructureToNewDB");
      EXPECT_TRUE(structure->isChecked()) << "offered after a new target was made";
      if (structure->isChecked() != route.structure) Click(exportPage, "cbExportStructureToNewDB");
      Click(exportPage, "rbMaxData");
      EXPECT_TRUE(exportPage->findChild<QCheckBox*>("cbRestoreData")->isChecked());
      EXPECT_TRUE(exportPage->findChild<QCheckBox*>("cbRestoreGenerators")->isChecked());
      Click(exportPage, "btNext");
    });
    RunWizard(pages);
    ASSERT_TRUE(w_->IsSourceOpen());
    ASSERT_TRUE(app_->DataModule()->IsConnected());
    EXPECT_EQ(prompts_.filePicks.size(), (route.schemaScript ? 1u : 0u) + (route.backFromExport ? 2u : 1u));
    if (route.schemaScript) {
      EXPECT_EQ(prompts_.filePicks[0].title, "select script to execute");
    }
    const std::vector<QString> messages = MessageTexts();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), kWarning);
    for (const QString& text : messages) EXPECT_NE(text, kScriptCanceledText);
    const std::string log = test::TextLogContents().substr(logBefore);
    // "Maximum data": the keys and triggers were off while the rows went in.
    for (const char* step : {"Deactivate triggers", "Deactivate indices", "Activate indices", "Activate triggers"})
      EXPECT_NE(log.find(step), std::string::npos) << step;
    const std::vector<std::string> errors = ErrorLines(log);
    EXPECT_TRUE(errors.empty()) << errors.size() << " error line(s), the first: " << errors.front();
  }

  // A source open and a target connected, both through the main window's commands.
  void OpenAndConnect() {
    prompts_.fileAnswers = {source_};
    w_->findChild<QAction*>(QStringLiteral("acOpenSingleFileDB"))->trigger();
    ASSERT_TRUE(w_->IsSourceOpen());
    connectTo_ = MakeDatabase("connected", 3, "NONE");
    prompts_.yesNoAnswers = {true};  // the store table of the deactivated constraints is made
    w_->findChild<QAction*>(QStringLiteral("acConnecttoDB"))->trigger();
    ASSERT_TRUE(app_->DataModule()->IsConnected());
    ASSERT_EQ(prompts_.questions.size(), 1u);
    prompts_.messages.clear();
    prompts_.questions.clear();
    prompts_.filePicks.clear();
  }

  // The rows of every user table, the generators' values and the state of the script's keys and
  // triggers in the target, against what the engine reads from the file.
  void ExpectTheFilesRowsInTheTarget(bool scriptSchema) {
    // The engine's view of the file, on an instance of its own.
    const std::unique_ptr<TLowestDBStructure> lowest = test::OpenLowest({source_.toStdString()});
    THighestDBStructure highest(lowest.get());
    TRelationList list;
    TRelationListOptions options;
    options.quoteNames = true;
    FillRelationList(highest, options, list);
    std::map<std::string, std::int64_t> fileRows;
    for (size_t i = 0; i < list.Count(); ++i) {
      std::int64_t rows = 0;
      test::ForEachRow(highest.GetTableExtractor(list.Row(i).relationId, kRecordKindNormal),
                       [&](TDataRecord&) { ++rows; });
      fileRows[list.Row(i).name] = rows;
    }
    std::map<std::string, std::int64_t> targetRows;
    for (const std::string& table :
         Rows(target_, "select RDB$RELATION_NAME from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 "
                       "and RDB$VIEW_BLR is null and RDB$RELATION_NAME <> '" + std::string(kStoreTable) + "'"))
      targetRows[table] = Figure(target_, "select count(*) from \"" + table + "\"").value_or(-1);
    ASSERT_FALSE(fileRows.empty());
    EXPECT_EQ(targetRows, fileRows);
    figures_ = targetRows;

    std::vector<TGeneratorValue> generators;
    highest.FillGenerators(generators);
    for (const char* name : {"EMP_NO_GEN", "CUST_NO_GEN"}) {
      const auto it = std::find_if(generators.begin(), generators.end(),
                                   [&](const TGeneratorValue& g) { return g.name == name; });
      ASSERT_NE(it, generators.end()) << name;
      EXPECT_EQ(Figure(target_, std::string("select gen_id(\"") + name + "\", 0) from RDB$DATABASE"), it->value)
          << name;
      generatorFigures_[name] = it->value;
    }
    if (!scriptSchema) return;
    // The keys and triggers the export switched off are on again: the script's own indices, the
    // indices of its keys and its triggers.
    const std::string notStore = " and RDB$RELATION_NAME <> '" + std::string(kStoreTable) + "'";
    const std::vector<test::sql::Index>& indices = test::sql::EmployeeScript().Indices();
    ASSERT_FALSE(indices.empty());
    EXPECT_GT(Figure(target_, "select count(*) from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0" + notStore),
              static_cast<std::int64_t>(indices.size()))
        << "the keys have indices of their own";
    for (const test::sql::Index& index : indices)
      EXPECT_EQ(Rows(target_, "select coalesce(RDB$INDEX_INACTIVE, 0) from RDB$INDICES where RDB$INDEX_NAME = '" +
                                  index.name + "'"),
                std::vector<std::string>{"0"})
          << index.name;
    EXPECT_EQ(Rows(target_, "select RDB$INDEX_NAME from RDB$INDICES where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and "
                            "RDB$INDEX_INACTIVE = 1" + notStore),
              std::vector<std::string>{});
    EXPECT_GT(Figure(target_, "select count(*) from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0" + notStore),
              0);
    EXPECT_EQ(Rows(target_, "select RDB$TRIGGER_NAME from RDB$TRIGGERS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and "
                            "RDB$TRIGGER_INACTIVE = 1" + notStore),
              std::vector<std::string>{});
  }

  // The log's lines of the error levels (also the export's own).
  static std::vector<std::string> ErrorLines(const std::string& log) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find("Error>") != std::string::npos) lines.push_back(line);
    return lines;
  }

  std::map<std::string, std::int64_t> figures_;
  std::map<std::string, std::int64_t> generatorFigures_;
};

TEST_P(WizardServerRoute, TheTargetHoldsEveryRowTheEngineReads) {
  const WizardRoute& route = GetParam();
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  if (route.openBefore) OpenAndConnect();
  if (HasFatalFailure()) return;
  RunRoute(route);
  if (HasFatalFailure()) return;
  ExpectTheFilesRowsInTheTarget(route.schemaScript);
  std::cout << route.name << ":";
  for (const auto& [table, rows] : figures_) std::cout << " " << table << "=" << rows;
  for (const auto& [name, value] : generatorFigures_) std::cout << " " << name << "=" << value;
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(Routes, WizardServerRoute, ::testing::ValuesIn(kRoutes),
                         [](const ::testing::TestParamInfo<WizardRoute>& info) { return std::string(info.param.name); });

// Back from the source page after the create: the current connection, the script off. Back from the
// export page: the source page opens another file although the open command is disabled now.
TEST_F(WizardServer, GoingBackAfterTheCreateKeepsTheTargetAndOpensAgain) {
  prompts_.fileAnswers = {source_, source_};
  struct {
    bool currentSelected = false;
    bool scriptEnabled = true;
    bool openEnabled = true;
    bool structureOffered = false;
  } seen;
  RunWizard({[](QWidget* welcome) {
               Click(welcome, "rbExtractCorruptedDB");
               Click(welcome, "btNext");
             },
             [](QWidget* target) { Click(target, "btNext"); },
             [](QWidget* source) { Click(source, "btBack"); },
             [&](QWidget* target) {
               seen.currentSelected = target->findChild<QRadioButton*>("rbCurrentConnection")->isChecked();
               seen.scriptEnabled = target->findChild<QCheckBox*>("cbExecuteSQL")->isEnabled() ||
                                    target->findChild<QPushButton*>("btExecuteSQL")->isEnabled();
               Click(target, "btNext");
             },
             [](QWidget* source) {
               Click(source, "cbUseExternalMetadata");
               Click(source, "btNext");
             },
             [](QWidget* exportPage) { Click(exportPage, "btBack"); },
             [&](QWidget* source) {
               seen.openEnabled = w_->findChild<QAction*>("acOpenSingleFileDB")->isEnabled();
               Click(source, "cbUseExternalMetadata");
               Click(source, "btNext");
             },
             [&](QWidget* exportPage) {
               seen.structureOffered = exportPage->findChild<QCheckBox*>("cbExportStructureToNewDB")->isChecked();
               Click(exportPage, "btCancel");
             }});
  EXPECT_TRUE(seen.currentSelected);
  EXPECT_FALSE(seen.scriptEnabled);
  EXPECT_FALSE(seen.openEnabled);
  EXPECT_TRUE(seen.structureOffered) << "the target made by the wizard is still the new one";
  EXPECT_EQ(prompts_.filePicks.size(), 2u) << "the second open ran although its command was disabled";
  EXPECT_TRUE(w_->IsSourceOpen());
  EXPECT_TRUE(app_->DataModule()->IsConnected());
  EXPECT_FALSE(TableExists("COUNTRY")) << "a cancelled export page exports nothing";
  EXPECT_NE(test::TextLogContents().find("Database closed"), std::string::npos) << "the first file closed first";
}

}  // namespace
}  // namespace tolvenik::extractor
