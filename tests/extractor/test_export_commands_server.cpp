// The main window's export commands against the private Firebird 3 server, on a copy of a real
// Firebird 2.5 file: the current relation into a target table (made on request, picked by hand, or
// one with a column more), the structure, all relations with the export options and the
// generators, the "Execute" button of the shown DDL and the generators button.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "fmExportConstraintOptions.h"
#include "seams/uEngineInterfaces.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uExtractorApp.h"
#include "uFbAttachment.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"
#include "ufmExportData.h"
#include "ufmExtractTable.h"
#include "ufrDBExplorer.h"
#include "ufmPleaseWait.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

// Drives the main window's export actions end to end and compares three results: what the target
// database holds, which boxes were shown and what the text log gained. A test starts with the
// source file open and no target; ConnectNewTarget makes and connects one, SelectRelation picks
// the relation, then an action is triggered while prompts_ supplies the scripted answers. The log
// position in logMark_ is shared by the whole test, so each NewLog call uses up the lines it
// returns. Queries read the target directly, so expected numbers come from the data and not from
// the program's own messages.
class ExportCommandsServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
    // The remembered target is reached through a function and is not part of the fixture, so it is
    // reset here to keep one test's connection choice from reaching the next.
    RememberedTarget() = TRememberedTarget{};
    app_ = test::StartExtractor(dir_.Path(), {}, QSize(1000, 640));
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    // The program opens a copy in the temporary folder, so nothing done to the source can change
    // the shared test file.
    const fs::path source = dir_.CopyTestFile("fb25-4k-employee.fdb");
    w_->OpenDatabase({QString::fromStdString(source.string())});
    ASSERT_TRUE(w_->IsSourceOpen());
    // Besides checking the opening, this call moves the log mark past its lines, so a test's first
    // NewLog does not return them.
    ExpectNoErrors(NewLog(), "open");
  }
  // Runs even when SetUp stopped early, so app_ and server_ may both be unset and are tested
  // first. The order matters: the program's connection to the target is closed and the program
  // destroyed before the databases are dropped, since Firebird does not drop a database that
  // another attachment still uses.
  void TearDown() override {
    if (app_ && app_->DataModule()->IsConnected()) app_->DataModule()->Disconnect();
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
    if (server_) DropCreated();
  }

  // A new target database (the source's dialect and charset), connected as the target.
  std::string ConnectNewTarget(const std::string& stem) {
    const std::string path = MakeDatabase(stem, 3, "NONE");
    TTargetParams params = TargetParams(path);
    // The parameters are captured by value because the window keeps this callback and calls it
    // later, when the connect action asks for a target.
    w_->SetTargetDialog(test::AnswerTargetDialog([params](const TTargetRequest&) { return params; }));
    prompts_.yesNoAnswers = {true};  // the constraint store may be made
    Action("acConnecttoDB")->trigger();
    EXPECT_TRUE(app_->DataModule()->IsConnected());
    // Whatever the connection asked or answered is wiped, so a test sees only the questions and
    // boxes of its own action, and an unused "yes" cannot answer a later question.
    prompts_.yesNoAnswers.clear();
    prompts_.questions.clear();
    prompts_.messages.clear();
    // Also takes the connection's lines out of the log; the next NewLog starts with what the test
    // does after connecting.
    ExpectNoErrors(NewLog(), "connect");
    return path;
  }

  QAction* Action(const char* name) const { return w_->findChild<QAction*>(QLatin1String(name)); }

  // Makes the named relation the list's current row; its index in the list.
  int SelectRelation(const std::string& name) {
    const TRelationList& list = w_->RelationList();
    auto* grid = w_->findChild<QTableView*>(QStringLiteral("dbgRelList"));
    for (size_t i = 0; i < list.Count(); ++i) {
      if (list.Row(i).name != name) continue;
      // Row i of the grid model is taken to be row i of the relation list, so the index found in
      // one is used in the other.
      grid->setCurrentIndex(grid->model()->index(static_cast<int>(i), 0));
      // Setting the grid's index is not enough: the window must report the same relation as
      // current. If it does not, the result is -1, the same as for an unknown name, and callers
      // check for 0 or more.
      return w_->CurrentRelation() != nullptr && w_->CurrentRelation()->name == name ? static_cast<int>(i) : -1;
    }
    return -1;
  }

  // A table of the target's user (no system table, no view).
  bool IsUserTable(const std::string& path, const std::string& table) {
    // A null system flag counts as 0, a user object, and a view is told from a table by its stored
    // RDB$VIEW_BLR. The name is compared in its exact case, as the system table stores it.
    return Figure(path, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + table +
                            "' and coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null") == 1;
  }
  std::optional<std::int64_t> RowsIn(const std::string& path, const std::string& table) {
    // The name is put between double quotes as it stands, so it must match the stored case and
    // must not hold a double quote itself. The result is optional: comparing an empty one with 0
    // fails, so a missing figure is not mistaken for an empty table.
    return Figure(path, "select count(*) from \"" + table + "\"");
  }
  bool TableExists(const std::string& path, const std::string& table) {
    // Wider than IsUserTable: a view or a system relation of that name counts as well, which makes
    // it the stricter check when a test expects that nothing was made.
    return Figure(path, "select count(*) from RDB$RELATIONS where RDB$RELATION_NAME = '" + table + "'") == 1;
  }

  // Every generator of the source has its value in the target.
  void ExpectGeneratorsAsInTheSource(const std::string& target) {
    // Calling gen_id with a step of 0 reads a generator without moving it, and RDB$DATABASE holds
    // a single row, so each query gives one value. The list must not be empty, or the loop would
    // pass without comparing anything.
    const std::vector<TSequenceRow>& generators = w_->SequenceList().Rows();
    ASSERT_FALSE(generators.empty());
    for (const TSequenceRow& generator : generators)
      EXPECT_EQ(Figure(target, "select gen_id(\"" + generator.name + "\", 0) from RDB$DATABASE"), generator.value)
          << generator.name;
  }

  // The text log as the program wrote it.
  static std::string LogText() { return test::TextLogContents(); }

  // What the log gained since the last call.
  std::string NewLog() {
    // The whole log is read again and cut at the mark: with the mark at 300 and a text of 500
    // characters, the last 200 are returned and the mark becomes 500. A text shorter than the mark
    // means the log was started anew, so all of it is returned.
    const std::string text = LogText();
    const std::string added = text.size() >= logMark_ ? text.substr(logMark_) : text;
    logMark_ = text.size();
    return added;
  }
  // The log's error lines (also the export's own), one a line.
  static std::vector<std::string> ErrorLines(const std::string& log) {
    // The marker is searched anywhere in the line, so "Export Error>" is found as well as a plain
    // "Error>". "Export Info>" lines do not match.
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
      if (line.find("Error>") != std::string::npos) lines.push_back(line);
    return lines;
  }
  static void ExpectNoErrors(const std::string& log, const char* stage) {
    // The full log goes into the failure text and not just the error lines, so the steps that led
    // to the error can be read there.
    EXPECT_TRUE(ErrorLines(log).empty()) << stage << ":\n" << log;
  }

  std::vector<QString> MessageTexts() const { return prompts_.MessageTexts(); }
  std::vector<QString> QuestionTexts() const { return prompts_.QuestionTexts(); }

  test::TempDir dir_;
  // Points the user data folder into the temporary folder, away from the real user's files. It
  // must stay below dir_, because members are initialised in declaration order and this one uses
  // dir_; in the reverse order of destruction the variable is restored before the folder goes.
  test::ScopedEnv dataHome_{"XDG_DATA_HOME", (dir_ / "xdg").string()};
  test::ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  // Borrowed from app_ and never deleted here, so it must not be used after TearDown resets app_.
  TfmMain* w_ = nullptr;
  // Length of the log text already handed out by NewLog; it begins at 0, so the first call returns
  // everything.
  size_t logMark_ = 0;
};

