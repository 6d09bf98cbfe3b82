// The data preview: which start page a text stands for, which relations are previewed, the rows of
// one data page as the engine reads them (synthetic pages for dropped and unreadable columns and a
// page without rows), the cells decoded in the charset picked, and the "Preview Data" tab of the
// main window on the employee sample databases.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "SynthDb.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "census/uLowestDBStructure.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uDataPreview.h"
#include "uDataPreviewModel.h"
#include "uExtractorApp.h"
#include "uHighestDBStructure.h"
#include "ufrDataPreview.h"

namespace tolvenik::extractor {
namespace {

// --- start pages ------------------------------------------------------------------------------

struct StartPageCase {
  // Becomes the last part of the test's name through the generator at the instantiation, so it
  // must be unique and hold only letters, digits or underscores.
  const char* name;
  QString text;
  std::optional<int64_t> pageCount;  // nothing: the list is empty
  int valid, next, previous, last;
};

// gtest finds this overload by argument type and prints the case's name in a failure instead of
// the struct's contents.
void PrintTo(const StartPageCase& c, std::ostream* os) { *os << c.name; }

class StartPageTest : public ::testing::TestWithParam<StartPageCase> {};

// Runs one text through all four functions. Next and previous first bring the text into range and
// then step, so "11" of 10 pages counts as 10 and its previous page is 9, not 10.
TEST_P(StartPageTest, StaysWithinTheRelationsDataPages) {
  const StartPageCase& c = GetParam();
  TRelationListRow row;
  row.pageCount = c.pageCount.value_or(0);
  // An empty list is passed as a null relation, while a relation without pages is a real row with
  // a count of 0. Both must give page 1.
  const TRelationListRow* relation = c.pageCount ? &row : nullptr;
  EXPECT_EQ(ValidStartPage(c.text, relation), c.valid);
  EXPECT_EQ(NextStartPage(c.text, relation), c.next);
  EXPECT_EQ(PreviousStartPage(c.text, relation), c.previous);
  EXPECT_EQ(LastStartPage(relation), c.last);
}

// A text that is no number counts as page 1, but digits too large for 64 bits still count as a
// number above the range and give the last page. With 10 pages "abc" gives 1 and
// "99999999999999999999" gives 10.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartPageTest,
    ::testing::Values(StartPageCase{"Zero", "0", 10, 1, 2, 1, 10}, StartPageCase{"Letters", "abc", 10, 1, 2, 1, 10},
                      StartPageCase{"Empty", "", 10, 1, 2, 1, 10}, StartPageCase{"Middle", "5", 10, 5, 6, 4, 10},
                      StartPageCase{"Last", "10", 10, 10, 10, 9, 10},
                      StartPageCase{"AboveTheCount", "11", 10, 10, 10, 9, 10},
                      StartPageCase{"HugeNumber", "99999999999999999999", 10, 10, 10, 9, 10},
                      StartPageCase{"NoPages", "3", 0, 1, 1, 1, 1}, StartPageCase{"EmptyList", "7", std::nullopt, 1, 1, 1, 1}),
    [](const ::testing::TestParamInfo<StartPageCase>& info) { return std::string(info.param.name); });

// --- which relations are previewed ------------------------------------------------------------

struct AvailabilityCase {
  const char* name;
  int32_t relationId;
  int64_t pageCount;
  // 0 is a table, 1 a view and -1 a relation known only from its data pages. An empty value, where
  // no type was read, is previewed like a table.
  std::optional<int32_t> relType;
  int odsMajor;
  bool available;
};

void PrintTo(const AvailabilityCase& c, std::ostream* os) { *os << c.name; }

class AvailabilityTest : public ::testing::TestWithParam<AvailabilityCase> {};

// A relation must pass every condition at once: an id in the user range of its ODS, at least one
// data page, and a type that is 0 or absent.
TEST_P(AvailabilityTest, OnlyUserTablesWithDataPages) {
  const AvailabilityCase& c = GetParam();
  TRelationListRow row;
  row.relationId = c.relationId;
  row.pageCount = c.pageCount;
  row.relType = c.relType;
  EXPECT_EQ(IsPreviewAvailable(row, c.odsMajor), c.available);
}

// The cases sit on the edges of the id ranges. With ODS 11, 127 is still a system relation and 128
// a user table; with ODS 8 the edge lies between 30 and 31. Id 31 with ODS 9 is a system relation
// again, so the ODS 8 limit must not be used for later versions.
INSTANTIATE_TEST_SUITE_P(
    Cases, AvailabilityTest,
    ::testing::Values(AvailabilityCase{"UserTable", 128, 3, 0, 11, true},
                      AvailabilityCase{"NoTypeCountsAsTable", 130, 1, std::nullopt, 10, true},
                      AvailabilityCase{"NoDataPages", 130, 0, 0, 11, false},
                      AvailabilityCase{"View", 130, 1, 1, 11, false},
                      AvailabilityCase{"KnownOnlyFromDataPages", 130, 2, -1, 11, false},
                      AvailabilityCase{"SystemRelation", 127, 4, 0, 11, false},
                      AvailabilityCase{"OldOdsUserTable", 31, 1, 0, 8, true},
                      AvailabilityCase{"OldOdsSystemRelation", 30, 1, 0, 8, false},
                      AvailabilityCase{"Ods9SystemRelation", 31, 1, 0, 9, false}),
    [](const ::testing::TestParamInfo<AvailabilityCase>& info) { return std::string(info.param.name); });

// --- charsets -----------------------------------------------------------------------------------

TEST(DataCharsets, EveryEntryDecodesThroughItsOwnCodec) {
  // A fatal check, because front() on the next line needs a list that is not empty. The count has
  // to be changed here whenever a charset is added or removed.
  ASSERT_EQ(DataCharsets().size(), 19u);
  EXPECT_STREQ(DataCharsets().front().name, "ANSI_CHARSET");
  for (const TDataCharset& charset : DataCharsets()) {
    // Reset for each entry, so a codec that opened earlier cannot hide one that fails now. The
    // decoder itself is not needed, only whether its codec could be opened.
    bool opened = false;
    (void)TTextDecoder::ForCodec(charset.codec, &opened);
    EXPECT_TRUE(opened) << charset.name << " " << charset.codec;
  }
  EXPECT_STREQ(DataCharsetByName(QStringLiteral("RUSSIAN_CHARSET")).codec, "CP1251");
  // A name that is not in the list falls back to the first entry, so callers always get a usable
  // charset.
  EXPECT_STREQ(DataCharsetByName(QStringLiteral("no such set")).name, "ANSI_CHARSET");
}

struct CharsetCase {
  const char* charset;
  std::string bytes;
  QString text;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.charset; }

class CharsetCellTest : public ::testing::TestWithParam<CharsetCase> {};

// The codec is set after the rows on purpose: the cell must be decoded from the stored bytes when
// it is read, not once when the rows are handed over.
TEST_P(CharsetCellTest, TheSameBytesReadInTheCharsetPicked) {
  const CharsetCase& c = GetParam();
  TDataPreviewModel model;
  model.SetColumns({QStringLiteral("Rec #"), QStringLiteral("NAME")});
  model.SetRows({{"1", c.bytes}});
  model.SetCodec(DataCharsetByName(QLatin1String(c.charset)).codec);
  // Column 0 holds the record number, so the bytes under test are in column 1.
  EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), c.text);
}

