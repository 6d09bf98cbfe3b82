// The "Export Table Data" window against the private Firebird 3 server: the target's tables in the
// browser, the picked table in the label, "Append to table" enabled only with a table picked and
// closing with OK only once the user confirms.
#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestTargetDatabases.h"
#include "seams/uEngineInterfaces.h"
#include "uDBExplorerModel.h"
#include "uData.h"
#include "ufmExportData.h"
#include "ufrDBExplorer.h"

namespace tolvenik::extractor {
namespace {

// Builds a database, connects a fresh TdmData to it and shows a TfmExportData working on that
// connection, so that each test can drive a real window. A test picks a table through SelectTable,
// a mouse click or the list's handler, and then reads the label, the selected name, the grid and
// the OK button. Questions and message boxes land in prompts_, whose answers have to be queued
// before the click that asks. The window is handed pointers into data_, so data_ has to outlive
// dialog_ wherever either is replaced or released.
class ExportDataDialogServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_SERVER(server_);
    SetApplicationTitle("Tolvenik test");
  }
  // GoogleTest runs TearDown even when SetUp stopped the test, so server_ may be empty here. The
  // window goes before data_, and both before DropCreated, so that no connection of the test is
  // left on a database about to be dropped.
  void TearDown() override {
    SetApplicationTitle(previousTitle_);
    dialog_.reset();
    data_.reset();
    if (server_) DropCreated();
  }

  // Two tables, PLAIN with two rows; the window shown on a connection in charset.
  void Open(const std::string& charset = "UTF8") {
    // The database itself is UTF8 whatever charset is passed in; the argument changes the
    // connection alone.
    const std::string path = MakeDatabase("export_data", 3, "UTF8");
    RunStatements(path, {"create table OTHER (N integer)",
                         "create table PLAIN (ID integer not null, NAME varchar(20))",
                         "insert into PLAIN values (1, 'one')", "insert into PLAIN values (2, 'two')"});
    OpenOn(path, charset);
  }
  void OpenOn(const std::string& path, const std::string& charset) {
    dialog_.reset();  // a window of an earlier step lets go of its connection first
    data_ = std::make_unique<TdmData>();
    TTargetParams params = TargetParams(path);
    params.charset = charset;
    data_->ExportDataBase().Connect(params);
    dialog_ = std::make_unique<TfmExportData>(nullptr, data_.get(), &data_->ExportDataBase());
    dialog_->show();
    // Handles the pending show and layout events, so that a test can work out item positions and
    // click on them straight away.
    QCoreApplication::processEvents();
  }

  QListWidget* List() const { return dialog_->frDBExplorer1->findChild<QListWidget*>(QStringLiteral("lbAvTables")); }
  // Runs pending events before counting, so that work the window has posted is done by the time
  // the rows are read.
  int GridRows() const {
    QCoreApplication::processEvents();
    return dialog_->frDBExplorer1->Model()->rowCount();
  }
  QString Label() const { return dialog_->laSelectedTableName->text(); }

  // Initialised at construction, before SetUp replaces the title, and therefore still the old one
  // when TearDown puts it back.
  const std::string previousTitle_ = ApplicationTitle();
  test::ScriptedPrompts prompts_;
  // Declared before dialog_, so that default destruction also takes the window first.
  std::unique_ptr<TdmData> data_;
  std::unique_ptr<TfmExportData> dialog_;
};

TEST_F(ExportDataDialogServer, StartsWithTheTablesListedAndNothingPicked) {
  Open();
  EXPECT_EQ(dialog_->windowTitle(), QStringLiteral("Export Table Data"));
  EXPECT_EQ(dialog_->frDBExplorer1->objectName(), QStringLiteral("frDBExplorer1"));
  EXPECT_EQ(dialog_->frDBExplorer1->TableNames(), (std::vector<std::string>{"OTHER", "PLAIN"}));
  EXPECT_EQ(Label(), QString());
  EXPECT_EQ(dialog_->SelectedTableName(), "");
  EXPECT_FALSE(dialog_->btOk->isEnabled());
  EXPECT_TRUE(dialog_->btOk->isDefault());
  EXPECT_EQ(dialog_->btOk->text(), QStringLiteral("Append to table"));
}