// The extract window's "Ok": the whole relation, into the table of its name.
void ExtractWhole(QWidget* dialog) {
  auto* form = qobject_cast<TfmExtractTable*>(dialog);
  ASSERT_NE(form, nullptr);
  // No option is touched before the click, so the export runs with the window's initial choice,
  // which is the whole relation.
  form->btOk->click();
}

// Stands for the main window as the engine's host and presses the please-wait window's "Terminate"
// as soon as the export names its target table.
class TerminatingHost final : public IEngineHost {
public:
  // Installs itself as the engine's host for as long as the object lives; the destructor puts the
  // wrapped host back. The wrapped one should therefore be the host that was active before, and it
  // must outlive this object.
  explicit TerminatingHost(IEngineHost& inner) : inner_(inner) { SetEngineHost(this); }
  ~TerminatingHost() override { SetEngineHost(&inner_); }
  // A copy would put the wrapped host back when it is destroyed, while the first object is still
  // meant to be in place, so copying is ruled out.
  TerminatingHost(const TerminatingHost&) = delete;
  TerminatingHost& operator=(const TerminatingHost&) = delete;

  // Calls other than SetStatusText are only passed on, so the export sees the same settings and
  // progress handling as with the real window.
  void ResetProgress() override { inner_.ResetProgress(); }
  void SetProgress(double min, double max, double position) override { inner_.SetProgress(min, max, position); }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void SetStatusText(const std::string& text) override {
    inner_.SetStatusText(text);
    // The search is limited to position 0, which makes it a test for the start of the text:
    // "Saving to X" gives 0 and goes on, while other texts give npos and return here.
    if (text.rfind("Saving to ", 0) != 0) return;
    desktop::TfmPleaseWait* wait = desktop::CurrentPleaseWait();
    auto* terminate = wait ? wait->findChild<QPushButton*>(QStringLiteral("btCancel")) : nullptr;
    // Qt ignores click() on a disabled button, so only a press that can take effect is made and
    // counted.
    if (terminate != nullptr && terminate->isEnabled()) {
      terminate->click();
      ++presses;
    }
  }
  int GetManualMaxPageSlotCount() override { return inner_.GetManualMaxPageSlotCount(); }
  bool GetLogNullingFields() override { return inner_.GetLogNullingFields(); }
  bool GetUse32BitGenerators() override { return inner_.GetUse32BitGenerators(); }
  int GetRecordKindFilter() override { return inner_.GetRecordKindFilter(); }
  void SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) override {
    inner_.SetPageTypeCounts(counts, pageSize);
  }
  void LogPageSummary(int totalPages) override { inner_.LogPageSummary(totalPages); }

  int presses = 0;

