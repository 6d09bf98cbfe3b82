#include <gtest/gtest.h>

#include <random>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "uHighestDBStructure.h"
#include "records/uRelationRecordExtracter.h"
#include "rows/uDataRecordsExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SlotRef;
using synth::SynthDb;
using synth::SynthRecord;

namespace {

std::vector<uint8_t> Text(const std::string& s) { return {s.begin(), s.end()}; }

constexpr int kAllKinds = kRecordKindNormal | kRecordKindDeleted | kRecordKindOldVersion;

std::string DataOf(const TCustomRecord& r) {
  const auto& v = r.Data().Vector();
  return {v.begin(), v.end()};
}

class ExtractionTest : public EngineFixture {
protected:
  // Opens the synthetic database and reads the relation with the filter.
  TRecordList Read(const SynthDb& db, int32_t relation, int filter) {
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    TRelationRecordExtracter extracter(&structure_->GetLowest());
    return extracter.GetRecords(relation, TAbstractRecordConstructor(), filter);
  }
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
};

}  // namespace

TEST_F(ExtractionTest, RelationWithoutDataPages) {
  SynthDb db;
  db.AddDataPage(130, 0);
  EXPECT_TRUE(Read(db, 131, kRecordKindNormal).empty());
  EXPECT_TRUE(log.Has("Warning", "Relation 131 has no datapages."));
}

