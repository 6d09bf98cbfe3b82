// The index-root and TIP repair: page diffs of small 1 KiB databases against the pages each case
// expects, and a second run over every repaired file that writes nothing.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RepairPageDiff.h"
#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "base/uByteReader.h"
#include "uRepairDatabase.h"
#include "uTIPRepairing.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::PagesRow;
using PageImages = std::map<uint32_t, FileBytes>;

namespace {

constexpr uint32_t kTipPageSize = 1024;
constexpr uint32_t kPerTip = (kTipPageSize - 20) * 4;  // 4016 transactions, two bits each from offset 20
// Byte offsets inside a TIP page: the four-byte link to the next TIP at 16, then the states from
// 20 to the end of the page, four transactions to a byte.
constexpr size_t kTipLink = 16;
constexpr size_t kTipStates = 20;
// The page types as an RDB$PAGES record stores them. The repair's messages print the same numbers
// as pageType.
constexpr int16_t kTip = 3;
constexpr int16_t kIndexRoot = 6;

// The page with its next-TIP link set.
FileBytes Linked(FileBytes page, uint32_t next) {
  // The page is taken by value, so the caller's image stays as it was. That lets the cases nest
  // calls and build one expected page from another.
  WriteLe<uint32_t>(MutableByteSpan(page), kTipLink, next);
  return page;
}

// The page with the checksum of a sound page.
FileBytes SoundChecksum(FileBytes page) {
  // The stored value is a constant and does not depend on the page's content, so it can be set
  // before or after other changes to the page.
  WriteLe<uint16_t>(MutableByteSpan(page), 2, 12345);
  return page;
}

// The page whose first `committed` transactions are committed (3) and the others active (0).
FileBytes Committed(FileBytes page, size_t committed) {
  // Only the states are cleared; the header and the link in the first 20 bytes stay. `committed`
  // must not exceed kPerTip, or the writes below run past the page.
  std::fill(page.begin() + kTipStates, page.end(), 0);
  for (size_t i = 0; i < committed / 4; ++i) page[kTipStates + i] = 0xFF;
  // The lowest bits of a byte hold its first transaction. For 102 committed, 25 bytes become 0xFF
  // and the two left over give (1 << 4) - 1 = 0x0F in the next byte. For kPerTip the remainder is
  // 0, so nothing is written behind the last byte.
  if (committed % 4) page[kTipStates + committed / 4] = static_cast<uint8_t>((1u << (2 * (committed % 4))) - 1);
  return page;
}

// The lines of these levels, in order.
std::vector<std::string> ErrorsAndWarnings(const std::vector<std::string>& lines) {
  // A search from position 0 backwards matches only at the start of a line, so a level name inside
  // a message does not count. INFO lines are left out, and the cases look for those one by one.
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.rfind("ERROR: ", 0) == 0 || l.rfind("WARNING: ", 0) == 0) out.push_back(l);
  return out;
}

// Runs the procedure over the file, then once more over the file as it was left: the second run
// writes no page. Returns the first run's result.
bool RunTwice(const std::string& path, RepairLogCapture& logged) {
  bool result = false;
  {
    // The block ends before the file is read and opened again: the repair open holds an exclusive
    // lock on the file, and a second open would be refused while the first one lives. `database`
    // works on the raw pointer of `lowest`, so it is declared after it and destroyed before it.
    auto lowest = OpenRepairDatabase({path});
    TRepairDatabase database(lowest.get());
    // Cleared after the open, so the lines of an earlier case and of the open itself are not taken
    // for lines of the procedure.
    logged.Clear();
    result = TTIPReparing(*lowest, database).Run();
    (void)lowest->Flush();
  }
  // Read after the file is closed, as the state the second run must leave byte for byte.
  const FileBytes repaired = ReadWholeFile(path);
  // The second run logs into the same capture. Its lines are thrown away below, so the caller
  // checks the first run's lines only.
  const std::vector<std::string> firstLines = logged.lines;
  {
    auto lowest = OpenRepairDatabase({path});
    TRepairDatabase database(lowest.get());
    (void)TTIPReparing(*lowest, database).Run();
    (void)lowest->Flush();
  }
  EXPECT_EQ(ReadWholeFile(path), repaired) << "a second run writes no page";
  logged.lines = firstLines;
  return result;
}