private:
  IEngineHost& inner_;
};

TEST_F(ExportCommandsServer, ExtractCurrentCreatesTheMissingTableOnYes) {
  const std::string target = ConnectNewTarget("current_yes");
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  const int relationId = w_->CurrentRelation()->relationId;
  prompts_.answers = {desktop::TAnswer::Yes};
  QString shownName;
  ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); },
                                    [&](QWidget* dialog) {
                                      auto* form = qobject_cast<TfmExtractTable*>(dialog);
                                      ASSERT_NE(form, nullptr);
                                      // The label is read while the window is open and kept in a
                                      // variable outside the callback, so it can be compared after
                                      // the window has closed.
                                      shownName = form->laTableName->text();
                                      test::SaveScreenshot(form, QStringLiteral("export_current_extract_table"));
                                      form->btOk->click();
                                    }));
  EXPECT_EQ(shownName, QStringLiteral("\"COUNTRY\" (Relation ID=%1)").arg(relationId));
  EXPECT_EQ(QuestionTexts(), std::vector<QString>{QStringLiteral(
                                 "There is no destination table \"COUNTRY\" in the database! Create a new one?")});
  ASSERT_TRUE(TableExists(target, "COUNTRY"));
  const std::optional<std::int64_t> rows = RowsIn(target, "COUNTRY");
  ASSERT_TRUE(rows.has_value());
  EXPECT_GT(*rows, 0);
  // The number in the box must equal the count queried from the target, so the test holds no fixed
  // row number and catches a report that differs from what was stored.
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Done!\r\nExtracted %1 records.").arg(*rows)});
  const std::string log = NewLog();
  EXPECT_NE(log.find("Export Info> Start extracting data to \"COUNTRY\" from RelID=" + std::to_string(relationId) +
                     " from page 1 (sequence number)"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Export Info> Into table \"COUNTRY\" (from RelID:" + std::to_string(relationId) + ") " +
                     std::to_string(*rows) + " records has been added"),
            std::string::npos)
      << log;
  ExpectNoErrors(log, "extract current");
  // The summary is longer than the status panel: its hint holds all of it.
  const QString status = w_->StatusPanelText(TfmMain::kStatusTextPanel);
  EXPECT_TRUE(status.startsWith(QStringLiteral("Into table \"COUNTRY\""))) << status.toStdString();
  bool hinted = false;
  for (const QLabel* label : w_->findChildren<QLabel*>())
    hinted = hinted || (label->text() == status && label->toolTip() == status);
  EXPECT_TRUE(hinted);

  // The main window after the export: the target's tables, the new one shown with its rows.
  auto* pages = w_->findChild<QTabWidget*>(QStringLiteral("PageControl"));
  pages->setCurrentWidget(w_->findChild<QWidget*>(QStringLiteral("tsDatabase")));
  // The test asks for no refresh between the export and this line, yet the explorer must already
  // know the new table.
  EXPECT_GE(w_->DBExplorer()->SelectTable("COUNTRY"), 0);
  test::SaveScreenshot(w_, QStringLiteral("export_current_main_window"));
}