const std::string kPrivet = "\xCF\xF0\xE8\xE2\xE5\xF2";  // "Привет" in Windows-1251

// The first two cases share the same six bytes and differ only in the charset, which shows that
// the picked charset alone decides the text. The bytes 8A 9A, 81 and E1 stand for different
// letters from one code page to another.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharsetCellTest,
    ::testing::Values(CharsetCase{"RUSSIAN_CHARSET", kPrivet, QString::fromUtf8("Привет")},
                      CharsetCase{"ANSI_CHARSET", kPrivet, QString::fromUtf8("Ïðèâåò")},
                      CharsetCase{"EASTEUROPE_CHARSET", "\x8A\x9A", QString::fromUtf8("Šš")},
                      CharsetCase{"OEM_CHARSET", "\x81", QString::fromUtf8("ü")},
                      CharsetCase{"GREEK_CHARSET", "\xE1", QString::fromUtf8("α")}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.charset); });

// The row has two texts for three columns, as happens when a dropped column makes a row shorter
// than the header. The missing cell must read as empty and not reach past the row's end.
TEST(DataPreviewModel, CellsPastARowsTextsAreEmptyAndHintsWrap) {
  TDataPreviewModel model;
  model.SetColumns({QStringLiteral("Rec #"), QStringLiteral("A"), QStringLiteral("B")});
  // Three words of 30 characters and two spaces make 92 characters. The hint is expected to break
  // into two lines, hence exactly one newline below.
  const std::string longText(30, 'x');
  model.SetRows({{"7", longText + " " + longText + " " + longText}});
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::ToolTipRole).toString(), QStringLiteral("A"));
  EXPECT_EQ(model.CellText(0, 2), QString());
  EXPECT_EQ(model.data(model.index(0, 0), Qt::ToolTipRole).toString(), QStringLiteral(" record # 7 on data page"));
  const QString hint = model.data(model.index(0, 1), Qt::ToolTipRole).toString();
  EXPECT_EQ(hint.count(QLatin1Char('\n')), 1) << hint.toStdString();
}

// --- rows of synthetic data pages ----------------------------------------------------------------

constexpr uint16_t kRelation = 130;
// Field types as a format stores them. Type 0 marks a column that was dropped but still holds its
// place among the format's fields.
constexpr uint8_t kDropped = 0, kVarying = 3, kShort = 8, kLong = 9;
// Format 1: A INTEGER at 4, B VARCHAR(10) at 8. Format 2 drops B and adds C SMALLINT at 8.
constexpr uint32_t kA = 4, kB = 8, kBLength = 12, kFormat1Size = kB + kBLength, kC = 8, kFormat2Size = kC + 2;