// --- TIPs --------------------------------------------------------------------------------------

// RDB$PAGES (pages 3 and 4), a data page of relation 128 (page 5), sound TIPs at pages 1000, 1500,
// 1800 and 2000, each with states of its own and the next link 0, B-tree pages between: 2001 pages.
struct TipDb {
  // The data page falls on this number because it is added straight after the pages of RDB$PAGES.
  // Several cases name it in a false TIP record.
  static constexpr uint32_t kDataPage = 5;
  static constexpr uint32_t kPageCount = 2001;

  explicit TipDb(uint32_t next)
      : db({.pageSize = kTipPageSize, .nextTransaction = next}), pagesData(synth::AddPagesRelation(db)) {
    db.AddDataPage(128, 0);
    // The four TIPs are filled with 0x21, 0x32, 0x43 and 0x54. As no two are alike and none is all
    // active or all committed, a copy taken from the wrong TIP, or states overwritten without
    // need, show up in the page comparison.
    uint8_t pattern = 0x21;
    for (const uint32_t tip : {1000u, 1500u, 1800u, 2000u}) {
      while (db.PageCount() < tip) db.AddPage(synth::PageType::Index);
      // The loop above stops when the page count equals `tip`, so the page added here gets exactly
      // that number. The last one, 2000, makes the count 2001.
      db.AddPage(synth::PageType::TransactionInventory);
      std::fill(db.Page(tip).begin() + kTipStates, db.Page(tip).end(), pattern);
      pattern = static_cast<uint8_t>(pattern + 0x11);
    }
  }
  // Changes the database itself, for use in a setup; Linked alone only returns a changed copy.
  void Link(uint32_t tip, uint32_t next) { db.Page(tip) = Linked(db.Page(tip), next); }

  // `db` must stay declared before `pagesData`: members are initialised in this order, and
  // `pagesData` comes from a call that adds pages to `db`.
  synth::SynthDb db;
  uint32_t pagesData;
};

// One row of the table: the database to build, the damage to do, and what the run must write,
// return and log.
struct TipCase {
  std::string name;
  uint32_t next;  // of the header
  std::vector<PagesRow> rows;
  // Runs after the records are added and before the file is written.
  std::function<void(TipDb&)> setup;
  // The pages the repair changes, from the pages as the setup left them.
  std::function<PageImages(const synth::SynthDb&)> changes;
  // True means that something was left unrepaired: in the table it goes with a dropped record or
  // with a first TIP that is lost. Cases in which every listed TIP is mended expect false, even
  // when pages were written.
  bool result;
  // Compared as a whole list, so an extra line or another order fails the case.
  std::vector<std::string> errors;  // every Error and Warning line, in order
  std::vector<std::string> infos;   // lines that are logged among others
};

// The relation is left at its default, which the messages print as relationID = 0. The page number
// is signed in the record, so large numbers are stored as negative ones.
PagesRow Tip(uint32_t page, int32_t sequence) { return {.page = static_cast<int32_t>(page), .sequence = sequence, .type = kTip}; }

// Trusted: the highest TIP sequence listed, 2, is next / 4016.
constexpr uint32_t kNext = 2 * kPerTip + 102;
// kNext is 8134, and 8134 / 4016 = 2 with 102 left over, so these three records fit the header.
// Page 1800 is a sound TIP too, but stays out of the chain unless a case lists it.
const std::vector<PagesRow> kThreeTips = {Tip(1000, 0), Tip(1500, 1), Tip(2000, 2)};

// Builds the whole line the repair logs for a dropped TIP record. Type 3 and relation 0 are fixed
// in the text, so it fits only rows with these values, such as those made by Tip.
std::string Dropped(const std::string& why, const PagesRow& row) {
  return "ERROR: RDB$PAGES record of a TIP is dropped: " + why + " pageType = 3 pageSequence = " +
         std::to_string(row.sequence) + " relationID = 0";
}

