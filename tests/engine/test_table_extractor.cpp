// The table iterator on synthetic databases: rows of two record formats brought up to the newest
// one, the record-kind filter, page positioning, records whose format is missing, and unreadable
// columns with the "Log NULL fields" option on and off, and the blob columns of rows on every data
// page of a relation.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "SynthDb.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::FieldDescriptor;
using synth::SynthDb;

namespace {

constexpr uint16_t kRelation = 130;
constexpr uint8_t kDropped = 0, kVarying = 3, kShort = 8, kLong = 9;

// Format 1: A INTEGER (field id 0), B VARCHAR(10) (field id 1). Image: NULL bitmap (1 byte), A at 4,
// B's length word at 8 and its text at 10; 20 bytes.
constexpr uint32_t kA = 4, kB = 8, kBLength = 2 + 10, kFormat1Size = kB + kBLength;
// Format 2 drops B and adds C SMALLINT (field id 2) at 8; 10 bytes.
constexpr uint32_t kC = 8, kFormat2Size = kC + 2;
const std::vector<FieldDescriptor> kFormat1 = {{.type = kLong, .length = 4, .offset = kA},
                                               {.type = kVarying, .length = kBLength, .offset = kB}};
const std::vector<FieldDescriptor> kFormat2 = {
    {.type = kLong, .length = 4, .offset = kA}, {.type = kDropped}, {.type = kShort, .length = 2, .offset = kC}};

void Put(std::vector<uint8_t>& image, size_t at, uint32_t value, size_t width) {
  for (size_t i = 0; i < width; ++i) image[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

std::vector<uint8_t> Format1Row(std::optional<int32_t> a, std::optional<std::string> b) {
  std::vector<uint8_t> image(kFormat1Size, 0);
  image[0] = static_cast<uint8_t>((a ? 0 : 1) | (b ? 0 : 2));
  if (a) Put(image, kA, static_cast<uint32_t>(*a), 4);
  if (b) {
    Put(image, kB, static_cast<uint32_t>(b->size()), 2);
    std::copy(b->begin(), b->end(), image.begin() + kB + 2);
  }
  return image;
}

std::vector<uint8_t> Format2Row(std::optional<int32_t> a, std::optional<int16_t> c) {
  std::vector<uint8_t> image(kFormat2Size, 0);
  image[0] = static_cast<uint8_t>((a ? 0 : 1) | (c ? 0 : 4));
  if (a) Put(image, kA, static_cast<uint32_t>(*a), 4);
  if (c) Put(image, kC, static_cast<uint16_t>(*c), 2);
  return image;
}

class CountingSink : public IParameterSink {
 public:
  void SetNull(int, bool) override { ++calls; }
  void SetInt16(int, int16_t) override { ++calls; }
  void SetInt32(int, int32_t) override { ++calls; }
  void SetInt64(int, int64_t) override { ++calls; }
  void SetFloat(int, float) override { ++calls; }
  void SetDouble(int, double) override { ++calls; }
  void SetVariantText(int, const std::string&) override { ++calls; }
  void SetDate(int, double) override { ++calls; }
  void SetTime(int, double) override { ++calls; }
  void SetDateTime(int, double) override { ++calls; }
  void SetUtf8Text(int, const std::string&, int) override { ++calls; }
  void SetAnsiText(int, const std::string&, int) override { ++calls; }
  void SetBoolean(int, uint8_t) override { ++calls; }
  void SetBlob(int, ByteSpan, int, int) override { ++calls; }
  int calls = 0;
};

class TableExtractorTest : public EngineFixture {
 protected:
  // Relation 8 holds formats 1 and 2 of the relation; the relation gets one data page.
  void SetUp() override {
    const uint32_t formats = db_.AddDataPage(synth::system_layout::kFormatsRelation, 0);
    synth::AddFormat(db_, formats, kRelation, 1, kFormat1);
    synth::AddFormat(db_, formats, kRelation, 2, kFormat2);
    page_ = db_.AddDataPage(kRelation, 0);
  }

  uint16_t AddRow(uint8_t format, std::vector<uint8_t> image, uint16_t flags = 0) {
    return db_.AddRecord(page_, {.flags = flags, .format = format, .data = std::move(image)});
  }

  // The table iterator over the built file; the log is cleared after it is made.
  TTableExtractor& Open(int filter = kRecordKindNormal, int32_t relation = kRelation) {
    lowest_ = OpenSynth(db_, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    TTableExtractor& t = structure_->GetTableExtractor(relation, filter);
    log.Clear();
    return t;
  }

  // Every row's column texts.
  std::vector<std::vector<std::string>> ReadAll(TTableExtractor& t) { return RowTexts(t); }

  SynthDb db_;
  uint32_t page_ = 0;
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

using Rows = std::vector<std::vector<std::string>>;

}  // namespace

TEST_F(TableExtractorTest, RowsOfBothFormatsComeUpToTheNewest) {
  AddRow(1, Format1Row(1, "one"));
  AddRow(1, Format1Row(2, std::nullopt));
  AddRow(2, Format2Row(3, 30));
  AddRow(2, Format2Row(std::nullopt, std::nullopt));
  TTableExtractor& t = Open();
  ASSERT_NE(t.NewestFormat(), nullptr);
  EXPECT_EQ(t.NewestFormat()->GetFormatNumber(), 2);

  // Format 1 rows: A as stored, B dropped by format 2, C added by it and NULL.
  EXPECT_EQ(ReadAll(t), (Rows{{"1", "Field is deleted", "NULL"},
                              {"2", "Field is deleted", "NULL"},
                              {"3", "Field is deleted", "30"},
                              {"NULL", "Field is deleted", "NULL"}}));
  EXPECT_EQ(log.Count("Error"), 0u);
  EXPECT_EQ(log.Count("Warning"), 0u);

  int64_t pageNo = -1;
  int32_t sequence = -1;
  ASSERT_TRUE(t.GotoPage(1, pageNo, sequence));
  EXPECT_EQ(pageNo, page_);
  EXPECT_EQ(sequence, 0);
  TDataRecord* old = t.CurrentRecord();
  EXPECT_EQ(old->OwnFormat()->GetFormatNumber(), 1);
  EXPECT_EQ(old->FieldCount(), 3u);
  EXPECT_FALSE(old->IsFieldDeleted(1));
  EXPECT_TRUE(old->IsFieldDeleted(2));
  EXPECT_TRUE(old->Field(3)->IsNull());
  CountingSink sink;
  EXPECT_TRUE(old->BindField(1, 0, sink));
  const int boundCalls = sink.calls;
  EXPECT_GT(boundCalls, 0);
  EXPECT_FALSE(old->BindField(2, 1, sink));
  EXPECT_EQ(sink.calls, boundCalls) << "a dropped column binds nothing";
  EXPECT_EQ(old->UnreadableCount(), 0u);
}

TEST_F(TableExtractorTest, FilterAdmitsDeletedRowsOnlyWithItsBit) {
  AddRow(2, Format2Row(3, 30));
  AddRow(2, Format2Row(5, 50), synth::layout::kRecDeleted);
  AddRow(2, Format2Row(7, 70));
  struct Case {
    int filter;
    Rows rows;
  };
  const std::vector<Case> cases = {
      {kRecordKindNormal, {{"3", "Field is deleted", "30"}, {"7", "Field is deleted", "70"}}},
      {kRecordKindNormal | kRecordKindDeleted,
       {{"3", "Field is deleted", "30"}, {"5", "Field is deleted", "50"}, {"7", "Field is deleted", "70"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    TTableExtractor& t = Open(c.filter);
    EXPECT_EQ(ReadAll(t), c.rows);
    EXPECT_EQ(log.Count("Error"), 0u);
  }
}

TEST_F(TableExtractorTest, GotoPageOutsideTheDataPagesGivesNoPageAndNoLine) {
  AddRow(2, Format2Row(3, 30));
  TTableExtractor& t = Open();
  ASSERT_EQ(t.DataPageCount(), 1u);
  for (const int index : {0, -1, 2, 100}) {
    SCOPED_TRACE(index);
    int64_t pageNo = 12345;
    int32_t sequence = 0;
    EXPECT_FALSE(t.GotoPage(index, pageNo, sequence));
    EXPECT_EQ(pageNo, -1);
    EXPECT_TRUE(log.lines.empty()) << log.lines.front().text;
  }
}

TEST_F(TableExtractorTest, RelationWithoutFormatYieldsNoRows) {
  const uint32_t other = db_.AddDataPage(kRelation + 1, 0);
  db_.AddRecord(other, {.format = 1, .data = Format1Row(1, "one")});
  lowest_ = OpenSynth(db_, dir_);
  structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
  log.Clear();
  TTableExtractor& t = structure_->GetTableExtractor(kRelation + 1, kRecordKindNormal);
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"No format-record found for relation 131! Skipped!!!"});
  EXPECT_EQ(t.NewestFormat(), nullptr);
  int64_t pageNo = 0;
  int32_t sequence = 0;
  EXPECT_FALSE(t.GotoPage(1, pageNo, sequence));
  EXPECT_EQ(pageNo, -1);
  EXPECT_FALSE(t.Next());
  EXPECT_EQ(t.CurrentRecord(), nullptr);
}

TEST_F(TableExtractorTest, RelationWithoutDataPagesWarns) {
  SynthDb formatsOnly;
  synth::AddFormat(formatsOnly, formatsOnly.AddDataPage(synth::system_layout::kFormatsRelation, 0), kRelation, 1,
                   kFormat1);
  db_ = formatsOnly;
  TTableExtractor& t = Open();
  EXPECT_EQ(t.DataPageCount(), 0u);
  int64_t pageNo = 0;
  int32_t sequence = 0;
  EXPECT_FALSE(t.GotoPage(1, pageNo, sequence));
  EXPECT_EQ(pageNo, -1);
  EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Relation 130 has no datapages."});
}

TEST_F(TableExtractorTest, RowOfAMissingFormatIsSkipped) {
  AddRow(2, Format2Row(3, 30));
  AddRow(3, Format2Row(4, 40));
  AddRow(1, Format1Row(5, "five"));
  TTableExtractor& t = Open();
  EXPECT_EQ(ReadAll(t), (Rows{{"3", "Field is deleted", "30"}, {"5", "Field is deleted", "NULL"}}));
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Format #3 not found for RelID=130\r\nOperation aborted"});
}

class UnreadableColumnTest : public TableExtractorTest, public ::testing::WithParamInterface<bool> {};

// A format-2 row cut short after A: C cannot be read; it is counted and NULL either way, and logged
// only with "Log NULL fields" on.
TEST_P(UnreadableColumnTest, IsCountedAndLoggedByTheOption) {
  host.logNulling = GetParam();
  std::vector<uint8_t> shortRow = Format2Row(9, 90);
  shortRow.resize(kC);
  const uint16_t slot = AddRow(2, shortRow);
  TTableExtractor& t = Open();
  int64_t pageNo = -1;
  int32_t sequence = -1;
  ASSERT_TRUE(t.GotoPage(1, pageNo, sequence));
  TDataRecord* r = t.CurrentRecord();
  EXPECT_EQ(r->UnreadableCount(), 1u);
  EXPECT_TRUE(r->IsFieldUnreadable(3));
  EXPECT_FALSE(r->IsFieldUnreadable(1));
  std::string text;
  r->FieldAsString(1, text);
  EXPECT_EQ(text, "9");
  r->FieldAsString(3, text);
  EXPECT_EQ(text, "NULL");
  EXPECT_TRUE(r->Field(3)->IsNull());
  const std::string line =
      "Can't read data of TInt16DataField; It has been damaged or has incorrect type! Set to NULL;"
      " Field Number=2 dpNumber=" +
      std::to_string(page_) + " RecordNum=" + std::to_string(slot);
  if (GetParam()) {
    EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{line});
  } else {
    EXPECT_EQ(log.Count("Error"), 0u);
  }
  EXPECT_FALSE(t.Next());
}

INSTANTIATE_TEST_SUITE_P(LogNullFields, UnreadableColumnTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

// Each page's rows are read into the row objects of the page before: a value, a NULL or a format
// of one row must never show in the row read after it.
TEST_F(TableExtractorTest, RowsOfLaterPagesShowNothingOfEarlierOnes) {
  AddRow(2, Format2Row(1, 10));
  AddRow(1, Format1Row(2, "two"));
  AddRow(2, Format2Row(3, 30));
  const uint32_t second = db_.AddDataPage(kRelation, 1);
  db_.AddRecord(second, {.format = 1, .data = Format1Row(4, std::nullopt)});
  db_.AddRecord(second, {.format = 2, .data = Format2Row(std::nullopt, 50)});
  db_.AddRecord(second, {.format = 2, .data = Format2Row(6, std::nullopt)});
  db_.AddRecord(second, {.format = 2, .data = Format2Row(7, 70)});
  const uint32_t third = db_.AddDataPage(kRelation, 2);
  db_.AddRecord(third, {.format = 3, .data = Format2Row(8, 80)});  // no format 3: not decodable
  TTableExtractor& t = Open();
  ASSERT_EQ(t.DataPageCount(), 3u);

  EXPECT_EQ(ReadAll(t), (Rows{{"1", "Field is deleted", "10"},
                              {"2", "Field is deleted", "NULL"},
                              {"3", "Field is deleted", "30"},
                              {"4", "Field is deleted", "NULL"},
                              {"NULL", "Field is deleted", "50"},
                              {"6", "Field is deleted", "NULL"},
                              {"7", "Field is deleted", "70"}}));

  // A NULL value holds what a new field holds, whatever the object held for an earlier row.
  int64_t pageNo = -1;
  int32_t sequence = -1;
  ASSERT_TRUE(t.GotoPage(2, pageNo, sequence));
  ASSERT_TRUE(t.Next());
  TDataRecord* row = t.CurrentRecord();
  EXPECT_TRUE(row->Field(1)->IsNull());
  EXPECT_EQ(static_cast<const TInt32DataField*>(row->Field(1))->GetValue(), 0);
  ASSERT_TRUE(t.Next());
  row = t.CurrentRecord();
  EXPECT_TRUE(row->Field(3)->IsNull());
  EXPECT_EQ(static_cast<const TInt16DataField*>(row->Field(3))->GetValue(), 0);
  CountingSink sink;
  EXPECT_TRUE(row->BindField(1, 0, sink));
  EXPECT_EQ(row->UnreadableCount(), 0u);

  // A page without a decodable row leaves no current row; the row the iterator then stands on
  // (page 1's first, not decoded) shows no fields from its object's earlier use.
  EXPECT_FALSE(t.GotoPage(3, pageNo, sequence));
  TDataRecord* undecoded = t.CurrentRecord();
  ASSERT_NE(undecoded, nullptr);
  EXPECT_EQ(undecoded->FieldCount(), 0u);
  EXPECT_EQ(undecoded->Field(1), nullptr);
}

// A blob column read row after row: the id of a blob that cannot be found stays what the row holds,
// and the memory of a large blob read for an earlier row is let go.
TEST_F(TableExtractorTest, BlobColumnsReadRowAfterRowKeepNothingOfEarlierBlobs) {
  constexpr uint16_t kBlobRelation = kRelation + 1;
  constexpr uint8_t kBlobType = 17;
  constexpr uint32_t kId = 4, kImageSize = kId + 8;
  constexpr uint16_t kRelationsRelation = 6;  // empty: blobs are numbered with the default records per page
  db_.AddDataPage(kRelationsRelation, 0);
  synth::AddFormat(db_, db_.AddDataPage(synth::system_layout::kFormatsRelation, 1), kBlobRelation, 1,
                   {{.type = kBlobType, .length = 8, .offset = kId}});
  auto row = [&](std::optional<uint32_t> number) {
    std::vector<uint8_t> image(kImageSize, 0);
    image[0] = number ? 0 : 1;
    if (number) {
      Put(image, kId, kBlobRelation, 4);
      Put(image, kId + 4, *number, 4);
    }
    return image;
  };
  const uint32_t first = db_.AddDataPage(kBlobRelation, 0);
  const std::vector<uint8_t> large(256 * 1024, 'x');
  const auto blob = db_.AddBlobRecord(first, {.level = 1, .stream = true, .segments = {large}});
  db_.AddRecord(first, {.format = 1, .data = row(db_.BlobNumber(blob.record))});
  const uint32_t second = db_.AddDataPage(kBlobRelation, 1);
  constexpr uint32_t kMissing = 99999;
  db_.AddRecord(second, {.format = 1, .data = row(kMissing)});
  db_.AddRecord(second, {.format = 1, .data = row(std::nullopt)});
  TTableExtractor& t = Open(kRecordKindNormal, kBlobRelation);

  int64_t pageNo = -1;
  int32_t sequence = -1;
  ASSERT_TRUE(t.GotoPage(1, pageNo, sequence));
  const auto* field = static_cast<const TBLOBDataField*>(t.CurrentRecord()->Field(1));
  EXPECT_EQ(field->GetContents().Vector(), large);

  ASSERT_TRUE(t.GotoPage(2, pageNo, sequence));
  TDataRecord* missing = t.CurrentRecord();
  field = static_cast<const TBLOBDataField*>(missing->Field(1));
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(missing->UnreadableCount(), 1u);
  EXPECT_TRUE(missing->IsFieldUnreadable(1));
  EXPECT_EQ(field->GetBlobId(), (TBlobId{kBlobRelation, kMissing}));
  EXPECT_EQ(field->GetContents().Size(), 0u);
  EXPECT_LT(field->GetContents().Vector().capacity(), large.size());
  EXPECT_EQ(log.Texts("Warning"), std::vector<std::string>{"Can't find data for blob id=99999 and relation=131"});

  ASSERT_TRUE(t.Next());
  field = static_cast<const TBLOBDataField*>(t.CurrentRecord()->Field(1));
  EXPECT_TRUE(field->IsNull());
  EXPECT_EQ(field->GetBlobId(), TBlobId{});
  EXPECT_EQ(t.CurrentRecord()->UnreadableCount(), 0u);
  EXPECT_FALSE(t.CurrentRecord()->IsFieldUnreadable(1)) << "a field read again loses the mark";
}

// A database of 2 KiB pages holds 118 records a data page, as the server counts them: a blob number
// of a row on the second or a later data page of its relation is that page's sequence * 118 + the
// blob's slot, and every blob of every page reads back as written.
TEST_F(TableExtractorTest, BlobsOnLaterDataPagesOfATwoKilobytePageDatabaseReadBack) {
  constexpr uint8_t kBlobType = 17;
  constexpr uint32_t kId = 4, kImageSize = kId + 8;
  constexpr uint16_t kRelationsRelation = 6;  // empty: blobs are numbered with the default records per page
  db_ = SynthDb({.pageSize = 2048});
  ASSERT_EQ(SynthDb::RecordsPerPage(db_.Options()), 118u);
  db_.AddDataPage(kRelationsRelation, 0);
  synth::AddFormat(db_, db_.AddDataPage(synth::system_layout::kFormatsRelation, 0), kRelation, 1,
                   {{.type = kBlobType, .length = 8, .offset = kId}});
  auto row = [&](uint32_t number) {
    std::vector<uint8_t> image(kImageSize, 0);
    Put(image, kId, kRelation, 4);
    Put(image, kId + 4, number, 4);
    return image;
  };
  std::vector<std::vector<uint8_t>> written;
  for (const uint32_t sequence : {2u, 0u, 1u, 3u}) {  // the census meets the pages out of sequence order
    const uint32_t page = db_.AddDataPage(kRelation, sequence);
    for (uint32_t k = 0; k < 3; ++k) {
      const std::string text = "page " + std::to_string(sequence) + " blob " + std::to_string(k);
      std::vector<uint8_t> contents(text.begin(), text.end());
      // One blob a page fills blob pages of its own (level 1).
      if (k == 1) contents.resize(3000, static_cast<uint8_t>('a' + sequence));
      const auto blob = db_.AddBlobRecord(page, {.level = static_cast<uint8_t>(k == 1 ? 1 : 0), .stream = true,
                                                 .segments = {contents}});
      db_.AddRecord(page, {.format = 1, .data = row(db_.BlobNumber(blob.record))});
      written.push_back(contents);
    }
  }
  TTableExtractor& t = Open();
  ASSERT_EQ(t.DataPageCount(), 4u);

  std::vector<std::vector<uint8_t>> read;
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    ASSERT_TRUE(t.GotoPage(i, pageNo, sequence));
    do {
      const auto* field = dynamic_cast<const TBLOBDataField*>(t.CurrentRecord()->Field(1));
      ASSERT_NE(field, nullptr);
      EXPECT_FALSE(field->IsNull()) << "page sequence " << sequence;
      read.push_back(field->GetContents().Vector());
    } while (t.Next());
  }
  std::sort(written.begin(), written.end());
  std::sort(read.begin(), read.end());
  EXPECT_EQ(read, written);
  EXPECT_EQ(log.Count("Error"), 0u);
  EXPECT_EQ(log.Count("Warning"), 0u);
}

// Firebird 2.x stores a blob id as a 16-bit relation id, a reserved byte and the high byte of a
// 40-bit blob number, then the number's low 32 bits: a blob of a relation with more than 2^32
// record slots before it lies on a data page whose sequence only the 40-bit number reaches.
TEST_F(TableExtractorTest, FortyBitBlobNumbersOfFirebird2ReachTheirDataPage) {
  constexpr uint16_t kBlobRelation = kRelation + 2;
  constexpr uint8_t kBlobType = 17;
  constexpr uint32_t kId = 4, kImageSize = kId + 8;
  constexpr uint16_t kRelationsRelation = 6;  // empty: blobs are numbered with the default records per page
  ASSERT_EQ(db_.Options().odsMajor, 0x800B);
  db_.AddDataPage(kRelationsRelation, 0);
  const uint64_t perPage = SynthDb::RecordsPerPage(db_.Options());
  const auto farSequence = static_cast<uint32_t>((uint64_t{1} << 32) / perPage + 1);
  // The page of the blob the low 32 bits alone would name, with another blob in the same slot.
  const uint32_t nearSequence = static_cast<uint32_t>(((uint64_t{farSequence} * perPage) & 0xFFFFFFFFu) / perPage);
  const std::string far = "the blob past 2^32", near = "the blob of the low word";
  const uint32_t nearPage = db_.AddDataPage(kBlobRelation, nearSequence);
  const auto nearBlob = db_.AddBlobRecord(nearPage, {.level = 0, .stream = true,
                                                     .segments = {std::vector<uint8_t>(near.begin(), near.end())}});
  const uint32_t farPage = db_.AddDataPage(kBlobRelation, farSequence);
  const auto farBlob = db_.AddBlobRecord(farPage, {.level = 0, .stream = true,
                                                   .segments = {std::vector<uint8_t>(far.begin(), far.end())}});
  ASSERT_EQ(nearBlob.record.line, farBlob.record.line);
  const uint64_t number = uint64_t{farSequence} * perPage + farBlob.record.line;
  ASSERT_GE(number, uint64_t{1} << 32);
  std::vector<uint8_t> image(kImageSize, 0);
  Put(image, kId, kBlobRelation, 2);
  image[kId + 3] = static_cast<uint8_t>(number >> 32);
  Put(image, kId + 4, static_cast<uint32_t>(number), 4);
  db_.AddRecord(farPage, {.format = 1, .data = image});
  synth::AddFormat(db_, db_.AddDataPage(synth::system_layout::kFormatsRelation, 1), kBlobRelation, 1,
                   {{.type = kBlobType, .length = 8, .offset = kId}});
  TTableExtractor& t = Open(kRecordKindNormal, kBlobRelation);

  int64_t pageNo = -1;
  int32_t sequence = -1;
  bool found = false;
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()) && !found; ++i) {
    if (!t.GotoPage(i, pageNo, sequence)) continue;
    const auto* field = dynamic_cast<const TBLOBDataField*>(t.CurrentRecord()->Field(1));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->GetBlobId(), (TBlobId{kBlobRelation, number}));
    EXPECT_EQ(std::string(field->GetContents().Vector().begin(), field->GetContents().Vector().end()), far);
    found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(log.Count("Error"), 0u);
}
