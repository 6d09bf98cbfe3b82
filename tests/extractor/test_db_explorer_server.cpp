// The target table browser against the private Firebird 3 server: the list holds the user tables
// only, a selected table shows its rows (fetched as the grid scrolls), the pop-up menu drops and
// empties tables with names written exactly for the dialect, a failing drop ends in the error box
// with the frame still usable, and NONE text is decoded with the character set the user picks.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QListWidget>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "uDBExplorer.h"
#include "uDBExplorerModel.h"
#include "uData.h"
#include "uFbStatement.h"
#include "ufrDBExplorer.h"

namespace tolvenik::extractor {
namespace {

using Names = std::vector<std::string>;

// "Привет" in Windows-1251 and in UTF-8.
const std::string kHelloCp1251 = "\xCF\xF0\xE8\xE2\xE5\xF2";
const QString kHello = QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82");

class DBExplorerServer : public ::testing::Test, protected test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }
  void TearDown() override {
    frame_.reset();
    data_.reset();
    if (server_) DropCreated();
  }

  // The fixture's tables: two plain ones, a parent and its child (a foreign key), a name with a
  // double quote, a table of NONE text, a view and the constraint store's table.
  std::string MakeFixture(int dialect = 3) {
    const std::string path = MakeDatabase("explorer", dialect, "UTF8");
    const bool d3 = dialect == 3;
    Names statements = {
        "create table PLAIN (ID integer not null, NAME varchar(20), PRICE numeric(9,2))",
        "insert into PLAIN values (1, 'one', 12.5)",
        "insert into PLAIN values (2, 'two', null)",
        "create table PARENT (ID integer not null primary key)",
        "create table CHILD (ID integer, PARENT_ID integer references PARENT(ID))",
        "insert into PARENT values (7)",
        "insert into CHILD values (1, 7)",
        "create view V_CHILD as select ID from CHILD",
        d3 ? "create table \"VANTORELL$SC$001\" (N integer)" : "create table VANTORELL$SC$001 (N integer)",
        d3 ? "insert into \"VANTORELL$SC$001\" values (1)" : "insert into VANTORELL$SC$001 values (1)",
    };
    if (d3) {
      statements.push_back("create table \"Odd\"\"Name\" (N integer)");
      statements.push_back("insert into \"Odd\"\"Name\" values (1)");
      statements.push_back("create table NONE_TEXT (RAW varchar(10) character set none, NICE varchar(10) character set utf8)");
      statements.push_back("insert into NONE_TEXT values ('" + kHelloCp1251 + "', '" + kHello.toStdString() + "')");
    }
    RunStatements(path, statements, dialect);
    return path;
  }

  // Connects the data module's target and shows the frame on it.
  void Open(const std::string& path, int dialect = 3) {
    data_ = std::make_unique<TdmData>();
    data_->ExportDataBase().Connect(TargetParams(path, dialect));
    frame_ = std::make_unique<TfrDBExplorer>(data_.get());
    frame_->resize(900, 420);
    frame_->show();
    frame_->SetDatabase(&data_->ExportDataBase());
    QCoreApplication::processEvents();
  }

  std::int64_t Count(const std::string& path, const std::string& table, int dialect = 3) {
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(Client(path, dialect));
    fbclient::TFbTransaction transaction(db);
    fbclient::TFbStatement statement(transaction, "select count(*) from " + IdentifierForDialect(table, dialect), dialect);
    statement.Execute();
    EXPECT_TRUE(statement.Fetch());
    return statement.GetInt64(0);
  }

  QAction* Action(const char* name) const { return frame_->findChild<QAction*>(QString::fromLatin1(name)); }
  // Opens the pop-up menu's state as the menu does, then chooses the item.
  void Choose(const char* name) const {
    frame_->pmTableActionsPopup();
    Action(name)->trigger();
  }
  QTableView* Grid() const { return frame_->findChild<QTableView*>(QStringLiteral("DBGrid")); }
  // The rows the grid holds after the events have run.
  int GridRows() const {
    QCoreApplication::processEvents();
    return frame_->Model()->rowCount();
  }

  test::ScriptedPrompts prompts_;
  std::unique_ptr<TdmData> data_;
  std::unique_ptr<TfrDBExplorer> frame_;
};

TEST_F(DBExplorerServer, ListsUserTablesWithoutViewsSystemTablesOrTheStore) {
  Open(MakeFixture());
  EXPECT_EQ(frame_->TableNames(), (Names{"CHILD", "NONE_TEXT", "Odd\"Name", "PARENT", "PLAIN"}));
  EXPECT_EQ(frame_->GetSelectedTable(), "");
  EXPECT_TRUE(prompts_.messages.empty());
}