class TipRepairTest : public EngineFixture {
protected:
  // Shared by all cases of a test's table, which is why RunTwice clears it for each of them.
  RepairLogCapture logged;
};

// Each case lists RDB$PAGES records and damage, then compares the file after the run with an image
// built from the pages before it. Pages a case does not name must stay untouched.
TEST_F(TipRepairTest, ChainIsPlannedInSequenceOrderAndMended) {
  const auto nothing = [](TipDb&) {};
  const std::vector<TipCase> cases = {
      {"three sound TIPs are relinked; a link that is right already is not written", kNext, kThreeTips,
       [](TipDb& t) {
         // The first link is right already, so page 1000 is missing from the expected changes. The
         // other two point backwards and form a loop, which the repair must replace by 1500 to
         // 2000 and 2000 to 0.
         t.Link(1000, 1500);
         t.Link(1500, 1000);
         t.Link(2000, 1500);
       },
       [](const synth::SynthDb& db) {
         return PageImages{{1500, Linked(db.Page(1500), 2000)}, {2000, Linked(db.Page(2000), 0)}};
       },
       false,
       {},
       {"INFO: Transactions on page 4016, expected TIPS count = 3", "INFO: Found 3 TIPs."}},
      {"a bad middle TIP gets the image before it, every transaction committed", kNext, kThreeTips,
       [](TipDb& t) { t.db.ZeroPage(1500); },
       [](const synth::SynthDb& db) {
         // The copy is made from the previous TIP with its new link already set. Sequence 1 covers
         // transactions 4016 to 8031, all below 8134, so every state becomes committed. Page 2000
         // has the link 0 already and is not written.
         const FileBytes first = Linked(db.Page(1000), 1500);
         return PageImages{{1000, first}, {1500, Committed(Linked(first, 2000), kPerTip)}};
       },
       false,
       {},
       {"INFO: Found bad TIP page - fixing...", "INFO: Fixed. Next TIP number = 2000"}},
      {"a bad last TIP: committed below the next transaction, active from it on", kNext, kThreeTips,
       [](TipDb& t) { t.db.ZeroPage(2000); },
       [](const synth::SynthDb& db) {
         // Sequence 2 starts at transaction 8032, and 8134 - 8032 = 102 transactions are
         // committed. The rest of the page is active, whatever the copied TIP held there.
         const FileBytes middle = Linked(db.Page(1500), 2000);
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, middle}, {2000, Committed(Linked(middle, 0), 102)}};
       },
       false,
       {},
       {"INFO: Fixed. Next TIP number = 0"}},
      {"a bad TIP under a header that cannot be trusted keeps the states it copies", 100, kThreeTips,
       [](TipDb& t) { t.db.ZeroPage(2000); },
       [](const synth::SynthDb& db) {
         // 100 / 4016 = 0, while the records reach sequence 2. With such a header the line between
         // committed and active is unknown, so page 2000 keeps the states copied from page 1500
         // and only its link differs.
         const FileBytes middle = Linked(db.Page(1500), 2000);
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, middle}, {2000, Linked(middle, 0)}};
       },
       false,
       {"WARNING: The header page cannot be trusted (the next transaction 100 needs transaction inventory pages up "
        "to #0, RDB$PAGES lists them up to #2): a replaced TIP keeps the transaction states of the TIP before it."},
       {}},
      {"a bad first TIP: nothing is written", kNext, kThreeTips, [](TipDb& t) { t.db.ZeroPage(1000); },
       [](const synth::SynthDb&) { return PageImages{}; }, true,
       {"ERROR: Cannot repair TIPs - first TIP page is corrupted."}, {}},
      // The states of a TIP whose only fault is its checksum are the server's: marking its
      // transactions committed would make rolled-back versions count.
      {"a TIP with only a bad checksum keeps its states; its checksum and link are mended", kNext, kThreeTips,
       [](TipDb& t) {
         // Page 1000 is damaged as well: unlike a zeroed first TIP, one with only a bad checksum
         // does not stop the repair.
         t.db.BadChecksum(1500);
         t.db.BadChecksum(1000);
       },
       [](const synth::SynthDb& db) {
         return PageImages{{1000, SoundChecksum(Linked(db.Page(1000), 1500))},
                           {1500, SoundChecksum(Linked(db.Page(1500), 2000))}};
       },
       false,
       {},
       {"INFO: TIP page #1000 has a bad checksum only: its transaction states are kept - fixing...",
        "INFO: TIP page #1500 has a bad checksum only: its transaction states are kept - fixing...",
        "INFO: Fixed. Next TIP number = 2000"}},
      {"a TIP record naming a data page whose only fault is its checksum is dropped", kNext,
       {Tip(1000, 0), Tip(TipDb::kDataPage, 1), Tip(1500, 2)}, [](TipDb& t) { t.db.BadChecksum(TipDb::kDataPage); },
       [](const synth::SynthDb& db) { return PageImages{{1000, Linked(db.Page(1000), 1500)}}; },
       true,
       {Dropped("page #5 is a data page whose only fault is its checksum", Tip(TipDb::kDataPage, 1))},
       {}},
      {"of two TIPs of one sequence the sound one is kept before one with a bad checksum", kNext,
       {Tip(1000, 0), Tip(1800, 1), Tip(1500, 1), Tip(2000, 2)}, [](TipDb& t) { t.db.BadChecksum(1800); },
       [](const synth::SynthDb& db) {
         // The record of page 1800 comes first in RDB$PAGES, yet loses to the sound page 1500.
         // Page 1800 is not in the expected changes, so its bad checksum stays.
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, Linked(db.Page(1500), 2000)}};
       },
       true,
       {Dropped("the sequence 1 is held by an earlier TIP record", Tip(1800, 1))},
       {}},
      {"records reversed and duplicated", kNext, {Tip(2000, 2), Tip(1500, 1), Tip(1800, 1), Tip(1000, 0), Tip(1500, 1)},
       nothing,
       [](const synth::SynthDb& db) {
         // Both TIPs of sequence 1 are sound here, so the order of the records decides, and page
         // 1500 comes first. The count of 5 in the log is taken before the duplicates are dropped.
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, Linked(db.Page(1500), 2000)}};
       },
       true,
       {Dropped("the sequence 1 is held by an earlier TIP record", Tip(1800, 1)),
        Dropped("page #1500 is named by an earlier TIP record", Tip(1500, 1))},
       {"INFO: Found 5 TIPs."}},
      {"records naming page 0 and a sound data page", kNext,
       {Tip(1000, 0), Tip(0, 1), Tip(TipDb::kDataPage, 1), Tip(1500, 1), Tip(2000, 2)}, nothing,
       [](const synth::SynthDb& db) {
         // Both false records claim sequence 1 ahead of the true one. They must be dropped before
         // the sequence is given away, or page 1500 would lose its place in the chain.
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, Linked(db.Page(1500), 2000)}};
       },
       true,
       {Dropped("it names page #0", Tip(0, 1)), Dropped("page #5 is a sound page of type 5", Tip(5, 1))},
       {}},
      {"a TIP at the next page past the end: the file grows by it", 3 * kPerTip + 5,
       {Tip(1000, 0), Tip(1500, 1), Tip(2000, 2), Tip(TipDb::kPageCount, 3)}, nothing,
       [](const synth::SynthDb& db) {
         // The next transaction is 12053, which is 5 into sequence 3, so the new page has five
         // committed states: bytes 0xFF and 0x03. Page 2001 equals the page count and can
         // therefore be appended, and page 2000 must now link to it.
         const FileBytes last = Linked(db.Page(2000), TipDb::kPageCount);
         return PageImages{{1000, Linked(db.Page(1000), 1500)},
                           {1500, Linked(db.Page(1500), 2000)},
                           {2000, last},
                           {TipDb::kPageCount, Committed(Linked(last, 0), 5)}};
       },
       false,
       {"ERROR: Page with #2001 is over the end of file."},
       {"INFO: Found bad TIP page with #2001- fixing...", "INFO: Fixed. Next TIP number = 0"}},
      {"two TIPs at the next pages past the end, in sequence order: the file grows by both", 4 * kPerTip + 7,
       {Tip(1000, 0), Tip(1500, 1), Tip(2000, 2), Tip(TipDb::kPageCount + 1, 4), Tip(TipDb::kPageCount, 3)}, nothing,
       [](const synth::SynthDb& db) {
         // The record of page 2002 is stored first, and the errors follow that order. The pages
         // are added by sequence, 2001 and then 2002, so each is the next page past the end when
         // its turn comes. Page 2001 is full of committed states, and page 2002 gets the 7 left
         // over from 16071 - 4 * 4016.
         const FileBytes last = Linked(db.Page(2000), TipDb::kPageCount);
         const FileBytes added = Committed(Linked(last, TipDb::kPageCount + 1), kPerTip);
         return PageImages{{1000, Linked(db.Page(1000), 1500)},
                           {1500, Linked(db.Page(1500), 2000)},
                           {2000, last},
                           {TipDb::kPageCount, added},
                           {TipDb::kPageCount + 1, Committed(Linked(added, 0), 7)}};
       },
       false,
       {"ERROR: Page with #2002 is over the end of file.", "ERROR: Page with #2001 is over the end of file."},
       {"INFO: Fixed. Next TIP number = 2002", "INFO: Fixed. Next TIP number = 0"}},
      {"a TIP record past the end that cannot be added is dropped; its neighbours are linked", 3 * kPerTip + 5,
       {Tip(1000, 0), Tip(1500, 1), Tip(TipDb::kPageCount + 1, 2), Tip(2000, 3)},
       [](TipDb& t) { t.Link(2000, 1500); },
       [](const synth::SynthDb& db) {
         // Page 2002 would need page 2001 before it, and no record asks for that one. Sequence 2
         // is left out of the chain and page 1500 links to page 2000 of sequence 3, whose wrong
         // link from the setup becomes 0.
         return PageImages{{1000, Linked(db.Page(1000), 1500)},
                           {1500, Linked(db.Page(1500), 2000)},
                           {2000, Linked(db.Page(2000), 0)}};
       },
       true,
       {"ERROR: Page with #2002 is over the end of file.",
        Dropped("page #2002 lies past the end of the database and cannot be added (only page #2001 can)",
                Tip(TipDb::kPageCount + 1, 2))},
       {}},
      {"a TIP record naming the page inventory page, damaged, is dropped", 3 * kPerTip + 5,
       {Tip(1000, 0), Tip(1, 1), Tip(1500, 2), Tip(2000, 3)}, [](TipDb& t) { t.db.BadChecksum(1); },
       [](const synth::SynthDb& db) {
         // Page 1 is damaged, but its position alone says what belongs there, so it must not be
         // overwritten with a TIP. It is not among the changes, and page 1000 links past it.
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, Linked(db.Page(1500), 2000)}};
       },
       true,
       {Dropped("page #1 is where a page inventory page lies", Tip(1, 1))},
       {}},
      {"a damaged TIP page that RDB$PAGES names as a pointer page too is not written", kNext,
       {Tip(1000, 0), Tip(1500, 1), {.page = 1500, .relation = 128, .type = 4}, Tip(2000, 2)},
       [](TipDb& t) { t.db.ZeroPage(1500); },
       [](const synth::SynthDb& db) { return PageImages{{1000, Linked(db.Page(1000), 2000)}}; },
       true,
       {Dropped("page #1500 is named by an RDB$PAGES record of type 4 as well", Tip(1500, 1))},
       {}},
      {"a TIP record with a negative page number is dropped", 3 * kPerTip + 5,
       {Tip(1000, 0), {.page = -5, .sequence = 1, .type = kTip}, Tip(1500, 2), Tip(2000, 3)}, nothing,
       [](const synth::SynthDb& db) {
         // -5 read as an unsigned page number is 4294967296 - 5 = 4294967291, which is how the
         // messages name it. It takes the same way as any other page too far past the end.
         return PageImages{{1000, Linked(db.Page(1000), 1500)}, {1500, Linked(db.Page(1500), 2000)}};
       },
       true,
       {"ERROR: Page with #4294967291 is over the end of file.",
        Dropped("page #4294967291 lies past the end of the database and cannot be added (only page #2001 can)",
                PagesRow{.page = -5, .sequence = 1, .type = kTip})},
       {}},
  };
  for (const TipCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TipDb t(c.next);
    // The page numbers in the table rest on this count: 2001 has to be the first page past the
    // end.
    ASSERT_EQ(t.db.PageCount(), TipDb::kPageCount);
    for (const PagesRow& row : c.rows) synth::AddPagesRecord(t.db, t.pagesData, row);
    // The damage comes after the records, so the expected pages are built from the same state that
    // is written to the file.
    c.setup(t);
    const std::string path = (dir / "db.fdb").string();
    t.db.WriteFile(path);
    const FileBytes before = ReadWholeFile(path);
    const PageImages changes = c.changes(t.db);

    EXPECT_EQ(RunTwice(path, logged), c.result);
    const FileBytes after = ReadWholeFile(path);
    // The page numbers are compared first because a failure here names the pages at fault; the
    // next check covers every byte of the file.
    EXPECT_EQ(ChangedPages(before, after, kTipPageSize), PageNumbers(changes));
    EXPECT_EQ(after, WithPages(before, changes, kTipPageSize));
    EXPECT_EQ(ErrorsAndWarnings(logged.lines), c.errors);
    for (const std::string& line : c.infos) EXPECT_TRUE(logged.Has(line)) << line;
  }
}