// A name not listed changes nothing, whether a table was picked before or not.
TEST_F(ExportDataDialogServer, SelectTablePicksAListedTableOnly) {
  Open();
  // The steps share one window, so a row's expectations build on the row before. "plain" does not
  // match PLAIN, because case counts, and leaves PLAIN picked with its 2 rows. OTHER is empty,
  // which shows that the button depends on the pick and not on the row count.
  const struct {
    const char* name;
    bool listed;
    const char* label;
    bool enabled;
    int rows;
  } steps[] = {{"MISSING", false, "", false, 0},
               {"PLAIN", true, "PLAIN", true, 2},
               {"plain", false, "PLAIN", true, 2},
               {"OTHER", true, "OTHER", true, 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(dialog_->SelectTable(step.name), step.listed);
    EXPECT_EQ(Label(), QLatin1String(step.label));
    EXPECT_EQ(dialog_->SelectedTableName(), step.label);
    EXPECT_EQ(dialog_->btOk->isEnabled(), step.enabled);
    EXPECT_EQ(GridRows(), step.rows);
  }
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(ExportDataDialogServer, AClickOnTheListPicksTheTable) {
  Open();
  QListWidget* list = List();
  ASSERT_EQ(list->count(), 2);
  // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to the
  // list. Item 1 is PLAIN, since the list holds OTHER and then PLAIN.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(1)).center());
  EXPECT_EQ(Label(), QStringLiteral("PLAIN"));
  EXPECT_EQ(dialog_->SelectedTableName(), "PLAIN");
  EXPECT_TRUE(dialog_->btOk->isEnabled());
  EXPECT_EQ(GridRows(), 2);
  // Row and column count from zero, so this is the NAME of the second row.
  EXPECT_EQ(dialog_->frDBExplorer1->Model()->CellText(1, 1), QStringLiteral("two"));

  // The handler called directly follows a selection made without a click.
  list->setCurrentRow(0);
  dialog_->frDBExplorer1lbAvTablesClick();
  EXPECT_EQ(dialog_->SelectedTableName(), "OTHER");
  EXPECT_EQ(GridRows(), 0);
  // Clearing the selection leaves row 0 as the current item. The handler is therefore expected to
  // go by the selection, not by the current row.
  list->clearSelection();
  dialog_->frDBExplorer1lbAvTablesClick();
  EXPECT_EQ(Label(), QString());
  EXPECT_FALSE(dialog_->btOk->isEnabled());
  EXPECT_TRUE(prompts_.messages.empty());
}

// The label shows the name decoded from the connection's character set; the window hands back the
// name's bytes as the database holds them.
TEST_F(ExportDataDialogServer, TheLabelShowsTheNameAndTheWindowKeepsItsBytes) {
  const std::string path = MakeDatabase("export_data_cyrillic", 3, "UTF8");
  const QString name = QString::fromUtf8("\xD0\xA2\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0");
  const std::string bytes = "\xD2\xE0\xE1\xEB\xE8\xF6\xE0";  // the same in Windows-1251
  // The quotes keep the name as written; Firebird takes no such letters in an unquoted name.
  RunStatements(path, {"create table \"" + name.toStdString() + "\" (N integer)"});
  OpenOn(path, "WIN1251");
  // The name is passed in the connection's bytes, seven here against fourteen in UTF-8.
  ASSERT_TRUE(dialog_->SelectTable(bytes));
  EXPECT_EQ(Label(), name);
  EXPECT_EQ(dialog_->SelectedTableName(), bytes);
  prompts_.yesNoAnswers = {false};
  dialog_->btOk->click();
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text, QStringLiteral("Dou you want to save data into table \"%1\"?").arg(name));
}

TEST_F(ExportDataDialogServer, AppendAsksAndClosesWithOkOnYesOnly) {
  Open();
  ASSERT_TRUE(dialog_->SelectTable("PLAIN"));
  // Answers are used in order: the first click gets No and leaves the window open, the second gets
  // Yes.
  prompts_.yesNoAnswers = {false, true};
  dialog_->btOk->click();
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text, QStringLiteral("Dou you want to save data into table \"PLAIN\"?"));
  EXPECT_EQ(prompts_.questions[0].caption, QStringLiteral("Tolvenik test"));
  EXPECT_TRUE(dialog_->isVisible());
  EXPECT_EQ(GridRows(), 2);

  dialog_->btOk->click();
  EXPECT_EQ(prompts_.questions.size(), 2u);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(dialog_->result(), QDialog::Accepted);
  EXPECT_EQ(dialog_->SelectedTableName(), "PLAIN");
  EXPECT_FALSE(dialog_->frDBExplorer1->Logic().Content().IsOpen());  // no cursor left on the target
}

TEST_F(ExportDataDialogServer, CancelAndEscapeClose) {
  const struct {
    const char* how;
    bool escape;
  } cases[] = {{"Cancel", false}, {"Escape", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Replaces the window and the connection of the previous pass, so Escape is tried on a window
    // that Cancel has not touched.
    Open();
    ASSERT_TRUE(dialog_->SelectTable("PLAIN"));
    // A new dialog's result is already Rejected, so the check below would hold even if closing set
    // nothing. Starting from Accepted makes it count.
    dialog_->setResult(QDialog::Accepted);
    if (c.escape) QTest::keyClick(dialog_.get(), Qt::Key_Escape);
    else dialog_->btCancel->click();
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_EQ(dialog_->result(), QDialog::Rejected);
    EXPECT_TRUE(prompts_.questions.empty());
  }
}

TEST_F(ExportDataDialogServer, Screenshot) {
  Open();
  ASSERT_TRUE(dialog_->SelectTable("PLAIN"));
  // Counting the rows also runs the pending events, so the picture is taken with the grid filled.
  ASSERT_EQ(GridRows(), 2);
  test::SaveScreenshot(dialog_.get(), QStringLiteral("export_data"));
}

}  // namespace
}  // namespace tolvenik::extractor
