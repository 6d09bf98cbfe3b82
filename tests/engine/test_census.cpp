/*
 * Builds small synthetic databases, opens them through the lowest-level structure and checks what
 * its pass over the pages, the census, leaves behind. The census yields a page table, counters per
 * page type, page lists and data pages grouped by relation, and these must agree with one another
 * and with the pages written. Damage is put into the page images before the file is opened, so
 * each test compares known damage with the resulting entries and log lines. Volume numbering and
 * the records-per-page value are covered too.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <random>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "pages/uDataPage.h"

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;

namespace {

int SumCounters(const PageTypeCounts& c) { return std::accumulate(c.begin(), c.end(), 0); }

// The base fixture supplies the log, host and ui objects that the tests inspect. They live as long
// as one test, so loops over several databases clear the log or reset the host setting before each
// case.
class CensusTest : public EngineFixture {
protected:
  TempDir dir;
};

// A database of `pages` pages: header, PIP, TIP, then data pages of relation 128.
SynthDb DataPages(uint32_t pages, const SynthOptions& options = {}) {
  // Passing the current page count as the sequence gives each data page a sequence equal to its
  // own page number. The two-volume test depends on this to recognize page 100.
  SynthDb db(options);
  while (db.PageCount() < pages) db.AddDataPage(128, db.PageCount());
  return db;
}

}  // namespace

TEST_F(CensusTest, ClassifiesEveryPageAndListsThem) {
  SynthDb db;
  const uint32_t d1 = db.AddDataPage(130, 0);
  db.AddRecord(d1, {.data = {1, 2, 3, 4}});
  const uint32_t d0 = db.AddDataPage(0, 0);
  const uint32_t d2 = db.AddDataPage(130, 1);
  const uint32_t ptr = db.AddPointerPage(130, 0, 0, {d1, d2});
  const uint32_t root = db.AddIndexRootPage(130, 2);
  const uint32_t gen = db.AddGeneratorPage({1, 2, 3});
  // The 6000 bytes do not fit into the 4068 data bytes of one 4096-byte page, so a second blob
  // page exists for the checks on dataPages[1].
  const auto blob = db.AddBlobRecord(d2, {.level = 1, .segments = {std::vector<uint8_t>(6000, 'x')}});
  auto lowest = OpenSynth(db, dir);

  const TMemTable& table = lowest->LoadPages();
  ASSERT_EQ(table.Count(), db.PageCount());
  EXPECT_EQ(lowest->GetStoredPageTotal(), db.PageCount());
  const auto& counts = lowest->GetCounters();
  // The sum equals the page count only if no page is skipped or counted twice, whatever its type.
  EXPECT_EQ(SumCounters(counts), static_cast<int>(db.PageCount()));
  EXPECT_EQ(counts[1], 1);
  EXPECT_EQ(counts[5], 3);
  EXPECT_EQ(counts[8], static_cast<int>(blob.dataPages.size()));
  EXPECT_EQ(counts[13], 0);

  EXPECT_EQ(table[d1].relation, 130);
  EXPECT_EQ(table[d2].sequence, 1);
  EXPECT_EQ(table[ptr].relation, 130);
  EXPECT_EQ(table[root].sequence, 2) << "index root: number of descriptors";
  EXPECT_EQ(table[gen].relation, -1);
  // For a blob page the relation field of the table entry holds the number of the blob's lead
  // page, not a relation id.
  EXPECT_EQ(table[blob.dataPages[1]].relation, static_cast<int32_t>(blob.leadPage));
  EXPECT_EQ(table[blob.dataPages[1]].sequence, 1);

  EXPECT_EQ(lowest->HeaderPages(), std::vector<uint32_t>{0});
  EXPECT_EQ(lowest->PointerPages(), std::vector<uint32_t>{ptr});
  EXPECT_EQ(lowest->IndexRootPages(), std::vector<uint32_t>{root});
  EXPECT_EQ(lowest->GeneratorPages(), std::vector<uint32_t>{gen});
  EXPECT_EQ(lowest->Relation0DataPages(), std::vector<uint32_t>{d0});
  EXPECT_EQ(lowest->BlobPageLinks().size(), blob.dataPages.size());

  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  ASSERT_NE(lists.FindByRelation(130), nullptr);
  EXPECT_EQ(*lists.FindByRelation(130), (std::vector<uint32_t>{d1, d2}));
  ASSERT_NE(lists.FindByRelation(0), nullptr) << "a data page of relation 0 is listed in both";
  EXPECT_EQ(*lists.FindByRelation(0), std::vector<uint32_t>{d0});
  // Starts at a value that neither call should leave, so the checks for 130 and -1 prove that
  // GetByIndex writes it on success and on failure.
  int32_t rel = 0;
  EXPECT_EQ(lists.GetByIndex(0, rel), lists.FindByRelation(130));
  EXPECT_EQ(rel, 130) << "relations in the order the census met them";
  EXPECT_EQ(lists.GetByIndex(9, rel), nullptr);
  EXPECT_EQ(rel, -1);

  EXPECT_TRUE(host.summaryTotal.has_value());
  EXPECT_EQ(*host.summaryTotal, static_cast<int>(db.PageCount()));
  EXPECT_EQ(host.lastCounts, counts);
  EXPECT_EQ(log.Count("Error"), 0u);
  EXPECT_EQ(&lowest->LoadPages(), &table) << "the census runs once";
}

TEST_F(CensusTest, TwoVolumesShareOneGlobalNumbering) {
  SynthDb db = DataPages(149);
  const auto v1 = (dir / "v1.fdb").string();
  const auto v2 = (dir / "v2.fdb").string();
  // The first volume takes global pages 0 to 99. The second holds its own header plus 49 pages,
  // global 100 to 148, so 150 pages are stored but only 149 have a global number.
  db.WriteVolumes({v1, v2}, {100, 50});
  auto lowest = OpenLowest({v1, v2}, FileOpenMode::ReadWriteExclusive);

  EXPECT_EQ(lowest->GetStoredPageTotal(), 150u);
  EXPECT_EQ(lowest->LoadPages().Count(), 149u);
  EXPECT_EQ(lowest->GetCounters()[1], 1) << "the second volume's header has no global number";
  EXPECT_EQ(lowest->LoadPages()[100].sequence, 100);

  TBuffer page;
  lowest->ReadPage(page, 100);
  ASSERT_EQ(page.GetSize(), 4096u);
  EXPECT_EQ(ReadLe<uint32_t>(page.Image().Bytes(), 16), 100u) << "global page 100 is local page 1 of volume 2";

  lowest->ReadPage(page, 149);
  EXPECT_EQ(page.GetSize(), 0u) << "no volume holds page 149";
  EXPECT_EQ(lowest->LoadPages().Find(149), nullptr) << "page numbers below the stored total may have no entry";
  EXPECT_NE(lowest->LoadPages().Find(148), nullptr);

  TBuffer image;
  image.Image().Assign(ByteSpan(db.Page(5)));
  // Global page 149 is local page 50 of the second volume, directly behind its last page, so this
  // write appends.
  lowest->WritePage(149, image);
  EXPECT_EQ(std::filesystem::file_size(v2), 51u * 4096) << "the last volume grows by one page";
  // After the append the next free number is 150; writing 151 would leave a gap in the file, so it
  // is refused.
  EXPECT_THROW(lowest->WritePage(151, image), UnrecognizedDatabaseException);
  EXPECT_THROW(lowest->WritePage(4000000000u, image), UnrecognizedDatabaseException);
  EXPECT_EQ(std::filesystem::file_size(v2), 51u * 4096) << "a write far past the end is refused";
}

TEST_F(CensusTest, BadChecksumUnlessODS8) {
  for (const uint16_t major : {uint16_t{0x800B}, uint16_t{8}}) {
    SCOPED_TRACE(major);
    log.Clear();
    SynthDb db({.odsMajor = major, .odsMinor = 0});
    const uint32_t data = db.AddDataPage(130, 0);
    db.BadChecksum(data, 0);
    const uint32_t type13 = db.AddPage(uint8_t{13});
    const uint32_t zero = db.AddPage(uint8_t{0});
    // A type 0 page with a wrong checksum is still counted under type 0, for both ODS versions.
    db.BadChecksum(zero, 0);
    auto lowest = OpenSynth(db, dir, "db" + std::to_string(major) + ".fdb");
    const auto& counts = lowest->GetCounters();
    const auto& table = lowest->LoadPages();
    const std::string dataLine = "Found unrecognized page #" + std::to_string(data) + "; Type=5";
    if (major == 8) {
      EXPECT_EQ(table[data].type, 5) << "ODS 8 pages carry no fixed checksum";
      EXPECT_FALSE(log.Has("Error", dataLine));
      EXPECT_EQ(counts[13], 1);
    } else {
      EXPECT_EQ(table[data].type, 0);
      // A rejected page keeps its table entry, with type 0 and sequence -1001, but is counted
      // under 13. Code that reads only the entry's type cannot tell it from an empty page; the
      // counters can.
      EXPECT_EQ(table[data].sequence, -1001);
      EXPECT_TRUE(log.Has("Error", dataLine));
      EXPECT_EQ(counts[13], 2);
      EXPECT_EQ(counts[5], 0);
    }
    EXPECT_TRUE(log.Has("Error", "Found unrecognized page #" + std::to_string(type13) + "; Type=13"));
    EXPECT_FALSE(log.HasContaining("Error", "#" + std::to_string(zero) + ";")) << "type 0 is not logged one by one";
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(SumCounters(counts), static_cast<int>(db.PageCount()));
  }
}

TEST_F(CensusTest, LostPagesSummary) {
  struct Case {
    uint32_t pages;
    uint32_t undefined;
    bool expectError;
    std::string percent;
  };
  // At 1000 pages the error needs more than half of them lost: 501 raises it, 500 does not. The
  // warning with the count appears in all four cases.
  const std::vector<Case> cases = {
      {1000, 501, true, "about 50%"},
      {1000, 500, false, ""},
      {40, 30, true, "about 75%"},  // fewer than 100 pages: no division by zero
      {40, 3, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pages) + "/" + std::to_string(c.undefined));
    log.Clear();
    SynthDb db = DataPages(c.pages);
    // Zeroing runs backwards from the last page. Even 30 lost pages out of 40 only reach down to
    // page 10, so the header, PIP and TIP survive.
    for (uint32_t i = 0; i < c.undefined; ++i) db.ZeroPage(c.pages - 1 - i);
    auto lowest = OpenSynth(db, dir, "lost" + std::to_string(c.pages) + "-" + std::to_string(c.undefined) + ".fdb");
    EXPECT_EQ(lowest->GetUndefinedPageCount(), c.undefined);
    EXPECT_TRUE(log.Has("Warning", "Found " + std::to_string(c.undefined) + " undefined or unrecognized pages."));
    EXPECT_EQ(log.HasContaining("Error", "Your database contains"), c.expectError);
    if (c.expectError) {
      EXPECT_TRUE(log.HasContaining("Error", c.percent));
    }
  }
}

TEST_F(CensusTest, RecordsPerPage) {
  struct Case {
    uint16_t major, minor;
    uint32_t pageSize;
    int manual;
    int expected;
  };
  // A manual value above zero wins, so 300 is returned as it is, while -5 is ignored and the
  // computed 962 is used. The rows for ODS 13.1 and 15.0 fit a divisor of 39 instead of 17: (4096
  // - 28) div 39 = 104 and (1024 - 28) div 39 = 25.
  const std::vector<Case> cases = {
      {0x800B, 2, 4096, 0, 239}, {13, 1, 4096, 0, 104}, {0x800B, 2, 4096, 300, 300}, {13, 1, 4096, 300, 300},
      {15, 0, 1024, 0, 25},      {15, 0, 16384, 0, 419}, {10, 1, 1024, 0, 58},       {0x800B, 1, 16384, -5, 962},
      // (page size - 28) div 17, as the server counts: 2 KiB pages hold 118, not 119.
      {0x800B, 2, 2048, 0, 118}, {10, 1, 2048, 0, 118},  {0x800B, 2, 8192, 0, 480},  {13, 1, 2048, 0, 51},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + " " + std::to_string(c.pageSize));
    // Assigned for every case, since the host is shared and a 300 left from an earlier row would
    // override the computed value.
    host.manualSlots = c.manual;
    SynthDb db({.pageSize = c.pageSize, .odsMajor = c.major, .odsMinor = c.minor});
    auto lowest = OpenSynth(db, dir, "rpp.fdb");
    EXPECT_EQ(lowest->GetRecordsPerPage(), c.expected);
    EXPECT_EQ(lowest->IsManualSlotCount(), c.manual > 0);
  }
}

TEST_F(CensusTest, PagesThatCannotBeDecodedAreLoggedAndSkipped) {
  SynthDb db;
  const uint32_t data = db.AddDataPage(130, 0);
  const uint32_t ptr = db.AddPointerPage(130, 0, 0, {data});
  db.SetBytes(ptr, 24, "ff ff");  // count of data-page entries far past the page
  const uint32_t root = db.AddIndexRootPage(130, 1);
  // Little-endian 0x7fff, or 32767 descriptors, which is positive even when read as a signed
  // 16-bit number.
  db.SetBytes(root, 18, "ff 7f");  // index descriptors past the page
  db.AddDataPage(130, 1);
  // Cuts 100 bytes off the data page added last, leaving a partial page that gets no table entry.
  db.Truncate(uint64_t{db.PageCount()} * 4096 - 100);
  auto lowest = OpenSynth(db, dir);
  EXPECT_TRUE(log.Has("Error", "Error in datapage#" + std::to_string(ptr)));
  EXPECT_EQ(lowest->LoadPages()[ptr].relation, 130) << "the pointer page keeps what it read";
  EXPECT_TRUE(log.HasContaining("Error", "Error of decoding page #" + std::to_string(root) + ", type 6 Page skipped. "));
  // Unlike the pointer page, an index root that fails to decode keeps nothing: its relation stays
  // at -1.
  EXPECT_EQ(lowest->LoadPages()[root].relation, -1);
  EXPECT_EQ(lowest->LoadPages().Count(), db.PageCount() - 1) << "the cut last page is not a whole page";
}

// No page image, however garbled, makes the census crash, hang or read past a page.
TEST_F(CensusTest, GarbledPagesNeverStopTheCensus) {
  // The fixed seed and the plain remainders make each round produce the same pages on every run,
  // so a failing round can be repeated.
  std::mt19937 rng(20261217);
  for (int round = 0; round < 40; ++round) {
    SynthDb db({.pageSize = 1024});
    const uint32_t d = db.AddDataPage(130, 0);
    for (int i = 0; i < 20; ++i) db.AddRecord(d, {.data = std::vector<uint8_t>(10, static_cast<uint8_t>(i))});
    db.AddPointerPage(130, 0, 0, {d});
    db.AddIndexRootPage(130, 2);
    db.AddBlobRecord(d, {.level = 1, .segments = {std::vector<uint8_t>(3000, 'b')}});
    db.AddGeneratorPage({7});
    for (int i = 0; i < 30; ++i) db.AddPage(static_cast<uint8_t>(rng() % 14));
    // Starts at 1 because opening the database needs the page size and ODS version from the header
    // on page 0.
    for (uint32_t p = 1; p < db.PageCount(); ++p) {
      auto& page = db.Page(p);
      const int mutations = static_cast<int>(rng() % 8);
      for (int m = 0; m < mutations; ++m) page[rng() % page.size()] = static_cast<uint8_t>(rng());
      // About one page in five is filled with random bytes from offset 4 on, which leaves the type
      // and checksum bytes as they stand, so a decoder can still be chosen for the garbage.
      if (rng() % 5 == 0)
        for (size_t i = 4; i < page.size(); ++i) page[i] = static_cast<uint8_t>(rng());
      if (rng() % 3 == 0) {
        page[0] = static_cast<uint8_t>(rng() % 14);
        // Together with the next line this stores 0x3039, the fixed checksum 12345. With a type
        // from 0 to 13 the page gets past the checksum test, so its damaged contents reach the
        // decoders.
        page[2] = 0x39;
        page[3] = 0x30;
      }
    }
    auto lowest = OpenSynth(db, dir, "garbled.fdb");
    // Garbled pages may change type or be rejected, but each still has a table entry and is
    // counted once.
    EXPECT_EQ(lowest->LoadPages().Count(), db.PageCount());
    EXPECT_EQ(SumCounters(lowest->GetCounters()), static_cast<int>(db.PageCount()));
    EXPECT_TRUE(ui.messages.empty());
  }
}
