// The low-level check of all relations, of one relation, of a data page and of a blob page: what
// each finds on small synthetic files with one fault each, that real files come out sound, and that
// none of them writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <new>
#include <utility>
#include <string>
#include <vector>

#include "RepairLogCapture.h"
#include "RepairRealFileTest.h"
#include "RepairTestDb.h"
#include "SynthDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "base/uByteReader.h"
#include "uAllRelationsCheck.h"
#include "uBLOBCheck.h"
#include "uDataPageCheck.h"
#include "uRepairProgress.h"
#include "uRelationBaseCheck.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using synth::SynthRecord;
namespace L = tolvenik::synth::layout;
using Lines = std::vector<std::string>;

namespace {

// The page size that the expected numbers in the log lines rest on. A 1024-byte data page with its
// slot array at offset 24 has room for (1024 - 24) / 4 = 250 slots. On a pointer page, 233 entries
// take 932 bytes and their fill bits 59, which leaves 33 bytes for its header. Changing this value
// means recomputing those literals.
constexpr uint32_t kPage = 1024;
// The expected log lines spell out 130 and 131 as text, so these two numbers cannot change without
// the strings.
constexpr uint16_t kUser = 130;
constexpr uint16_t kOther = 131;
constexpr int16_t kTipPageType = 3;
constexpr int16_t kPointerPageType = 4;
constexpr int16_t kDataPageType = 5;

// RDB$PAGES record image, 18 bytes: NULL flags (4), RDB$PAGE_NUMBER at 4, RDB$RELATION_ID at 8,
// RDB$PAGE_SEQUENCE at 12, RDB$PAGE_TYPE at 16.
SynthRecord PagesRecord(uint32_t page, uint16_t relation, uint32_t sequence, int16_t type) {
  // The zero fill leaves the NULL flags clear, so the four columns count as present, and also
  // fills the two unused bytes between the relation id at 8 and the sequence at 12.
  std::vector<uint8_t> data(18, 0);
  WriteLe<uint32_t>(MutableByteSpan(data), 4, page);
  WriteLe<uint16_t>(MutableByteSpan(data), 8, relation);
  WriteLe<uint32_t>(MutableByteSpan(data), 12, sequence);
  WriteLe<int16_t>(MutableByteSpan(data), 16, type);
  return SynthRecord{.data = data};
}

// The default transaction 1 lies below the next transaction 10 of a default header and the default
// back page 0 means no older version, so a plain Row() is a sound record. A test makes it faulty
// by passing a higher transaction or a bad back page.
SynthRecord Row(uint32_t transaction = 1, uint32_t backPage = 0, size_t size = 40) {
  std::vector<uint8_t> data(size);
  // Neighbouring bytes always differ: the pattern runs 1, 8, 15 and so on and wraps at 256, so
  // index 37 gives 260, stored as 4.
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return SynthRecord{.transaction = transaction, .backPage = backPage, .data = data};
}

// A database whose RDB$PAGES lists its transaction inventory page and every pointer and data page
// added through AddRelation.
struct RelationDb {
  SynthDb db;
  // Number of the one data page of relation 0 that receives every RDB$PAGES record List() writes.
  uint32_t pagesData = 0;

  explicit RelationDb(SynthOptions options = {.pageSize = kPage}) : db(options) {
    // The data page has to exist before the other two steps: the pointer page lists its number,
    // and List() adds records to it.
    pagesData = db.AddDataPage(0, 0);
    db.AddPointerPage(0, 0, 0, {pagesData});
    // Page 2 is the transaction inventory page. Without this row RDB$PAGES would list no such
    // page, and the header test compares the pages listed there with the next transaction.
    List(2, 0, 0, kTipPageType);
  }
  void List(uint32_t page, uint16_t relation, uint32_t sequence, int16_t type) {
    db.AddRecord(pagesData, PagesRecord(page, relation, sequence, type));
  }
  // Pointer pages of `perPointer` data pages each, every data page with one sound record.
  using Relation = RelationPages;
  // The page numbers come back in `pointers` and `data`, the latter being one flat list over the
  // pointer pages. The callback gives each new page its RDB$PAGES row, which is what makes the
  // all-relations check visit the relation. A page added directly through `db` has no such row
  // until a test calls List() for it.
  Relation AddRelation(uint16_t relation, size_t pointerPages = 1, size_t perPointer = 2) {
    return AddRelationPages(
        db, relation, pointerPages, perPointer, Row(),
        [&](uint32_t page, uint32_t sequence, int16_t type) { List(page, relation, sequence, type); });
  }
  // Overwrites one data page number in place. The page's entry count stays as it is and the index
  // is not tested, so the caller must name an entry that is already there.
  void SetEntry(uint32_t pointerPage, size_t index, uint32_t value) {
    WriteLe<uint32_t>(MutableByteSpan(db.Page(pointerPage)), L::kPpgEntries + index * L::kPpgEntrySize, value);
  }
};

size_t CountStarting(const Lines& lines, const std::string& prefix) {
  // With a start position of 0, rfind can match only at the beginning of the line, so a line that
  // merely contains the prefix further on is not counted.
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
}

// Runs a check over a synthetic database written to disk and keeps what it logs. The Run() methods
// of the checks return true when they found errors, so a sound file is expected to give false.
// RunOver() and RunAll() pass that value through unchanged.
class RelationChecksTest : public EngineFixture {
protected:
  TempDir dir;
  // RunOver() empties only `lines`; `important` keeps growing from run to run until a test clears
  // it itself.
  AllLogCapture logged;