// Names come in the connection's character set: a Cyrillic table name read over a WIN1251
// connection is shown as itself, in the list and in the menu.
TEST_F(DBExplorerServer, NamesAreShownInTheConnectionsCharacterSet) {
  const std::string path = MakeDatabase("cyrillic", 3, "UTF8");
  const QString name = QString::fromUtf8("\xD0\xA2\xD0\xB0\xD0\xB1\xD0\xBB\xD0\xB8\xD1\x86\xD0\xB0");
  RunStatements(path, {"create table \"" + name.toStdString() + "\" (N integer)"});
  data_ = std::make_unique<TdmData>();
  TTargetParams params = TargetParams(path);
  params.charset = "WIN1251";
  data_->ExportDataBase().Connect(params);
  frame_ = std::make_unique<TfrDBExplorer>(data_.get());
  frame_->SetDatabase(&data_->ExportDataBase());
  auto* list = frame_->findChild<QListWidget*>(QStringLiteral("lbAvTables"));
  ASSERT_EQ(list->count(), 1);
  EXPECT_EQ(list->item(0)->text(), name);
  ASSERT_EQ(frame_->SelectTable(frame_->TableNames().front()), 0);
  frame_->pmTableActionsPopup();
  EXPECT_EQ(Action("miDropSelectedTable")->text(), QStringLiteral("Drop table \"") + name + QStringLiteral("\""));
}

TEST_F(DBExplorerServer, SelectingShowsRowsAndTheMenuNamesTheTable) {
  Open(MakeFixture());
  frame_->pmTableActionsPopup();
  EXPECT_FALSE(Action("miDropSelectedTable")->isEnabled());
  EXPECT_EQ(Action("miDropSelectedTable")->text(), QStringLiteral("Drop table \"\""));
  EXPECT_TRUE(Action("miEmptyAllTables")->isEnabled());

  auto* list = frame_->findChild<QListWidget*>(QStringLiteral("lbAvTables"));
  const QRect rect = list->visualItemRect(list->item(4));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  EXPECT_EQ(frame_->GetSelectedTable(), "PLAIN");
  ASSERT_EQ(GridRows(), 2);
  const TDBExplorerModel& model = *frame_->Model();
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("NAME"));
  EXPECT_EQ(model.CellText(0, 0), QStringLiteral("1"));
  EXPECT_EQ(model.CellText(0, 1), QStringLiteral("one"));
  EXPECT_EQ(model.CellText(0, 2), QStringLiteral("12.50"));
  EXPECT_EQ(model.CellText(1, 2), QStringLiteral("<null>"));

  frame_->pmTableActionsPopup();
  EXPECT_TRUE(Action("miDropSelectedTable")->isEnabled());
  EXPECT_EQ(Action("miDropSelectedTable")->text(), QStringLiteral("Drop table \"PLAIN\""));
  EXPECT_EQ(Action("miEmptyTable")->text(), QStringLiteral("Empty table \"PLAIN\""));
  test::SaveScreenshot(frame_.get(), QStringLiteral("frame_db_explorer_rows"));
}

TEST_F(DBExplorerServer, EmptyKeepsTheSelectionWithoutRows) {
  const std::string path = MakeFixture();
  Open(path);
  ASSERT_EQ(frame_->SelectTable("PLAIN"), 4);
  prompts_.yesNoAnswers = {false, true};
  Choose("miEmptyTable");
  EXPECT_EQ(Count(path, "PLAIN"), 2);  // No: nothing happened
  EXPECT_TRUE(prompts_.messages.empty());
  Choose("miEmptyTable");
  ASSERT_EQ(prompts_.questions.size(), 2u);
  EXPECT_EQ(prompts_.questions[1].text, QStringLiteral("Empty table \"PLAIN\"?"));
  EXPECT_EQ(prompts_.questions[1].caption, QStringLiteral("Database management"));
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("Table \"PLAIN\" now is empty!"));
  EXPECT_EQ(Count(path, "PLAIN"), 0);
  EXPECT_EQ(frame_->GetSelectedTable(), "PLAIN");
  EXPECT_EQ(GridRows(), 0);
  EXPECT_EQ(frame_->Model()->columnCount(), 3);
}

// Both a plain name and one holding a double quote are dropped and leave the list, nothing selected.
TEST_F(DBExplorerServer, DropRemovesTheTableFromTheList) {
  Open(MakeFixture());
  for (const std::string table : {"PLAIN", "Odd\"Name"}) {
    SCOPED_TRACE(table);
    ASSERT_GE(frame_->SelectTable(table), 0);
    prompts_.yesNoAnswers = {true};
    prompts_.messages.clear();
    Choose("miDropSelectedTable");
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("Table \"%1\" has been dropped!").arg(QString::fromStdString(table)));
    EXPECT_EQ(frame_->SelectTable(table), -1);
    EXPECT_EQ(frame_->GetSelectedTable(), "");
    EXPECT_EQ(GridRows(), 0);
  }
  EXPECT_EQ(frame_->TableNames(), (Names{"CHILD", "NONE_TEXT", "PARENT"}));
}

