// A damaged file exported through the main window as a user does it: opened with "Choose ODS"
// answered, a new target made with "Create New DB", then "Extract All tables" with the structure.
// Every relation whose rows the engine reads has them in the target, or an error line says how many
// went nowhere and why; the closing box gives the same figures; the caption follows the target.
#include <gtest/gtest.h>

#include <QAction>
#include <QPushButton>
#include <QRadioButton>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "fmExportConstraintOptions.h"
#include "rows/uTableExtractor.h"
#include "seams/uEngineInterfaces.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uExtractorApp.h"
#include "uHighestDBStructure.h"

namespace tolvenik::extractor {
namespace {

constexpr const char* kDamagedFile = "ods10.1-1k-damaged.gdb";
constexpr const char* kOdsChoice = "Firebird 2.1 (ODS 11.1)";

class DamagedExportServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA(kDamagedFile);
    app_ = test::StartExtractor(dir_.Path(), {}, QSize(1000, 640));
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    target_ = NewPath("damaged");
    w_->SetTargetDialog(
        test::AnswerTargetDialog([this](const TTargetRequest& request) { return TargetParams(target_, request.dialect); }));
    // "Choose ODS" answered as the user did; the program's own dialogs serve again afterwards.
    IEngineUi& programUi = EngineUi();
    test::ScriptedUi ui;
    ui.odsAnswers = {std::string(kOdsChoice)};
    SetEngineUi(&ui);
    w_->OpenDatabase({QString::fromStdString(dir_.CopyTestFile(kDamagedFile).string())});
    SetEngineUi(&programUi);
    ASSERT_TRUE(w_->IsSourceOpen());
  }
  void TearDown() override {
    if (app_ && app_->DataModule()->IsConnected()) app_->DataModule()->Disconnect();
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
    if (server_) DropCreated();
  }

  QAction* Action(const char* name) const { return w_->findChild<QAction*>(QLatin1String(name)); }
  std::string Caption() const { return w_->windowTitle().toStdString(); }

  // The records of the relation the engine reads, page by page as the export walks them.
  std::int64_t EngineRows(const TRelationListRow& row) {
    TTableExtractor& table = w_->HighestStructure()->GetTableExtractor(row.relationId, kRecordKindNormal);
    std::int64_t rows = 0;
    for (int index = 1; index <= row.pageCount; ++index) {
      std::int64_t page = -1;
      std::int32_t sequence = 0;
      bool ok = false;
      try {
        ok = table.GotoPage(index, page, sequence);
      } catch (const std::exception&) {
        continue;
      }
      if (page < 0) break;
      while (ok && table.CurrentRecord() != nullptr) {
        ++rows;
        ok = table.Next();
      }
    }
    return rows;
  }

  bool IsUserTable(const std::string& table) {
    return Figure(target_, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + table +
                               "' and RDB$VIEW_BLR is null") == 1;
  }

  static std::vector<std::string> LinesStartingWith(const std::string& log, const std::string& start) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const size_t at = line.find(start);
      if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
  }

  test::TempDir dir_;
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  TfmMain* w_ = nullptr;
  std::string target_;
};