TEST_F(ExportCommandsServer, ExtractCurrentOfARelationWithoutFieldsDoesNothing) {
  // The system relations show, without fields.
  w_->findChild<QCheckBox*>(QStringLiteral("cbShowAllRels"))->click();
  const std::string target = ConnectNewTarget("current_nofields");
  const TRelationList& list = w_->RelationList();
  // The list's size stands for "not found". The loop ends at the first relation with no fields,
  // and the assertion below stops the test if the source has none.
  size_t row = list.Count();
  for (size_t i = 0; i < list.Count() && row == list.Count(); ++i)
    if (list.Row(i).fieldsCount == 0) row = i;
  ASSERT_LT(row, list.Count()) << "the source has a relation without fields";
  ASSERT_GE(SelectRelation(list.Row(row).name), 0);
  // No window should open, so the expected result is false. The callback closes one that does
  // open, which lets the test fail instead of waiting in a modal window.
  EXPECT_FALSE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); },
                                     [](QWidget* dialog) { dialog->close(); }));
  EXPECT_TRUE(prompts_.questions.empty());
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(NewLog().find("Start extracting"), std::string::npos);
}

TEST_F(ExportCommandsServer, ExtractCurrentAnsweredNoTwiceExportsNothing) {
  const std::string target = ConnectNewTarget("current_no");
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  // The first No refuses to create the table, the second refuses to pick one by hand; with both
  // refused there is no destination left.
  prompts_.answers = {desktop::TAnswer::No, desktop::TAnswer::No};
  ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); }, ExtractWhole));
  EXPECT_EQ(QuestionTexts(),
            (std::vector<QString>{
                QStringLiteral("There is no destination table \"COUNTRY\" in the database! Create a new one?"),
                QStringLiteral("Do you want to manually select destination table?")}));
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_FALSE(TableExists(target, "COUNTRY"));
  const std::string log = NewLog();
  EXPECT_EQ(log.find("Start extracting"), std::string::npos) << log;
  ExpectNoErrors(log, "answered No");
}

// A target table with a column more: the window warns; No leaves the table empty, Yes exports and
// the export notes the column that gets nothing.
TEST_F(ExportCommandsServer, ExtractCurrentWarnsOfAColumnMore) {
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  const TRelationListRow row = *w_->CurrentRelation();
  const std::string* ddl = w_->RelationList().DdlText(row);
  ASSERT_NE(ddl, nullptr);
  const std::string target = ConnectNewTarget("current_wider");
  // The table is built from the source's own DDL and then widened, so it differs by exactly one
  // column: a relation of 2 fields meets a table of 3, and the expected warning names both
  // numbers.
  RunStatements(target, {*ddl, "alter table COUNTRY add EXTRA integer"});
  const QString warning = QStringLiteral(
                              "The source table has %1 field(s) \r\nbut the destination table has %2 field(s)\r\n"
                              "Data export may lost some data!\r\nDo you want to continue?")
                              .arg(row.fieldsCount)
                              .arg(row.fieldsCount + 1);
  const struct {
    desktop::TAnswer answer;
    bool exported;
  } steps[] = {{desktop::TAnswer::No, false}, {desktop::TAnswer::Yes, true}};
  // No comes first because it must find and leave an empty table; the Yes step then fills the same
  // table.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.exported ? "Yes" : "No");
    prompts_.questions.clear();
    prompts_.messages.clear();
    prompts_.answers = {step.answer};
    ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); }, ExtractWhole));
    ASSERT_EQ(prompts_.questions.size(), 1u);
    EXPECT_EQ(prompts_.questions[0].text, warning);
    EXPECT_EQ(prompts_.questions[0].icon, MessageIcon::Warning);
    const std::optional<std::int64_t> rows = RowsIn(target, "COUNTRY");
    const std::string log = NewLog();
    if (!step.exported) {
      EXPECT_EQ(rows, 0);
      EXPECT_TRUE(prompts_.messages.empty());
      EXPECT_EQ(log.find("Start extracting"), std::string::npos);
      ExpectNoErrors(log, "answered No");
      continue;
    }
    ASSERT_TRUE(rows.has_value());
    EXPECT_GT(*rows, 0);
    EXPECT_EQ(Figure(target, "select count(*) from COUNTRY where EXTRA is not null"), 0);
    EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Done!\r\nExtracted %1 records.").arg(*rows)});
    // ExpectNoErrors does not fit this step: the export succeeds but writes one error line about
    // the differing field counts, and that line must be the only one.
    const std::vector<std::string> errors = ErrorLines(log);
    ASSERT_EQ(errors.size(), 1u) << log;
    EXPECT_NE(errors[0].find("Export Error> The source table (COUNTRY) has " + std::to_string(row.fieldsCount) +
                             " field(s)"),
              std::string::npos)
        << errors[0];
  }
}