  // Writes the database, runs `check` over it in the repair program's open, and shows that the
  // file's bytes are the same afterwards.
  bool RunOver(const SynthDb& db, const std::function<bool(TLowestDBStructure&, TRepairDatabase&)>& check) {
    // The counter gives each run its own file, because the table-driven tests call this several
    // times within one temporary directory.
    const std::string path = (dir / ("db" + std::to_string(++files_) + ".fdb")).string();
    db.WriteFile(path);
    const auto before = ReadWholeFile(path);
    bool result = false;
    {
      // The inner block destroys `database` first and then `lowest`, whose raw pointer it was
      // given. The file is therefore read again only after it was closed, when a write delayed
      // until closing would show too.
      auto lowest = OpenRepairDatabase({path});
      TRepairDatabase database(lowest.get());
      // Lines logged while opening are dropped here, so the tests see only what the check itself
      // says. The lines stay available after the return.
      logged.lines.clear();
      result = check(*lowest, database);
    }
    EXPECT_EQ(ReadWholeFile(path), before) << "a check wrote to the file";
    return result;
  }
  bool RunAll(const SynthDb& db) {
    return RunOver(db, [](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TAllRelationsCheck(lowest, database).Run();
    });
  }

private:
  // Number of files written so far by this fixture object.
  int files_ = 0;
};

}  // namespace

// --- the relation checks on one fault each -------------------------------------------------------