// --- index roots -------------------------------------------------------------------------------

// RDB$PAGES with its TIP (page 2), B-tree pages up to 54, sound index roots at 55, 56 and 57 (each
// its own relation and count), two B-tree pages: 60 pages. Pages 25 and 26 are no index roots.
struct IndexRootDb {
  static constexpr uint32_t kPageCount = 60;
  IndexRootDb() {
    auto& db = built.db;
    while (db.PageCount() < 55) db.AddPage(synth::PageType::Index);
    // These land on pages 55, 56 and 57, since the loop before stops at a count of 55.
    db.AddIndexRootPage(128, 2);
    db.AddIndexRootPage(129, 1);
    db.AddIndexRootPage(130, 0);
    // Gives page 55 content behind its relation and count. The expected replacement has zeros
    // there, so a donor copied whole would fail the case.
    db.SetBytes(55, 20, "01 02 03 04");
    while (db.PageCount() < kPageCount) db.AddPage(synth::PageType::Index);
  }
  PagesDb built{{.pageSize = kTipPageSize}};
};

// A donor's image as the repair writes it: its page header, the relation, nothing after it.
std::vector<uint8_t> EmptyIndexRoot(ByteSpan donor, uint16_t relation) {
  std::vector<uint8_t> image(donor.size(), 0);
  // Only the 16 bytes of the page header come from the donor. The relation follows with its low
  // byte first, 130 as 0x82 0x00, and everything after it, the index count included, stays zero.
  std::copy_n(donor.begin(), 16, image.begin());
  image[16] = static_cast<uint8_t>(relation & 0xFF);
  image[17] = static_cast<uint8_t>(relation >> 8);
  return image;
}