TEST_F(ExportCommandsServer, ExtractCurrentFromPageTwo) {
  // The relation with the most data pages.
  const TRelationList& list = w_->RelationList();
  // Starts with row 0 and moves only on a strictly larger page count, so the first of several
  // equal relations wins: counts of 1, 4, 4 give index 1.
  size_t widest = 0;
  for (size_t i = 1; i < list.Count(); ++i)
    if (list.Row(i).pageCount > list.Row(widest).pageCount) widest = i;
  const TRelationListRow row = list.Row(widest);
  ASSERT_GE(row.pageCount, 2) << "a relation of two data pages or more";
  ASSERT_GE(SelectRelation(row.name), 0);
  const std::string* ddl = list.DdlText(row);
  ASSERT_NE(ddl, nullptr);
  const std::string target = ConnectNewTarget("current_page2");
  RunStatements(target, {*ddl});
  // From the second page, then the whole relation: the first export has rows, fewer than all.
  const auto extractFrom = [&](const QString& page) {
    return test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); }, [page](QWidget* dialog) {
      auto* form = qobject_cast<TfmExtractTable*>(dialog);
      ASSERT_NE(form, nullptr);
      // An empty page leaves the window's initial choice alone, so the same helper serves both the
      // partial and the whole export.
      if (!page.isEmpty()) {
        form->rbExtractFromPage->click();
        form->edPageNo->setText(page);
      }
      // The button must accept the page number just typed; a disabled one would ignore the click
      // and leave the window open.
      ASSERT_TRUE(form->btOk->isEnabled());
      form->btOk->click();
    });
  };
  ASSERT_TRUE(extractFrom(QStringLiteral("2")));
  // A missing count becomes -1, which fails the later check for more than 0 instead of passing
  // unnoticed.
  const std::int64_t fromSecond = RowsIn(target, row.name).value_or(-1);
  std::string log = NewLog();
  EXPECT_NE(log.find("Export Info> Start extracting data to \"" + row.name + "\" from RelID=" +
                     std::to_string(row.relationId) + " from page 2 (sequence number)"),
            std::string::npos)
      << log;
  ExpectNoErrors(log, "from page 2");
  ASSERT_TRUE(extractFrom({}));
  // The second export adds its rows to those of the first, so the earlier count is taken off. With
  // 30 rows after the first run and 80 after both, the whole relation gives 50, and 30 is rightly
  // less than 50.
  const std::int64_t all = RowsIn(target, row.name).value_or(-1) - fromSecond;
  ExpectNoErrors(NewLog(), "all pages");
  EXPECT_GT(fromSecond, 0);
  EXPECT_LT(fromSecond, all);
  EXPECT_EQ(MessageTexts(), (std::vector<QString>{QStringLiteral("Done!\r\nExtracted %1 records.").arg(fromSecond),
                                                  QStringLiteral("Done!\r\nExtracted %1 records.").arg(all)}));
  EXPECT_TRUE(prompts_.questions.empty());
}