TEST_F(ExtractionTest, RecordKindFilter) {
  SynthDb db;
  const uint32_t p = db.AddDataPage(130, 0);
  db.AddRecord(p, {.data = Text("normal")});
  db.AddRecord(p, {.flags = 0x1, .data = Text("deleted")});
  db.AddRecord(p, {.flags = 0x2, .data = Text("old")});
  db.AddRecord(p, {.flags = 0x100, .data = Text("skipped")});
  db.AddBlobRecord(p, {.level = 0, .segments = {Text("blob")}});
  struct Case {
    int filter;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {0, {"normal"}},
      {1, {"normal", "deleted"}},
      {2, {"normal", "old"}},
      {7, {"normal", "deleted", "old"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    std::vector<std::string> got;
    for (const auto& r : Read(db, 130, c.filter)) got.push_back(DataOf(*r));
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(ExtractionTest, SlotsEmptyPastThePageOrCutAtItsEnd) {
  SynthDb db({.pageSize = 1024});
  const uint32_t p = db.AddDataPage(130, 0);
  db.AddRecord(p, {.data = Text("first")});
  const uint16_t empty = db.AddRawRecord(p, {});
  const uint16_t beyond = db.AddRecord(p, {.data = Text("beyond")});
  db.SetSlot({p, beyond}, {2000, 20});
  const uint16_t cut = db.AddRecord(p, {.data = Text("cut at end")});
  const auto slot = db.GetSlot({p, cut});
  db.SetSlot({p, cut}, {slot.offset, static_cast<uint16_t>(slot.length + 500)});
  const auto records = Read(db, 130, kRecordKindNormal);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(DataOf(*records[0]), "first");
  EXPECT_EQ(records[1]->GetSlotIndex(), cut);
  EXPECT_EQ(records[1]->GetSize(), 1024u - slot.offset) << "a slot running past the page yields the bytes up to its end";
  EXPECT_TRUE(log.Has("Error", "Cannot read record for PageNum=" + std::to_string(p) + "; RecNumber=" + std::to_string(beyond)));
  EXPECT_FALSE(log.HasContaining("Error", "RecNumber=" + std::to_string(empty)));
}

TEST_F(ExtractionTest, FragmentChainOfThreePiecesJoins) {
  SynthDb db;
  const uint32_t a = db.AddDataPage(130, 0);
  const uint32_t b = db.AddDataPage(130, 1);
  const uint32_t c = db.AddDataPage(130, 2);
  std::vector<uint8_t> data(3000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 13);
  const auto pieces = db.AddFragmentedRecord({a, b, c}, {.data = data});
  ASSERT_EQ(pieces.size(), 3u);
  const auto records = Read(db, 130, 7);
  ASSERT_EQ(records.size(), 1u) << "continuation pieces are no records of their own";
  EXPECT_EQ(records[0]->Data().Vector(), data);
  EXPECT_EQ(log.Count("Warning"), 0u);
}

TEST_F(ExtractionTest, BrokenFragmentChainsEndWithALogLine) {
  struct Case {
    std::string name;
    std::function<void(SynthDb&, const std::vector<SlotRef>&)> damage;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"outside", [](SynthDb& db, const auto& pieces) { db.SetFragmentLink(pieces[0], 900000, 0); }, "lies outside the database"},
      {"no such line", [](SynthDb& db, const auto& pieces) { db.SetFragmentLink(pieces[0], pieces[1].page, 40); }, "is not a slot of that page"},
      {"loop", [](SynthDb& db, const auto& pieces) { db.LoopFragmentChain(pieces); }, "fragment chain returns to"},
      {"self loop", [](SynthDb& db, const auto& pieces) { db.SetFragmentLink(pieces[1], pieces[1].page, pieces[1].line); }, "fragment chain returns to"},
      {"not a fragment", [](SynthDb& db, const auto& pieces) { db.SetFragmentLink(pieces[0], pieces[0].page, 0); }, "is not a fragment of it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    SynthDb db;
    const uint32_t a = db.AddDataPage(130, 0);
    db.AddRecord(a, {.data = Text("plain")});
    const uint32_t b = db.AddDataPage(130, 1);
    const uint32_t d = db.AddDataPage(130, 2);
    std::vector<uint8_t> data(2500);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31);
    const auto pieces = db.AddFragmentedRecord({a, b, d, b}, {.data = data});
    c.damage(db, pieces);
    const auto records = Read(db, 130, 7);
    ASSERT_EQ(records.size(), 2u) << "the first piece is delivered with the pieces joined so far";
    EXPECT_EQ(DataOf(*records[0]), "plain");
    EXPECT_LT(records[1]->Data().Size(), data.size());
    EXPECT_TRUE(std::equal(records[1]->Data().Vector().begin(), records[1]->Data().Vector().end(), data.begin()))
        << "what was joined is a true prefix of the record";
    EXPECT_TRUE(log.HasContaining("Warning", c.logged));
  }
}

// A chain of tiny pieces, each far below what a page's room gives a real record, joins up to the
// bound on pieces; one piece more and the record keeps the pieces joined so far.
TEST_F(ExtractionTest, LongChainOfTinyPiecesIsBoundedByItsPieceCount) {
  for (const size_t pieces : {kMaxFragmentPieces, kMaxFragmentPieces + 1}) {
    SCOPED_TRACE(pieces);
    log.Clear();
    SynthDb db({.pageSize = 16384});
    std::vector<uint32_t> pages;
    for (uint32_t sequence = 0; sequence < 4; ++sequence) pages.push_back(db.AddDataPage(130, sequence));
    std::vector<uint32_t> chain;  // some 260 pieces of two or three bytes to a page
    for (size_t i = 0; i < pieces; ++i) chain.push_back(pages[i * pages.size() / pieces]);
    std::vector<uint8_t> data(2 * pieces);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 5);
    (void)db.AddFragmentedRecord(chain, {.data = data});
    const auto records = Read(db, 130, kAllKinds);
    ASSERT_EQ(records.size(), 1u);
    const auto& got = records[0]->Data().Vector();
    if (pieces <= kMaxFragmentPieces) {
      EXPECT_EQ(got, data);
      EXPECT_EQ(log.Count("Warning"), 0u);
    } else {
      EXPECT_LT(got.size(), data.size());
      EXPECT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << "what was joined is a true prefix of the record";
      EXPECT_TRUE(log.HasContaining("Warning", "its fragment chain runs past " + std::to_string(kMaxFragmentPieces) +
                                                   " pieces, more than any record has"));
    }
  }
}

TEST_F(ExtractionTest, RecordsComeInCensusOrder) {
  SynthDb db;
  const uint32_t later = db.AddDataPage(130, 0);
  const uint32_t earlier = db.AddDataPage(130, 1);
  db.AddRecord(earlier, {.data = Text("B1")});
  db.AddRecord(later, {.data = Text("A1")});
  db.AddRecord(later, {.data = Text("A2")});
  db.AddRecord(earlier, {.data = Text("B2")});
  std::vector<std::string> got;
  for (const auto& r : Read(db, 130, 4)) got.push_back(DataOf(*r));
  EXPECT_EQ(got, (std::vector<std::string>{"A1", "A2", "B1", "B2"})) << "by global page number, then slot";
}

TEST_F(ExtractionTest, OldVersionStoredAsDifferencesIsRebuiltFromItsNewerVersion) {
  SynthDb db;
  const uint32_t p = db.AddDataPage(130, 0);
  // The old version: flag 2, its bytes are differences (keep 2 bytes, then "xy").
  const uint16_t delta = db.AddRawRecord(p, std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 1, 0xFE, 2, 'x', 'y'});
  // The newer version: whole, flag 6 says its back version is kept as differences.
  db.AddRecord(p, {.flags = 0x20, .backPage = p, .backLine = delta, .data = Text("newer")});
  // An old version that no newer version points at with flag 6 is whole.
  db.AddRecord(p, {.flags = 0x02, .data = Text("older")});
  EXPECT_EQ(Read(db, 130, 4).size(), 1u);
  EXPECT_EQ(log.Count("Warning"), 0u) << "not reported when old versions are not asked for";
  std::vector<std::string> got;
  for (const auto& r : Read(db, 130, 7)) got.push_back(DataOf(*r));
  EXPECT_EQ(got, (std::vector<std::string>{"nexyr", "newer", "older"}));
  EXPECT_EQ(log.Count("Warning"), 0u);
}

// The differences that turn the newer image into the older one (both of one length): runs of kept
// bytes as a negative count, changed bytes as a positive count followed by the bytes.
std::vector<uint8_t> DifferencesOf(const std::string& older, const std::string& newer) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < older.size();) {
    size_t n = 0;
    if (older[i] == newer[i]) {
      while (i + n < older.size() && n < 128 && older[i + n] == newer[i + n]) ++n;
      out.push_back(static_cast<uint8_t>(-static_cast<int>(n)));
    } else {
      while (i + n < older.size() && n < 127 && older[i + n] != newer[i + n]) ++n;
      out.push_back(static_cast<uint8_t>(n));
      out.insert(out.end(), older.begin() + static_cast<std::ptrdiff_t>(i),
                 older.begin() + static_cast<std::ptrdiff_t>(i + n));
    }
    i += n;
  }
  return out;
}

