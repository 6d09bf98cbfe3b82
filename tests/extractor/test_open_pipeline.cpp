// Opening a damaged database in the main window: the volumes, the structures, the status panels,
// and what a failed open or a close leaves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "SynthDb.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uExtractorApp.h"
#include "ufmOpen.h"
#include "uHighestDBStructure.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;
using test::ScriptedPrompts;
using test::TempDir;

// Each test gets its own application running over a private temporary folder. The window pointer
// is borrowed from app_, so it is valid only between SetUp and TearDown. dir_ and prompts_ are
// declared before app_, so they outlive it even if it is destroyed with the fixture.
class OpenPipelineTest : public ::testing::Test {
protected:
  // A fatal assertion here returns before MainWindow() is called on a null app_. GoogleTest then
  // skips the test body but still runs TearDown.
  void SetUp() override {
    app_ = test::StartExtractor(dir_.Path());
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
  }
  // The order matters: the application, with its window and any open database, goes before the
  // logger it writes to. The logger and the blob folder are not members of the fixture, so they
  // are cleared here to keep one test's log and files out of the next.
  void TearDown() override {
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }
  std::string LogText() const { return test::TextLogContents(); }
  // The three value panels in the order ODS version, SQL dialect, default charset. They tell the
  // end states apart: a close leaves "NA" in all three, a failed open leaves them empty.
  QStringList Panels() const { return {w_->StatusPanelText(1), w_->StatusPanelText(3), w_->StatusPanelText(5)}; }
  static QString TestFile(const char* name) { return QString::fromStdString((test::TestDataDir() / name).string()); }

  TempDir dir_;
  ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  TfmMain* w_ = nullptr;
};

TEST_F(OpenPipelineTest, AFirebird25FileOpensWithItsStoredOdsDialectAndCharset) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  EXPECT_EQ(Panels()[0], "32779.2");
  // The dialect and the charset are compared with what the engine reports, so these checks prove
  // that panel and structure agree. The dialect's actual value, 3, is pinned by the log line
  // further down.
  EXPECT_EQ(Panels()[1], QString::number(w_->HighestStructure()->GetSQLDialect()));
  std::string charset;
  w_->HighestStructure()->GetDefaultCharset(charset);
  EXPECT_EQ(Panels()[2], QString::fromStdString(charset));
  EXPECT_FALSE(w_->findChild<QCheckBox*>("cb32bitGens")->isChecked());  // 32779 is not below 9
  EXPECT_TRUE(w_->findChild<QCheckBox*>("cbQuoteNames")->isChecked());   // dialect 3
  EXPECT_TRUE(w_->StatusPanelText(TfmMain::kStatusTextPanel).startsWith("Opened in "));
  EXPECT_FALSE(w_->findChild<QPlainTextEdit*>("edIndices")->toPlainText().isEmpty());

  // The relation list: its rows, the census's data pages in the status bar, the DDL of the first row.
  const TRelationList& list = w_->RelationList();
  ASSERT_GE(list.Count(), 10u);
  // The total is added up from the rows in 64 bits and must match the status bar. The " (" after
  // the number closes the prefix match: with a sum of 12, a panel reading "123 (" would fail,
  // where a bare "12" would have let it pass.
  uint64_t dataPages = 0;
  for (size_t i = 0; i < list.Count(); ++i) dataPages += static_cast<uint64_t>(list.Row(i).pageCount);
  EXPECT_EQ(w_->findChild<QLabel*>("sbRelationsPanel1")->text(), QString::number(list.Count()));
  EXPECT_TRUE(w_->findChild<QLabel*>("sbRelationsPanel3")->text().startsWith(QString::number(dataPages) + " ("));
  auto* grid = w_->findChild<QTableView*>("dbgRelList");
  EXPECT_EQ(grid->model()->rowCount(), static_cast<int>(list.Count()));
  // The open itself selects the first row, and the DDL view follows the current row. That is why
  // the script of "COUNTRY" is there without any click.
  EXPECT_EQ(grid->currentIndex().row(), 0);
  EXPECT_TRUE(w_->findChild<QPlainTextEdit*>("edDDL")->toPlainText().startsWith("create table \"COUNTRY\" ("));
  w_->show();
  // The pages are found by their title, so their position may change. The short wait runs the
  // event loop so that the newly chosen page is laid out and painted before the screenshot, whose
  // name carries the page's index.
  for (const char* page : {"DDL", "Indices and Constraints"}) {
    auto* views = w_->findChild<QTabWidget*>("pcDataPreview");
    for (int i = 0; i < views->count(); ++i)
      if (views->tabText(i) == page) views->setCurrentIndex(i);
    QTest::qWait(20);
    test::SaveScreenshot(w_, QStringLiteral("main_window_fb25_employee_%1").arg(views->currentIndex()));
  }
  const std::string log = LogText();
  EXPECT_NE(log.find("Info> Database dialect: 3"), std::string::npos);
  EXPECT_NE(log.find("Debug info> LowestDBStructure created in "), std::string::npos);
  EXPECT_NE(log.find("Debug info> FillIndicesList completed in "), std::string::npos);
  // The whole log is printed on failure, since the position found says nothing about which error
  // was written.
  EXPECT_EQ(log.find("Error>"), std::string::npos) << log;
  EXPECT_TRUE(prompts_.messages.empty());

  // Closing must undo everything the open filled in: the panels, the index script, the relation
  // list and the DDL of the selected row.
  w_->CloseDatabase();
  EXPECT_FALSE(w_->IsSourceOpen());
  EXPECT_EQ(Panels(), (QStringList{"NA", "NA", "NA"}));
  EXPECT_NE(LogText().find("Info> Database closed\r\n\r\n---"), std::string::npos);
  EXPECT_TRUE(w_->findChild<QPlainTextEdit*>("edIndices")->toPlainText().isEmpty());
  EXPECT_EQ(w_->RelationList().Count(), 0u);
  EXPECT_TRUE(w_->findChild<QPlainTextEdit*>("edDDL")->toPlainText().isEmpty());
}