// "Export to ..." in the extract window: the user picks the target table in the export window.
TEST_F(ExportCommandsServer, ExtractCurrentIntoATablePickedByHand) {
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  const std::string* ddl = w_->RelationList().DdlText(*w_->CurrentRelation());
  ASSERT_NE(ddl, nullptr);
  const std::string head = "create table \"COUNTRY\"";
  // The next step cuts this head off by its length, so the DDL must begin with exactly these
  // characters.
  ASSERT_EQ(ddl->rfind(head, 0), 0u) << *ddl;
  const std::string target = ConnectNewTarget("current_manual");
  // Only the table name changes: the column list after the head is kept, so the copy has the same
  // fields as COUNTRY and no field count warning is due.
  RunStatements(target, {"create table COUNTRY_COPY" + ddl->substr(head.size())});
  // The table was made over a separate connection, so the window has to read the target again
  // before it can offer COUNTRY_COPY.
  w_->RefreshDstContent();
  prompts_.yesNoAnswers = {true};
  // The callbacks serve the windows in the order they open: "Export to ..." in the first leads to
  // the second, where the table is chosen.
  ASSERT_TRUE(test::WithModalDialogs(
      [&] { Action("acExtractCurrent")->trigger(); },
      {[](QWidget* dialog) {
         auto* form = qobject_cast<TfmExtractTable*>(dialog);
         ASSERT_NE(form, nullptr);
         form->btExportToManual->click();
       },
       [](QWidget* dialog) {
         auto* form = qobject_cast<TfmExportData*>(dialog);
         ASSERT_NE(form, nullptr);
         ASSERT_TRUE(form->SelectTable("COUNTRY_COPY"));
         test::SaveScreenshot(form, QStringLiteral("export_current_export_data"));
         form->btOk->click();
       }}));
  EXPECT_EQ(QuestionTexts(),
            std::vector<QString>{QStringLiteral("Dou you want to save data into table \"COUNTRY_COPY\"?")});
  EXPECT_FALSE(TableExists(target, "COUNTRY"));
  const std::optional<std::int64_t> rows = RowsIn(target, "COUNTRY_COPY");
  ASSERT_TRUE(rows.has_value());
  EXPECT_GT(*rows, 0);
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Done!\r\nExtracted %1 records.").arg(*rows)});
  ExpectNoErrors(NewLog(), "picked by hand");
}

TEST_F(ExportCommandsServer, ExtractCurrentStoppedByTheUser) {
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  const std::string* ddl = w_->RelationList().DdlText(*w_->CurrentRelation());
  ASSERT_NE(ddl, nullptr);
  const std::string target = ConnectNewTarget("current_stop");
  RunStatements(target, {*ddl});
  int presses = 0;
  {
    // Created after the connection and only for this block, so the stop affects one export. The
    // press count is copied out before the host is destroyed and the main window takes over again.
    TerminatingHost host(*w_);
    ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); }, ExtractWhole));
    presses = host.presses;
  }
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Terminated by user!")});
  // The log shows below that the export did start, so the empty table comes from the stop and not
  // from a refused export.
  EXPECT_EQ(RowsIn(target, "COUNTRY"), 0);
  const std::string log = NewLog();
  EXPECT_NE(log.find("Start extracting data to \"COUNTRY\""), std::string::npos) << log;
  ExpectNoErrors(log, "stopped");
  EXPECT_EQ(desktop::CurrentPleaseWait(), nullptr);
  EXPECT_TRUE(w_->findChild<QTabWidget*>(QStringLiteral("PageControl"))->isEnabled());

  // The stop does not outlive its export: the next one runs to the end.
  prompts_.messages.clear();
  ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractCurrent")->trigger(); }, ExtractWhole));
  const std::optional<std::int64_t> rows = RowsIn(target, "COUNTRY");
  ASSERT_TRUE(rows.has_value());
  EXPECT_GT(*rows, 0);
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Done!\r\nExtracted %1 records.").arg(*rows)});
  ExpectNoErrors(NewLog(), "after the stop");
}

TEST_F(ExportCommandsServer, ExportStructureCreatesTablesButNoViews) {
  // The list shows the system relations and the view too.
  w_->findChild<QCheckBox*>(QStringLiteral("cbShowAllRels"))->click();
  const std::string target = ConnectNewTarget("structure");
  // Tables whose names start with VANTORELL$ are left out because connecting may create the
  // constraint store, which is not part of the exported structure.
  const std::string userTables =
      "select count(*) from RDB$RELATIONS where coalesce(RDB$SYSTEM_FLAG, 0) = 0 and RDB$VIEW_BLR is null and "
      "RDB$RELATION_NAME not starting with 'VANTORELL$'";
  // Starting from 0 means the later count is exactly the number of tables this export made.
  ASSERT_EQ(Figure(target, userTables), 0);
  Action("acExportStructure")->trigger();
  const std::int64_t created = Figure(target, userTables).value_or(-1);
  const TRelationList& list = w_->RelationList();
  EXPECT_GT(created, 0);
  // The second number is the length of the whole list, system relations and views included, so it
  // may be larger than the number of tables made.
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Structure export is done!\r\nCreated %1 tables of %2")
                                                     .arg(created)
                                                     .arg(list.Count())});
  const std::string log = NewLog();
  ExpectNoErrors(log, "structure");
  // Every relation of the list is either made or named in a note; a view is named, not made.
  int views = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRelationListRow& row = list.Row(i);
    const bool made = IsUserTable(target, row.name);
    const bool noted =
        log.find("Export Info> No table is created for " + row.name + " RelID=" + std::to_string(row.relationId)) !=
        std::string::npos;
    // The two flags must differ: a relation both made and noted fails, and so does one that is
    // neither, which would have been dropped without a word.
    EXPECT_NE(made, noted) << row.name;
    const std::string* ddl = list.DdlText(row);
    if (ddl != nullptr && *ddl == kViewDDLPlaceholder) {
      ++views;
      EXPECT_TRUE(noted) << row.name;
    }
  }
  // Without a view in the list the checks inside the loop would prove nothing about views.
  EXPECT_GT(views, 0) << "the source has a view";
  EXPECT_EQ(Figure(target, "select count(*) from RDB$RELATIONS where RDB$VIEW_BLR is not null"), 0);
}