// A record as the server writes an old version stored as differences: the 13-byte header, then the
// difference bytes as they are.
std::vector<uint8_t> DifferenceRecord(uint16_t flags, uint32_t backPage, uint16_t backLine,
                                      const std::vector<uint8_t>& differences) {
  std::vector<uint8_t> raw(13, 0);
  raw[0] = 1;  // transaction
  for (int k = 0; k < 4; ++k) raw[4 + k] = static_cast<uint8_t>(backPage >> (8 * k));
  raw[8] = static_cast<uint8_t>(backLine);
  raw[9] = static_cast<uint8_t>(backLine >> 8);
  raw[10] = static_cast<uint8_t>(flags);
  raw[11] = static_cast<uint8_t>(flags >> 8);
  raw[12] = 1;  // format
  for (const uint8_t b : differences) raw.push_back(b);
  return raw;
}

// Three versions of one row, each update changing other columns: the newest is whole, the two older
// ones are stored as differences against the version after them, on two pages.
TEST_F(ExtractionTest, ChainOfOldVersionsStoredAsDifferencesReadsBackEveryVersion) {
  const std::string v3 = "id=0001 name=Carol city=Paris", v2 = "id=0001 name=Carol city=Turin",
                    v1 = "id=0001 name=Alice city=Turin";
  SynthDb db;
  const uint32_t first = db.AddDataPage(130, 0), second = db.AddDataPage(130, 1);
  const uint16_t oldest = db.AddRawRecord(second, DifferenceRecord(0x02, 0, 0, DifferencesOf(v1, v2)));
  const uint16_t middle = db.AddRawRecord(first, DifferenceRecord(0x22, second, oldest, DifferencesOf(v2, v3)));
  db.AddRecord(first, {.flags = 0x20, .backPage = first, .backLine = middle, .data = Text(v3)});

  std::vector<std::string> got;
  for (const auto& r : Read(db, 130, kRecordKindNormal | kRecordKindOldVersion)) {
    got.push_back(DataOf(*r));
    EXPECT_EQ(r->Data().Size(), v3.size());
  }
  EXPECT_EQ(got, (std::vector<std::string>{v2, v3, v1})) << "page by page, each in slot order";
  EXPECT_EQ(log.Count("Warning") + log.Count("Error"), 0u);
  EXPECT_EQ(Read(db, 130, kRecordKindNormal).size(), 1u);
}