// Writes the low `width` bytes of the value, lowest byte first: 300 in two bytes becomes 2C 01.
// Nothing is checked against the image's size, so at + width must not exceed it.
void Put(std::vector<uint8_t>& image, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Builds a 20-byte record image: four leading bytes left at zero so that no column is null, A at
// 4, and B at 8 as a two-byte length followed by its characters at 10. B must not be longer than
// 10 characters or the copy runs past the image.
std::vector<uint8_t> Format1Row(int32_t a, const std::string& b) {
  std::vector<uint8_t> image(kFormat1Size, 0);
  Put(image, kA, static_cast<uint32_t>(a), 4);
  Put(image, kB, static_cast<uint32_t>(b.size()), 2);
  std::copy(b.begin(), b.end(), image.begin() + kB + 2);
  return image;
}

// Builds the 10-byte image of the newer format. C takes the last two bytes, at the offset where
// format 1 has B's length, so a record can only be read correctly with the format it was written
// in.
std::vector<uint8_t> Format2Row(int32_t a, int16_t c) {
  std::vector<uint8_t> image(kFormat2Size, 0);
  Put(image, kA, static_cast<uint32_t>(a), 4);
  Put(image, kC, static_cast<uint16_t>(c), 2);
  return image;
}

// Prepares a synthetic database with two formats of one relation and a single empty data page for
// it. A test first adds its records to that page and then calls Read once, which opens the
// database and reads the page through the engine.
class PreviewPageTest : public test::EngineFixture {
protected:
  void SetUp() override {
    // The formats are stored as records of the relation that holds formats, so the engine finds
    // them as it would in a real file.
    const uint32_t formats = db_.AddDataPage(synth::system_layout::kFormatsRelation, 0);
    synth::AddFormat(db_, formats, kRelation, 1, {{.type = kLong, .length = 4, .offset = kA},
                                                  {.type = kVarying, .length = kBLength, .offset = kB}});
    // The dropped column keeps its slot with type 0 only. C is therefore the third field, although
    // just two columns are left.
    synth::AddFormat(db_, formats, kRelation, 2, {{.type = kLong, .length = 4, .offset = kA},
                                                  {.type = kDropped},
                                                  {.type = kShort, .length = 2, .offset = kC}});
    // Kept because the tests add their records to this page and expect its number in the info line
    // and in the error message.
    page_ = db_.AddDataPage(kRelation, 0);
  }

  // Opens the database as it stands now, so records must be added before the call. The default of
  // three fields is the newest format's count with the dropped slot included.
  TPreviewPage Read(int startPage = 1, int fieldsCount = 3) {
    lowest_ = test::OpenSynth(db_, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    TTableExtractor& table = structure_->GetTableExtractor(kRelation, kRecordKindNormal);
    // Drops whatever was logged while opening, so the tests count only the messages of the preview
    // itself.
    log.Clear();
    return ReadPreviewPage(table, kRelation, fieldsCount, startPage);
  }

  synth::SynthDb db_;
  uint32_t page_ = 0;
  test::TempDir dir_;
  // Declared before structure_, which is built on a plain pointer to it. Members are destroyed in
  // reverse order, so the structure goes first and never outlives the database under it.
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

using Rows = std::vector<std::vector<std::string>>;

// One record in the old format and one in the new are read into the same columns. Format 1 has no
// C, so its row shows NULL there, and the dropped slot yields no cell at all: three fields asked
// for give the record number and two texts.
TEST_F(PreviewPageTest, ADroppedColumnShiftsTheLaterOnesLeft) {
  db_.AddRecord(page_, {.format = 1, .data = Format1Row(1, "one  ")});
  db_.AddRecord(page_, {.format = 2, .data = Format2Row(2, 20)});
  const TPreviewPage page = Read();
  EXPECT_TRUE(page.hasRecords);
  EXPECT_EQ(page.info, "Relation 130: Datapage #" + std::to_string(page_) + "; Seq #0 ");
  // Newest format: A, dropped, C. B's value is gone with its column; C moves into the second cell.
  EXPECT_EQ(page.rows, (Rows{{"1", "1", "NULL"}, {"2", "2", "20"}}));
  EXPECT_EQ(log.Count("Error"), 0u);
}

TEST_F(PreviewPageTest, UnreadableColumnsShowEmptyAndAreCountedInOneLine) {
  std::vector<uint8_t> cut = Format2Row(9, 90);
  // Format 2 needs 10 bytes. Cut to 8, the image still holds A at 4 to 7 but nothing of C at 8 and
  // 9.
  cut.resize(kC);  // C cannot be read
  db_.AddRecord(page_, {.format = 2, .data = cut});
  db_.AddRecord(page_, {.format = 2, .data = Format2Row(3, 30)});
  db_.AddRecord(page_, {.format = 2, .data = cut});
  const TPreviewPage page = Read();
  // An unreadable column gives an empty text, unlike the word NULL for a column without a value.
  // The row keeps its place and its other cells.
  EXPECT_EQ(page.rows, (Rows{{"1", "9", ""}, {"2", "3", "30"}, {"3", "9", ""}}));
  EXPECT_EQ(page.unreadableColumns, 2u);
  EXPECT_EQ(page.rowsWithUnreadable, 2u);
  // The errors are gathered into one line per page and not logged field by field, so the whole
  // list of error texts is compared.
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Relation 130 on page " + std::to_string(page_) +
                                                         " found 2 damaged or unknown fields in 2 rows."});
}

// Both records are on the page, yet neither may produce a row: one names a format that was never
// added, the other carries the deleted flag. The page is still found, so the info line exists and
// ends with the note.
TEST_F(PreviewPageTest, APageWithoutADecodableRecordSaysSo) {
  db_.AddRecord(page_, {.format = 3, .data = Format2Row(1, 1)});  // no such format
  db_.AddRecord(page_, {.flags = 0x1, .format = 2, .data = Format2Row(2, 2)});  // deleted
  const TPreviewPage page = Read();
  EXPECT_FALSE(page.hasRecords);
  EXPECT_TRUE(page.rows.empty());
  EXPECT_TRUE(page.info.ends_with(": No data available... ")) << page.info;
}

TEST_F(PreviewPageTest, ADamagedRecordDoesNotStopThePage) {
  db_.AddRecord(page_, {.format = 2, .data = Format2Row(1, 10)});
  db_.AddRecord(page_, {.format = 3, .data = Format2Row(2, 20)});  // no such format: skipped
  db_.AddRecord(page_, {.format = 2, .data = Format2Row(3, 30)});
  const TPreviewPage page = Read();
  // The third record is numbered 2: the numbers count the rows shown, not the places on the page,
  // so a skipped record leaves no gap.
  EXPECT_EQ(page.rows, (Rows{{"1", "1", "10"}, {"2", "3", "30"}}));
}

// The limit applies to the fields and not to the record number, so a count of 1 gives two texts.
TEST_F(PreviewPageTest, FieldsCountLimitsTheTexts) {
  db_.AddRecord(page_, {.format = 2, .data = Format2Row(4, 40)});
  EXPECT_EQ(Read(1, 1).rows, (Rows{{"1", "4"}}));
}

// --- the "Preview Data" tab on the employee databases --------------------------------------------

std::string MadeFolder(const std::filesystem::path& path) {
  std::filesystem::create_directories(path);
  return path.string();
}

// Starts the whole application and opens one sample database per parameter. The tests then work
// through the window's own controls, found by object name, so renaming a control breaks them.
class PreviewWindowTest : public ::testing::TestWithParam<const char*> {
protected:
  void SetUp() override {
    TOLVENIK_REQUIRE_TESTDATA(GetParam());
    app_ = test::StartExtractor(dir_.Path(), env_, QSize(1200, 700));
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
    test::ScriptedUi ui;  // an ODS the engine does not know is answered, never asked on screen
    ui.odsAnswers = {std::string("Firebird 1.5 (ODS 10.1)")};
    // The engine gets the address of a local object, so it must be set back to null before SetUp
    // ends. That is done ahead of the next assertion, because a failed ASSERT returns from the
    // function at once.
    SetEngineUi(&ui);
    w_->OpenDatabase({QString::fromStdString((test::TestDataDir() / GetParam()).string())});
    SetEngineUi(nullptr);
    ASSERT_TRUE(w_->IsSourceOpen());
    // With no errors after opening, any error line counted later in a test comes from the preview.
    ASSERT_EQ(ErrorLines(), 0) << "after the open";
    preview_ = w_->DataPreview();
  }

  // Runs even if SetUp stopped early, and resetting an empty app_ does no harm. The application
  // goes first; the logger and the blob folder are reached through free functions and would
  // otherwise carry over into the next test.
  void TearDown() override {
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }

  // Error lines of the text log so far.
  int ErrorLines() const {
    // Reads the log's file through a stream of its own, as raw bytes, and counts how often the
    // marker occurs.
    std::ifstream in(ZTLogger()->FileName(), std::ios::binary);
    const std::string s{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    int count = 0;
    for (size_t at = s.find("Error>"); at != std::string::npos; at = s.find("Error>", at + 1)) ++count;
    return count;
  }

  // Makes the named relation the current row of the list, as a user's choice would, and the window
  // reacts to that. Row i of the view is taken to be row i of the list. Returns false if the name
  // is not listed, as for a system relation while those are hidden.
  bool Select(const std::string& name) {
    const TRelationList& list = w_->RelationList();
    auto* view = w_->findChild<QTableView*>("dbgRelList");
    for (size_t i = 0; i < list.Count(); ++i) {
      if (list.Row(i).name == name) {
        view->setCurrentIndex(view->model()->index(static_cast<int>(i), 0));
        return true;
      }
    }
    return false;
  }

  // Returns the position of the first column with this title, or -1 if there is none.
  int Column(const QString& title) const {
    const TDataPreviewModel* model = preview_->Model();
    for (int c = 0; c < model->columnCount(); ++c)
      if (model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == title) return c;
    return -1;
  }

  // The shown row whose column `key` holds `value`, as a map of column title to text.
  std::map<QString, QString> RowWhere(const QString& key, const QString& value) const {
    const TDataPreviewModel* model = preview_->Model();
    const int keyColumn = Column(key);
    for (int r = 0; r < model->rowCount(); ++r) {
      // Compares the displayed text, so a number is looked up as "2". The first match wins.
      if (model->CellText(r, keyColumn) != value) continue;
      std::map<QString, QString> row;
      for (int c = 0; c < model->columnCount(); ++c)
        row[model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()] = model->CellText(r, c);
      return row;
    }
    // An empty map means that no row matched. Callers assert on that before using at(), which
    // throws for a title that is missing.
    return {};
  }

  QLineEdit* Edit() const { return preview_->findChild<QLineEdit*>("edDPStartPage"); }
  QString Info() const { return preview_->findChild<QLabel*>("laDPInfo")->text(); }
  QPushButton* Button(const char* name) const { return preview_->findChild<QPushButton*>(name); }
  bool EditIsRed() const { return Edit()->palette().color(QPalette::Text) == QColor(Qt::red); }

  // The enabled state of every control on both panels.
  std::map<QString, bool> PanelStates() const {
    // The key joins panel, object name and class, so equal names on the two panels stay apart.
    // Unnamed children of one class on the same panel share a key, and the last one found decides
    // its value.
    std::map<QString, bool> states;
    for (const char* panel : {"paDPParams", "paDPParamsBottom"})
      for (QWidget* child : preview_->findChild<QWidget*>(panel)->findChildren<QWidget*>())
        states[QString::fromLatin1(panel) + "/" + child->objectName() + "/" + child->metaObject()->className()] =
            child->isEnabled();
    return states;
  }

  // The order of these members matters: the folder exists before TMPDIR points into it, and both
  // are there before the application starts. At the end the application is already gone when the
  // variable is restored.
  test::TempDir dir_;
  test::ScopedEnv tmp_{"TMPDIR", MadeFolder(dir_ / "tmp")};
  test::ScriptedPrompts prompts_;
  TMainEnvironment env_;
  std::unique_ptr<TExtractorApp> app_;
  TfmMain* w_ = nullptr;
  TfrDataPreview* preview_ = nullptr;
};

TEST_P(PreviewWindowTest, FirstDataPageOfEmployeeShowsTheEnginesRows) {
  ASSERT_TRUE(Select("EMPLOYEE"));
  const TRelationListRow* relation = w_->CurrentRelation();
  ASSERT_NE(relation, nullptr);
  const TDataPreviewModel* model = preview_->Model();
  ASSERT_GT(model->rowCount(), 0);
  // The extra column is the record number in front of the fields.
  EXPECT_EQ(model->columnCount(), relation->fieldsCount + 1);
  EXPECT_EQ(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("Rec #"));

  // The engine's own reading of the same page, column by column.
  TTableExtractor& table = w_->HighestStructure()->GetTableExtractor(relation->relationId, w_->GetRecordKindFilterByte());
  int64_t pageNo = -1;
  int32_t sequence = -1;
  // Page numbers here start at 1. The call fills in the physical page number and the sequence, and
  // on success the first record is already current, which is why the loop below reads before it
  // calls Next.
  ASSERT_TRUE(table.GotoPage(1, pageNo, sequence));
  EXPECT_EQ(Info(), QStringLiteral("Relation %1: Datapage #%2; Seq #%3 ").arg(relation->relationId).arg(pageNo).arg(sequence));
  int r = 0;
  std::string text;
  do {
    TDataRecord* record = table.CurrentRecord();
    // Fatal, so that the loop stops as soon as the engine has more records than the model. The
    // check after the loop covers the opposite case.
    ASSERT_LT(r, model->rowCount());
    EXPECT_EQ(model->CellText(r, 0), QString::number(r + 1));
    for (size_t c = 1; c <= record->FieldCount(); ++c) {
      // Fields are counted from 1, and the record number takes column 0, so field c is compared
      // with column c. Trailing spaces are cut from the engine's text because the preview shows
      // none, for instance after CHAR values.
      record->FieldAsString(c, text);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      EXPECT_EQ(model->CellText(r, static_cast<int>(c)), QString::fromLatin1(text)) << "row " << r << " column " << c;
    }
    ++r;
  } while (table.Next());
  EXPECT_EQ(r, model->rowCount());

  // Spot rows of the sample's script.
  const auto nelson = RowWhere(QStringLiteral("EMP_NO"), QStringLiteral("2"));
  ASSERT_FALSE(nelson.empty());
  EXPECT_EQ(nelson.at("FIRST_NAME"), QStringLiteral("Robert"));
  EXPECT_EQ(nelson.at("LAST_NAME"), QStringLiteral("Nelson"));
  EXPECT_EQ(nelson.at("DEPT_NO"), QStringLiteral("600"));
  EXPECT_EQ(nelson.at("JOB_CODE"), QStringLiteral("VP"));
  EXPECT_EQ(nelson.at("JOB_COUNTRY"), QStringLiteral("USA"));
  const auto young = RowWhere(QStringLiteral("EMP_NO"), QStringLiteral("4"));
  ASSERT_FALSE(young.empty());
  EXPECT_EQ(young.at("LAST_NAME"), QStringLiteral("Young"));
  EXPECT_EQ(young.at("PHONE_EXT"), QStringLiteral("233"));
  EXPECT_EQ(ErrorLines(), 0) << "after the rows";

  w_->findChild<QTabWidget*>("pcDataPreview")->setCurrentWidget(preview_);
  // The name takes the part of the parameter before its first dot, such as
  // preview_data_fb25-4k-employee.
  test::SaveScreenshot(w_, QStringLiteral("preview_data_%1").arg(QString::fromLatin1(GetParam()).section('.', 0, 0)));
}

// The cell holds no blob text but the path of the file it was saved to. The path must lie in this
// test's own temporary folder, which the fixture set through TMPDIR.
TEST_P(PreviewWindowTest, ATextBlobShowsWhereItsFileWent) {
  ASSERT_TRUE(Select("PROJECT"));
  const auto vbase = RowWhere(QStringLiteral("PROJ_ID"), QStringLiteral("VBASE"));
  ASSERT_FALSE(vbase.empty());
  const QString cell = vbase.at("PROJ_DESC");
  const QString folder = QString::fromStdString((dir_ / "tmp").string());
  ASSERT_TRUE(cell.startsWith(QStringLiteral("BLOB [Saved to \"") + folder)) << cell.toStdString() << " / " << folder.toStdString();
  // Splits at the quotation marks and takes the piece between the first and the second, which is
  // the path.
  const std::string file = cell.section('"', 1, 1).toStdString();
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream contents;
  contents << in.rdbuf();
  EXPECT_NE(contents.str().find("Design a video data base management system"), std::string::npos) << contents.str();
  EXPECT_EQ(ErrorLines(), 0);
}

// How the navigation moves through a relation of n data pages: the edit's text before, what is
// done, and the page shown after.
struct NavigationCase {
  const char* name;
  // A function of the page count, because the last page differs from one sample database to
  // another.
  std::function<QString(int pages)> before;
  const char* action;  // a button's name, "Enter" or "Preview"
  std::function<int(int pages)> shown;
};

TEST_P(PreviewWindowTest, NavigationStaysWithinTheDataPages) {
  // The relation of most data pages.
  const TRelationList& list = w_->RelationList();
  // Starts from the first row and moves only to a strictly larger count, so the first of several
  // equal relations is kept.
  size_t most = 0;
  for (size_t i = 0; i < list.Count(); ++i)
    if (list.Row(i).pageCount > list.Row(most).pageCount) most = i;
  ASSERT_TRUE(Select(list.Row(most).name));
  const int pages = static_cast<int>(w_->CurrentRelation()->pageCount);
  // Several cases type page 2 or expect to reach it, so the relation needs at least two pages.
  ASSERT_GE(pages, 2);
  const std::vector<NavigationCase> cases = {
      {"ZeroPreviewsTheFirst", [](int) { return QStringLiteral("0"); }, "btPreviewSrcData", [](int) { return 1; }},
      {"LettersPreviewTheFirst", [](int) { return QStringLiteral("abc"); }, "btPreviewSrcData", [](int) { return 1; }},
      {"AboveTheCountPreviewsTheLast", [](int) { return QStringLiteral("100000"); }, "btPreviewSrcData",
       [](int n) { return n; }},
      {"EnterPreviews", [](int) { return QStringLiteral("2"); }, "Enter", [](int) { return 2; }},
      {"NextFromTheFirst", [](int) { return QStringLiteral("1"); }, "btDPNextPage", [](int) { return 2; }},
      {"NextFromTheLastStays", [](int n) { return QString::number(n); }, "btDPNextPage", [](int n) { return n; }},
      {"PreviousFromTheFirstStays", [](int) { return QStringLiteral("1"); }, "btDPPrevPage", [](int) { return 1; }},
      {"PreviousFromTheSecond", [](int) { return QStringLiteral("2"); }, "btDPPrevPage", [](int) { return 1; }},
      {"Last", [](int) { return QStringLiteral("1"); }, "btDPLastPage", [](int n) { return n; }},
      {"First", [](int n) { return QString::number(n); }, "btDPFirstPage", [](int) { return 1; }},
  };
  TTableExtractor& table =
      w_->HighestStructure()->GetTableExtractor(w_->CurrentRelation()->relationId, w_->GetRecordKindFilterByte());
  // The cases run on one window in this order, each starting from what the last one left in the
  // edit.
  for (const NavigationCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Has to be worked out before the text is set. Case "Last" starts from "1", which
    // "PreviousFromTheSecond" has just left there; the text does not change, so no red is
    // expected.
    const bool changed = Edit()->text() != c.before(pages);
    preview_->SetStartPageText(c.before(pages));
    if (changed) {
      EXPECT_TRUE(EditIsRed()) << "an edited start page is red until it is previewed";
    }
    if (std::string(c.action) == "Enter") {
      QTest::keyClick(Edit(), Qt::Key_Return);
    } else {
      Button(c.action)->click();
    }
    const int expected = c.shown(pages);
    // The edit is rewritten with the page really shown: "abc" turns into "1" and "100000" into the
    // last page's number.
    EXPECT_EQ(Edit()->text(), QString::number(expected));
    EXPECT_FALSE(EditIsRed());
    int64_t pageNo = -1;
    int32_t sequence = -1;
    (void)table.GotoPage(expected, pageNo, sequence);
    // Only the beginning is compared, since the line can carry a further note when a page has no
    // record to show.
    EXPECT_TRUE(Info().startsWith(QStringLiteral("Relation %1: Datapage #%2; Seq #%3 ")
                                      .arg(w_->CurrentRelation()->relationId)
                                      .arg(pageNo)
                                      .arg(sequence)))
        << Info().toStdString();
  }
  EXPECT_EQ(ErrorLines(), 0);
}

TEST_P(PreviewWindowTest, ViewsAndSystemRelationsAreNotPreviewedAndThePanelsComeBack) {
  ASSERT_TRUE(Select("EMPLOYEE"));
  // Taken while a table is previewed, and compared again after the two relations without a
  // preview, so a control that stays disabled is noticed.
  const auto before = PanelStates();
  auto* tree = preview_->findChild<QTreeView*>("vstDataPreview");
  auto* unavailable = preview_->findChild<QLabel*>("laDataUnavailable");
  w_->findChild<QCheckBox*>("cbShowAllRels")->click();  // views and system relations listed too
  for (const char* name : {"PHONE_LIST", "RDB$RELATIONS"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(Select(name));
    // Asks for the preview explicitly as well: a request must not bring up rows for a relation
    // that has none to show.
    w_->ShowPreview();
    EXPECT_EQ(unavailable->text(), QStringLiteral("Data is unavailable..."));
    EXPECT_FALSE(tree->isEnabled());
    // isHidden tells whether the tree itself was hidden. isVisible would also be false merely
    // because its tab is not the current one.
    EXPECT_TRUE(tree->isHidden());
    EXPECT_FALSE(Button("btDPNextPage")->isEnabled());
    EXPECT_FALSE(preview_->findChild<QComboBox*>("cbDataCharset")->isEnabled());
    EXPECT_EQ(preview_->Model()->rowCount(), 0);
  }
  w_->findChild<QTabWidget*>("pcDataPreview")->setCurrentWidget(preview_);
  test::SaveScreenshot(w_, QStringLiteral("preview_data_unavailable_%1").arg(QString::fromLatin1(GetParam()).section('.', 0, 0)));
  ASSERT_TRUE(Select("EMPLOYEE"));
  EXPECT_EQ(PanelStates(), before);
  EXPECT_TRUE(unavailable->text().isEmpty());
  EXPECT_TRUE(tree->isEnabled());
  EXPECT_FALSE(tree->isHidden());
  EXPECT_GT(preview_->Model()->rowCount(), 0);
}

TEST_P(PreviewWindowTest, ADoubleClickShowsThePreviewAndRefreshReadsItAgain) {
  auto* pages = w_->findChild<QTabWidget*>("pcDataPreview");
  // Begins on the first tab, so that the double click has to switch to the preview.
  pages->setCurrentIndex(0);
  ASSERT_TRUE(Select("EMPLOYEE"));
  auto* list = w_->findChild<QTableView*>("dbgRelList");
  const QModelIndex current = list->currentIndex();
  const QRect cell = list->visualRect(current);
  // A double click as a mouse gives it: a click, then the second press.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
  EXPECT_EQ(pages->currentWidget(), preview_);
  EXPECT_GT(preview_->Model()->rowCount(), 0);

  // The row shown stays; the rows are read again from the start page.
  preview_->Model()->ClearRows();
  auto* popup = w_->findChild<QMenu*>("pmRelations");
  // Sends the signal by hand, so that the window prepares the menu's actions without a menu
  // popping up and waiting for input.
  emit popup->aboutToShow();
  QAction* refresh = w_->findChild<QAction*>("miRefreshPreview");
  ASSERT_TRUE(refresh->isEnabled());
  refresh->trigger();
  EXPECT_GT(preview_->Model()->rowCount(), 0);
  EXPECT_EQ(list->currentIndex().row(), current.row());
}

TEST_P(PreviewWindowTest, TheCharsetPickedDecodesTheShownRows) {
  ASSERT_TRUE(Select("EMPLOYEE"));
  auto* box = preview_->findChild<QComboBox*>("cbDataCharset");
  const int russian = box->findText(QStringLiteral("RUSSIAN_CHARSET"));
  ASSERT_GE(russian, 0);
  // The sample's names are ASCII: they read the same in any of the 8-bit sets.
  const QString before = preview_->Model()->CellText(0, Column(QStringLiteral("LAST_NAME")));
  // Changing the box alone must decode the shown rows again; nothing is selected or read anew.
  box->setCurrentIndex(russian);
  EXPECT_EQ(preview_->Model()->CellText(0, Column(QStringLiteral("LAST_NAME"))), before);
  std::vector<std::vector<std::string>> rows{{"1", "\xCF\xF0\xE8"}};
  // Puts bytes above 127 straight into the model, since ASCII names cannot show a difference. The
  // charset picked before stays in force for the new rows, so CF F0 E8 reads as Cyrillic until the
  // box changes.
  preview_->Model()->SetRows(rows);
  EXPECT_EQ(preview_->Model()->CellText(0, 1), QString::fromUtf8("При"));
  box->setCurrentIndex(0);
  EXPECT_EQ(preview_->Model()->CellText(0, 1), QString::fromUtf8("Ïðè"));
}

TEST_P(PreviewWindowTest, TheFontPickedIsTheGridsFont) {
  ASSERT_TRUE(Select("EMPLOYEE"));
  QFont font = preview_->findChild<QTreeView*>("vstDataPreview")->font();
  font.setPointSize(font.pointSize() + 6);
  // A single answer is queued. The first click uses it up, and the second finds none, which counts
  // as a cancelled dialog.
  prompts_.fontAnswers.push_back(font);
  Button("btDPFont")->click();
  EXPECT_EQ(prompts_.fontPicks, 1);
  EXPECT_EQ(preview_->findChild<QTreeView*>("vstDataPreview")->font().pointSize(), font.pointSize());
  Button("btDPFont")->click();  // cancelled: the font stays
  EXPECT_EQ(preview_->findChild<QTreeView*>("vstDataPreview")->font().pointSize(), font.pointSize());
}

// Closing must clear the columns and the info line as well as the rows, or the window would still
// describe a relation of a database that is no longer open.
TEST_P(PreviewWindowTest, ClosingEmptiesThePreview) {
  ASSERT_TRUE(Select("EMPLOYEE"));
  w_->CloseDatabase();
  EXPECT_EQ(preview_->Model()->rowCount(), 0);
  EXPECT_EQ(preview_->Model()->columnCount(), 0);
  EXPECT_TRUE(Info().isEmpty());
  EXPECT_FALSE(Button("btPreviewSrcData")->isEnabled());
  w_->ShowPreview();  // nothing without a source
  EXPECT_EQ(preview_->Model()->rowCount(), 0);
}

// The damaged file's relations known only from their data pages (no system record names them) are
// listed, but their rows are not previewed.
TEST(PreviewOfADamagedFile, RelationsKnownOnlyFromDataPagesAreNotPreviewed) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  test::TempDir dir;
  test::ScopedEnv tmp{"TMPDIR", MadeFolder(dir / "tmp")};
  test::ScriptedPrompts prompts;
  TMainEnvironment env;
  // Settings and user data go into the temporary folder, so the run neither reads nor changes
  // those of the person running it.
  env.settings = SettingsFile(QString::fromStdString((dir / "settings.ini").string()));
  env.userDataFolder = QString::fromStdString((dir / "data").string()) + "/";
  {
    // Lives in a block of its own, so that the application and the frames below are destroyed
    // before the logger is freed after it.
    TExtractorApp app(env);
    ASSERT_TRUE(app.Start());
    TfmMain& w = *app.MainWindow();
    w.findChild<QCheckBox*>("cbInvokeDialogOnDBOpen")->setChecked(false);
    test::ScriptedUi ui;
    ui.odsAnswers = {std::string("Firebird 2.1 (ODS 11.1)")};
    SetEngineUi(&ui);
    w.OpenDatabase({QString::fromStdString((test::TestDataDir() / "ods10.1-1k-damaged.gdb").string())});
    SetEngineUi(nullptr);
    ASSERT_TRUE(w.IsSourceOpen());
    const TRelationList& list = w.RelationList();
    auto* view = w.findChild<QTableView*>("dbgRelList");
    int unknown = 0;
    int withoutFields = 0;
    for (size_t i = 0; i < list.Count(); ++i) {
      // An empty type compares unequal to -1 and is skipped too, so only relations explicitly
      // marked as known from data pages remain.
      if (list.Row(i).relType != -1 || list.Row(i).pageCount < 1) continue;
      ++unknown;
      view->setCurrentIndex(view->model()->index(static_cast<int>(i), 0));
      EXPECT_EQ(w.DataPreview()->findChild<QLabel*>("laDataUnavailable")->text(), QStringLiteral("Data is unavailable..."))
          << list.Row(i).name;
      EXPECT_EQ(w.DataPreview()->Model()->rowCount(), 0);
      // Without fields in a format there is no DDL: the view says so, and holds no text to run.
      auto* ddl = w.findChild<QPlainTextEdit*>("edDDL");
      // The note is the view's placeholder and not its text, so toPlainText stays empty and there
      // is nothing to run or copy as DDL.
      if (list.Row(i).fieldsCount == 0 && ddl->toPlainText().isEmpty()) {
        ++withoutFields;
        EXPECT_EQ(ddl->placeholderText(), QString::fromStdString(NoFieldsDdlNote(list.Row(i).relationId)));
      }
    }
    // Without these two counts the test would pass even if the loop had skipped every relation.
    EXPECT_GT(unknown, 0) << "the damaged file lists relations known only from their data pages";
    EXPECT_GT(withoutFields, 0) << "the damaged file lists relations without fields";
    w.resize(1100, 720);
    w.show();
    auto* views = w.findChild<QTabWidget*>("pcDataPreview");
    views->setCurrentIndex(views->indexOf(w.findChild<QWidget*>("gbDDL")));
    test::SaveScreenshot(&w, QStringLiteral("main_window_ddl_without_fields"));

    // A table whose format names no field: its pages are there, but its rows cannot be shown, and
    // the preview says why.
    TRelationListRow table;
    // A user id, three pages and type 0 make the relation available for a preview, so the missing
    // fields are the only reason that no rows appear.
    table.relationId = 200;
    table.name = "NO_FIELDS";
    table.pageCount = 3;
    table.relType = 0;
    TfrDataPreview preview;
    // The source is a function that captures by reference and returns pointers, so the window and
    // `table` must outlive the frame. `table` is declared before it for that reason.
    preview.SetSource([&] { return TPreviewSource{w.HighestStructure(), &table, 10, kRecordKindNormal}; });
    preview.ShowPreview();
    EXPECT_EQ(preview.findChild<QLabel*>("laDPInfo")->text(), QString::fromStdString(NoFieldsPreviewNote(200)));
    EXPECT_EQ(preview.Model()->rowCount(), 0);
    // The note does not make the frame demand more width than its buttons need.
    TfrDataPreview emptyPreview;
    // Compared with a frame that shows no note. If the long text counted towards the minimum
    // width, this frame would be wider.
    EXPECT_EQ(preview.minimumSizeHint().width(), emptyPreview.minimumSizeHint().width());
    // At a width the note does not fit in, it wraps onto a second line, whole.
    preview.resize(700, 300);
    preview.show();
    // Lets the pending layout take place. Before that the label does not have its final size, and
    // the measurements below would mean nothing.
    QApplication::processEvents();
    auto* note = preview.findChild<QLabel*>("laDPInfo");
    EXPECT_TRUE(note->wordWrap());
    // Makes sure that the text really is too long for one line at this width. Otherwise the height
    // checks after it would not test the wrapping.
    EXPECT_GT(note->fontMetrics().horizontalAdvance(note->text()), note->width()) << "the note is longer than its room";
    EXPECT_GE(note->height(), 2 * note->fontMetrics().lineSpacing());
    EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "no line of the note is cut";
    test::SaveScreenshot(&preview, QStringLiteral("preview_without_fields"));
  }
  // These free what lies outside the application object, and there is no fixture here to do it.
  FreeZTLogger();
  ClearExtractedBlobFolder();
}

// Every window test runs once for each of the three databases, which come in two page sizes.
INSTANTIATE_TEST_SUITE_P(Employee, PreviewWindowTest,
                         ::testing::Values("fb25-4k-employee.fdb", "fb21-4k-employee.fdb", "ibxe-1k-employee.ib"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           // gtest takes only letters, digits and underscores in a test name, so
                           // "fb25-4k-employee.fdb" becomes "fb25_4k_employee_fdb".
                           std::string name = info.param;
                           // The cast is needed because isalnum is undefined for negative values,
                           // which a plain char may hold.
                           std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
                           return name;
                         });

}  // namespace
}  // namespace tolvenik::extractor