// Like TipCase, but for one index-root record, which the test always gives relation 130.
struct IndexRootCase {
  std::string name;
  int32_t page;  // of the index-root record
  std::function<void(synth::SynthDb&)> damage;
  std::function<PageImages(const synth::SynthDb&)> changes;
  // True when the record's page could not be put right. A record naming page 0 is the exception:
  // it is passed over without an error and the result stays false.
  bool result;
  std::vector<std::string> errors;  // every Error line, in order
  // Records added besides the index-root record, empty unless a case sets them.
  std::vector<PagesRow> otherRows = {};
};

TEST_F(TipRepairTest, BadIndexRootGetsTheFirstSoundDonor) {
  const std::vector<IndexRootCase> cases = {
      {"a bad index root gets page 55's header, its own relation and no index", 57,
       [](synth::SynthDb& db) { db.BadChecksum(57); },
       [](const synth::SynthDb& db) { return PageImages{{57, EmptyIndexRoot(db.Page(55), 130)}}; }, false, {}},
      {"page 55 bad: page 56", 57,
       [](synth::SynthDb& db) {
         // A bad checksum is enough to rule page 55 out as donor, so the search goes on to page
         // 56. Page 55 itself is not expected to change.
         db.BadChecksum(55);
         db.BadChecksum(57);
       },
       [](const synth::SynthDb& db) { return PageImages{{57, EmptyIndexRoot(db.Page(56), 130)}}; }, false, {}},
      {"an index root at the next page past the end: the file grows by it", IndexRootDb::kPageCount,
       [](synth::SynthDb&) {}, [](const synth::SynthDb& db) {
         // Page 60 equals the page count, so it can be appended. One page further, as in the next
         // case, would leave a gap and is refused.
         return PageImages{{IndexRootDb::kPageCount, EmptyIndexRoot(db.Page(55), 130)}};
       },
       false, {"ERROR: Page with #60 is over the end of file."}},
      {"an index root two pages past the end is passed over before any write", IndexRootDb::kPageCount + 1,
       [](synth::SynthDb&) {}, [](const synth::SynthDb&) { return PageImages{}; }, true,
       {"ERROR: Page with #61 is over the end of file.",
        "ERROR: RDB$PAGES record of an index root page is passed over: page #61 lies past the end of the database "
        "and cannot be added (only page #60 can) pageType = 6 pageSequence = 0 relationID = 130"}},
      {"an index root far past the end, its page number negative as stored, is passed over",
       static_cast<int32_t>(4227595073u), [](synth::SynthDb&) {}, [](const synth::SynthDb&) { return PageImages{}; },
       true,
       {"ERROR: Page with #4227595073 is over the end of file.",
        "ERROR: RDB$PAGES record of an index root page is passed over: page #4227595073 lies past the end of the "
        "database and cannot be added (only page #60 can) pageType = 6 pageSequence = 0 relationID = 130"}},
      {"no sound donor: nothing is written", 57,
       [](synth::SynthDb& db) {
         // Takes all three index roots out, by checksum and by a zeroed page, so both kinds of
         // damage are shown to rule out a donor.
         db.BadChecksum(55);
         db.ZeroPage(56);
         db.BadChecksum(57);
       },
       [](const synth::SynthDb&) { return PageImages{}; }, true, {"ERROR: Cannot find good IRP - too heavy corruption."}},
      {"a record naming the page inventory page, damaged: nothing is written there", 1,
       [](synth::SynthDb& db) { db.BadChecksum(1); }, [](const synth::SynthDb&) { return PageImages{}; }, true,
       {"ERROR: Index root page #1 is not replaced: it is where a page inventory page lies."}},
      {"a damaged index root that RDB$PAGES names as a TIP too is not written", 57,
       [](synth::SynthDb& db) { db.BadChecksum(57); }, [](const synth::SynthDb&) { return PageImages{}; }, true,
       {"ERROR: Index root page #57 is not replaced: RDB$PAGES names it as a page of type 3 as well.",
        Dropped("page #57 is named by an RDB$PAGES record of type 6 as well", Tip(57, 0))},
       {Tip(57, 0)}},
      {"a record naming page 0 is passed over", 0, [](synth::SynthDb&) {},
       [](const synth::SynthDb&) { return PageImages{}; }, false, {}},
  };
  for (const IndexRootCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    IndexRootDb ir;
    ASSERT_EQ(ir.built.db.PageCount(), IndexRootDb::kPageCount);
    // Added before the damage is done. The relation 130 given here is the one the expected image
    // must carry, not that of the donor, which is 128 or 129.
    ir.built.Row({.page = c.page, .relation = 130, .type = kIndexRoot});
    for (const PagesRow& row : c.otherRows) ir.built.Row(row);
    c.damage(ir.built.db);
    const std::string path = (dir / "db.fdb").string();
    ir.built.db.WriteFile(path);
    const FileBytes before = ReadWholeFile(path);
    const PageImages changes = c.changes(ir.built.db);

    EXPECT_EQ(RunTwice(path, logged), c.result);
    const FileBytes after = ReadWholeFile(path);
    EXPECT_EQ(ChangedPages(before, after, kTipPageSize), PageNumbers(changes));
    EXPECT_EQ(after, WithPages(before, changes, kTipPageSize));
    // Where a page is claimed as both index root and TIP, both errors are expected, with the index
    // root's ahead of the TIP's.
    EXPECT_EQ(ErrorsAndWarnings(logged.lines), c.errors);
  }
}