TEST_F(RelationChecksTest, EachFaultMakesItsRelationCorruptWithItsLines) {
  struct Case {
    std::string name;
    // Adds the fault to a database with relation 130 (one pointer page of two data pages) and
    // returns the lines the check must log.
    std::function<Lines(RelationDb&, const RelationDb::Relation&)> fault;
    // True when relation 130 must come out corrupt. Only the sound case turns it off.
    bool corrupt = true;
  };
  const std::vector<Case> cases = {
      {"sound", [](RelationDb&, const RelationDb::Relation&) { return Lines{}; }, false},
      {"every pointer page with a bad checksum",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // 4321 is stored as the page's checksum in place of the right one. The relation loses its
         // only pointer page, so none is left to count, and the loss makes one error.
         b.db.BadChecksum(r.pointers[0], 4321);
         return Lines{"DEBUG: Count of pointer pages = 0",
                      "ERROR: Error in checking relation #130 Found 1 errors."};
       }},
      {"every pointer page zeroed",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db.ZeroPage(r.pointers[0]);
         return Lines{"DEBUG: Count of pointer pages = 0",
                      "ERROR: Error in checking relation #130 Found 1 errors."};
       }},
      {"a data page with a bad checksum",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The error passes up through the levels: the data page check names the checksum, the
         // page is reported as critical, and the pointer page sums up its entries. The entry for
         // the first data page stays sound, hence a total of 1.
         b.db.BadChecksum(r.data[1], 4321);
         const std::string d = std::to_string(r.data[1]), p = std::to_string(r.pointers[0]);
         return Lines{"DEBUG: Data page check: Wrong checksum = 4321 on pagenum = " + d,
                      "ERROR: Data page#" + d + " has critical errors", "ERROR: Error on data page #" + d,
                      "INFO: Pointer page #" + p + " checking: found 1 errors."};
       }},
      {"a data page of another relation",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The second relation is added whole, with its own pointer page and rows in RDB$PAGES, so
         // it passes its own check. Only the borrowed entry in relation 130's pointer page is
         // wrong.
         const uint32_t other = b.AddRelation(kOther, 1, 1).data[0];
         b.SetEntry(r.pointers[0], 1, other);
         return Lines{"ERROR: DP#" + std::to_string(other) + " has wrong rel#:131"};
       }},
      {"an entry past the end of the file",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Far past the end, so the pointer page check rejects the link by its number and names
         // the pointer page. The next case tests the boundary value, which gets other messages.
         b.SetEntry(r.pointers[0], 0, 100000);
         return Lines{"ERROR: Error on pointer page #" + std::to_string(r.pointers[0]) +
                      ": wrong data page link over the end of file 100000"};
       }},
      {"an entry equal to the page count",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Pages are numbered from 0, so the page count is the first number that does not exist.
         // With n pages the last valid entry is n - 1. This value is reported when the data page
         // itself is checked, not as a bad link of the pointer page.
         const uint32_t n = b.db.PageCount();
         b.SetEntry(r.pointers[0], 0, n);
         return Lines{"ERROR: Page with #" + std::to_string(n) + " is over the end of file.",
                      "ERROR: Data page#" + std::to_string(n) + " has critical errors"};
       }},
      // The bytes past the room of a 1 KiB pointer page (233 entries, two fill bits each) are its
      // fill map: a count that reaches into them is a fault, and they are read as no page numbers.
      {"a pointer page counting more entries than it has room for",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Only the count changes; the entries themselves stay sound. The expected total of 1
         // shows that the excess count is one error and that the bytes after the 233rd entry add
         // none of their own.
         WriteLe<uint16_t>(MutableByteSpan(b.db.Page(r.pointers[0])), L::kPpgCount, 60000);
         const std::string p = std::to_string(r.pointers[0]);
         return Lines{"ERROR: Pointer page #" + p +
                          " counts 60000 entries, more than the 233 it has room for: the bytes after them are no "
                          "entries",
                      "INFO: Pointer page #" + p + " checking: found 1 errors."};
       }},
      {"an entry that is no valid integer",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // 0x80000000 is 2147483648, one more than a signed 32-bit integer holds. The entry is
         // skipped with its own message and the check goes on to the next one.
         b.SetEntry(r.pointers[0], 0, 0x80000000u);
         return Lines{
             "ERROR: Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page.",
             "INFO: Pointer page #" + std::to_string(r.pointers[0]) + " checking: found 1 errors."};
       }},
      {"a record written by a transaction above the next one",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Both numbers are above the header's next transaction 10. AddRelation() already put a
         // sound record in slot 0, so these become records #1 and #2 and the page's total is 2.
         // The expected text has two spaces after the number.
         b.db.AddRecord(r.data[0], Row(50));
         b.db.AddRecord(r.data[0], Row(51));
         const std::string d = std::to_string(r.data[0]);
         return Lines{"ERROR: Record #1 on dp#" + d + " has wrong tr# 50", "ERROR: Record #2 on dp#" + d + " has wrong tr# 51",
                      "ERROR: Found 2  record errors on datapage#" + d};
       }},
      {"a back version on an index page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The index page exists, so the link passes the range test and fails only on the type of
         // the page it leads to.
         const uint32_t index = b.db.AddPage(synth::PageType::Index);
         b.db.AddRecord(r.data[0], Row(1, index));
         return Lines{"ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " - bad type for BACKVERSION page:" +
                      std::to_string(index)};
       }},
      {"a back version past the end",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db.AddRecord(r.data[0], Row(1, 70000));
         return Lines{"ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " has bad BACKVERSION:70000",
                      "ERROR: Found 1  record errors on datapage#" + std::to_string(r.data[0])};
       }},
      {"a fragmented record's back version past the end: both header layouts",
       [](RelationDb& b, const RelationDb::Relation& r) {
         (void)b.db.AddFragmentedRecord({r.data[0], r.data[1]}, Row(1, 70000, 300));
         // One bad link counts as 2 errors here, against 1 for the unfragmented record of the
         // previous case, because the link is tested under both header layouts. A change in how
         // fragment headers are tested changes this total.
         const std::string d = std::to_string(r.data[0]);
         return Lines{"ERROR: Rec#1 on DP#" + d + " has bad BACKVERSION:70000",
                      "ERROR: Found 2  record errors on datapage#" + d};
       }},
      {"a fragmented record whose first piece links past the end",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // chain[0] is the head piece, the one on the first page given. Only its link to the next
         // piece is replaced, so the back version stays sound and the total is 1.
         const auto chain = b.db.AddFragmentedRecord({r.data[0], r.data[1]}, Row(1, 0, 300));
         b.db.SetFragmentLink(chain[0], 70000, 0);
         const std::string d = std::to_string(r.data[0]);
         return Lines{"ERROR: Rec#1 on DP#" + d + " has bad link to fragment:70000",
                      "ERROR: Found 1  record errors on datapage#" + d};
       }},
      {"a fragmented record whose first piece links to a pointer page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The target lies inside the file, so the range test passes and the fault shows only when
         // the chain is followed.
         const auto chain = b.db.AddFragmentedRecord({r.data[0], r.data[1]}, Row(1, 0, 300));
         b.db.SetFragmentLink(chain[0], r.pointers[0], 0);
         return Lines{"ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " has a broken fragment chain: page " +
                      std::to_string(r.pointers[0]) + " is no data page"};
       }},
      {"a fragment chain that loops",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The pieces alternate between two data pages, so a sound walk meets each page twice. A
         // return must therefore be recognized by page and line together, not by page alone. The
         // loop closes on the second piece, chain[1], and not on the head.
         const auto chain = b.db.AddFragmentedRecord({r.data[0], r.data[1], r.data[0], r.data[1]}, Row(1, 0, 900));
         b.db.LoopFragmentChain(chain);
         return Lines{"ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " has a broken fragment chain: it returns to page " +
                      std::to_string(chain[1].page) + " line " + std::to_string(chain[1].line)};
       }},
      {"two records sharing the tail pieces of one chain",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The first chain has two tail pieces and is sound by itself. The second record's head is
         // then linked into it at first[1], so nothing in either chain loops.
         const auto first = b.db.AddFragmentedRecord({r.data[0], r.data[1], r.data[1]}, Row(1, 0, 300));
         const auto second = b.db.AddFragmentedRecord({r.data[0], r.data[1]}, Row(1, 0, 300));
         b.db.SetFragmentLink(second[0], first[1].page, first[1].line);
         // The pieces met must be remembered across records for this to be found. Record #1 is
         // walked first and owns its pieces, so the blame falls on record #2, in the same words as
         // for a loop.
         return Lines{"ERROR: Rec#2 on DP#" + std::to_string(r.data[0]) + " has a broken fragment chain: it returns to page " +
                      std::to_string(first[1].page) + " line " + std::to_string(first[1].line)};
       }},
      {"a fragment on another relation's data page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The stray piece lies on a data page of relation 131. Relation 131 must still pass,
         // since the loop below expects the all-relations total to be 1.
         const uint32_t other = b.AddRelation(kOther, 1, 1).data[0];
         (void)b.db.AddFragmentedRecord({r.data[0], other}, Row(1, 0, 300));
         return Lines{"ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " has a broken fragment chain: page " +
                      std::to_string(other) + " belongs to relation 131"};
       }},
      {"a pointer chain that loops",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The shortest loop there is, a page that is its own successor. Without a record of the
         // pages already met, following the next links would not end.
         b.db.SetNextPointer(r.pointers[0], r.pointers[0]);
         const std::string p = std::to_string(r.pointers[0]);
         return Lines{"ERROR: Pointer page #" + p + " links to pointer page #" + p + " again: the chain loops"};
       }},
      {"a pointer chain that leads to a data page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db.SetNextPointer(r.pointers[0], r.data[0]);
         return Lines{"ERROR: Pointer page #" + std::to_string(r.pointers[0]) + " links to page #" +
                      std::to_string(r.data[0]) + ", which is no pointer page of the relation"};
       }},
      // Slots the record reader passes over are faults of the page, not silence.
      {"a slot inside the slot array",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The slot array starts at offset 24, right after the two-byte slot count at 22, so this
         // record would begin on the bytes of slot 0 itself.
         b.db.SetSlot({r.data[0], 0}, {.offset = 24, .length = 20});
         const std::string d = std::to_string(r.data[0]);
         return Lines{"ERROR: Slot #0 on DP#" + d + " is damaged", "ERROR: Found 1  record errors on datapage#" + d};
       }},
      {"a slot past the page end",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Offset 2000 is beyond the 1024 bytes of the page.
         b.db.SetSlot({r.data[0], 0}, {.offset = 2000, .length = 20});
         return Lines{"ERROR: Slot #0 on DP#" + std::to_string(r.data[0]) + " is damaged"};
       }},
      {"a slot count past the page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Offset 22 holds the slot count. The check must cap it at the 250 slots that fit, since
         // a walk over 60000 of them would run off the page.
         WriteLe<uint16_t>(MutableByteSpan(b.db.Page(r.data[0])), 22, 60000);
         const std::string d = std::to_string(r.data[0]);
         return Lines{"ERROR: DP#" + d + " declares 60000 slots, but only 250 fit in the page"};
       }},
      {"a record too short for its header",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // The offset is kept and only the length shrinks, so the slot itself is in range. Five
         // bytes are fewer than the 13 of a plain record header.
         b.db.SetSlot({r.data[0], 0}, {.offset = b.db.GetSlot({r.data[0], 0}).offset, .length = 5});
         return Lines{"ERROR: Record in slot #0 on DP#" + std::to_string(r.data[0]) + " is shorter than its header"};
       }},
      {"an old version whose differences cannot be applied",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // Slot 1: an old version (flag 0x2) whose differences copy 127 bytes but hold 3; slot 2:
         // its newer version (flag 0x20) says it is stored as differences.
         std::vector<uint8_t> old(13, 0);
         // The 13 bytes are a plain record header: transaction at 0, flags at 10, format at 12.
         // The zero bytes from 4 to 9 are the back version link, so this version ends the chain.
         WriteLe<uint32_t>(MutableByteSpan(old), 0, 1);
         WriteLe<uint16_t>(MutableByteSpan(old), 10, 0x2);
         old[12] = 1;
         // The control byte 0x7F announces 127 bytes to copy, but only three follow.
         for (const uint8_t byte : {0x7F, 1, 2, 3}) old.push_back(byte);
         // The old version goes in first, because its line number is needed for the newer record's
         // link below.
         const uint16_t line = b.db.AddRawRecord(r.data[0], old);
         SynthRecord newer = Row();
         newer.flags = 0x20;
         // Page and line together make the old version reachable from the newer one. The expected
         // line names the slot of the old version, which is where reading fails.
         newer.backPage = r.data[0];
         newer.backLine = line;
         b.db.AddRecord(r.data[0], newer);
         return Lines{"ERROR: Record in slot #" + std::to_string(line) + " on DP#" + std::to_string(r.data[0]) +
                      " cannot be read"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    const auto relation = b.AddRelation(kUser);
    // The fault must come after AddRelation(), whose page numbers it needs, and before the run,
    // which writes the file. It builds the expected lines itself because they contain those
    // numbers.
    const Lines expected = c.fault(b, relation);
    const bool corrupt = c.corrupt;
    EXPECT_EQ(RunAll(b.db), corrupt) << Join(logged.lines);
    for (const auto& line : expected) EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    // The two spaces stand around an empty relation name: the synthetic database gives relation
    // 130 none.
    EXPECT_TRUE(Has(logged.lines, "DEBUG: Checking  (130)..."));
    EXPECT_TRUE(Has(logged.lines, corrupt ? "ERROR: Relation  (130) is CORRUPT" : "INFO: Relation  (130) is OK"))
        << Join(logged.lines);
    // The total counts corrupt relations, not single errors. Exactly 1 also shows that relation
    // 131, where a case adds it, stays sound.
    EXPECT_EQ(Has(logged.lines, "ERROR: All relations check found 1 errors."), corrupt);
    // `important` is not cleared between the cases, so advice from an earlier case would fail here
    // as well.
    EXPECT_TRUE(logged.important.empty()) << "relation 130 has no advice";
  }
}