TEST_F(DBExplorerServer, FailingDropShowsTheErrorBoxAndTheFrameStaysUsable) {
  const std::string path = MakeFixture();
  Open(path);
  // PARENT is referenced by CHILD's foreign key; a second attachment holds PLAIN in a transaction.
  fbclient::TFbAttachment other = fbclient::TFbAttachment::Attach(Client(path));
  fbclient::TFbTransaction holding(other);
  {
    fbclient::TFbStatement read(holding, "select count(*) from PLAIN");
    read.Execute();
    ASSERT_TRUE(read.Fetch());
  }
  const struct {
    std::string table;
    const char* reason;
  } cases[] = {{"PARENT", "FOREIGN KEY"}, {"PLAIN", "is in use"}};
  for (const auto& [table, reason] : cases) {
    SCOPED_TRACE(table);
    ASSERT_GE(frame_->SelectTable(table), 0);
    prompts_.yesNoAnswers = {true};
    prompts_.messages.clear();
    Choose("miDropSelectedTable");
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(prompts_.messages[0].text.contains(QLatin1String(reason))) << prompts_.messages[0].text.toStdString();
    EXPECT_TRUE(prompts_.messages[0].caption.endsWith(QStringLiteral(" Error!"))) << prompts_.messages[0].caption.toStdString();
    EXPECT_TRUE(frame_->isEnabled());
    EXPECT_EQ(frame_->TableNames(), (Names{"CHILD", "NONE_TEXT", "Odd\"Name", "PARENT", "PLAIN"}));
  }
  holding.Rollback();
  ASSERT_EQ(frame_->SelectTable("PLAIN"), 4);
  EXPECT_EQ(GridRows(), 2);
  EXPECT_EQ(Count(path, "PARENT"), 1);
}

TEST_F(DBExplorerServer, EmptyAllAsksFirst) {
  const std::string path = MakeFixture();
  Open(path);
  frame_->SelectTable("PLAIN");
  prompts_.yesNoAnswers = {false};
  Choose("miEmptyAllTables");
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text, QStringLiteral("Do you really want to empty all tables?"));
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_EQ(Count(path, "PLAIN"), 2);
  EXPECT_EQ(GridRows(), 2);

  prompts_.yesNoAnswers = {true};
  test::RecordingHost host;
  {
    ScopedEngineServices services(nullptr, &host, nullptr);
    Choose("miEmptyAllTables");
  }
  EXPECT_EQ(host.statusTexts, (Names{"delete from \"CHILD\"", "delete from \"NONE_TEXT\"", "delete from \"Odd\"\"Name\"",
                                     "delete from \"PARENT\"", "delete from \"PLAIN\"", ""}));
  EXPECT_EQ(host.lastProgress, 4);
  EXPECT_EQ(host.resets, 1);
  EXPECT_TRUE(frame_->isEnabled());
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("All tables are empty now!"));
  for (const std::string& table : frame_->TableNames()) EXPECT_EQ(Count(path, table), 0) << table;
  EXPECT_EQ(Count(path, "VANTORELL$SC$001"), 1);  // the store is no listed table
  EXPECT_EQ(frame_->GetSelectedTable(), "PLAIN");
  EXPECT_EQ(GridRows(), 0);
}

TEST_F(DBExplorerServer, EmptyAllOnAnEmptyListOnlyTellsItIsDone) {
  Open(MakeDatabase("explorer_empty", 3, "UTF8"));
  EXPECT_TRUE(frame_->TableNames().empty());
  prompts_.yesNoAnswers = {true};
  Choose("miEmptyAllTables");
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("All tables are empty now!"));
}

TEST_F(DBExplorerServer, DialectOneUsesBareNames) {
  const std::string path = MakeFixture(1);
  Open(path, 1);
  EXPECT_EQ(frame_->TableNames(), (Names{"CHILD", "PARENT", "PLAIN"}));
  ASSERT_EQ(frame_->SelectTable("PLAIN"), 2);
  EXPECT_EQ(GridRows(), 2);
  prompts_.yesNoAnswers = {true};
  Choose("miDropSelectedTable");
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, QStringLiteral("Table \"PLAIN\" has been dropped!"));
  EXPECT_EQ(frame_->TableNames(), (Names{"CHILD", "PARENT"}));
}

