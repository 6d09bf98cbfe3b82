// The blob reader: blob records found through the records-per-page value and the census, level-0
// data inside the record, level-1 and level-2 data gathered from blob pages, and damaged blobs.

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::BlobRef;
using synth::SynthBlob;
using synth::SynthDb;
using synth::SynthOptions;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kRelation = 140;

Bytes Text(const std::string& s) { return {s.begin(), s.end()}; }
std::string AsText(const TMemStream& s) { return {s.Vector().begin(), s.Vector().end()}; }

Bytes Counting(size_t n, uint8_t first = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Little-endian writes into a synthetic page.
void Put32(SynthDb& db, uint32_t page, size_t offset, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) db.SetByte(page, offset + i, static_cast<uint8_t>(v >> (8 * i)));
}
void Put16(SynthDb& db, uint32_t page, size_t offset, uint16_t v) {
  for (size_t i = 0; i < 2; ++i) db.SetByte(page, offset + i, static_cast<uint8_t>(v >> (8 * i)));
}

// Offset of a blob record's header field within its page.
size_t RecordField(const SynthDb& db, const BlobRef& ref, size_t field) { return db.GetSlot(ref.record).offset + field; }

class BlobReaderTest : public EngineFixture {
protected:
  // Writes the database and opens it; the blob reader of the returned structure reads it.
  THighestDBStructure& Open(const SynthDb& db) {
    structure_.reset();
    lowest_ = OpenSynth(db, dir_, "blobs" + std::to_string(opened_++) + ".fdb");
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    log.Clear();  // the census's lines are not the reader's
    return *structure_;
  }
  bool Read(uint32_t relation, uint32_t number, TMemStream& out) {
    return structure_->GetBlobReader().GetBlob(relation, number, out);
  }
  // The line the reader logs when a blob's data came out short: "Blob r:n (page p, slot t) is
  // incomplete: <what>; the bytes read are kept."
  static std::string Incomplete(const SynthDb& db, const BlobRef& ref, const std::string& what) {
    return "Blob " + std::to_string(kRelation) + ":" + std::to_string(db.BlobNumber(ref.record)) + " (page " +
           std::to_string(ref.record.page) + ", slot " + std::to_string(ref.record.line) + ") is incomplete: " + what +
           "; the bytes read are kept.";
  }

  TempDir dir_;
  int opened_ = 0;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

}  // namespace