// A chain whose pieces join to more bytes than any record can hold, or that has more pieces than
// any record has, is cut short by the record reader: the check calls it a fault, not a whole record.
TEST_F(RelationChecksTest, AFragmentChainLongerThanAnyRecordIsTruncated) {
  struct Case {
    std::string name;
    // Number of pieces in the chain; with 0 the chain takes one piece on each data page of the
    // relation.
    size_t pieces;  // 0: one to a data page
    size_t size;
    std::string what;
  };
  const std::vector<Case> cases = {
      {"bytes", 0, kMaxJoinedRawSize + 4096,
       "its pieces join to more than " + std::to_string(kMaxJoinedRawSize) + " bytes at page "},
      {"pieces", kMaxFragmentPieces + 1, 2 * (kMaxFragmentPieces + 1),
       "it runs past " + std::to_string(kMaxFragmentPieces) + " pieces at page "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logged.lines.clear();
    RelationDb b({.pageSize = 16384});
    // Twelve pages of 16384 bytes are 196608 bytes at most, less headers and the sound rows. The
    // long chain has to fit in that with one piece to a page, so a higher size limit may need more
    // pages.
    const auto r = b.AddRelation(kUser, 1, 12);
    std::vector<uint32_t> chain = r.data;
    if (c.pieces > 0) {
      chain.clear();
      // Spreads the pieces evenly over the pages in ascending order. With 24 pieces and 12 pages,
      // pieces 0 and 1 go to page index 0, pieces 2 and 3 to index 1 and piece 23 to index 11. As
      // i stays below the number of pieces, the index stays below 12.
      for (size_t i = 0; i < c.pieces; ++i) chain.push_back(r.data[i * r.data.size() / c.pieces]);
    }
    (void)b.db.AddFragmentedRecord(chain, Row(1, 0, c.size));
    EXPECT_TRUE(RunAll(b.db));
    const std::string prefix =
        "ERROR: Rec#1 on DP#" + std::to_string(r.data[0]) + " has a broken fragment chain: truncated: " + c.what;
    // The prefix stops before the page number where the reader gave up, which the test leaves
    // open. A count of one shows that the chain is reported once.
    EXPECT_EQ(CountStarting(logged.lines, prefix), 1u) << Join(logged.lines);
    EXPECT_TRUE(Has(logged.lines, "ERROR: Relation  (130) is CORRUPT"));
  }
}

// A relation of three pointer pages: the chain runs from the page RDB$PAGES lists as sequence 0
// through sequences 1 and 2, and a cut or a skip leaves pages unreached.
TEST_F(RelationChecksTest, ThePointerChainMustReachEveryPointerPageInSequence) {
  struct Case {
    std::string name;
    std::function<Lines(RelationDb&, const RelationDb::Relation&)> fault;
    bool corrupt = true;
  };
  const auto n = [](uint32_t v) { return std::to_string(v); };
  const std::vector<Case> cases = {
      {"sound", [](RelationDb&, const RelationDb::Relation&) { return Lines{}; }, false},
      {"cut after the second page",
       [&](RelationDb& b, const RelationDb::Relation& r) {
         // The listed sequence numbers reveal the cut: page 2 is known from RDB$PAGES, but no next
         // link leads to it.
         b.db.SetNextPointer(r.pointers[1], 0);
         return Lines{"ERROR: Pointer page #" + n(r.pointers[2]) + " of sequence 2 is not reached by the chain of next links"};
       }},
      {"cut after the first page",
       [&](RelationDb& b, const RelationDb::Relation& r) {
         b.db.SetNextPointer(r.pointers[0], 0);
         // Each unreached page gets its own line, although a single link was cut.
         return Lines{"ERROR: Pointer page #" + n(r.pointers[1]) + " of sequence 1 is not reached by the chain of next links",
                      "ERROR: Pointer page #" + n(r.pointers[2]) + " of sequence 2 is not reached by the chain of next links"};
       }},
      {"the first page skips the second",
       [&](RelationDb& b, const RelationDb::Relation& r) {
         // After sequence 0 the chain must go on with 1. The link leads to a sound pointer page of
         // the same relation, so only the sequence number gives it away.
         b.db.SetNextPointer(r.pointers[0], r.pointers[2]);
         return Lines{"ERROR: Pointer page #" + n(r.pointers[0]) + " links to pointer page #" + n(r.pointers[2]) +
                      " of sequence 2, not 1"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    // Three pointer pages with one data page each, sequences 0 to 2.
    const auto relation = b.AddRelation(kUser, 3, 1);
    const Lines expected = c.fault(b, relation);
    EXPECT_EQ(RunAll(b.db), c.corrupt) << Join(logged.lines);
    for (const auto& line : expected) EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    // The count stays 3 even when the chain is cut, because the pages are gathered before and
    // apart from following the links.
    EXPECT_TRUE(Has(logged.lines, "DEBUG: Count of pointer pages = 3"));
    EXPECT_TRUE(Has(logged.lines, c.corrupt ? "ERROR: Relation  (130) is CORRUPT" : "INFO: Relation  (130) is OK"))
        << Join(logged.lines);
  }
}

// RDB$PAGES lists a data page of the relation but no pointer page: nothing leads to its rows.
TEST_F(RelationChecksTest, ARelationWithoutPointerPageIsCorrupt) {
  RelationDb b;
  // Relation 130 is sound and serves as the control: the other relation's failure must not touch
  // its verdict.
  b.AddRelation(kUser);
  const uint32_t data = b.db.AddDataPage(kOther, 0);
  b.db.AddRecord(data, Row());
  // This row is what makes relation 131 known. A relation that RDB$PAGES does not list is not
  // checked, so without the row there would be no verdict on it.
  b.List(data, kOther, 0, kDataPageType);
  EXPECT_TRUE(RunAll(b.db));
  EXPECT_TRUE(Has(logged.lines, "ERROR: Relation #131 has no pointer page")) << Join(logged.lines);
  EXPECT_TRUE(Has(logged.lines, "ERROR: Relation  (131) is CORRUPT"));
  EXPECT_TRUE(Has(logged.lines, "INFO: Relation  (130) is OK"));
}

// A progress that runs out of memory when it is given its range.
class FailingProgress : public IRepairProgress {
public:
  // Throws from inside the check, at the moment it sets its range. The other two methods do
  // nothing, so this call is the only source of the failure.
  void SetMaximum(uint64_t) override { throw std::bad_alloc(); }
  void SetPosition(uint64_t) override {}
  void SetCurrentText(const std::string&) override {}
};

// Whatever is raised inside the relation check, lack of memory included, stays inside: an Error
// line and a failure.
TEST_F(RelationChecksTest, TheRelationCheckKeepsItsExceptionsAndFails) {
  RelationDb b;
  b.AddRelation(kUser);
  FailingProgress failing;
  // Declared after `failing`, so the scope ends first and the progress object outlives its use.
  ScopedRepairProgress scope(&failing);
  EXPECT_TRUE(RunOver(b.db, [&](TLowestDBStructure& lowest, TRepairDatabase& database) {
    return TRelationBaseCheck(lowest, kUser, database).Run();
  }));
  // The text after the colon is what() of the exception, so the expected line depends on the
  // standard library's wording for std::bad_alloc.
  EXPECT_TRUE(Has(logged.lines, "ERROR: Error in checking relation #130: std::bad_alloc")) << Join(logged.lines);
}

// The census lists no page that fails its checks, so the pointer pages come from RDB$PAGES too:
// each bad one counts, and one that is sound but of another kind does too.
TEST_F(RelationChecksTest, PointerPagesThatOnlyRdbPagesListsAreChecked) {
  RelationDb b;
  const auto r = b.AddRelation(kUser, 3, 1);
  // Two kinds of bad page, one with a wrong checksum and one zeroed. The third pointer page stays
  // sound and is the one counted below.
  b.db.BadChecksum(r.pointers[0], 4321);
  b.db.ZeroPage(r.pointers[1]);
  // This page passes its own checks and has the wrong type, so it needs another message than the
  // bad pages. Sequence 3 continues after the relation's own 0 to 2.
  const uint32_t index = b.db.AddPage(synth::PageType::Index);
  b.List(index, kUser, 3, kPointerPageType);
  EXPECT_TRUE(RunAll(b.db));
  for (const uint32_t p : {r.pointers[0], r.pointers[1]})
    EXPECT_TRUE(Has(logged.lines, "ERROR: Pointer page #" + std::to_string(p) + " that RDB$PAGES lists for the relation is bad"))
        << Join(logged.lines);
  EXPECT_TRUE(Has(logged.lines, "ERROR: Page #" + std::to_string(index) +
                                    " that RDB$PAGES lists as pointer page of the relation is a page of type "
                                    "Index (B-tree) page"))
      << Join(logged.lines);
  EXPECT_TRUE(Has(logged.lines, "DEBUG: Count of pointer pages = 1"));
  EXPECT_TRUE(Has(logged.lines, "ERROR: The pointer page of sequence 0 of the relation (#" + std::to_string(r.pointers[0]) +
                                    ") is not kept"))
      << Join(logged.lines);
  // The four errors are the two bad pages, the index page, and the missing page of sequence 0. The
  // sound page of sequence 2 adds none for being unreached, as there is no first page to start a
  // chain from.
  EXPECT_TRUE(Has(logged.lines, "ERROR: Error in checking relation #130 Found 4 errors."));
}

// RDB$PAGES itself: its pointer page is the one the header names.
TEST_F(RelationChecksTest, RdbPagesIsCheckedThroughTheHeadersPointerPage) {
  struct Case {
    std::string name;
    bool damage;
  };
  for (const Case& c : {Case{"sound", false}, Case{"its pointer page bad", true}}) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    b.AddRelation(kUser);
    // Relation 0 is RDB$PAGES. Its pointer page has no row in RDB$PAGES here, so the number is
    // taken from the header on page 0, as the check has to do.
    const uint32_t pointer = ReadLe<uint32_t>(ByteSpan(b.db.Page(0)), L::kHdrPagesPointer);
    if (c.damage) b.db.BadChecksum(pointer, 1);
    const bool result = RunOver(b.db, [](TLowestDBStructure& lowest, TRepairDatabase& database) {
      // Called directly for relation 0, because the all-relations run gives no verdict on it.
      return TRelationBaseCheck(lowest, 0, database).Run();
    });
    EXPECT_EQ(result, c.damage) << Join(logged.lines);
    EXPECT_TRUE(Has(logged.lines, "DEBUG: Count of pointer pages = " + std::string(c.damage ? "0" : "1")))
        << Join(logged.lines);
  }
}

TEST_F(RelationChecksTest, AdviceForCorruptSystemRelations) {
  // Advice goes by relation id and lands in `important`, apart from the ordinary lines. Each case
  // damages one data page, which makes the relation corrupt; an empty string means that this
  // corruption brings no advice.
  struct Case {
    uint16_t relation;
    std::string advice;
  };
  const std::vector<Case> cases = {
      {20, "RDB$GENERATIRS is corrupt. Requires manual repairing."},
      {6, "RDB$RELATIONS is corrupt. Some tables or views lost and cannot be recovered automatically."},
      {9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relation);
    RelationDb b;
    const auto r = b.AddRelation(c.relation);
    b.db.BadChecksum(r.data[0], 1);
    // RunOver() clears only `lines`, so without this the advice of the previous case would still
    // be there and the exact comparison would fail.
    logged.important.clear();
    EXPECT_TRUE(RunAll(b.db));
    EXPECT_EQ(logged.important, c.advice.empty() ? Lines{} : Lines{c.advice});
  }
  // Asks for the text directly, without a database: the advice depends on the relation id alone.
  EXPECT_EQ(CorruptRelationAdvice(13),
            "RDB$DEPENDENCIES is corrupt. Pumping to the new database with correct metadata is required after "
            "IBTolvenik steps completed.");
}

// A failing relation does not stop the next; only relations RDB$PAGES lists are checked.
TEST_F(RelationChecksTest, EveryListedRelationIsCheckedInListOrder) {
  RelationDb b;
  // Relation 131 is added first and so listed first. The expected order 131, 130 can then come
  // only from the list and not from sorting by id.
  const auto first = b.AddRelation(kOther);
  b.AddRelation(kUser);
  b.db.BadChecksum(first.data[0], 1);
  b.db.AddPointerPage(140, 0, 0, {});  // not in RDB$PAGES
  EXPECT_TRUE(RunAll(b.db));
  Lines verdicts;
  // Only the verdict lines are kept. The exact comparison then shows that relation 140 was not
  // checked, and that relation 0, under which the transaction inventory page is listed, gets no
  // verdict either.
  for (const auto& l : logged.lines)
    if (l.find("is CORRUPT") != std::string::npos || l.find("is OK") != std::string::npos) verdicts.push_back(l);
  EXPECT_EQ(verdicts, (Lines{"ERROR: Relation  (131) is CORRUPT", "INFO: Relation  (130) is OK"}));
}

// The main window's small bar runs over the page numbers of the pointer pages, and its label names
// each pointer page while it is checked.
TEST_F(RelationChecksTest, SmallBarAndLabelFollowThePointerPages) {
  // Writes each progress call down as text in the order it comes, so the range, position and label
  // calls can be compared as one sequence.
  struct Recorder : IRepairProgress {
    Lines calls;
    void SetMaximum(uint64_t maximum) override { calls.push_back("range 0.." + std::to_string(maximum)); }
    void SetPosition(uint64_t position) override { calls.push_back("position " + std::to_string(position)); }
    void SetCurrentText(const std::string& text) override { calls.push_back("label " + text); }
  } recorder;
  RelationDb b;
  const auto r = b.AddRelation(kUser, 2, 1);
  bool result = true;
  {
    ScopedRepairProgress scope(&recorder);
    result = RunOver(b.db, [](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TRelationBaseCheck(lowest, kUser, database).Run();
    });
  }
  EXPECT_FALSE(result) << Join(logged.lines);
  const std::string p0 = std::to_string(r.pointers[0]), p1 = std::to_string(r.pointers[1]);
  // The comparison is exact, so an extra or reordered call fails. There is one range call, three
  // calls for each of the two pointer pages (label, position, empty label), and a final return to
  // position 0. The position is the page number itself, so the maximum is the file's page count.
  EXPECT_EQ(recorder.calls, (Lines{"range 0.." + std::to_string(b.db.PageCount()), "label Processing PP#" + p0,
                                   "position " + p0, "label ", "label Processing PP#" + p1, "position " + p1, "label ",
                                   "position 0"}));
}

// --- the record transactions and the header ------------------------------------------------------

TEST_F(RelationChecksTest, AnUntrustedHeaderSkipsTheTransactionTestWithOneWarning) {
  struct Case {
    std::string name;
    // The default header has next transaction 10, which the expected reasons quote.
    SynthOptions options;
    std::function<void(RelationDb&)> damage;
    std::string reason;  // inside the Warning line; empty: the header is trusted
  };
  const std::vector<Case> cases = {
      {"trusted", {.pageSize = kPage}, [](RelationDb&) {}, ""},
      {"oldest above next", {.pageSize = kPage, .oldestTransaction = 20}, [](RelationDb&) {},
       "the oldest transaction 20 is above the next transaction 10"},
      {"next is 0", {.pageSize = kPage, .oldestTransaction = 0, .nextTransaction = 0}, [](RelationDb&) {},
       "the next transaction is 0"},
      {"RDB$PAGES lists a second TIP", {.pageSize = kPage},
       [](RelationDb& b) { b.List(b.db.AddPage(synth::PageType::TransactionInventory), 0, 1, kTipPageType); },
       "the next transaction 10 needs transaction inventory pages up to #0, RDB$PAGES lists them up to #1"},
      {"page 0 bad", {.pageSize = kPage}, [](RelationDb& b) { b.db.BadChecksum(0, 1); }, "the header page is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b(c.options);
    const auto one = b.AddRelation(kUser);
    const auto two = b.AddRelation(kOther);
    // 5000 is above the next transaction in every case. The three records lie on three pages in
    // two relations, so a warning given per page or per relation would appear more than once.
    for (const uint32_t d : {one.data[0], one.data[1], two.data[0]}) b.db.AddRecord(d, Row(5000));
    c.damage(b);
    const bool trusted = c.reason.empty();
    // With a trusted header the three records are errors and the run fails. With an untrusted one
    // the test is skipped and the run succeeds, so the bad header alone does not make a relation
    // corrupt.
    EXPECT_EQ(RunAll(b.db), trusted) << Join(logged.lines);
    EXPECT_EQ(CountStarting(logged.lines, "ERROR: Record #1 on dp#"), trusted ? 3u : 0u) << Join(logged.lines);
    const Lines warning = {"WARNING: The header page cannot be trusted (" + c.reason +
                           "): record transaction numbers are not checked."};
    // Collects every warning of the run, so the comparison proves that there is exactly one and
    // that its reason is the expected one.
    Lines warnings;
    for (const auto& l : logged.lines)
      if (l.rfind("WARNING: ", 0) == 0) warnings.push_back(l);
    EXPECT_EQ(warnings, trusted ? Lines{} : warning);
  }
}

// --- the blob check ------------------------------------------------------------------------------

TEST_F(RelationChecksTest, BlobCheckWalksTwoLevelsAndStopsAtCycles) {
  struct Case {
    std::string name;
    // Damages the blob and returns the page to check and the lines expected; no lines: sound.
    std::function<std::pair<uint32_t, Lines>(SynthDb&, const synth::BlobRef&)> fault;
  };
  const auto n = [](uint32_t v) { return std::to_string(v); };
  const std::vector<Case> cases = {
      {"a sound pointer page", [](SynthDb&, const synth::BlobRef& b) { return std::pair{b.pointerPages[0], Lines{}}; }},
      {"a sound data page", [](SynthDb&, const synth::BlobRef& b) { return std::pair{b.dataPages[0], Lines{}}; }},
      {"a listed data page with a bad checksum",
       [&](SynthDb& db, const synth::BlobRef& b) {
         // The check starts at the pointer page and must go down to the damaged page. The lower
         // level names the page that failed, and the pointer page then reports it as a sub-blob.
         db.BadChecksum(b.dataPages[1], 1);
         return std::pair{b.pointerPages[0], Lines{"ERROR: Basic page check failed for blob#" + n(b.dataPages[1]),
                                                   "ERROR: Error to check sub-blob#" + n(b.dataPages[1])}};
       }},
      {"a pointer page listing itself",
       [&](SynthDb& db, const synth::BlobRef& b) {
         // Entries are four bytes long, so + 4 is the second one. The walk comes back to the page
         // it started from and must notice that, or it would not end.
         WriteLe<uint32_t>(MutableByteSpan(db.Page(b.pointerPages[0])), L::kBlpData + 4, b.pointerPages[0]);
         return std::pair{b.pointerPages[0],
                          Lines{"ERROR: Blob page#" + n(b.pointerPages[0]) +
                                    " is met twice in one blob: the blob's pages form a cycle",
                                "ERROR: Error to check sub-blob#" + n(b.pointerPages[0])}};
       }},
      {"a data page that lists pages: a third level",
       [&](SynthDb& db, const synth::BlobRef& b) {
         // The flag makes a data page claim to hold page numbers. The pointer page is the first
         // level and this page the second, so whatever it listed would be a third, and the walk
         // refuses it.
         db.SetByte(b.dataPages[0], L::kPageFlags, L::kBlpPointersFlag);
         return std::pair{b.pointerPages[0],
                          Lines{"ERROR: Blob page#" + n(b.dataPages[0]) + " lists pages below the second level of its blob",
                                "ERROR: Error to check sub-blob#" + n(b.dataPages[0])}};
       }},
      {"a pointer page whose length runs past the page",
       [&](SynthDb& db, const synth::BlobRef& b) {
         // 0xFFFF is far more than a 1024-byte page holds. Reading goes on past the blob's real
         // entries, and an entry of 0 found there is reported as sub-blob #0.
         WriteLe<uint16_t>(MutableByteSpan(db.Page(b.pointerPages[0])), L::kBlpLength, 0xFFFF);
         return std::pair{b.pointerPages[0], Lines{"ERROR: Error to check sub-blob#0"}};
       }},
      {"a page of another type",
       [](SynthDb&, const synth::BlobRef&) {
         return std::pair{uint32_t{2}, Lines{"ERROR: Wrong page type for blob#2 found  type = Transaction inventory page"}};
       }},
      {"a page past the end",
       [](SynthDb&, const synth::BlobRef&) {
         return std::pair{uint32_t{90000}, Lines{"ERROR: Page with #90000 is over the end of file.",
                                                 "ERROR: Basic page check failed for blob#90000"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A bare database without RDB$PAGES rows is enough, since the blob check gets a page number
    // and follows the blob's own pages from there.
    SynthDb db({.pageSize = kPage});
    const uint32_t dp = db.AddDataPage(kUser, 0);
    // One segment of 3072 bytes. Each 1024-byte page also carries a header, so three pages cannot
    // hold it, yet a single pointer page can list all the data pages.
    synth::SynthBlob blob{.level = 2, .stream = true, .segments = {std::vector<uint8_t>(3 * kPage, 0x41)}};
    const synth::BlobRef ref = db.AddBlobRecord(dp, blob);
    // The fault functions index into these lists, so a wrong blob shape must stop the test before
    // they run.
    ASSERT_EQ(ref.pointerPages.size(), 1u);
    ASSERT_GE(ref.dataPages.size(), 3u);
    const auto [page, expected] = c.fault(db, ref);
    // The structured binding is copied into an ordinary captured variable of the same name.
    const bool result = RunOver(db, [page = page](TLowestDBStructure& lowest, TRepairDatabase&) {
      return TBlobCheck(lowest, page).Run();
    });
    EXPECT_EQ(result, !expected.empty()) << Join(logged.lines);
    for (const auto& line : expected) EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    if (expected.empty()) {
      // A sound blob must leave the log entirely empty, so even an informational line fails here.
      EXPECT_TRUE(logged.lines.empty()) << Join(logged.lines);
    }
  }
}

// --- real files ----------------------------------------------------------------------------------

class RelationChecksReal : public RepairRealFileTest {};

// The log is not cleared after opening, so the loop below judges whatever was captured while
// opening the file as well as the lines of the check.
TEST_P(RelationChecksReal, EveryRelationOfASoundFileIsOkAndNothingIsWritten) {
  // Starts as true, the value for errors found, so the test cannot pass unless the check really
  // ran and returned false.
  bool result = true;
  {
    auto lowest = OpenRepairDatabase({copy.string()});
    TRepairDatabase database(lowest.get());
    result = TAllRelationsCheck(*lowest, database).Run();
  }
  EXPECT_FALSE(result);
  // Counts the OK verdicts. Without it the test would also pass for a run that logged nothing
  // because it found no relation to check.
  size_t ok = 0;
  for (const auto& l : logged.lines) {
    EXPECT_EQ(l.find("is CORRUPT"), std::string::npos) << l;
    // rfind with start 0 returns 0 only if the line begins with the prefix, so the word may still
    // occur later in a line.
    EXPECT_NE(l.rfind("ERROR: ", 0), 0u) << l;
    EXPECT_NE(l.rfind("WARNING: ", 0), 0u) << l;
    ok += l.find(") is OK") != std::string::npos;
  }
  EXPECT_GT(ok, 0u);
  EXPECT_EQ(ReadWholeFile(copy), before) << "the check wrote to the file";
}

// Creates one test for each file in the list, named after the file through RealFileParamName.
INSTANTIATE_TEST_SUITE_P(TestData, RelationChecksReal, ::testing::ValuesIn(SoundKnownPairRealFiles()), RealFileParamName);

// The damaged file of the folder: its RDB$PAGES records cannot be read (the slots of its RDB$PAGES
// data page 20 are damaged), so the relation-id list is empty: the check of all relations has
// nothing to check, which is a failure of its own. The check of RDB$PAGES itself finds it corrupt.
class RelationChecksDamagedReal : public EngineFixture {
protected:
  AllLogCapture logged;
};

TEST_F(RelationChecksDamagedReal, RdbPagesUnreadableLeavesNoRelationToCheck) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  TempDir dir;
  // The test works on a copy in its temporary directory. The bytes taken here are compared again
  // at the end, once the database is closed.
  const auto path = dir.CopyTestFile("ods10.1-1k-damaged.gdb");
  const auto before = ReadWholeFile(path);
  {
    auto lowest = OpenRepairDatabase({path.string()});
    TRepairDatabase database(lowest.get());
    // Clears what opening logged, since the line below is compared as the whole content of the
    // capture.
    logged.lines.clear();
    EXPECT_TRUE(TAllRelationsCheck(*lowest, database).Run());
    EXPECT_TRUE(database.GetPagesRecords().empty());
    EXPECT_EQ(lowest->PageMap().RelationIdCount(), 0u);
    EXPECT_EQ(logged.lines, Lines{"ERROR: No relation to check: RDB$PAGES lists none."});
    // The failed record read is looked up in the fixture's `log`. It does not appear in
    // `logged.lines`, which holds exactly the one line above.
    EXPECT_TRUE(log.Has("Error", "Cannot read record for PageNum=20; RecNumber=0"));

    // The header's pointer page of RDB$PAGES (page 3) is bad, and the data pages that the census's
    // pointer page of RDB$PAGES lists are not data pages (page 5 is an unrecognized page).
    EXPECT_TRUE(TRelationBaseCheck(*lowest, 0, database).Run());
    // `logged.lines` is not cleared between the two runs and still holds the line of the first, so
    // the lines are looked up one by one instead of comparing the whole list.
    for (const std::string line : {"ERROR: Pointer page #3 that RDB$PAGES lists for the relation is bad",
                                   "ERROR: Data page#5 has critical errors", "ERROR: Error on data page #5",
                                   "ERROR: The pointer page of sequence 0 of the relation (#3) is not kept",
                                   "ERROR: Error in checking relation #0 Found 3 errors."})
      EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
  }
  EXPECT_EQ(ReadWholeFile(path), before);
}