TEST_F(OpenPipelineTest, AnOds8FileSwitchesOn32BitGenerators) {
  TOLVENIK_REQUIRE_TESTDATA("ods08.0-1k-test.gdb");
  // The box is ticked beforehand so that finding it cleared later proves the open did it. Left at
  // its starting state, the check could pass without the open touching the box.
  w_->findChild<QCheckBox*>("cbQuoteNames")->setChecked(true);
  w_->OpenDatabase({TestFile("ods08.0-1k-test.gdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  // The major ODS number of this file is 8, which is below 9, so the box goes on. The Firebird 2.5
  // file with 32779 takes the other branch.
  EXPECT_TRUE(w_->findChild<QCheckBox*>("cb32bitGens")->isChecked());
  EXPECT_EQ(Panels()[0], "8.0");
  // Dialect 1: "Quote Names" goes off without its handler rebuilding the lists.
  ASSERT_EQ(Panels()[1], "1");
  EXPECT_FALSE(w_->findChild<QCheckBox*>("cbQuoteNames")->isChecked());
  const std::string log = LogText();
  EXPECT_NE(log.find(" datapages"), std::string::npos);
  // The first and the last match are at the same place only when the text occurs once. Both would
  // also be equal if it did not occur at all, which the check before this one rules out.
  EXPECT_EQ(log.find(" datapages"), log.rfind(" datapages"));  // one relation list: "Found n relations on d datapages"
}

TEST_F(OpenPipelineTest, TheOptionBoxesRebuildWhatTheyChangeAndTheStructureShows) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  auto* ddl = w_->findChild<QPlainTextEdit*>("edDDL");
  EXPECT_TRUE(ddl->toPlainText().startsWith("create table \"COUNTRY\" ("));
  // The open has ticked this box because the file is dialect 3, so one click switches quoting off.
  // Both the DDL of the current row and the index script must be rebuilt without a new open.
  QTest::mouseClick(w_->findChild<QCheckBox*>("cbQuoteNames"), Qt::LeftButton);  // off
  EXPECT_TRUE(ddl->toPlainText().startsWith("create table COUNTRY ("));
  EXPECT_FALSE(w_->findChild<QPlainTextEdit*>("edIndices")->toPlainText().contains("\"JOB\""));

  // The count is taken before the click because the same list object is refilled when system
  // relations are added.
  const size_t tables = w_->RelationList().Count();
  QTest::mouseClick(w_->findChild<QCheckBox*>("cbShowAllRels"), Qt::LeftButton);  // system relations too
  EXPECT_GT(w_->RelationList().Count(), tables);

  // The list has just been rebuilt, so a row is chosen explicitly. The action states are then
  // refreshed by hand, because no event loop runs between the selection and the check of the
  // action.
  w_->findChild<QTableView*>("dbgRelList")->setCurrentIndex(w_->findChild<QTableView*>("dbgRelList")->model()->index(0, 0));
  w_->UpdateActionStates();
  auto* view = w_->findChild<QAction*>("miViewStructure");
  ASSERT_TRUE(view->isEnabled());
  view->trigger();
  ASSERT_EQ(prompts_.messages.size(), 1u);
  // The expected caption is built from the row itself, so it does not depend on which relation
  // comes first. An id of 31 and the name ABC would give: Relation 31: "ABC".
  const TRelationListRow& first = w_->RelationList().Row(0);
  EXPECT_EQ(prompts_.messages[0].caption,
            QString("Relation %1: \"%2\"").arg(first.relationId).arg(QString::fromStdString(first.name)));
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Information);
}

TEST_F(OpenPipelineTest, AFailedOpenLeavesNothingOpenAndThePanelsEmpty) {
  // Two ways to fail are combined: a file that exists but is far too short to hold a database
  // page, and a path with no file behind it. With no volume left, the open as a whole fails.
  test::WriteWholeFile(dir_ / "tiny.gdb", {uint8_t{1}, uint8_t{2}});
  const QString tiny = QString::fromStdString((dir_ / "tiny.gdb").string());
  w_->OpenDatabase({tiny, QString::fromStdString((dir_ / "missing.gdb").string())});
  EXPECT_FALSE(w_->IsSourceOpen());
  EXPECT_EQ(Panels(), (QStringList{"", "", ""}));
  EXPECT_EQ(w_->StatusPanelText(TfmMain::kStatusTextPanel), "Cannot open database file(s)!");
  const std::string log = LogText();
  EXPECT_NE(log.find("Error> File \"" + tiny.toStdString() + "\" ignored due to error"), std::string::npos);
  EXPECT_NE(log.find("Error> Cannot open database file(s)!"), std::string::npos);
  EXPECT_TRUE(prompts_.messages.empty());  // the open shows no box of its own
}

TEST_F(OpenPipelineTest, CloseAndOtherOpensWaitForTheRunningOpen) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->show();
  // A zero timer fires as soon as events are processed. If the open ran none, the timer would
  // first fire in the later wait, IsOpening() would be false and this flag would stay false, so it
  // proves that the three requests really arrived in mid-open.
  bool ranDuringOpen = false;
  // Runs while the open lets window messages run (its first status text already does).
  QTimer::singleShot(0, [&] {
    ranDuringOpen = w_->IsOpening();
    // The two database requests are simply dropped, but the close of the window is remembered. It
    // is carried out only after the open has returned, which is why the window is still visible
    // right after OpenDatabase and disappears once the event loop runs again.
    w_->close();
    w_->OpenDatabase({TestFile("ods08.0-1k-test.gdb")});
    w_->CloseDatabase();
  });
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  EXPECT_TRUE(ranDuringOpen);
  EXPECT_TRUE(w_->IsSourceOpen());  // neither the close nor the second open touched it
  EXPECT_EQ(w_->FirstFileName(), TestFile("fb25-4k-employee.fdb"));
  EXPECT_TRUE(w_->isVisible());
  QTRY_VERIFY(!w_->isVisible());  // the window closes once the open has ended
  EXPECT_FALSE(w_->IsSourceOpen());
  EXPECT_TRUE(prompts_.messages.empty());
}