TEST_F(BlobReaderTest, EveryLevelAndStorageReadsBackItsContents) {
  struct Case {
    const char* name;
    SynthBlob blob;
  };
  // Page size 1024: 996 data bytes a blob page, so 2500 bytes take three pages and segments cross
  // page ends.
  const std::vector<Case> cases = {
      {"level 0 stream", {.level = 0, .stream = true, .segments = {Text("one stream")}}},
      {"level 0 segments", {.level = 0, .segments = {Text("abc"), Text(""), Text("de")}}},
      {"level 1 stream", {.level = 1, .stream = true, .segments = {Counting(2500)}}},
      {"level 1 segments", {.level = 1, .segments = {Counting(1500), Counting(900, 7), Text("z")}}},
      {"level 2 stream", {.level = 2, .stream = true, .segments = {Counting(2500, 3)}}},
      {"level 2 segments", {.level = 2, .segments = {Counting(1200, 5), Counting(1300, 9)}}},
  };
  SynthDb db({.pageSize = 1024});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  std::vector<BlobRef> refs;
  for (const auto& c : cases) refs.push_back(db.AddBlobRecord(dp, c.blob));
  Open(db);

  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    TMemStream out;
    out.Write("x", 1);  // the reader appends
    ASSERT_TRUE(Read(kRelation, db.BlobNumber(refs[i].record), out));
    EXPECT_EQ(out.Vector(), Concat({Text("x"), Concat(cases[i].blob.segments)}));
    const TBlobHeaderBytes& header = structure_->GetBlobReader().GetLastHeader();
    EXPECT_EQ(ReadLe<uint32_t>(header, 0), refs[i].leadPage);
    EXPECT_EQ(header[12], cases[i].blob.level);
  }
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BlobReaderTest, BlobPagesFoundOutOfOrderAreJoinedBySequence) {
  SynthDb db({.pageSize = 1024});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  const SynthBlob blob{.level = 1, .segments = {Counting(1500), Counting(900, 50)}};
  const BlobRef ref = db.AddBlobRecord(dp, blob);
  ASSERT_EQ(ref.dataPages.size(), 3u);
  // The census meets the pages with sequences 2, 0, 1 (the third page first).
  const std::vector<Bytes> images = {db.Page(ref.dataPages[0]), db.Page(ref.dataPages[1]), db.Page(ref.dataPages[2])};
  db.Page(ref.dataPages[0]) = images[2];
  db.Page(ref.dataPages[1]) = images[0];
  db.Page(ref.dataPages[2]) = images[1];
  Open(db);

  TMemStream out;
  EXPECT_TRUE(Read(kRelation, db.BlobNumber(ref.record), out));
  EXPECT_EQ(out.Vector(), Concat(blob.segments));
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BlobReaderTest, NullBlobAndUnboundRelationAreRefused) {
  SynthDb db;
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(0, 0);  // relation 0 has a blob in slot 0, still "null"
  db.AddBlobRecord(dp, {.stream = true, .segments = {Text("never read")}});
  Open(db);

  TMemStream out;
  EXPECT_FALSE(Read(0, 0, out));
  EXPECT_TRUE(log.Has("Warning", "Found null blob, or blob pointer was damaged"));
  EXPECT_FALSE(Read(0x80000000u, 5, out));
  EXPECT_TRUE(log.Has("Error", "Blob point to unbound (incorrect) relation. Blob:2147483648:5"));
  EXPECT_EQ(out.Size(), 0u);
  EXPECT_EQ(log.lines.size(), 2u);
}

TEST_F(BlobReaderTest, BlobNumberAddressesSequenceAndSlot) {
  // ODS 13.1 with 2048-byte pages: 51 records per data page.
  SynthDb db({.pageSize = 2048, .odsMajor = 13, .odsMinor = 1});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  ASSERT_EQ(SynthDb::RecordsPerPage(db.Options()), 51u);
  std::vector<uint32_t> pages;
  for (uint32_t seq : {1u, 0u, 2u}) {  // census order differs from sequence order
    const uint32_t p = db.AddDataPage(kRelation, seq);
    pages.push_back(p);
    for (int t = 0; t < 3; ++t)
      db.AddBlobRecord(p, {.stream = true, .segments = {Text("s" + std::to_string(seq) + "t" + std::to_string(t))}});
  }
  Open(db);

  struct Case {
    uint32_t relation;
    uint32_t number;
    const char* contents;  // nullptr: not found
    const char* error;
  };
  const std::string dp2 = std::to_string(pages[2]);
  const std::string err1 = "Can't find root datapage for blob 140:153 (Seq:3; slot:0)";
  const std::string err2 = "Can't get slot #7 on page #" + dp2 + " for blob 140:109 (Seq:2; slot:7)";
  const std::string err3 = "Can't find datapage for blob 142:1. There are no such pages?";
  const std::vector<Case> cases = {
      {kRelation, 0, "s0t0", nullptr},  // number 0 of a relation other than 0 is looked up
      {kRelation, 104, "s2t2", nullptr},
      {kRelation, 52, "s1t1", nullptr},
      {kRelation, 53, "s1t2", nullptr},
      {kRelation, 2, "s0t2", nullptr},
      {kRelation, 153, nullptr, err1.c_str()},
      {kRelation, 109, nullptr, err2.c_str()},
      {kRelation + 2, 1, nullptr, err3.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.number);
    log.Clear();
    TMemStream out;
    EXPECT_EQ(Read(c.relation, c.number, out), c.contents != nullptr);
    EXPECT_EQ(AsText(out), c.contents ? c.contents : "");
    if (c.error)
      EXPECT_TRUE(log.Has("Error", c.error)) << (log.lines.empty() ? "" : log.lines[0].text);
    else
      EXPECT_TRUE(log.lines.empty());
  }
}