// "No" to a ready structure, "Yes" to making it: the tables first, then the data of every relation
// under the options the user confirms, the rescan of the target, and the generators on request.
TEST_F(ExportCommandsServer, ExtractAllMakesTheStructureThenTheDataThenTheGenerators) {
  const std::string target = ConnectNewTarget("all");
  // A check the target gained after the connect: the store learns of it only by a rescan.
  RunStatements(target, {"create table NOTES (A integer, constraint C_NOTES check (A > 0))"});
  // Kept as a reference and read again after the export, so it has to show the rows the rescan
  // adds and not a snapshot taken here.
  const TStoreDataSet& checks = app_->DataModule()->StoreDataSet(TConstraintKind::Check);
  ASSERT_EQ(checks.RowCount(), 0);
  // These answer the two questions about the structure; the question about the generators takes
  // its answer from the separate yes/no list.
  prompts_.answers = {desktop::TAnswer::No, desktop::TAnswer::Yes};
  prompts_.yesNoAnswers = {true};
  bool optionsShown = false;
  ASSERT_TRUE(test::WithModalDialog([&] { Action("acExtractAll")->trigger(); },
                                    [&](QWidget* dialog) {
                                      auto* form = qobject_cast<exportui::TfmExtProc*>(dialog);
                                      ASSERT_NE(form, nullptr);
                                      optionsShown = true;
                                      // The structure is there before the options are asked.
                                      EXPECT_TRUE(TableExists(target, "COUNTRY"));
                                      // Zero rows show that the structure step is finished while
                                      // no data has been copied yet.
                                      EXPECT_EQ(RowsIn(target, "COUNTRY"), 0);
                                      form->findChild<QRadioButton*>(QStringLiteral("rbMoreData"))->click();
                                      form->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
                                    }));
  ASSERT_TRUE(optionsShown);
  EXPECT_EQ(QuestionTexts(),
            (std::vector<QString>{
                QStringLiteral("Have you the ready structure in the destination database to export data?\r\n\r\n"
                               "P.S. There must be empty (recommended) tables with the same structure as in source.\r\n"
                               "P.P.S. All data will be added to data from existing tables!\r\n"),
                QStringLiteral("Do you want to try create all tables from source database DDL?\r\n\r\n"
                               "P.S. Existing tables will not be cleared or dropped!\r\n"
                               "If any of source DDLs damaged then it will be skipped!"),
                QStringLiteral("Do You want to update values of all generators?")}));
  // Every relation of the list (all of them tables with data pages) has its table and its rows in
  // the target; the box counts those tables.
  const TRelationList& list = w_->RelationList();
  int withRows = 0;
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRelationListRow& row = list.Row(i);
    ASSERT_TRUE(IsUserTable(target, row.name)) << row.name;
    const std::int64_t rows = RowsIn(target, row.name).value_or(-1);
    EXPECT_GT(rows, 0) << row.name;
    if (rows > 0) ++withRows;
  }
  ASSERT_EQ(prompts_.messages.size(), 3u);
  // QString::arg replaces each occurrence of the marker, so one number fills both places: a list
  // of 9 relations gives "Created 9 tables of 9", meaning that none was skipped.
  EXPECT_EQ(prompts_.messages[0].text,
            QStringLiteral("Structure export is done!\r\nCreated %1 tables of %1").arg(list.Count()));
  EXPECT_EQ(prompts_.messages[1].text,
            QStringLiteral("Done!\r\n Data for %1 table(s) has been exported!\r\n See logs for details...").arg(withRows));
  EXPECT_EQ(prompts_.messages[2].text, QStringLiteral("Generators updated!!!"));
  const std::string log = NewLog();
  EXPECT_NE(log.find("Export Info> Successfully exported data (fully or partial) for " + std::to_string(withRows) +
                     " table(s)"),
            std::string::npos)
      << log;
  ExpectNoErrors(log, "extract all");
  // The rescan registered the check, and the store's views show it.
  EXPECT_EQ(Figure(target, "select count(*) from VANTORELL$SC$001 where RDB$CONSTRAINT_NAME = 'C_NOTES'"), 1);
  ASSERT_EQ(checks.RowCount(), 1);
  // The getters name the type each column is expected to hold; a value of another type throws and
  // fails the test.
  EXPECT_EQ(std::get<std::string>(checks.Value(0, "RDB$CONSTRAINT_NAME")), "C_NOTES");
  EXPECT_EQ(std::get<std::int64_t>(checks.Value(0, "STATUS")), kStatusActive);
  ExpectGeneratorsAsInTheSource(target);
}