TEST_F(OpenPipelineTest, TheGeneratorsShowAndCopyTheirScript) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  auto* grid = w_->findChild<QTableView*>("dbgSeqs");
  QStringList names;
  for (int r = 0; r < grid->model()->rowCount(); ++r) names << grid->model()->index(r, 0).data().toString();
  // Sorting the copied names makes the comparison independent of the order in which the grid lists
  // them.
  names.sort();
  EXPECT_EQ(names, (QStringList{"CUST_NO_GEN", "EMP_NO_GEN"}));
  // Now the grid itself is sorted, which puts CUST_NO_GEN in row 0. The expected script below
  // names that generator, so the selection has to land on it.
  grid->sortByColumn(0, Qt::AscendingOrder);
  grid->setCurrentIndex(grid->model()->index(0, 0));
  // The value is read from the grid rather than written into the test. A shown value of 7 must
  // give a second line ending in TO 7; with a CRLF between the two statements and no line break
  // after the last.
  const QString value = grid->model()->index(0, 1).data().toString();
  auto* copyScript = w_->findChild<QAction*>("miSeqCopy2");
  ASSERT_NE(copyScript, nullptr);
  EXPECT_TRUE(copyScript->isEnabled());
  copyScript->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(),
            "CREATE GENERATOR \"CUST_NO_GEN\";\r\nSET GENERATOR \"CUST_NO_GEN\" TO " + value + ";");
  w_->CloseDatabase();
  // The copy action needs a generator to work on, so emptying the grid must also disable it.
  EXPECT_EQ(grid->model()->rowCount(), 0);
  EXPECT_FALSE(copyScript->isEnabled());
}