// A dialect-1 connection to a database whose table name needs quotes: reading and dropping it are
// refused with a message, nothing is asked and the table stays.
TEST_F(DBExplorerServer, DialectOneRefusesANameItCannotWrite) {
  const std::string path = MakeFixture();
  Open(path, 1);
  ASSERT_EQ(frame_->SelectTable("Odd\"Name"), 2);
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_TRUE(prompts_.messages[0].text.startsWith(QStringLiteral("Can't get data from table \"Odd\"Name\"\r\n")))
      << prompts_.messages[0].text.toStdString();
  EXPECT_EQ(GridRows(), 0);
  prompts_.yesNoAnswers = {true};
  Choose("miDropSelectedTable");
  EXPECT_TRUE(prompts_.questions.empty());
  ASSERT_EQ(prompts_.messages.size(), 2u);
  EXPECT_EQ(prompts_.messages[1].icon, MessageIcon::Error);
  EXPECT_EQ(Count(path, "Odd\"Name"), 1);
  EXPECT_EQ(frame_->SelectTable("PLAIN"), 4);
  EXPECT_EQ(GridRows(), 2);
}

TEST_F(DBExplorerServer, GridFetchesRowsAsItScrolls) {
  const std::string path = MakeDatabase("explorer_big", 3, "UTF8");
  RunStatements(path, {"create table BIG (N integer)",
                       "execute block as declare i integer = 0; begin while (i < 3000) do begin "
                       "insert into BIG values (:i); i = i + 1; end end"});
  Open(path);
  ASSERT_EQ(frame_->SelectTable("BIG"), 0);
  const int first = GridRows();
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 3000);
  EXPECT_TRUE(frame_->Model()->canFetchMore({}));
  QScrollBar* bar = Grid()->verticalScrollBar();
  for (int i = 0; i < 100 && frame_->Model()->canFetchMore({}); ++i) {
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(GridRows(), 3000);
  EXPECT_FALSE(frame_->Model()->canFetchMore({}));
  EXPECT_EQ(frame_->Model()->CellText(2999, 0), QStringLiteral("2999"));
}

TEST_F(DBExplorerServer, NoneTextIsDecodedWithTheChosenCharset) {
  Open(MakeFixture());
  ASSERT_EQ(frame_->SelectTable("NONE_TEXT"), 1);
  ASSERT_EQ(GridRows(), 1);
  auto* charset = frame_->findChild<QComboBox*>(QStringLiteral("cbDataCharset"));
  ASSERT_EQ(charset->count(), 19);
  EXPECT_EQ(charset->currentText(), QStringLiteral("ANSI_CHARSET"));
  EXPECT_NE(frame_->Model()->CellText(0, 0), kHello);
  EXPECT_EQ(frame_->Model()->CellText(0, 1), kHello);
  charset->setCurrentText(QStringLiteral("RUSSIAN_CHARSET"));
  EXPECT_EQ(frame_->Model()->CellText(0, 0), kHello);
  EXPECT_EQ(frame_->Model()->CellText(0, 1), kHello);  // UTF8 text does not follow the box
  test::SaveScreenshot(frame_.get(), QStringLiteral("frame_db_explorer_russian"));
}

// Statements write the name exactly: quoted with inner quotes doubled on dialect 3, bare on
// dialect 1, where a name that is no plain identifier is refused.
TEST(DBExplorerStatements, NamesAreWrittenForTheDialect) {
  EXPECT_EQ(DropTableStatement("PLAIN", 3), "drop table \"PLAIN\"");
  EXPECT_EQ(DeleteAllRowsStatement("Odd\"Name", 3), "delete from \"Odd\"\"Name\"");
  EXPECT_EQ(SelectAllStatement("PLAIN", 1), "select * from PLAIN");
  EXPECT_EQ(DropTableStatement("PLAIN", 1), "drop table PLAIN");
  EXPECT_THROW((void)DropTableStatement("Odd\"Name", 1), std::runtime_error);
  EXPECT_THROW((void)DeleteAllRowsStatement("two words", 1), std::runtime_error);
}

// Text columns of a connection in a character set are decoded with its codec; with NONE, with the
// column's own (by the server's id).
TEST(DBExplorerStatements, CharsetsNameTheirCodecs) {
  const struct {
    const char* name;
    int id;
    const char* codec;
  } cases[] = {{"UTF8", 4, "UTF-8"},       {"win1251", 52, "CP1251"}, {"DOS437", 10, "CP437"},
               {"ISO8859_5", 35, "ISO-8859-5"}, {"KOI8R", 63, "KOI8-R"}, {"NONE", 0, ""}, {"OCTETS", 1, ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(CodecOfCharset(c.name), c.codec) << c.name;
    EXPECT_EQ(CodecOfCharsetId(c.id), c.codec) << c.id;
  }
}

}  // namespace
}  // namespace tolvenik::extractor