TEST_F(DamagedExportServer, EveryReadableRowArrivesOrIsNamedAndTheBoxAndCaptionSayIt) {
  const std::string unconnected = "Destination: [no database connected]";
  EXPECT_NE(Caption().find(unconnected), std::string::npos) << Caption();

  // "Create New DB": the caption names the new target.
  prompts_.yesNoAnswers = {false};  // no script in the new database
  Action("acCreateNewDB")->trigger();
  ASSERT_TRUE(app_->DataModule()->IsConnected());
  const std::string file = target_.substr(target_.find_last_of('/') + 1);
  EXPECT_EQ(Caption().find(unconnected), std::string::npos) << Caption();
  EXPECT_NE(Caption().find("Destination: " + Prefix() + ":/.../\"" + file + "\""), std::string::npos) << Caption();

  // "Extract All tables": no structure yet, made first, then the data under the confirmed options.
  prompts_.messages.clear();
  prompts_.questions.clear();
  prompts_.answers = {desktop::TAnswer::No, desktop::TAnswer::Yes};
  prompts_.yesNoAnswers = {true};
  ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractAll")->trigger(); },
                                    [](QWidget* dialog) {
                                      auto* form = qobject_cast<exportui::TfmExtProc*>(dialog);
                                      ASSERT_NE(form, nullptr);
                                      form->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
                                    }));
  const std::string log = test::TextLogContents();

  // Every relation with readable rows: its rows in its table, or an error line with their number.
  const TRelationList& list = w_->RelationList();
  int withRows = 0;
  int lostRelations = 0;
  std::int64_t lost = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRelationListRow row = list.Row(i);
    const std::int64_t readable = EngineRows(row);
    const std::int64_t arrived = IsUserTable(row.name) ? Figure(target_, "select count(*) from \"" + row.name + "\"").value_or(0) : 0;
    if (arrived > 0) ++withRows;
    if (readable == 0) continue;
    if (arrived == readable) continue;
    ++lostRelations;
    lost += readable - arrived;
    EXPECT_EQ(arrived, 0) << row.name;
    EXPECT_NE(log.find("Export Error> " + std::to_string(readable) + " readable record(s) of " + row.name + " (RelID=" +
                       std::to_string(row.relationId) + ") "),
              std::string::npos)
        << row.name << " lost " << readable << " rows without an error line";
  }
  // The file's one relation with readable rows has a format whose field descriptors are lost.
  EXPECT_EQ(lostRelations, 1);
  EXPECT_EQ(lost, 45);
  EXPECT_NE(log.find("Export Error> 45 readable record(s) of unknown_name_149 (RelID=149) cannot be exported: its "
                     "record format #1 describes no field"),
            std::string::npos)
      << log;

  // Each relation without a table says why.
  const std::vector<std::string> notes = LinesStartingWith(log, "Export Info> No table is created for ");
  EXPECT_FALSE(notes.empty());
  for (const std::string& note : notes) {
    const size_t colon = note.find(": ", note.find("RelID="));
    ASSERT_NE(colon, std::string::npos) << note;
    EXPECT_GT(note.size(), colon + 2) << "no reason: " << note;
  }

  // The boxes: the structure, the data with the figures above, and the generators the source lacks.
  ASSERT_EQ(prompts_.messages.size(), 3u) << prompts_.messages.back().text.toStdString();
  EXPECT_TRUE(prompts_.messages[0].text.startsWith(QStringLiteral("Structure export is done!")));
  EXPECT_EQ(prompts_.messages[1].text,
            QStringLiteral("Done!\r\n Data for %1 table(s) has been exported!\r\n %2 table(s) has been processed; %3 of "
                           "them received no rows.\r\n %4 readable record(s) of %5 table(s) were not exported!\r\n See "
                           "logs for details...")
                .arg(withRows)
                .arg(list.Count())
                .arg(static_cast<int>(list.Count()) - withRows)
                .arg(lost)
                .arg(lostRelations));
  ASSERT_TRUE(w_->SequenceList().Empty());
  EXPECT_EQ(prompts_.messages[2].text,
            QStringLiteral("The source database has no generators (sequences): there is nothing to update."));

  // Disconnected, the caption says so again; connected to the existing database, it names it.
  Action("acDisconnect")->trigger();
  EXPECT_NE(Caption().find(unconnected), std::string::npos) << Caption();
  prompts_.yesNoAnswers = {true};  // the constraint store may be made
  Action("acConnecttoDB")->trigger();
  ASSERT_TRUE(app_->DataModule()->IsConnected());
  EXPECT_NE(Caption().find("Destination: " + Prefix() + ":/.../\"" + file + "\""), std::string::npos) << Caption();
}

}  // namespace
}  // namespace tolvenik::extractor