TEST_F(ExportCommandsServer, RunDdlButtonRunsTheShownDdlWithATargetOnly) {
  ASSERT_GE(SelectRelation("COUNTRY"), 0);
  auto* run = w_->findChild<QPushButton*>(QStringLiteral("btRunDDL"));
  ASSERT_NE(run, nullptr);
  // The DDL is already shown at this point, so the disabled button can only be due to the missing
  // target.
  ASSERT_FALSE(w_->findChild<QPlainTextEdit*>(QStringLiteral("edDDL"))->toPlainText().isEmpty());
  EXPECT_FALSE(run->isEnabled()) << "no target";
  const std::string target = ConnectNewTarget("run_ddl");
  EXPECT_TRUE(run->isEnabled());
  const struct {
    bool answer;
    bool made;
  } steps[] = {{false, false}, {true, true}};
  // No runs first, while the table does not exist yet; after Yes it would be there and its absence
  // could no longer be checked.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.answer ? "Yes" : "No");
    prompts_.questions.clear();
    prompts_.messages.clear();
    prompts_.yesNoAnswers = {step.answer};
    run->click();
    EXPECT_EQ(QuestionTexts(), std::vector<QString>{QStringLiteral("Do You want to execute the shown script?")});
    EXPECT_EQ(TableExists(target, "COUNTRY"), step.made);
    EXPECT_EQ(MessageTexts(), step.made ? std::vector<QString>{QStringLiteral("Done!")} : std::vector<QString>{});
    ExpectNoErrors(NewLog(), "run DDL");
  }
  // COUNTRY must be the only name: the explorer has picked up the new table, and the store's own
  // table is not listed.
  EXPECT_EQ(w_->DBExplorer()->TableNames(), std::vector<std::string>{"COUNTRY"});
  // The target stays, the DDL goes with the source.
  w_->CloseDatabase();
  // With the target still connected, the empty DDL is what must disable the button, the reverse of
  // the check at the start of the test.
  ASSERT_TRUE(app_->DataModule()->IsConnected());
  ASSERT_TRUE(w_->findChild<QPlainTextEdit*>(QStringLiteral("edDDL"))->toPlainText().isEmpty());
  EXPECT_FALSE(run->isEnabled()) << "no DDL shown";
}

TEST_F(ExportCommandsServer, ApplySeqsButtonUpdatesTheGenerators) {
  auto* apply = w_->findChild<QPushButton*>(QStringLiteral("btApplySeqs"));
  ASSERT_NE(apply, nullptr);
  // The source's generators are already loaded, but without a target there is nothing to write
  // them to.
  EXPECT_FALSE(apply->isEnabled()) << "no target";
  const std::string target = ConnectNewTarget("apply_seqs");
  ASSERT_TRUE(apply->isEnabled());
  prompts_.yesNoAnswers = {true};
  apply->click();
  EXPECT_EQ(QuestionTexts(), std::vector<QString>{QStringLiteral("Do You want to update values of all generators?")});
  EXPECT_EQ(MessageTexts(), std::vector<QString>{QStringLiteral("Generators updated!!!")});
  ExpectNoErrors(NewLog(), "generators");
  // The message box alone would not prove the update, so the generators are read back from the
  // target and compared with the source's values.
  ExpectGeneratorsAsInTheSource(target);
}

}  // namespace
}  // namespace tolvenik::extractor