TEST_F(BlobReaderTest, LevelZeroDataIsBoundedByTheRecord) {
  SynthDb db;
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  const BlobRef longStream = db.AddBlobRecord(dp, {.stream = true, .segments = {Text("abcdef")}});
  const BlobRef noSegments = db.AddBlobRecord(dp, {.segments = {Text("abc")}});
  const BlobRef manySegments = db.AddBlobRecord(dp, {.segments = {Text("abc"), Text("de")}});
  const BlobRef longSegment = db.AddBlobRecord(dp, {.segments = {Text("abc"), Text("de")}});
  Put32(db, dp, RecordField(db, longStream, 20), 1000);          // total length
  Put32(db, dp, RecordField(db, noSegments, 16), 0);             // segment count
  Put32(db, dp, RecordField(db, manySegments, 16), 0xFFFFFFFF);  // segment count
  Put16(db, dp, RecordField(db, longSegment, 28 + 5), 500);      // second segment's length
  Open(db);

  struct Case {
    const char* name;
    BlobRef ref;
    std::string contents;
    std::string error;  // empty: no line
  };
  const std::vector<Case> cases = {
      {"stream runs past the record", longStream, "abcdef",
       Incomplete(db, longStream, "the record holds 6 of its 1000 bytes")},
      {"segment count 0", noSegments, "", ""},
      {"huge segment count stops at the data's end", manySegments, "abcde",
       Incomplete(db, manySegments, "segment 3 of 4294967295 is missing: the data ends after 9 bytes")},
      {"segment longer than the record", longSegment, "abcde",
       Incomplete(db, longSegment, "segment 2 claims 500 bytes, 2 are left")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    TMemStream out;
    EXPECT_TRUE(Read(kRelation, db.BlobNumber(c.ref.record), out));
    EXPECT_EQ(AsText(out), c.contents);
    if (c.error.empty()) {
      EXPECT_TRUE(log.lines.empty());
    } else {
      EXPECT_TRUE(log.Has("Warning", c.error)) << (log.lines.empty() ? "" : log.lines[0].text);
      EXPECT_EQ(log.lines.size(), 1u) << "one line per short blob";
    }
  }
}

// The level-1 counterpart of the case above: the last segment's length word claims more than the
// blob pages hold. The reader gives the bytes up to the end and, as for level 0, says the data came
// out short.
TEST_F(BlobReaderTest, PagedSegmentLongerThanTheDataIsLogged) {
  SynthDb db({.pageSize = 1024});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  // As stored: 2 + 900 + 2 + 300 = 1204 bytes, 996 on the first blob page; the second length word
  // is at 902, on the first page.
  const BlobRef ref = db.AddBlobRecord(dp, {.level = 1, .segments = {Counting(900), Counting(300, 7)}});
  ASSERT_EQ(ref.dataPages.size(), 2u);
  Put16(db, ref.dataPages[0], 28 + 902, 300 + 64);
  Open(db);

  TMemStream out;
  const uint32_t n = db.BlobNumber(ref.record);
  EXPECT_TRUE(Read(kRelation, n, out));
  EXPECT_EQ(out.Vector(), Concat({Counting(900), Counting(300, 7)}));
  EXPECT_EQ(log.Texts("Warning"),
            std::vector<std::string>{"Blob 140:" + std::to_string(n) + " (page " + std::to_string(dp) +
                                     ", slot 0) is incomplete: segment 2 claims 364 bytes, 300 are left; the bytes "
                                     "read are kept."});
}

TEST_F(BlobReaderTest, BlobPageLengthIsClampedToThePage) {
  SynthDb db({.pageSize = 1024});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  const BlobRef ref = db.AddBlobRecord(dp, {.level = 1, .stream = true, .segments = {Counting(100)}});
  ASSERT_EQ(ref.dataPages.size(), 1u);
  Put16(db, ref.dataPages[0], 24, 2000);
  Open(db);

  TMemStream out;
  const uint32_t n = db.BlobNumber(ref.record);
  EXPECT_TRUE(Read(kRelation, n, out));
  Bytes expected = Counting(100);
  expected.resize(1024 - 28);  // the rest of the page: zeros
  EXPECT_EQ(out.Vector(), expected);
  EXPECT_TRUE(log.Has("Warning", Incomplete(db, ref, "blob page " + std::to_string(ref.dataPages[0]) +
                                                         " claims 2000 bytes of data, a page holds 996")));
  EXPECT_EQ(log.lines.size(), 1u) << "one line per short blob";
}

TEST_F(BlobReaderTest, Ods15ReadsBlobsFromSmallBlobPagesOnly) {
  SynthDb db({.pageSize = 2048, .odsMajor = 15, .odsMinor = 0});
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  db.AddBlobRecord(dp, {.stream = true, .segments = {Text("on a data page")}});
  const uint32_t sp = db.AddSmallBlobsPage(kRelation + 1, 0);
  db.AddBlobRecord(sp, {.stream = true, .segments = {Text("on a small-blob page")}});
  Open(db);

  TMemStream out;
  EXPECT_FALSE(Read(kRelation, 0, out));
  EXPECT_TRUE(log.Has("Error", "There are no Type12-pages for blob 140:0"));
  EXPECT_EQ(out.Size(), 0u);

  log.Clear();
  EXPECT_TRUE(Read(kRelation + 1, 0, out));
  EXPECT_EQ(AsText(out), "on a small-blob page");
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BlobReaderTest, SlotHoldingANormalRecordIsRefused) {
  SynthDb db;
  db.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = db.AddDataPage(kRelation, 0);
  db.AddRecord(dp, {.data = Counting(40)});  // long enough for a blob header
  db.AddRecord(dp, {.data = Text("ab")});    // shorter than a blob header
  Open(db);

  TMemStream out;
  EXPECT_FALSE(Read(kRelation, 0, out));
  EXPECT_TRUE(log.Has("Error", "Slot #0 on page #" + std::to_string(dp) +
                                   " holds no blob record for blob 140:0 (Seq:0; slot:0)"));
  EXPECT_FALSE(Read(kRelation, 1, out));
  EXPECT_TRUE(log.Has("Error", "Can't get blob-header for blob 140:1 (Seq:0; slot:1) on page #" + std::to_string(dp)));
  EXPECT_EQ(out.Size(), 0u);
}

TEST_F(BlobReaderTest, GarbledPagesNeverCrash) {
  SynthDb base({.pageSize = 1024});
  base.AddDataPage(6, 0);  // RDB$RELATIONS, empty: default records per page
  const uint32_t dp = base.AddDataPage(kRelation, 0);
  std::vector<uint32_t> numbers;
  const std::vector<SynthBlob> blobs = {
      {.level = 0, .stream = true, .segments = {Counting(50)}},
      {.level = 0, .segments = {Counting(30), Counting(20)}},
      {.level = 1, .segments = {Counting(1500), Counting(900)}},
      {.level = 2, .stream = true, .segments = {Counting(2100)}},
  };
  for (const auto& b : blobs) numbers.push_back(base.BlobNumber(base.AddBlobRecord(dp, b).record));
  const uint32_t firstGarbled = dp;  // the data page and every blob page after it

  std::mt19937 rng(20240611);
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    SynthDb db = base;
    std::uniform_int_distribution<uint32_t> page(firstGarbled, db.PageCount() - 1);
    std::uniform_int_distribution<size_t> offset(0, 1023);
    std::uniform_int_distribution<int> byte(0, 255);
    const int hits = 1 + round % 40;
    for (int i = 0; i < hits; ++i) db.SetByte(page(rng), offset(rng), static_cast<uint8_t>(byte(rng)));
    Open(db);
    for (uint32_t n : numbers) {
      TMemStream out;
      (void)Read(kRelation, n, out);
      EXPECT_LE(out.Size(), size_t{db.PageCount()} * 1024);
    }
    TMemStream out;
    (void)Read(static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), out);
  }
}