TEST_F(OpenPipelineTest, TheMultiFileOpenSkipsAVolumeThatDoesNotOpen) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  const QString missing = QString::fromStdString((dir_ / "missing.gdb").string());
  // This answers the file dialog that AddFile opens. The missing path is put straight into the
  // list box instead, so the volume list holds one good and one bad entry, in that order.
  prompts_.fileAnswers = {TestFile("fb25-4k-employee.fdb")};
  auto* open = w_->findChild<QAction*>("acOpenMultiFileDB");
  // The trigger blocks while the modal dialog is up, so the second function runs inside that call.
  // The click on OK ends the dialog and lets the open proceed; the checks after it see the
  // finished result.
  ASSERT_TRUE(test::WithModalDialog([&] { open->trigger(); },
                                    [&](QWidget* dialog) {
                                      auto* fm = qobject_cast<desktop::TfmOpen*>(dialog);
                                      ASSERT_NE(fm, nullptr);
                                      fm->AddFile();
                                      fm->lbDBFiles->addItem(missing);
                                      test::SaveScreenshot(dialog, "dialog_open_database_filled");
                                      QTest::mouseClick(fm->btnOk, Qt::LeftButton);
                                    }));
  ASSERT_TRUE(w_->IsSourceOpen());
  EXPECT_EQ(w_->FirstFileName(), TestFile("fb25-4k-employee.fdb"));
  const std::string log = LogText();
  EXPECT_NE(log.find("Error> File \"" + missing.toStdString() + "\" ignored due to error"), std::string::npos);
}

TEST_F(OpenPipelineTest, ACancelledOdsChoiceSkipsItsVolume) {
  TOLVENIK_REQUIRE_TESTDATA("ods09.1-4k-events.gdb");
  // The object lives on the stack and the engine is handed only its address, so the engine is set
  // back to null straight after the open, before any check can leave the test.
  test::ScriptedUi ui;  // Cancel for every question
  SetEngineUi(&ui);
  const QString file = TestFile("ods09.1-4k-events.gdb");
  w_->OpenDatabase({file});
  SetEngineUi(nullptr);
  EXPECT_FALSE(w_->IsSourceOpen());
  ASSERT_EQ(ui.messages.size(), 1u);
  // A cancelled question counts as a failure of that one volume. As it was the only volume, the
  // log has both the line for the ignored file and the one for the failed open.
  EXPECT_EQ(ui.messages[0].text, "User cancel on select ODS. Opening aborted!");
  EXPECT_EQ(Panels(), (QStringList{"", "", ""}));
  const std::string log = LogText();
  EXPECT_NE(log.find("Error> File \"" + file.toStdString() + "\" ignored due to error"), std::string::npos);
  EXPECT_NE(log.find("Error> Cannot open database file(s)!"), std::string::npos);
}

