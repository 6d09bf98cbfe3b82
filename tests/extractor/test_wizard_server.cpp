// The extraction wizard end to end against the private Firebird 3 server, its pages driven as a
// user drives them: a new target with a script, a copy of a real Firebird 2.5 file as the source,
// and its relations, rows and generators in the target; going back through the pages after the
// target was made.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uExtractorApp.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

const QString kWarning =
    QStringLiteral("Warning!\r\nThe codepage and SQL dialect of the source and target databases must be set correctly!");

void Click(QWidget* dialog, const char* name) {
  auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

class WizardServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
    env.userDataFolder = QString::fromStdString((dir_ / "data" / "OVExtractor").string()) + "/";
    app_ = std::make_unique<TExtractorApp>(env);
    ASSERT_TRUE(app_->Start());
    w_ = app_->MainWindow();
    w_->findChild<QCheckBox*>(QStringLiteral("cbInvokeDialogOnDBOpen"))->setChecked(false);
    w_->show();
    source_ = QString::fromStdString(dir_.CopyTestFile("fb25-4k-employee.fdb").string());
    // The target dialog creates or logs in to the test's database.
    target_ = NewPath("wizard");
    w_->SetTargetDialog([this](TTargetConnection& connection, const TTargetRequest& request) {
      TTargetParams params = TargetParams(target_, request.dialect);
      params.charset = request.charset.empty() ? "NONE" : request.charset;
      if (request.mode == TTargetMode::Create) {
        fbclient::TFbCreateParams create;
        create.dialect = request.dialect;
        create.default_charset = params.charset;
        connection.Create(params, create);
      } else {
        connection.Connect(params);
      }
    });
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

  std::vector<QString> MessageTexts() const {
    std::vector<QString> texts;
    for (const auto& m : prompts_.messages) texts.push_back(m.text);
    return texts;
  }

  test::TempDir dir_;
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  TfmMain* w_ = nullptr;
  QString source_;
  std::string target_;
};

TEST_F(WizardServer, ANewTargetWithAScriptTakesTheSourcesRelationsRowsAndGenerators) {
  const fs::path script = dir_ / "note.sql";
  std::ofstream(script) << "create table WIZARD_NOTE (A integer);\ncommit;\n";
  prompts_.fileAnswers = {QString::fromStdString(script.string()), source_};
  bool structureOffered = false;
  RunWizard({[](QWidget* welcome) {
               Click(welcome, "rbExtractCorruptedDB");
               Click(welcome, "btNext");
             },
             [&](QWidget* target) {
               Click(target, "cbExecuteSQL");  // the script is chosen at once
               EXPECT_EQ(target->findChild<QLineEdit*>("edExecuteSQL")->text(), QString::fromStdString(script.string()));
               Click(target, "btNext");
             },
             [](QWidget* source) {
               Click(source, "cbUseExternalMetadata");
               Click(source, "btNext");
             },
             [&](QWidget* exportPage) {
               structureOffered = exportPage->findChild<QCheckBox*>("cbExportStructureToNewDB")->isChecked();
               Click(exportPage, "btNext");
             }});
  ASSERT_TRUE(w_->IsSourceOpen());
  ASSERT_TRUE(app_->DataModule()->IsConnected());
  EXPECT_TRUE(structureOffered);
  ASSERT_EQ(prompts_.filePicks.size(), 2u);
  EXPECT_EQ(prompts_.filePicks[0].title, "select script to execute");
  EXPECT_TRUE(TableExists("WIZARD_NOTE")) << "the script ran on the new database";
  for (const char* table : {"COUNTRY", "EMPLOYEE", "SALES"}) {
    EXPECT_TRUE(TableExists(table)) << table;
    EXPECT_GT(Figure(target_, std::string("select count(*) from \"") + table + "\"").value_or(0), 0) << table;
  }
  const std::vector<TSequenceRow>& generators = w_->SequenceList().Rows();
  ASSERT_FALSE(generators.empty());
  for (const TSequenceRow& generator : generators)
    EXPECT_EQ(Figure(target_, "select gen_id(\"" + generator.name + "\", 0) from RDB$DATABASE"), generator.value)
        << generator.name;
  const std::vector<QString> messages = MessageTexts();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.front(), kWarning);
  for (const QString& text : messages) EXPECT_NE(text, "Execution of SQL script was canceled!");
}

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