// A row updated thousands of times keeps a chain of as many old versions: each is rebuilt once, by
// a walk that does not recurse, and the oldest reads back as written.
TEST_F(ExtractionTest, LongChainOfOldVersionsReadsBackToTheOldest) {
  constexpr int kVersions = 3000;
  auto version = [](int k) { return "row version " + std::to_string(100000 + k); };
  SynthDb db;
  std::vector<uint32_t> pages{db.AddDataPage(130, 0)};
  // Each old version k is stored as differences against version k + 1, and points back at k - 1.
  // Slots are filled from the oldest on, so every record knows the place of the one before.
  uint32_t backPage = 0;
  uint16_t backLine = 0;
  constexpr int kPerPage = 150;
  for (int k = 0; k < kVersions; ++k) {
    if (k > 0 && k % kPerPage == 0) pages.push_back(db.AddDataPage(130, static_cast<uint32_t>(pages.size())));
    const uint16_t flags = k == 0 ? 0x02 : 0x22;
    const uint16_t line =
        db.AddRawRecord(pages.back(), DifferenceRecord(flags, backPage, backLine, DifferencesOf(version(k), version(k + 1))));
    backPage = pages.back();
    backLine = line;
  }
  db.AddRecord(pages.back(), {.flags = 0x20, .backPage = backPage, .backLine = backLine, .data = Text(version(kVersions))});

  const auto records = Read(db, 130, kRecordKindNormal | kRecordKindOldVersion);
  ASSERT_EQ(records.size(), static_cast<size_t>(kVersions + 1));
  for (int k = 0; k <= kVersions; ++k) EXPECT_EQ(DataOf(*records[static_cast<size_t>(k)]), version(k)) << k;
  EXPECT_EQ(log.Count("Warning") + log.Count("Error"), 0u);
}

struct BrokenChainCase {
  std::string name;
  std::vector<uint8_t> differences;  // of the old version against "newer"
  bool loop;                         // the newer version's back pointer is reached again from the old one
  std::string warning;               // part of the one Warning
};

class BrokenDifferenceChain : public ExtractionTest, public ::testing::WithParamInterface<BrokenChainCase> {};