TEST_F(OpenPipelineTest, TheIndexViewHoldsTheKeysOfTheScript) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  const QString indices = w_->findChild<QPlainTextEdit*>("edIndices")->toPlainText();
  // The expected keys come from the reference script, not from the extractor. Tables without a
  // primary key have nothing to look for and are passed over.
  for (const auto& [name, table] : test::sql::EmployeeScript().Tables()) {
    if (table.primaryKey.empty()) continue;
    QStringList columns;
    for (const std::string& c : table.primaryKey) columns << "\"" + QString::fromStdString(c) + "\"";
    // The columns keep their key order, and names are quoted because the dialect 3 open switched
    // quoting on. Columns A and B of table T give: ALTER TABLE "T" ADD PRIMARY KEY ("A", "B");
    const QString key = "ALTER TABLE \"" + QString::fromStdString(name) + "\" ADD PRIMARY KEY (" + columns.join(", ") + ");";
    EXPECT_TRUE(indices.contains(key)) << key.toStdString();
  }
  // The generators tab, for a look.
  auto* views = w_->findChild<QTabWidget*>("pcDataPreview");
  views->setCurrentIndex(views->count() - 1);
  QTest::qWait(20);
  test::SaveScreenshot(w_, "main_window_fb25_employee_generators");
}

TEST_F(OpenPipelineTest, AClickOnAColumnTitleOrdersTheList) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->OpenDatabase({TestFile("fb25-4k-employee.fdb")});
  auto* grid = w_->findChild<QTableView*>("dbgRelList");
  // Reads a column's texts through the model from top to bottom, so the result reflects the order
  // currently shown.
  const auto column = [&](int c) {
    QStringList values;
    for (int r = 0; r < grid->model()->rowCount(); ++r) values << grid->model()->index(r, c).data().toString();
    return values;
  };
  // In a header view the viewport is the widget that takes the mouse, so the click goes there. The
  // point lies five pixels inside the left edge of the name column, wherever that column currently
  // starts.
  QTest::mouseClick(grid->horizontalHeader()->viewport(), Qt::LeftButton, {},
                    QPoint(grid->horizontalHeader()->sectionViewportPosition(TRelationListModel::ColName) + 5, 5));
  QStringList names = column(TRelationListModel::ColName);
  QStringList sorted = names;
  sorted.sort();
  EXPECT_EQ(names, sorted);
  grid->sortByColumn(TRelationListModel::ColPages, Qt::AscendingOrder);  // "idxPageCount" is descending
  const QStringList pages = column(TRelationListModel::ColPages);
  // Equal neighbours are allowed because several relations can have the same page count: 12, 7, 7,
  // 1 passes, while 7, 12 fails.
  for (int i = 1; i < pages.size(); ++i) EXPECT_GE(pages[i - 1].toInt(), pages[i].toInt());
}

TEST_F(OpenPipelineTest, OfThreeVolumesTheSecondIsSkippedWhenItDoesNotOpen) {
  synth::SynthDb db;
  db.AddDataPage(130, 0);
  db.AddDataPage(130, 1);
  const std::string v1 = (dir_ / "v1.fdb").string(), v2 = (dir_ / "v2.fdb").string(), v3 = (dir_ / "v3.fdb").string();
  // All three volumes are written as one set and the middle one is deleted afterwards. The first
  // and third therefore still belong together, with a gap between them.
  db.WriteVolumes({v1, v2, v3}, {3, 2, 0}, {.lastPageEntries = true});
  fs::remove(v2);
  w_->OpenDatabase({QString::fromStdString(v1), QString::fromStdString(v2), QString::fromStdString(v3)});
  EXPECT_TRUE(w_->IsSourceOpen());
  const std::string log = LogText();
  EXPECT_NE(log.find("Error> File \"" + v2 + "\" ignored due to error"), std::string::npos);
  // A single matching line means the volume after the missing one was not rejected along with it.
  EXPECT_EQ(log.find("ignored due to error"), log.rfind("ignored due to error"));  // one line only
}