// Writing states: committed below the next transaction, active from it on, the page's other bytes
// kept.
TEST(TipStates, CommittedBelowTheNextTransaction) {
  // `first` is the number of the page's first transaction, and `committed` is how many of its
  // states must come out as 3.
  struct Case {
    uint64_t first;
    uint64_t next;
    size_t committed;
  };
  // The last two cases test the limits: a next transaction beyond the page commits all 4016 and no
  // more, and one below the page's first commits none, where a plain unsigned subtraction would
  // wrap to a huge count.
  for (const Case& c : {Case{0, 0, 0}, Case{0, 5, 5}, Case{kPerTip, kPerTip + 102, 102}, Case{kPerTip, 3 * kPerTip, kPerTip},
                        Case{2 * kPerTip, kPerTip, 0}}) {
    // The fill makes every byte recognisable, so the comparison also shows whether the bytes
    // before the states were kept. The first byte is then set to the page type of a TIP.
    FileBytes image(kTipPageSize, 0x5A);
    image[0] = 3;
    // Decodes a copy, so that `image` still holds the old bytes from which the expected page is
    // built.
    auto tip = DecodePage<TTransactionPage>(nullptr, 9, FileBytes(image));
    SetTipStatesBelow(*tip, c.first, c.next);
    const FileBytes got = tip->Image().Vector();
    EXPECT_EQ(got, Committed(image, c.committed)) << c.first << " " << c.next;
  }
}