// A difference list that runs past the newer image, or a chain that comes back to itself, ends the
// old version with one Warning; nothing is invented and the newer version reads as it is.
TEST_P(BrokenDifferenceChain, EndsTheOldVersionWithAWarning) {
  const BrokenChainCase& c = GetParam();
  SynthDb db;
  const uint32_t p = db.AddDataPage(130, 0);
  // Slot 0: the old version; slot 1: the newer version pointing back at it.
  const uint16_t old = db.AddRawRecord(p, DifferenceRecord(c.loop ? 0x22 : 0x02, c.loop ? p : 0, c.loop ? 1 : 0,
                                                           c.differences));
  db.AddRecord(p, {.flags = static_cast<uint16_t>(c.loop ? 0x22 : 0x20), .backPage = p, .backLine = old,
                   .data = Text("newer")});
  std::vector<std::string> got;
  for (const auto& r : Read(db, 130, kRecordKindNormal | kRecordKindOldVersion)) got.push_back(DataOf(*r));
  if (c.loop) {
    EXPECT_TRUE(got.empty()) << "each version of the loop is an old version of the other";
  } else {
    EXPECT_EQ(got, std::vector<std::string>{"newer"});
  }
  EXPECT_GE(log.Count("Warning"), 1u);
  EXPECT_TRUE(log.HasContaining("Warning", c.warning)) << log.Texts("Warning").front();
}