TEST_F(OpenPipelineTest, AnOpenWhileOpenClosesTheOldDatabaseFirst) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  w_->OpenDatabase({TestFile("ods08.0-1k-test.gdb")});
  ASSERT_TRUE(w_->IsSourceOpen());
  prompts_.fileAnswers = {TestFile("fb25-4k-employee.fdb")};
  // The file picker is answered by the script, so this takes the user's path while another
  // database is still open. The "Database closed" line is the evidence that the old one was closed
  // rather than just replaced.
  w_->acOpenSingleFileDBExecute();
  EXPECT_TRUE(w_->IsSourceOpen());
  EXPECT_EQ(w_->FirstFileName(), TestFile("fb25-4k-employee.fdb"));
  EXPECT_NE(LogText().find("Info> Database closed\r\n\r\n---"), std::string::npos);
  ASSERT_EQ(prompts_.filePicks.size(), 1u);
  EXPECT_EQ(prompts_.filePicks[0].title, "Open single volume database(i.e. it contains only 1 file)");
}

TEST_F(OpenPipelineTest, AManualSlotCountIsConfirmedBeforeTheSingleFileOpen) {
  // No test database is needed, because the question comes before a file is picked. The script
  // holds no answer for it, and that counts as No.
  w_->findChild<QCheckBox*>("cbManualSetMaxPageSlotCount")->setChecked(true);
  w_->findChild<QLineEdit*>("edManualSetMaxPageSlotCount")->setText("5");
  w_->findChild<QAction*>("acOpenSingleFileDB")->trigger();
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].caption, "Manual settings detected!");
  EXPECT_TRUE(prompts_.questions[0].text.startsWith(
      "You've chosen that maximum slot count on page was manually set to 5\r\nDo you want to continue?"));
  EXPECT_TRUE(prompts_.filePicks.empty());  // No: no file dialog
}

// The start-up fault mended end to end: a command-line database of an unknown ODS asks for it once
// the window and its dialogs exist, and opens.
// At the window's default size every column of the relation list shows its title and its texts
// whole, names included, and the list needs no sideways scrolling.
struct ColumnsCase {
  const char* file;
  const char* odsAnswer;  // for a file whose ODS is asked; null when it is not
  bool showAll;
};
// GoogleTest finds this function through the namespace of ColumnsCase and uses it to print the
// parameter; without it a failure would show raw bytes.
void PrintTo(const ColumnsCase& c, std::ostream* os) { *os << c.file << (c.showAll ? " (all)" : ""); }

class RelationListColumns : public OpenPipelineTest, public ::testing::WithParamInterface<ColumnsCase> {};

TEST_P(RelationListColumns, ShowTheirTitlesAndTextsWhole) {
  const ColumnsCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(c.file);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w_));
  test::ScriptedUi ui;
  if (c.odsAnswer != nullptr) ui.odsAnswers = {std::string(c.odsAnswer)};
  SetEngineUi(&ui);
  // The choice is made before the open, so the list is already filled with or without system
  // relations when it is first shown.
  w_->findChild<QCheckBox*>("cbShowAllRels")->setChecked(c.showAll);
  w_->OpenDatabase({TestFile(c.file)});
  SetEngineUi(nullptr);
  ASSERT_TRUE(w_->IsSourceOpen());
  auto* grid = w_->findChild<QTableView*>("dbgRelList");
  ASSERT_GT(grid->model()->rowCount(), 0);
  // Layout requests are posted, not handled at once. Delivering them now makes the widths measured
  // below the final ones.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QHeaderView* header = grid->horizontalHeader();
  int widths = 0;
  for (int column = 0; column < grid->model()->columnCount(); ++column) {
    SCOPED_TRACE(grid->model()->headerData(column, Qt::Horizontal).toString().toStdString());
    EXPECT_GE(grid->columnWidth(column), header->sectionSizeHint(column)) << "the title";
    // sizeHintForColumn is protected in QTableView but public in its base class. The cast makes
    // the call possible, and since the function is virtual the table's own version still runs.
    EXPECT_GE(grid->columnWidth(column), static_cast<QAbstractItemView*>(grid)->sizeHintForColumn(column)) << "the texts";
    widths += grid->columnWidth(column);
  }
  // The columns must be wide enough for their contents and yet fit together, so widening one at
  // the expense of the window fails here. A scroll bar maximum of 0 confirms that there is nothing
  // to scroll to.
  EXPECT_LE(widths, grid->viewport()->width());
  EXPECT_EQ(grid->horizontalScrollBar()->maximum(), 0);
  test::SaveScreenshot(w_, QStringLiteral("main_window_relation_list_%1%2")
                               .arg(QString::fromLatin1(c.file).replace('.', '_').replace('-', '_'))
                               .arg(c.showAll ? "_all" : ""));
}

