// The "Pages Summary" tree: the texts of its cells and hints, the counts every real file's census
// gives it through the main window, the summary written to the log, the red count of bad pages and
// the bars of the "%" column.
#include <gtest/gtest.h>

#include <QBrush>
#include <QCheckBox>
#include <QImage>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>
#include <memory>
#include <numeric>
#include <set>

#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "census/uLowestDBStructure.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uExtractorApp.h"
#include "uPageSummary.h"
#include "uPageSummaryModel.h"
#include "uTextWrap.h"

namespace tolvenik::extractor {
namespace {

// ---- The cell texts -------------------------------------------------------------------------------

struct CellCase {
  const char* name;
  // A sparse list: the test starts from zeroed counters and writes only the pairs given here, so a
  // case names just the counters that matter to it.
  std::vector<std::pair<int, int32_t>> counts;  // census counter index, count; the others are 0
  int pageSize;
  int kind;
  int column;
  std::string expected;
};
// GoogleTest finds this overload through the argument's namespace and prints the case's name on a
// failure instead of a dump of the struct's bytes.
void PrintTo(const CellCase& c, std::ostream* os) { *os << c.name; }

class PageSummaryCellText : public ::testing::TestWithParam<CellCase> {};

TEST_P(PageSummaryCellText, IsWhatTheCensusGives) {
  const CellCase& c = GetParam();
  PageTypeCounts counts{};
  // The index is a plain int in the table and is cast for the array; it must lie below
  // kPageCounterCount, since operator[] does not check it. A pair that repeats an index would
  // overwrite the earlier count, not add to it.
  for (const auto& [at, count] : c.counts) counts[static_cast<size_t>(at)] = count;
  TPageSummary summary;
  summary.SetCounts(counts, c.pageSize);
  EXPECT_EQ(summary.CellText(c.kind, c.column), c.expected);
}

// The bad pages have no page type of their own; the census counts them in the last counter, after
// those indexed by type.
constexpr int kBadCounter = kPageCounterCount - 1;
// The largest value one counter can hold. The cases use it to push the megabyte field past its
// width and the total past 32 bits.
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

// Worked figures: 1, 3, 5 and 7 pages of 200 are 0.5, 1.5, 2.5 and 3.5 percent, which give 0, 2, 2
// and 4. Three pages of 16384 bytes are 0.046875 MB, shown as 0.05. 1000000 such pages are 15625
// MB and need 8 of the 9 characters, while 2147483647 pages need 11. Blob pages are 2 + 30 + 400 =
// 432, with type 13 left out. Two full counters and 2 bad pages make 4294967296, one more than an
// unsigned 32-bit integer holds, so the total must be summed in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PageSummaryCellText,
    ::testing::Values(
        // The share of the total rounds to the nearest whole percent, halves to the even one.
        CellCase{"OneOf200IsHalfAPercentRoundedToNought", {{1, 1}, {0, 199}}, 4096, 1, kColPercent, "0"},
        CellCase{"ThreeOf200RoundUpToTwo", {{1, 3}, {0, 197}}, 4096, 1, kColPercent, "2"},
        CellCase{"FiveOf200RoundDownToTwo", {{1, 5}, {0, 195}}, 4096, 1, kColPercent, "2"},
        CellCase{"SevenOf200RoundUpToFour", {{1, 7}, {0, 193}}, 4096, 1, kColPercent, "4"},
        CellCase{"OneOf3IsAThird", {{5, 1}, {0, 2}}, 4096, 5, kColPercent, "33"},
        CellCase{"TwoOf3RoundUp", {{5, 2}, {0, 1}}, 4096, 5, kColPercent, "67"},
        CellCase{"TheTotalIsAHundredPercent", {{5, 2}, {0, 1}}, 4096, kPageKindTotal, kColPercent, "100"},
        // A census of no pages shows 0 in every row.
        CellCase{"NoPagesNoShare", {}, 4096, 0, kColPercent, "0"},
        CellCase{"NoPagesTheTotalIsNoShareEither", {}, 4096, kPageKindTotal, kColPercent, "0"},
        CellCase{"NoPagesNoCount", {}, 4096, kPageKindTotal, kColCount, "0"},
        CellCase{"NoPagesNoMegabytes", {}, 4096, kPageKindTotal, kColMb, "     0.00"},
        // Megabytes as "%9.2f".
        CellCase{"Pages1024Of4kAre4Mb", {{5, 1024}}, 4096, 5, kColMb, "     4.00"},
        CellCase{"ThreePagesOf16kRoundUpTo5Hundredths", {{7, 3}}, 16384, 7, kColMb, "     0.05"},
        CellCase{"OnePageOf1kIsBelowAHundredth", {{7, 1}}, 1024, 7, kColMb, "     0.00"},
        CellCase{"AWideFigureFillsTheField", {{0, 1000000}}, 16384, 0, kColMb, " 15625.00"},
        CellCase{"AWiderFigureWidensTheField", {{0, kMaxCount}}, 16384, 0, kColMb, "33554431.98"},
        // Where the counters go.
        CellCase{"BlobPagesTakeTypes11And12", {{8, 2}, {11, 30}, {12, 400}, {13, 5000}}, 4096, 8, kColCount, "432"},
        CellCase{"BadPagesTakeTheLastCounter", {{8, 2}, {11, 30}, {12, 400}, {kBadCounter, 5000}}, 4096, kPageKindBad,
                 kColCount, "5000"},
        CellCase{"TheTotalTakesEveryCounter", {{0, 1}, {4, 20}, {11, 300}, {kBadCounter, 4000}}, 4096, kPageKindTotal,
                 kColCount, "4321"},
        CellCase{"TheTotalDoesNotOverflow", {{0, kMaxCount}, {5, kMaxCount}, {kBadCounter, 2}}, 4096, kPageKindTotal,
                 kColCount, "4294967296"},
        CellCase{"GeneratorPagesTakeType9", {{9, 7}, {10, 8}}, 4096, 9, kColCount, "7"},
        CellCase{"WriteAheadLogTakesType10", {{9, 7}, {10, 8}}, 4096, 10, kColCount, "8"},
        CellCase{"ACaptionIsItsRowsText", {}, 4096, 3, kColPages, "Transaction Inventory Pages"}),
    [](const ::testing::TestParamInfo<CellCase>& info) { return std::string(info.param.name); });

TEST(PageSummary, ClearedCountsAreNought) {
  PageTypeCounts counts{};
  // Every counter is filled with a non-zero value, so a row that Clear() missed would still show a
  // count.
  counts.fill(9);
  TPageSummary summary;
  summary.SetCounts(counts, 4096);
  summary.Clear();
  // The child kinds do not include the total, which is why it is checked separately below.
  for (const int kind : kPageSummaryChildKinds) EXPECT_EQ(summary.Count(kind), 0) << kind;
  EXPECT_EQ(summary.Count(kPageKindTotal), 0);
}

// ---- Hints and bars -------------------------------------------------------------------------------

TEST(PageSummaryHint, TheBadPagesHintAsksTheSupportWebSiteWhenThereIsOne) {
  // The text common to both forms of the hint. With a site, " - ask " and the address are appended
  // before wrapping, so the expected value wraps the joined text and not the body alone.
  const QString body = QStringLiteral(
      "Used pages that can not be identified as data, index or other type of IB/FB page. Identifies that database is "
      "corrupted");
  const QString withSite = PageSummaryHint(kPageKindBad, QStringLiteral("https://support.example.org/"));
  EXPECT_EQ(withSite, desktop::WrapText(body + QStringLiteral(" - ask https://support.example.org/"), 80));
  const QString withoutSite = PageSummaryHint(kPageKindBad, {});
  EXPECT_EQ(withoutSite, desktop::WrapText(body, 80));
  EXPECT_TRUE(withoutSite.endsWith(QStringLiteral("Identifies that database is corrupted")));
  EXPECT_FALSE(withoutSite.contains(QStringLiteral("ask")));
}

TEST(PageSummaryHint, EveryHintIsWrappedAt80Columns) {
  // The total row is not among the child kinds, so it is added by hand to have its hint checked
  // too.
  std::vector<int> kinds(kPageSummaryChildKinds.begin(), kPageSummaryChildKinds.end());
  kinds.push_back(kPageKindTotal);
  for (const int kind : kinds) {
    const QString hint = PageSummaryHint(kind, QStringLiteral("https://support.example.org/"));
    EXPECT_FALSE(hint.isEmpty()) << kind;
    for (const QString& line : hint.split(QLatin1Char('\n'))) EXPECT_LE(line.size(), 80) << kind;
  }
  // One hint is spelled out to pin where the break falls: the first line is 79 characters long,
  // and the next word, "many", would take it past 80.
  EXPECT_EQ(PageSummaryHint(6, {}),
            "Pages with information about indices for particular table. Usually there are as\n"
            "many index root pages as tables count in database");
}

struct BarCase {
  const char* name;
  int cellWidth;
  int percent;
  int expected;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class PageSummaryBarWidth : public ::testing::TestWithParam<BarCase> {};

TEST_P(PageSummaryBarWidth, IsTheShareOfTheCellRounded) {
  // The qualification is needed: inside this test the plain name PageSummaryBarWidth means the
  // fixture class, which hides the function of the same name.
  EXPECT_EQ(extractor::PageSummaryBarWidth(GetParam().cellWidth, GetParam().percent), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, PageSummaryBarWidth,
                         ::testing::Values(BarCase{"WholeCell", 100, 100, 100}, BarCase{"NoShareNoBar", 100, 0, 0},
                                           BarCase{"HalfPixelRoundsToEvenDown", 150, 3, 4},
                                           BarCase{"HalfPixelRoundsToEvenUp", 150, 5, 8},
                                           BarCase{"AboveHalfRoundsUp", 99, 37, 37}),
                         [](const ::testing::TestParamInfo<BarCase>& info) { return std::string(info.param.name); });

// ---- Through the main window ----------------------------------------------------------------------

// The count a row must show for the census's counters.
int64_t ExpectedCount(const PageTypeCounts& c, int kind) {
  // The int64_t start value sets the type std::accumulate sums in; a plain 0 would add the
  // counters as int and could overflow.
  if (kind == kPageKindTotal) return std::accumulate(c.begin(), c.end(), int64_t{0});
  if (kind == kPageKindBad) return c[kPageCounterCount - 1];
  // The blob row gathers three counters. Widening the first operand makes the whole sum 64-bit.
  if (kind == 8) return int64_t{c[8]} + c[11] + c[12];
  // For the remaining rows the kind is itself the census's counter index.
  return c[static_cast<size_t>(kind)];
}

std::vector<int> TreeKinds() {
  std::vector<int> kinds{kPageKindTotal};
  kinds.insert(kinds.end(), kPageSummaryChildKinds.begin(), kPageSummaryChildKinds.end());
  return kinds;
}

class PageSummaryWindow : public ::testing::Test {
protected:
  // The order matters. The engine's log pointer is dropped first because log_ dies with the
  // fixture, and the program is destroyed before the logger is freed and the blob folder cleared,
  // so it never runs on without them.
  void TearDown() override {
    SetEngineLog(nullptr);
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }

  // Starts the program, with the log recorded from then on.
  bool Start(const QString& supportWebSite = {}) {
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((dir_ / "settings.ini").string()));
    env.userDataFolder = QString::fromStdString((dir_ / "data").string()) + "/";
    env.supportWebSite = supportWebSite;
    app_ = std::make_unique<TExtractorApp>(env);
    // On failure w_ stays null and the log is not installed, so a test must stop when Start()
    // returns false.
    if (!app_->Start()) return false;
    w_ = app_->MainWindow();
    SetEngineLog(&log_);
    return true;
  }

  // Starts the program and opens a real file; false when it did not open. showAllRelations lists
  // the relations of dropped tables as well.
  bool Open(const std::string& file, const QString& supportWebSite = {}, bool showAllRelations = false) {
    if (!Start(supportWebSite)) return false;
    w_->findChild<QCheckBox*>("cbInvokeDialogOnDBOpen")->setChecked(false);
    // Set before OpenDatabase, so that the opening already works with the choice.
    w_->findChild<QCheckBox*>("cbShowAllRels")->setChecked(showAllRelations);
    // An unknown ODS pair is answered as a user would: with the nearest version the engine knows.
    test::ScriptedUi ui;
    ui.odsAnswers = {std::string("Firebird 1.5 (ODS 10.1)")};
    SetEngineUi(&ui);
    w_->OpenDatabase({QString::fromStdString((test::TestDataDir() / file).string())});
    // The engine holds a plain pointer to ui, a local of this function, so it must be taken back
    // before the function returns.
    SetEngineUi(nullptr);
    return w_->IsSourceOpen();
  }

  QTreeView* Tree() const { return w_->findChild<QTreeView*>("vstPageInfo"); }
  QModelIndex Cell(int kind, int column) const {
    // The cast relies on the tree using TPageSummaryModel directly; a proxy model put in between
    // would make it invalid. Looking cells up by kind keeps the tests independent of the row
    // order.
    return static_cast<TPageSummaryModel*>(Tree()->model())->IndexOfKind(kind, column);
  }
  QString Text(int kind, int column) const { return Cell(kind, column).data().toString(); }

  // The main window with the "Pages Summary" tab in front, drawn into the screenshot folder.
  QImage ShowSummary(const QString& screenshot) {
    // The window must be shown and the tab be in front before the grab, and the short wait runs
    // the event loop so that pending layout and paint events are handled. Grabbing the viewport
    // rather than the tree leaves the header out, so the image has the same origin as the
    // rectangles from visualRect().
    w_->show();
    auto* views = w_->findChild<QTabWidget*>("pcDataPreview");
    views->setCurrentWidget(Tree());
    QTest::qWait(20);
    test::SaveScreenshot(w_, screenshot);
    return Tree()->viewport()->grab().toImage();
  }

  // Declared first and so destroyed last: the settings and data paths given to the program lie in
  // this folder.
  test::TempDir dir_;
  test::ScriptedPrompts prompts_;
  test::RecordingLog log_;
  std::unique_ptr<TExtractorApp> app_;
  // Borrowed from app_: null until Start() succeeds, and not to be used once TearDown() has reset
  // app_.
  TfmMain* w_ = nullptr;
};

TEST_F(PageSummaryWindow, TheTreeIsTheTotalOverTheOtherRows) {
  ASSERT_TRUE(Start());
  QTreeView* tree = Tree();
  ASSERT_NE(tree, nullptr);
  auto* views = w_->findChild<QTabWidget*>("pcDataPreview");
  EXPECT_EQ(views->tabText(views->indexOf(tree)), "Pages Summary");
  const QAbstractItemModel& model = *tree->model();
  // The model has a single top-level row, the total; the other rows are its children, so the tree
  // has to be expanded for them to be seen.
  ASSERT_EQ(model.rowCount(), 1);
  const QModelIndex total = model.index(0, 0);
  EXPECT_EQ(total.data().toString(), "Summary, Total pages");
  EXPECT_TRUE(tree->isExpanded(total));
  QStringList children;
  for (int row = 0; row < model.rowCount(total); ++row) children << model.index(row, 0, total).data().toString();
  EXPECT_EQ(children, QStringList({"Header", "Write Ahead Log", "Generator Pages", "Unused (free)", "Bad Pages",
                                   "Page Inventory Pages", "Transaction Inventory Pages", "Pointer Pages",
                                   "Record Pages", "Index Root Pages", "Index Pages", "Blob Pages"}));
  QStringList titles;
  for (int column = 0; column < model.columnCount(); ++column)
    titles << model.headerData(column, Qt::Horizontal).toString();
  EXPECT_EQ(titles, QStringList({"Pages", "Count", "%", "mb"}));
  EXPECT_GE(tree->columnWidth(kColPages), 204);
  // The longest caption belongs to a child row, so the column has to hold its text plus one level
  // of indentation, whatever font the platform supplies.
  EXPECT_GE(tree->columnWidth(kColPages), tree->fontMetrics().horizontalAdvance("Transaction Inventory Pages") +
                                              tree->indentation());
  EXPECT_EQ(tree->columnWidth(kColCount), 70);
  EXPECT_EQ(tree->columnWidth(kColPercent), 100);
  EXPECT_EQ(tree->columnWidth(kColMb), 80);
  for (const int column : {kColCount, kColPercent, kColMb})
    EXPECT_EQ(Cell(5, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignRight | Qt::AlignVCenter);
  // Start() was called without a support site, so the expected hint is built with an empty one.
  EXPECT_EQ(Cell(kPageKindBad, kColPages).data(Qt::ToolTipRole).toString(), PageSummaryHint(kPageKindBad, {}));
}

// PageSummaryWindow already derives from ::testing::Test, so the parameter comes from
// WithParamInterface; TestWithParam would bring in a second Test base.
class PageSummaryOfRealFile : public PageSummaryWindow, public ::testing::WithParamInterface<test::RealFile> {};

TEST_P(PageSummaryOfRealFile, ShowsTheCensusCountersUntilTheDatabaseCloses) {
  const test::RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  const bool opened = Open(f.name, {}, true);
  ASSERT_TRUE(opened || f.damaged);
  // A damaged file, or one read with an ODS it does not have, gives errors. Any other file only on
  // the relations it no longer names (the pages of dropped tables, which the census still finds).
  if (!f.damaged && f.knownPair) {
    // Holds texts such as "relation 130", one for each listed relation that has only the fallback
    // name. The file was opened with all relations shown so that these are in the list.
    std::set<std::string> unnamed;
    for (size_t i = 0; i < w_->RelationList().Count(); ++i) {
      const TRelationListRow& row = w_->RelationList().Row(i);
      if (row.name == "unknown_name_" + std::to_string(row.relationId))
        unnamed.insert("relation " + std::to_string(row.relationId));
    }
    const auto ofUnnamed = [&](const std::string& text) {
      for (const std::string& part : unnamed)
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
          // The match counts only if the number ends there: "relation 13" must not excuse an error
          // about "relation 130". The search then goes on one character later, so a true match
          // further along the text is still found.
          const size_t end = at + part.size();
          if (end == text.size() || !std::isdigit(static_cast<unsigned char>(text[end]))) return true;
        }
      return false;
    };
    for (const std::string& text : log_.Texts("Error"))
      if (!ofUnnamed(text)) ADD_FAILURE() << "while the file was opened: " << text;
  }
  if (opened) {
    const PageTypeCounts& counters = w_->LowestStructure()->GetCounters();
    for (const int kind : TreeKinds()) {
      EXPECT_EQ(w_->PageSummary().Count(kind), ExpectedCount(counters, kind)) << kind;
      EXPECT_EQ(Text(kind, kColCount), QString::number(ExpectedCount(counters, kind))) << kind;
    }
    // Without this, a census that counted nothing would pass the comparisons above with zeros on
    // both sides.
    EXPECT_GT(w_->PageSummary().Count(kPageKindTotal), 0);
    EXPECT_TRUE(log_.HasContaining("Warning", "Summary info - Total pages: "));
  }
  // Also called when a damaged file did not open; the rows must read 0 either way.
  w_->CloseDatabase();
  for (const int kind : TreeKinds()) {
    EXPECT_EQ(w_->PageSummary().Count(kind), 0) << kind;
    EXPECT_EQ(Text(kind, kColCount), "0") << kind;
  }
  EXPECT_TRUE(prompts_.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(TestData, PageSummaryOfRealFile, ::testing::ValuesIn(test::RealFiles()),
                         test::RealFileParamName);

TEST_F(PageSummaryWindow, TheEmployeeDatabaseLogsItsSummary) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  ASSERT_TRUE(Open("fb25-4k-employee.fdb"));
  std::vector<std::string> summaries;
  for (const std::string& text : log_.Texts("Warning"))
    if (text.starts_with("Summary info")) summaries.push_back(text);
  // The child rows below add up to the 292 of the total. Each share is rounded by itself, so they
  // need not add up to 100: 43 pages are 14.7% (15), 92 are 31.5% (32) and 89 are 30.5% (30, from
  // 30.48).
  ASSERT_EQ(summaries.size(), 1u);
  // 292 pages of 4096 bytes (the file's 1196032 bytes); 20 free pages are 6.85% of them, 0.078125 MB.
  EXPECT_EQ(summaries.front(),
            "Summary info - Total pages: 292\r\n"
            "Summary, Total pages: 292 (100%)      1.14mb;\r\n"
            "Header: 1 (0%)      0.00mb;\r\n"
            "Write Ahead Log: 1 (0%)      0.00mb;\r\n"
            "Generator Pages: 1 (0%)      0.00mb;\r\n"
            "Unused (free): 20 (7%)      0.08mb;\r\n"
            "Bad Pages: 0 (0%)      0.00mb;\r\n"
            "Page Inventory Pages: 1 (0%)      0.00mb;\r\n"
            "Transaction Inventory Pages: 1 (0%)      0.00mb;\r\n"
            "Pointer Pages: 43 (15%)      0.17mb;\r\n"
            "Record Pages: 92 (32%)      0.36mb;\r\n"
            "Index Root Pages: 43 (15%)      0.17mb;\r\n"
            "Index Pages: 89 (30%)      0.35mb;\r\n"
            "Blob Pages: 0 (0%)      0.00mb;");
}

TEST_F(PageSummaryWindow, TheEmployeeDatabaseShowsItsBars) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  ASSERT_TRUE(Open("fb25-4k-employee.fdb"));
  EXPECT_FALSE(Cell(kPageKindBad, kColCount).data(Qt::BackgroundRole).isValid());  // no bad pages
  const QImage shot = ShowSummary("page_summary_employee");
  // Each bar ends at the cell's right edge, one pixel inside its top and bottom, as wide as its share.
  QTreeView* tree = Tree();
  for (const int kind : TreeKinds()) {
    const QRect cell = tree->visualRect(Cell(kind, kColPercent));
    // Computed from the rounded percent the cell shows, not from the raw counts, so bar and number
    // agree.
    const int width = extractor::PageSummaryBarWidth(cell.width(), w_->PageSummary().Percent(kind));
    const QColor colour = QColor::fromRgb(PageSummaryBarColour(kind));
    // A share that rounds to no pixels draws no bar, so there is no colour to look for.
    if (width == 0) continue;
    EXPECT_EQ(shot.pixelColor(cell.right(), cell.top() + 1), colour) << kind;
    // QRect::right() is the last column inside the cell, hence the + 1. In a cell with columns 0
    // to 99, a bar of 32 covers columns 68 to 99: 99 - 32 + 1 = 68 is its first, and 67 must not
    // have its colour.
    EXPECT_EQ(shot.pixelColor(cell.right() - width + 1, cell.bottom() - 1), colour) << kind;
    EXPECT_NE(shot.pixelColor(cell.right(), cell.top()), colour) << kind;
    // A bar as wide as the cell, such as that of the total, has no free pixel to its left; the
    // check would read outside the cell.
    if (width < cell.width()) {
      EXPECT_NE(shot.pixelColor(cell.right() - width, cell.center().y()), colour) << kind;
    }
  }
}

TEST_F(PageSummaryWindow, TheDamagedFileShowsItsBadPagesOnRed) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  ASSERT_TRUE(Open("ods10.1-1k-damaged.gdb", QStringLiteral("https://support.example.org/")));
  ASSERT_GE(w_->PageSummary().Count(kPageKindBad), 1);
  EXPECT_EQ(Cell(kPageKindBad, kColCount).data(Qt::BackgroundRole).value<QBrush>().color(), QColor(Qt::red));
  for (const int kind : TreeKinds()) {
    if (kind != kPageKindBad) {
      EXPECT_FALSE(Cell(kind, kColCount).data(Qt::BackgroundRole).isValid()) << kind;
    }
  }
  EXPECT_TRUE(Cell(kPageKindBad, kColPages).data(Qt::ToolTipRole).toString().endsWith("ask https://support.example.org/"));
  const QImage shot = ShowSummary("page_summary_damaged");
  const QRect count = Tree()->visualRect(Cell(kPageKindBad, kColCount));
  // The count is right-aligned, so a point near the left edge shows the background and not a
  // digit.
  EXPECT_EQ(shot.pixelColor(count.left() + 2, count.center().y()), QColor(Qt::red));
}

}  // namespace
}  // namespace tolvenik::extractor