// Two volumes, the first cut short: pages 1600 .. 1699 lie in no volume file. A TIP record naming
// one of them is dropped, and the TIPs around it are linked to each other.
TEST_F(TipRepairTest, TipRecordOfAPageNoVolumeHoldsIsDropped) {
  TempDir dir;
  TipDb t(kNext);
  for (const PagesRow& row : {Tip(1000, 0), Tip(1650, 1), Tip(2000, 2)}) synth::AddPagesRecord(t.db, t.pagesData, row);
  const std::string v1 = (dir / "v1.fdb").string(), v2 = (dir / "v2.fdb").string();
  // The first volume takes 1700 pages, 0 to 1699, and the rest goes to the second.
  t.db.WriteVolumes({v1, v2}, {1700, 0}, {.lastPageEntries = true});
  // Cuts the last 100 pages off the first volume, while page 1700 and those after it are still
  // there in the second. Page 1650 thus lies below the end of the database, but in no file.
  std::filesystem::resize_file(v1, uint64_t{1600} * kTipPageSize);
  // Read after the cut, so the shortened first volume is what the result is compared with.
  const FileBytes first = ReadWholeFile(v1), second = ReadWholeFile(v2);
  {
    auto lowest = OpenRepairDatabase({v1, v2});
    // Makes sure the gap is really seen as one; otherwise the run would test something else.
    ASSERT_FALSE(lowest->HoldsPage(1650));
    TRepairDatabase database(lowest.get());
    logged.Clear();
    EXPECT_TRUE(TTIPReparing(*lowest, database).Run());
    (void)lowest->Flush();
  }
  EXPECT_EQ(ErrorsAndWarnings(logged.lines),
            (std::vector<std::string>{"ERROR: Page with #1650 is held by no database file.",
                                      Dropped("page #1650 is held by no database file", Tip(1650, 1))}));
  // The first volume starts at page 0, so database page numbers can be used on its image directly.
  // Its only change is the link of page 1000, which now skips the dropped sequence 1.
  EXPECT_EQ(ReadWholeFile(v1), WithPages(first, {{1000, Linked(t.db.Page(1000), 2000)}}, kTipPageSize));
  EXPECT_EQ(ReadWholeFile(v2), second) << "the last TIP's link is 0 already";
}

}  // namespace