INSTANTIATE_TEST_SUITE_P(Files, RelationListColumns,
                         ::testing::Values(ColumnsCase{"fb25-4k-employee.fdb", nullptr, false},
                                           ColumnsCase{"ods10.1-1k-damaged.gdb", "Firebird 2.1 (ODS 11.1)", false},
                                           ColumnsCase{"ods10.1-1k-damaged.gdb", "Firebird 2.1 (ODS 11.1)", true}),
                         [](const auto& info) {
                           // Test names must be unique and may hold only letters, digits and
                           // underscores. The suffix separates the two cases that share a file:
                           // the second becomes ods10_1_1k_damaged_gdb_all.
                           std::string name = std::string(info.param.file) + (info.param.showAll ? "_all" : "");
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// The fixture is not used because its application starts without a database. Here the path has to
// be in the environment before the application is built.
TEST(OpenPipelineCommandLine, AnUnknownOdsIsAskedAfterStartUpAndOpens) {
  TOLVENIK_REQUIRE_TESTDATA("ods09.1-4k-events.gdb");
  TempDir dir;
  ScriptedPrompts prompts;
  TMainEnvironment env;
  env.settings = SettingsFile(QString::fromStdString((dir / "settings.ini").string()));
  env.userDataFolder = QString::fromStdString((dir / "data").string()) + "/";
  env.arguments = {QString::fromStdString((test::TestDataDir() / "ods09.1-4k-events.gdb").string())};
  {
    // The inner block destroys the application before the logger is freed, the same order as in
    // the fixture's TearDown.
    TExtractorApp app(env);
    ASSERT_TRUE(app.Start());
    bool asked = false;
    const bool opened = test::WithModalDialogs(
        [&] {
          app.MainWindow()->show();
          // The wait also ends when a message box has been recorded, so an open that fails with a
          // message is reported at once instead of after ten seconds.
          QTRY_VERIFY_WITH_TIMEOUT(app.MainWindow()->IsSourceOpen() || !prompts.messages.empty(), 10000);
        },
        {[&](QWidget* dialog) {
           // "Choose ODS", then the page size is the file's own (the ask flag is on by default).
           asked = dialog->objectName() == "fmODSSelector";
           auto* list = dialog->findChild<QComboBox*>("cbODS");
           // The handlers are used in the order the dialogs appear. The entry is looked up by its
           // text, so its place in the list does not matter.
           list->setCurrentIndex(list->findText("Interbase 7.0 (ODS 11.0)"));
           QTest::mouseClick(dialog->findChild<QPushButton*>("btOK"), Qt::LeftButton);
         },
         [&](QWidget* dialog) { QTest::mouseClick(dialog->findChild<QPushButton*>("btOpen"), Qt::LeftButton); }});
    EXPECT_TRUE(opened);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(app.MainWindow()->IsSourceOpen());
    // The panel shows the version of the chosen entry, "Interbase 7.0 (ODS 11.0)", which proves
    // that the answer reached the engine.
    EXPECT_EQ(app.MainWindow()->StatusPanelText(1), "11.0");
  }
  FreeZTLogger();
  ClearExtractedBlobFolder();
}

}  // namespace
}  // namespace tolvenik::extractor