INSTANTIATE_TEST_SUITE_P(
    Records, BrokenDifferenceChain,
    ::testing::Values(
        BrokenChainCase{"KeepsPastTheNewerImage", {0xF0}, false, "run past its newer version's image"},
        BrokenChainCase{"ReplacesPastTheNewerImage", {0xFD, 4, 'a', 'b', 'c', 'd'}, false,
                        "run past its newer version's image"},
        BrokenChainCase{"LiteralBytesMissing", {5, 'a'}, false, "run past its newer version's image"},
        BrokenChainCase{"ChainComesBackToItself", {0xFB}, true, "is met again in its chain of newer versions"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ExtractionTest, SlotCountBeyondThePageIsClamped) {
  SynthDb db({.pageSize = 1024});
  const uint32_t p = db.AddDataPage(130, 0);
  db.AddRecord(p, {.data = Text("kept")});
  db.SetBytes(p, 22, "ff ff");
  const auto records = Read(db, 130, 4);
  EXPECT_TRUE(log.Has("Warning", "Data page " + std::to_string(p) +
                                     " claims 65535 record slots, but only 250 fit in the page; reading 250."));
  ASSERT_GE(records.size(), 1u);
  EXPECT_EQ(DataOf(*records[0]), "kept");
}

// Garbled data pages never crash the extraction or make it read past a page.
TEST_F(ExtractionTest, GarbledPagesNeverStopTheExtraction) {
  std::mt19937 rng(4);
  for (int round = 0; round < 60; ++round) {
    SynthDb db({.pageSize = 1024});
    std::vector<uint32_t> pages;
    for (int i = 0; i < 4; ++i) pages.push_back(db.AddDataPage(130, static_cast<uint32_t>(i)));
    for (int i = 0; i < 12; ++i) {
      std::vector<uint8_t> data(20 + rng() % 60);
      for (auto& b : data) b = static_cast<uint8_t>(rng() % 4);
      db.AddRecord(pages[rng() % 4], {.flags = static_cast<uint16_t>(rng() % 4), .data = data});
    }
    db.AddFragmentedRecord({pages[0], pages[1], pages[2]}, {.data = std::vector<uint8_t>(1500, 9)});
    for (uint32_t p : pages) {
      auto& page = db.Page(p);
      const int mutations = 1 + static_cast<int>(rng() % 12);
      for (int m = 0; m < mutations; ++m) page[16 + rng() % (page.size() - 16)] = static_cast<uint8_t>(rng());
    }
    for (const auto& r : Read(db, 130, 7)) EXPECT_LE(r->Data().Size(), kRleDecodeHardCap);
  }
}

// A slot count that is garbage but still fits the page: the entries past the real slots are free
// space and record bytes. The records below carry bytes that read as slot entries pointing at
// records near the page end (0x3a0 and 0x3c0), so that such entries would make rows.
TEST_F(ExtractionTest, GarbageSlotCountReadsTheLeadingSlotsOnly) {
  const std::vector<std::string> texts = {"first row", "second row", "third row", "fourth row"};
  auto row = [](const std::string& text) {
    std::vector<uint8_t> data = Text(text);
    for (int i = 0; i < 6; ++i) data.insert(data.end(), {0xa0, 0x03, 0x20, 0x00, 0xc0, 0x03, 0x18, 0x01});
    return data;
  };
  struct Case {
    std::string name;
    std::function<uint16_t(uint16_t lowestOffset)> count;  // the raised count, from the lowest record offset
    bool pastPage;
  };
  const std::vector<Case> cases = {
      {"raised to the page's end", [](uint16_t) { return uint16_t{250}; }, false},
      {"raised past the page", [](uint16_t) { return uint16_t{0xFFFF}; }, true},
      {"raised into the records", [](uint16_t lowest) { return static_cast<uint16_t>((lowest - 24) / 4 + 6); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    SynthDb db({.pageSize = 1024});
    const uint32_t p = db.AddDataPage(130, 0);
    uint16_t lowest = 1024;
    for (const auto& t : texts) lowest = std::min(lowest, db.GetSlot({p, db.AddRecord(p, {.data = row(t)})}).offset);
    const uint16_t count = c.count(lowest);
    db.SetByte(p, 22, static_cast<uint8_t>(count & 0xFF));
    db.SetByte(p, 23, static_cast<uint8_t>(count >> 8));

    std::vector<std::string> got;
    for (const auto& r : Read(db, 130, kAllKinds)) {
      const auto& data = r->Data().Vector();
      got.emplace_back(data.begin(), std::find(data.begin(), data.end(), uint8_t{0xa0}));
    }
    EXPECT_EQ(got, texts) << "no row from free space or record bytes";
    std::vector<std::string> warnings;
    if (c.pastPage)
      warnings.push_back("Data page " + std::to_string(p) + " claims 65535 record slots, but only 250 fit in the page; reading 250.");
    warnings.push_back("Data page " + std::to_string(p) + " declares " + std::to_string(count) +
                       " record slots, but the records of its leading slots lie inside a slot array that long: the "
                       "count is damaged; reading the first 4 slots.");
    EXPECT_EQ(log.Texts("Warning"), warnings);
    EXPECT_EQ(log.Count("Error"), 0u) << (log.Count("Error") ? log.Texts("Error").front() : "");
  }
}

// One slot pointing into the slot array is a damaged slot, not a damaged count: the other slots are
// read, and the slot is logged once for every walk over the page.
TEST_F(ExtractionTest, SlotPointingIntoTheSlotArrayIsSkippedAndLoggedOnce) {
  SynthDb db({.pageSize = 1024});
  const uint32_t p = db.AddDataPage(130, 0);
  for (const char* t : {"one", "two", "three", "four"}) db.AddRecord(p, {.data = Text(t)});
  db.SetSlot({p, 1}, {24 + 4 * 3, 20});  // inside the array of four entries, past its own entry
  lowest_ = OpenSynth(db, dir_);
  structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
  for (int walk = 0; walk < 2; ++walk) {
    TRelationRecordExtracter extracter(lowest_.get());
    std::vector<std::string> got;
    for (const auto& r : extracter.GetRecords(130, TAbstractRecordConstructor(), kAllKinds)) got.push_back(DataOf(*r));
    EXPECT_EQ(got, (std::vector<std::string>{"one", "three", "four"}));
  }
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Cannot read record for PageNum=" + std::to_string(p) + "; RecNumber=1"});
  EXPECT_EQ(log.Count("Warning"), 0u);
}

// Data pages of one relation that carry the same sequence: the page that the pointer pages list at
// that sequence is read, the other is logged and left out.
TEST_F(ExtractionTest, PageCarryingTheSequenceOfAListedPageIsLeftOut) {
  struct Built {
    SynthDb db;
    std::vector<std::string> rows;  // the rows read, in census order
    std::vector<std::string> warnings;
    size_t pages = 0;               // the data pages read
  };
  auto warning = [](uint32_t left, uint32_t sequence, uint32_t kept) {
    return "Data page " + std::to_string(left) + " of relation 130 carries sequence " + std::to_string(sequence) +
           ", as data page " + std::to_string(kept) + " does, which the relation's pointer pages list; its rows are not read.";
  };
  struct Case {
    std::string name;
    std::function<Built()> build;
  };
  const std::vector<Case> cases = {
      {"an unlisted page with a listed page's sequence",
       [&] {
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t c = b.db.AddDataPage(130, 0);
         const uint32_t d = b.db.AddDataPage(130, 1);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddRecord(a, {.data = Text("A2")});
         b.db.AddRecord(c, {.data = Text("C1")});
         b.db.AddRecord(d, {.data = Text("D1")});
         b.db.AddPointerPage(130, 0, 0, {a, d});
         b.rows = {"A1", "A2", "D1"};
         b.warnings = {warning(c, 0, a)};
         b.pages = 2;
         return b;
       }},
      {"no pointer page lists either",
       [&] {
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t c = b.db.AddDataPage(130, 0);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddRecord(c, {.data = Text("C1")});
         b.rows = {"A1", "C1"};
         b.pages = 2;
         return b;
       }},
      {"a page copied over another listed page",
       [&] {
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t d = b.db.AddDataPage(130, 1);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddRecord(d, {.data = Text("D1")});
         b.db.AddPointerPage(130, 0, 0, {a, d});
         b.db.Page(d) = b.db.Page(a);  // d now carries sequence 0; the pointer page lists it at 1
         b.rows = {"A1"};
         b.warnings = {warning(d, 0, a)};
         b.pages = 1;
         return b;
       }},
      {"a copy on the second pointer page",
       [&] {
         // The second pointer page lists sequences 5 and 6 (five data pages a pointer page, say);
         // its third entry is a copy of the page of sequence 6.
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t e = b.db.AddDataPage(130, 5);
         const uint32_t f = b.db.AddDataPage(130, 6);
         const uint32_t g = b.db.AddDataPage(130, 7);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddRecord(e, {.data = Text("E1")});
         b.db.AddRecord(f, {.data = Text("F1")});
         b.db.AddRecord(g, {.data = Text("G1")});
         const uint32_t second = b.db.AddPointerPage(130, 1, 0, {e, f, g});
         b.db.AddPointerPage(130, 0, second, {a});
         b.db.Page(g) = b.db.Page(f);
         b.rows = {"A1", "E1", "F1"};
         b.warnings = {warning(g, 6, f)};
         b.pages = 3;
         return b;
       }},
      {"a page of fragments of long records (page flag 1)",
       [&] {
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t c = b.db.AddDataPage(130, 0);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddRecord(c, {.data = Text("C1")});
         b.db.SetByte(c, synth::layout::kPageFlags, 1);
         b.db.AddPointerPage(130, 0, 0, {a});
         b.rows = {"A1", "C1"};
         b.pages = 2;
         return b;
       }},
      {"an unlisted page holding continuation fragments only",
       [&] {
         Built b;
         const uint32_t a = b.db.AddDataPage(130, 0);
         const uint32_t c = b.db.AddDataPage(130, 0);
         b.db.AddRecord(a, {.data = Text("A1")});
         b.db.AddFragmentedRecord({a, c}, {.data = Text(std::string(300, 'L'))});
         b.db.AddPointerPage(130, 0, 0, {a});
         b.rows = {"A1", std::string(300, 'L')};
         b.pages = 2;
         return b;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.Clear();
    Built b = c.build();
    std::vector<std::string> got;
    for (const auto& r : Read(b.db, 130, kAllKinds)) got.push_back(DataOf(*r));
    EXPECT_EQ(got, b.rows);
    EXPECT_EQ(log.Texts("Warning"), b.warnings);
    TDataRecordsExtractor rows(lowest_.get(), 130);
    EXPECT_EQ(rows.PageCount(), b.pages);
    EXPECT_EQ(log.Texts("Warning"), b.warnings) << "logged once";
  }
}
