// The repair of all relations, of one relation's pointer pages, of a data page and of a blob page:
// each fault on a small synthetic file, judged by the file's pages afterwards against the pages
// expected byte for byte; a second run over every repaired file writes nothing, and neither does a
// run over the sound real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "RepairRealFileTest.h"
#include "RepairTestDb.h"
#include "SynthDb.h"
#include "TestSupport.h"
#include "base/uByteReader.h"
#include "uAllRelationsRepair.h"
#include "uBLOBRepair.h"
#include "uDataPageRepair.h"
#include "uPointerPagesRepair.h"
#include "uProcedureManager.h"
#include "uRelationBaseRepair.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"
#include "uRepairWriteGuard.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthOptions;
using synth::SynthRecord;
namespace L = tolvenik::synth::layout;
using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

namespace {

constexpr uint32_t kPage = 1024;
constexpr uint16_t kUser = 130;
constexpr uint16_t kOther = 131;
constexpr int16_t kTypePointer = 4;
constexpr int16_t kTypeData = 5;

std::string N(uint64_t v) { return std::to_string(v); }

SynthRecord Row(uint32_t transaction = 1, uint32_t backPage = 0, uint16_t backLine = 0) {
  std::vector<uint8_t> data(40);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
  return SynthRecord{.transaction = transaction, .backPage = backPage, .backLine = backLine, .data = data};
}

// RDB$PAGES at pages 3 (pointer) and 4 (data), and relations whose pointer and data pages it lists.
struct RelationDb {
  explicit RelationDb(const SynthOptions& options = {.pageSize = kPage}) : b(options) {}
  using Relation = RelationPages;
  // Pointer pages of `perPointer` data pages each, every data page with one sound record in slot 0,
  // chained by their next links; RDB$PAGES lists each page in the order made.
  Relation Add(uint16_t relation, size_t pointerPages = 1, size_t perPointer = 2) {
    return AddRelationPages(db(), relation, pointerPages, perPointer, Row(),
                            [&](uint32_t page, uint32_t sequence, int16_t type) {
                              List(page, relation, static_cast<int32_t>(sequence), type);
                            });
  }
  synth::SlotRef List(uint32_t page, uint16_t relation, int32_t sequence, int16_t type) {
    return b.Row({.page = static_cast<int32_t>(page), .relation = static_cast<int16_t>(relation),
                  .sequence = sequence, .type = type});
  }
  SynthDb& db() { return b.db; }
  PagesDb b;
};

// The line of the repair of a pointer page whose checksum was bad.
std::string ChecksumKeptLine(uint32_t pointerPage, int kept, int cleared) {
  return "INFO: Pointer page #" + N(pointerPage) + " had a bad checksum: kept " + N(kept) +
         " entries of sound data pages of the relation, cleared " + N(cleared);
}

// The pointer page as the repair of its checksum leaves it: the good checksum, and the flags of the
// last pointer page of its relation.
void ResealLastPointerPage(SynthDb& db, uint32_t pointerPage) {
  WriteLe<uint16_t>(MutableByteSpan(db.Page(pointerPage)), L::kPageChecksum, L::kGoodChecksum);
  db.Page(pointerPage)[L::kPageFlags] = 1;
}

void SetEntry(SynthDb& db, uint32_t pointerPage, size_t index, uint32_t value) {
  WriteLe<uint32_t>(MutableByteSpan(db.Page(pointerPage)), L::kPpgEntries + index * L::kPpgEntrySize, value);
}

// A pointer page made from nothing: type 4, checksum 12345, the entries given, and the flags that
// mark the last pointer page of its relation (1) when it links to no next page, else 0.
Bytes FreshPointerPage(uint32_t sequence, uint32_t next, uint16_t relation, const std::vector<uint32_t>& entries = {}) {
  Bytes page(kPage, 0);
  WriteLe<uint16_t>(MutableByteSpan(page), L::kPpgCount, static_cast<uint16_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i)
    WriteLe<uint32_t>(MutableByteSpan(page), L::kPpgEntries + i * L::kPpgEntrySize, entries[i]);
  page[L::kPageType] = 4;
  page[L::kPageFlags] = next == 0 ? 1 : 0;
  WriteLe<uint16_t>(MutableByteSpan(page), L::kPageChecksum, L::kGoodChecksum);
  WriteLe<uint32_t>(MutableByteSpan(page), L::kPpgSequence, sequence);
  WriteLe<uint32_t>(MutableByteSpan(page), L::kPpgNext, next);
  WriteLe<uint16_t>(MutableByteSpan(page), L::kPpgRelation, relation);
  return page;
}

// The pages at which two files differ, with the first and last differing offset of each, and the
// difference of their page counts; empty when they are the same.
std::string PageDiff(const Bytes& expected, const Bytes& actual) {
  std::string diff;
  if (expected.size() != actual.size())
    diff += "size " + N(actual.size()) + " instead of " + N(expected.size()) + "\n";
  const size_t pages = std::min(expected.size(), actual.size()) / kPage;
  for (size_t p = 0; p < pages; ++p) {
    size_t first = kPage, last = 0;
    for (size_t i = 0; i < kPage; ++i)
      if (expected[p * kPage + i] != actual[p * kPage + i]) {
        first = std::min(first, i);
        last = i;
      }
    if (first < kPage) diff += "page " + N(p) + ": offsets " + N(first) + ".." + N(last) + "\n";
  }
  return diff;
}

// A guard that refuses or fails the writes of one page and passes the others to the repair guard.
class FailingGuard : public IPageWriteGuard {
public:
  enum class How { Refuse, WriteError };
  FailingGuard(IPageWriteGuard* inner, uint32_t page, How how) : inner_(inner), page_(page), how_(how) {}
  bool AllowWrite(uint32_t pageNo, ByteSpan image, ByteSpan onDisk) override {
    if (pageNo == page_) {
      if (how_ == How::Refuse) throw PageWriteRefused(pageNo, "refused by the test");
      throw UnrecognizedDatabaseException("Can't write data to the file for page #" + N(pageNo));
    }
    return inner_->AllowWrite(pageNo, image, onDisk);
  }

private:
  IPageWriteGuard* inner_;
  uint32_t page_;
  How how_;
};

using Procedure = std::function<bool(TLowestDBStructure&, TRepairDatabase&)>;

bool RepairAll(TLowestDBStructure& lowest, TRepairDatabase& database) {
  return TAllRelationsRepair(lowest, database).Run();
}

class RelationRepairsTest : public EngineFixture {
protected:
  TempDir dir;
  RepairLogCapture logged;

  struct Outcome {
    bool result = false;
    Bytes after;
  };
  // Writes the database, reads RDB$PAGES as the list does before this procedure, runs it, and
  // returns the file afterwards. With `failing`, the writes of that page fail. Then a second run
  // over a fresh open of the repaired file must not change it.
  Outcome Run(const SynthDb& db, const Procedure& run, std::optional<std::pair<uint32_t, FailingGuard::How>> failing = {}) {
    const std::string path = (dir / ("db" + N(++files_) + ".fdb")).string();
    db.WriteFile(path);
    Outcome out;
    {
      auto lowest = OpenRepairDatabase({path});
      std::optional<FailingGuard> guard;
      if (failing) {
        guard.emplace(lowest->GetWriteGuard(), failing->first, failing->second);
        lowest->SetWriteGuard(&*guard);
      }
      TRepairDatabase database(lowest.get());
      (void)database.GetPagesRecords();
      logged.Clear();
      out.result = run(*lowest, database);
    }
    out.after = ReadWholeFile(path);
    if (!failing) {
      const Lines first = logged.lines;
      {
        auto lowest = OpenRepairDatabase({path});
        TRepairDatabase database(lowest.get());
        (void)database.GetPagesRecords();
        (void)run(*lowest, database);
      }
      EXPECT_EQ(PageDiff(out.after, ReadWholeFile(path)), "") << "the second run wrote";
      logged.lines = first;
    }
    return out;
  }

private:
  int files_ = 0;
};

}  // namespace

// --- the repair of all relations: one fault each --------------------------------------------------

TEST_F(RelationRepairsTest, EachFaultChangesExactlyTheExpectedBytes) {
  struct Case {
    std::string name;
    // Damages the database (relation 130: one pointer page P of the data pages D0 and D1, one record
    // each) and returns the lines the repair must log.
    std::function<Lines(RelationDb&, const RelationDb::Relation&)> damage;
    // Turns the damaged pages into the pages expected after the repair.
    std::function<void(SynthDb&, const RelationDb::Relation&)> expect;
    bool failed = false;
  };
  const auto none = [](SynthDb&, const RelationDb::Relation&) {};
  const auto entryZero = [](size_t index) {
    return [index](SynthDb& e, const RelationDb::Relation& r) { SetEntry(e, r.pointers[0], index, 0); };
  };
  const std::vector<Case> cases = {
      {"sound", [](RelationDb&, const RelationDb::Relation&) { return Lines{"INFO: Repair of  (130): OK"}; }, none},
      {"every entry past the end",
       [](RelationDb& b, const RelationDb::Relation& r) {
         SetEntry(b.db(), r.pointers[0], 0, 100000);
         SetEntry(b.db(), r.pointers[0], 1, 100001);
         const std::string p = N(r.pointers[0]);
         return Lines{"ERROR: Error on pointer page #" + p + ": wrong data page link over the end of file 100000. Fixing... ",
                      "ERROR: Error on pointer page #" + p + ": wrong data page link over the end of file 100001. Fixing... ",
                      "INFO: Fixed", "INFO: Repair of  (130): OK"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) {
         SetEntry(e, r.pointers[0], 0, 0);
         SetEntry(e, r.pointers[0], 1, 0);
       }},
      {"an entry of 2^31",
       [](RelationDb& b, const RelationDb::Relation& r) {
         SetEntry(b.db(), r.pointers[0], 0, 0x80000000u);
         return Lines{"ERROR: Error on pointer page #" + N(r.pointers[0]) +
                      ": wrong data page link over the end of file 2147483648. Fixing... "};
       },
       entryZero(0)},
      {"an entry equal to the page count",
       [](RelationDb& b, const RelationDb::Relation& r) {
         const uint32_t n = b.db().PageCount();
         SetEntry(b.db(), r.pointers[0], 1, n);
         return Lines{"ERROR: Page with #" + N(n) + " is over the end of file.",
                      "ERROR: Error while simple checking datapage #" + N(n) + ". Fixing..."};
       },
       entryZero(1)},
      {"a data page with a bad checksum",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().BadChecksum(r.data[1], 4321);
         return Lines{"ERROR: Error while simple checking datapage #" + N(r.data[1]) + ". Fixing..."};
       },
       entryZero(1)},
      {"an index page listed as data page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         const uint32_t index = b.db().AddPage(synth::PageType::Index);
         SetEntry(b.db(), r.pointers[0], 1, index);
         return Lines{"ERROR: Wrong type for page #" + N(index) +
                      ". Expected data page (5), found = Index (B-tree) page. Fixing..."};
       },
       entryZero(1)},
      {"a record of a transaction past the next one",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().AddRecord(r.data[0], Row(50));
         return Lines{"ERROR: Rec#1 on dp#" + N(r.data[0]) + " has wrong tr# 50", "ERROR: Wrong tr rec#1 was fixed"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { e.SetSlot({r.data[0], 1}, {0, 0}); }},
      {"a back-version link past the end",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().AddRecord(r.data[0], Row(1, 99999, 3));
         const std::string d = N(r.data[0]);
         return Lines{"ERROR: Delta#1 on DP#" + d + " - bad BACKVERSION link:99999",
                      "ERROR: Delta error in rec#1 was fixed: its back-version link was cleared"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) {
         e.SetBytes(r.data[0], e.GetSlot({r.data[0], 1}).offset + L::kRecBackPage, "00 00 00 00 00 00");
       }},
      {"a back-version link to a pointer page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().AddRecord(r.data[0], Row(1, r.pointers[0], 0));
         const std::string d = N(r.data[0]);
         return Lines{"ERROR: Rec#1 on DP#" + d + " - bad type for BACKVERSION page:" + N(r.pointers[0]),
                      "ERROR: Delta error in rec#1 was fixed: its back-version link was cleared"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) {
         e.SetBytes(r.data[0], e.GetSlot({r.data[0], 1}).offset + L::kRecBackPage, "00 00 00 00");
       }},
      {"a fragmented record of a transaction past the next one is kept",
       [](RelationDb& b, const RelationDb::Relation& r) {
         SynthRecord big = Row(50, 99999);
         big.data.assign(1500, 0);
         for (size_t i = 0; i < big.data.size(); ++i) big.data[i] = static_cast<uint8_t>(i * 13 + 5);
         (void)b.db().AddFragmentedRecord({r.data[0], r.data[1]}, big);
         return Lines{"INFO: Repair of  (130): OK"};
       },
       none},
      {"a pointer page claiming 5000 entries",
       [](RelationDb& b, const RelationDb::Relation& r) {
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 5000);
         SetEntry(b.db(), r.pointers[0], 200, 100000);  // held by the image
         return Lines{"ERROR: Error on pointer page #" + N(r.pointers[0]) +
                      ": wrong data page link over the end of file 100000. Fixing... "};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { SetEntry(e, r.pointers[0], 200, 0); }},
      {"a pointer page counting entries into its fill map",
       [](RelationDb& b, const RelationDb::Relation& r) {
         // 233 entries fill a pointer page of 1024 bytes; the bytes after them are the fill map.
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 240);
         SetEntry(b.db(), r.pointers[0], 235, 100000);
         SetEntry(b.db(), r.pointers[0], 236, r.pointers[0]);
         return Lines{"ERROR: Pointer page #" + N(r.pointers[0]) +
                      " counts 240 entries, more than the 233 it has room for: the bytes after them are no entries"};
       },
       none},
      {"a pointer page counting entries into a fill map of high bytes still loses its bad entry",
       [](RelationDb& b, const RelationDb::Relation& r) {
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 240);
         SetEntry(b.db(), r.pointers[0], 1, 100000);
         SetEntry(b.db(), r.pointers[0], 236, 0xFFFFFFFFu);  // fill-map bytes, no entry
         return Lines{"ERROR: Error on pointer page #" + N(r.pointers[0]) +
                      ": wrong data page link over the end of file 100000. Fixing... "};
       },
       entryZero(1)},
      {"a pointer page with a bad checksum counting entries into a fill map of high bytes is sealed",
       [](RelationDb& b, const RelationDb::Relation& r) {
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 240);
         SetEntry(b.db(), r.pointers[0], 236, 0xFFFFFFFFu);
         b.db().BadChecksum(r.pointers[0], 4321);
         return Lines{ChecksumKeptLine(r.pointers[0], 2, 0)};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { ResealLastPointerPage(e, r.pointers[0]); }},
      {"a data page claiming 5000 slots",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().AddRecord(r.data[0], Row(50));
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.data[0])), L::kDpgCount, 5000);
         return Lines{"ERROR: Wrong tr rec#1 was fixed"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { e.SetBytes(r.data[0], L::kDpgSlots + L::kSlotSize, "00 00 00 00"); }},
      {"a pointer page whose only fault is its checksum keeps its entries",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().BadChecksum(r.pointers[0], 4321);
         return Lines{ChecksumKeptLine(r.pointers[0], 2, 0)};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { ResealLastPointerPage(e, r.pointers[0]); }},
      {"a pointer page with a bad checksum drops entries of bad pages and other relations",
       [](RelationDb& b, const RelationDb::Relation& r) {
         const uint32_t other = b.Add(kOther).data[0];
         SetEntry(b.db(), r.pointers[0], 1, other);
         SetEntry(b.db(), r.pointers[0], 2, 100000);
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 3);
         b.db().BadChecksum(r.pointers[0], 4321);
         return Lines{ChecksumKeptLine(r.pointers[0], 1, 2)};
       },
       [](SynthDb& e, const RelationDb::Relation& r) {
         ResealLastPointerPage(e, r.pointers[0]);
         SetEntry(e, r.pointers[0], 1, 0);
         SetEntry(e, r.pointers[0], 2, 0);
       }},
      {"a pointer page with a bad checksum keeps its fill map",
       [](RelationDb& b, const RelationDb::Relation& r) {
         WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 240);
         SetEntry(b.db(), r.pointers[0], 235, 100000);
         b.db().BadChecksum(r.pointers[0], 4321);
         return Lines{ChecksumKeptLine(r.pointers[0], 2, 0)};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { ResealLastPointerPage(e, r.pointers[0]); }},
      {"a zeroed pointer page is rebuilt with the data pages nothing lists",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().ZeroPage(r.pointers[0]);
         return Lines{"INFO: Created new pointer page #" + N(r.pointers[0]),
                      "INFO: Pointer page #" + N(r.pointers[0]) +
                          " lists 2 data pages of the relation that no other pointer page lists"};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { e.Page(r.pointers[0]) = FreshPointerPage(0, 0, kUser, r.data); }},
      {"page 3 zeroed does not matter to a rebuilt page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.db().ZeroPage(3);
         b.db().ZeroPage(r.pointers[0]);
         return Lines{"INFO: Created new pointer page #" + N(r.pointers[0])};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { e.Page(r.pointers[0]) = FreshPointerPage(0, 0, kUser, r.data); }},
      {"page 3 full of garbage does not matter to a rebuilt page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         for (size_t i = 1; i < kPage; ++i) b.db().Page(3)[i] = static_cast<uint8_t>(i * 31 + 7);
         b.db().ZeroPage(r.pointers[0]);
         return Lines{"INFO: Created new pointer page #" + N(r.pointers[0])};
       },
       [](SynthDb& e, const RelationDb::Relation& r) { e.Page(r.pointers[0]) = FreshPointerPage(0, 0, kUser, r.data); }},
      {"a record naming page 0 as pointer page",
       [](RelationDb& b, const RelationDb::Relation&) {
         const synth::SlotRef ref = b.List(0, kUser, 1, kTypePointer);
         return Lines{"ERROR: Bad record in RDB$PAGES page#4 record#" + N(ref.line) + " f= 0",
                      "ERROR: RDB$PAGES lists page #0 as pointer page of sequence 1 of relation #130, but it names no "
                      "page: the record is passed over"};
       },
       // The record is the last one RDB$PAGES holds: its slot is emptied.
       [](SynthDb& e, const RelationDb::Relation&) {
         const uint16_t count = ReadLe<uint16_t>(ByteSpan(e.Page(4)), L::kDpgCount);
         e.SetSlot({4, static_cast<uint16_t>(count - 1)}, {0, 0});
       }},
      {"a record naming a zeroed page as pointer page of a negative sequence",
       [](RelationDb& b, const RelationDb::Relation&) {
         const uint32_t zeroed = b.db().AddDataPage(kOther, 0);
         b.db().ZeroPage(zeroed);
         b.List(zeroed, kUser, -1, kTypePointer);
         return Lines{"ERROR: RDB$PAGES lists page #" + N(zeroed) +
                      " as pointer page of sequence -1 of relation #130, but its sequence is negative: the record is "
                      "passed over"};
       },
       none},
      {"a record naming a sound data page as pointer page",
       [](RelationDb& b, const RelationDb::Relation& r) {
         b.List(r.data[1], kUser, 1, kTypePointer);
         return Lines{"ERROR: RDB$PAGES lists page #" + N(r.data[1]) +
                      " as pointer page of sequence 1 of relation #130, but it is a sound page of type Data page: the "
                      "record is passed over"};
       },
       none},
      {"a record naming a sound pointer page of another relation",
       [](RelationDb& b, const RelationDb::Relation&) {
         const uint32_t other = b.Add(kOther).pointers[0];
         b.List(other, kUser, 1, kTypePointer);
         return Lines{"ERROR: RDB$PAGES lists page #" + N(other) +
                      " as pointer page of sequence 1 of relation #130, but it is a sound pointer page of relation "
                      "131: the record is passed over"};
       },
       none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    const RelationDb::Relation r = b.Add(kUser);
    const Lines lines = c.damage(b, r);
    SynthDb expected = b.db();
    c.expect(expected, r);
    const auto out = Run(b.db(), RepairAll);
    EXPECT_EQ(out.result, c.failed) << Join(logged.lines);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "");
    for (const auto& l : lines) EXPECT_TRUE(Has(logged.lines, l)) << l << "\n" << Join(logged.lines);
  }
}

// The chain of rebuilt pointer pages follows the sequences RDB$PAGES gives, whatever order its
// records come in, and a record that repeats a page or a sequence is passed over. A rebuilt page
// lists the data pages of its range that no other pointer page lists.
TEST_F(RelationRepairsTest, RebuiltPointerPagesFollowSequenceOrder) {
  // Relation 130: pointer pages 0, 1, 2 of sequences 0, 1, 2, each listing one data page of the
  // same sequence (so one pointer page stands for one data-page sequence, as the sound ones show).
  struct Case {
    std::string name;
    std::vector<std::pair<size_t, int32_t>> rows;  // (pointer page, sequence) in record order
    std::vector<size_t> zeroed;                    // pointer pages zeroed
    // Per rebuilt pointer page: its sequence, its next pointer page (3: none) and its entries' data pages.
    struct Rebuilt {
      size_t page;
      uint32_t sequence;
      size_t next;
      std::vector<size_t> data;
    };
    std::vector<Rebuilt> rebuilt;
    Lines lines;  // {0}, {1}, {2}: the pointer pages
    bool pageZeroListsDataOne = false;
  };
  const std::vector<Case> cases = {
      {"in order, the last one bad", {{0, 0}, {1, 1}, {2, 2}}, {2}, {{2, 2, 3, {2}}}, {}},
      {"in order, the middle one bad", {{0, 0}, {1, 1}, {2, 2}}, {1}, {{1, 1, 2, {1}}}, {}},
      {"in order, the first one bad", {{0, 0}, {1, 1}, {2, 2}}, {0}, {{0, 0, 1, {0}}}, {}},
      {"a data page another pointer page lists is not taken", {{0, 0}, {1, 1}, {2, 2}}, {1}, {{1, 1, 2, {}}}, {}, true},
      // Without a sound pointer page of a sequence above 0, a pointer page stands for as many data
      // pages as its fill map has room for (233): the page of sequence 0 takes them all.
      {"reversed, all bad", {{2, 2}, {1, 1}, {0, 0}}, {0, 1, 2}, {{0, 0, 1, {0, 1, 2}}, {1, 1, 2, {}}, {2, 2, 3, {}}}, {}},
      {"duplicated page", {{1, 1}, {0, 0}, {1, 1}, {2, 2}}, {0, 1, 2},
       {{0, 0, 1, {0, 1, 2}}, {1, 1, 2, {}}, {2, 2, 3, {}}},
       {"ERROR: RDB$PAGES lists page #{1} as pointer page of sequence 1 of relation #130, but the page is listed "
        "again: the record is passed over"}},
      {"duplicated sequence", {{0, 0}, {1, 1}, {2, 1}}, {0, 1, 2}, {{0, 0, 1, {0, 1, 2}}, {1, 1, 3, {}}},
       {"ERROR: RDB$PAGES lists page #{2} as pointer page of sequence 1 of relation #130, but the sequence is listed "
        "again: the record is passed over"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    std::vector<uint32_t> pointers, data;
    for (uint32_t p = 0; p < 3; ++p) {
      data.push_back(b.db().AddDataPage(kUser, p));
      b.db().AddRecord(data.back(), Row());
      pointers.push_back(b.db().AddPointerPage(kUser, p, 0, {data.back()}));
    }
    b.db().SetNextPointer(pointers[0], pointers[1]);
    b.db().SetNextPointer(pointers[1], pointers[2]);
    if (c.pageZeroListsDataOne) {
      SetEntry(b.db(), pointers[0], 1, data[1]);
      WriteLe<uint16_t>(MutableByteSpan(b.db().Page(pointers[0])), L::kPpgCount, 2);
    }
    for (const auto& [index, sequence] : c.rows) b.List(pointers[index], kUser, sequence, kTypePointer);
    for (const size_t z : c.zeroed) b.db().ZeroPage(pointers[z]);

    SynthDb expected = b.db();
    for (const auto& r : c.rebuilt) {
      std::vector<uint32_t> entries;
      for (const size_t d : r.data) entries.push_back(data[d]);
      expected.Page(pointers[r.page]) = FreshPointerPage(r.sequence, r.next < 3 ? pointers[r.next] : 0, kUser, entries);
    }
    const auto out = Run(b.db(), RepairAll);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
    for (std::string line : c.lines) {
      for (size_t i = 0; i < 3; ++i) {
        const std::string mark = "{" + N(i) + "}";
        if (const auto at = line.find(mark); at != std::string::npos) line.replace(at, mark.size(), N(pointers[i]));
      }
      EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    }
  }
}

// A rebuilt pointer page of sequence S takes the data pages of sequences S × E to (S + 1) × E - 1, E
// the data pages one pointer page of 1024-byte pages stands for (233: each entry has two bits of
// fill state after the entries); no sound pointer page of a sequence above 0 tells E here.
TEST_F(RelationRepairsTest, ARebuiltPointerPageCoversTheDataPagesOfItsSequenceRange) {
  constexpr size_t kPerPointer = 233;
  struct Case {
    std::string name;
    std::vector<size_t> zeroed;  // pointer pages zeroed (sequence 0 and 1)
  };
  const std::vector<Case> cases = {
      {"the pointer page of sequence 1 zeroed", {1}},
      {"both pointer pages zeroed", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    std::vector<uint32_t> data;
    for (uint32_t q = 0; q < kPerPointer + 2; ++q) {
      data.push_back(b.db().AddDataPage(kUser, q));
      b.db().AddRecord(data.back(), Row());
    }
    const std::vector<uint32_t> first(data.begin(), data.begin() + kPerPointer);
    const std::vector<uint32_t> second(data.begin() + kPerPointer, data.end());
    const uint32_t p1 = b.db().AddPointerPage(kUser, 1, 0, second);
    const uint32_t p0 = b.db().AddPointerPage(kUser, 0, p1, first);
    b.List(p0, kUser, 0, kTypePointer);
    b.List(p1, kUser, 1, kTypePointer);
    SynthDb expected = b.db();
    for (const size_t z : c.zeroed) {
      b.db().ZeroPage(z == 0 ? p0 : p1);
      expected.Page(z == 0 ? p0 : p1) = z == 0 ? FreshPointerPage(0, p1, kUser, first) : FreshPointerPage(1, 0, kUser, second);
    }
    const auto out = Run(b.db(), RepairAll);
    EXPECT_FALSE(out.result) << Join(logged.lines);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
  }
}

// A data page that holds no record (the server frees a data page when its last record goes, and
// may give the page out again) is never listed by a rebuilt pointer page: not even when it is the
// lowest page of its sequence, ahead of the page that holds the sequence's records.
TEST_F(RelationRepairsTest, ARebuiltPointerPageListsNoDataPageWithoutRecords) {
  RelationDb b;
  const uint32_t emptied = b.db().AddDataPage(kUser, 1);
  b.db().AddRecord(emptied, Row());
  b.db().SetSlot({emptied, 0}, {0, 0});
  const uint32_t empty = b.db().AddDataPage(kUser, 2);
  std::vector<uint32_t> data;
  for (uint32_t q = 0; q < 2; ++q) {
    data.push_back(b.db().AddDataPage(kUser, q));
    b.db().AddRecord(data.back(), Row());
  }
  const uint32_t p = b.db().AddPointerPage(kUser, 0, 0, data);
  b.List(p, kUser, 0, kTypePointer);
  SynthDb expected = b.db();
  b.db().ZeroPage(p);
  expected.Page(p) = FreshPointerPage(0, 0, kUser, data);
  const auto out = Run(b.db(), RepairAll);
  EXPECT_FALSE(out.result) << Join(logged.lines);
  EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines) << "emptied " << emptied << ", empty " << empty;
}

// --- the header cannot be trusted -----------------------------------------------------------------

TEST_F(RelationRepairsTest, AnUntrustedHeaderRemovesNoRecordAndWarnsOnce) {
  struct Case {
    std::string name;
    SynthOptions options;
    std::function<void(SynthDb&)> damage;
  };
  const std::vector<Case> cases = {
      {"page 0 with a bad checksum", {.pageSize = kPage}, [](SynthDb& db) { db.BadChecksum(0, 1); }},
      {"the next transaction 0", {.pageSize = kPage, .oldestTransaction = 0, .nextTransaction = 0}, [](SynthDb&) {}},
      {"the oldest above the next", {.pageSize = kPage, .oldestTransaction = 20}, [](SynthDb&) {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b(c.options);
    const auto one = b.Add(kUser);
    const auto two = b.Add(kOther);
    for (const uint32_t d : {one.data[0], one.data[1], two.data[0]}) b.db().AddRecord(d, Row(5000));
    c.damage(b.db());
    const auto out = Run(b.db(), RepairAll);
    EXPECT_FALSE(out.result) << Join(logged.lines);
    EXPECT_EQ(PageDiff(b.db().Bytes(), out.after), "") << Join(logged.lines);
    size_t warnings = 0;
    for (const auto& l : logged.lines) warnings += l.rfind("WARNING: The header page cannot be trusted (", 0) == 0;
    EXPECT_EQ(warnings, 1u) << Join(logged.lines);
  }
}

// --- failed saves ---------------------------------------------------------------------------------

TEST_F(RelationRepairsTest, AFailedSaveDetachesNothingAndCountsAFailure) {
  struct Case {
    std::string name;
    bool dataPage;  // the data page's save fails, else the pointer page's
    FailingGuard::How how;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"data page refused", true, FailingGuard::How::Refuse, "refused by the test"},
      {"data page write error", true, FailingGuard::How::WriteError, "Can't write data to the file for page #{}"},
      {"pointer page refused", false, FailingGuard::How::Refuse, "refused by the test"},
      {"pointer page write error", false, FailingGuard::How::WriteError, "Can't write data to the file for page #{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    const auto r = b.Add(kUser);
    b.db().AddRecord(r.data[0], Row(50));         // the data page must be saved
    SetEntry(b.db(), r.pointers[0], 2, 100000);  // the pointer page must be saved
    WriteLe<uint16_t>(MutableByteSpan(b.db().Page(r.pointers[0])), L::kPpgCount, 3);
    const uint32_t failing = c.dataPage ? r.data[0] : r.pointers[0];
    SynthDb expected = b.db();
    if (c.dataPage)
      SetEntry(expected, r.pointers[0], 2, 0);
    else
      expected.SetSlot({r.data[0], 1}, {0, 0});
    const auto out = Run(b.db(), RepairAll, std::pair{failing, c.how});
    EXPECT_TRUE(out.result);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
    std::string reason = c.reason;
    if (const auto at = reason.find("{}"); at != std::string::npos) reason.replace(at, 2, N(failing));
    const std::string line = "ERROR: Page #" + N(failing) + " is not written: " + reason;
    EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    EXPECT_TRUE(Has(logged.lines, "INFO: Repair of  (130): PARTIALLY FAIL")) << Join(logged.lines);
    EXPECT_TRUE(Has(logged.lines, "ERROR: Relations repairing found 1 errors.")) << Join(logged.lines);
  }
}

// A rebuilt pointer page past the end that the guard refuses: an Error line, a failure.
TEST_F(RelationRepairsTest, ACreatedPointerPageThatCannotBeWrittenIsAFailure) {
  RelationDb b;
  (void)b.Add(kUser);
  const uint32_t far = b.db().PageCount() + 5;
  b.List(far, kOther, 0, kTypePointer);
  const auto out = Run(b.db(), [](TLowestDBStructure& lowest, TRepairDatabase& database) {
    return TPointerRepair(lowest, kOther, database).Run();
  });
  EXPECT_TRUE(out.result);
  EXPECT_EQ(PageDiff(b.db().Bytes(), out.after), "");
  EXPECT_EQ(logged.CountStartingWith("ERROR: Page #" + N(far) + " is not written: "), 1u) << Join(logged.lines);
}

// --- the data page repair alone -------------------------------------------------------------------

TEST_F(RelationRepairsTest, RdbPagesRecordsAreFixedInPlace) {
  struct Case {
    std::string name;
    std::function<Lines(RelationDb&, SynthDb& expected)> fault;
  };
  const std::vector<Case> cases = {
      {"a record of format 3: only its format byte changes",
       [](RelationDb& b, SynthDb& e) {
         const synth::SlotRef ref = b.List(7, kUser, 9, kTypeData);
         const uint16_t at = b.db().GetSlot(ref).offset + L::kRecFormat;
         e = b.db();
         b.db().SetByte(ref.page, at, 3);
         return Lines{"ERROR: Bad format of RDB$PAGES page#4 record#" + N(ref.line) + " f= 3", "INFO: Bad format was fixed"};
       }},
      {"a record of a transaction past the next one keeps its data: its transaction becomes 0",
       [](RelationDb& b, SynthDb& e) {
         const synth::SlotRef ref = b.List(7, kUser, 9, kTypeData);
         const uint16_t at = b.db().GetSlot(ref).offset + L::kRecTransaction;
         b.db().SetBytes(ref.page, at, "32 00 00 00");
         e = b.db();
         e.SetBytes(ref.page, at, "00 00 00 00");
         return Lines{"ERROR: Rec#" + N(ref.line) + " on dp#4 has wrong tr# 50",
                      "ERROR: Wrong tr rec#" + N(ref.line) + " was fixed: it carries the system transaction 0 again"};
       }},
      {"a record of a transaction past the next one with a bad back-version link gets both fixed",
       [](RelationDb& b, SynthDb& e) {
         const synth::SlotRef ref = b.List(7, kUser, 9, kTypeData);
         const uint16_t at = b.db().GetSlot(ref).offset;
         b.db().SetBytes(ref.page, at + L::kRecTransaction, "32 00 00 00");
         b.db().SetBytes(ref.page, at + L::kRecBackPage, "9f 86 01 00 03 00");  // page 99999, line 3
         e = b.db();
         e.SetBytes(ref.page, at + L::kRecTransaction, "00 00 00 00");
         e.SetBytes(ref.page, at + L::kRecBackPage, "00 00 00 00 00 00");
         return Lines{"ERROR: Wrong tr rec#" + N(ref.line) + " was fixed: it carries the system transaction 0 again",
                      "ERROR: Delta error in rec#" + N(ref.line) + " was fixed: its back-version link was cleared"};
       }},
      {"a record naming page 0 is removed",
       [](RelationDb& b, SynthDb& e) {
         const synth::SlotRef ref = b.List(0, kUser, 9, kTypeData);
         e = b.db();
         e.SetSlot(ref, {0, 0});
         return Lines{"ERROR: Bad record in RDB$PAGES page#4 record#" + N(ref.line) + " f= 0",
                      "INFO: Bad record was fixed"};
       }},
      {"a record of format 3 naming page 0 inside a sound record goes, the sound record's bytes unchanged",
       [](RelationDb& b, SynthDb& e) {
         const synth::PagesRow row{.page = 7, .relation = kUser, .sequence = 9, .type = kTypeData};
         const Bytes listing = SynthDb::EncodeRecord({.format = 0, .data = synth::PagesRecordImage(row)});
         synth::PagesRow zeroRow = row;
         zeroRow.page = 0;
         const Bytes zero = SynthDb::EncodeRecord({.format = 3, .data = synth::PagesRecordImage(zeroRow)});
         // The sound record's data runs on, as one literal run, over the bytes of the record hidden in it.
         Bytes host = listing;
         host.push_back(static_cast<uint8_t>(zero.size()));
         host.insert(host.end(), zero.begin(), zero.end());
         const uint16_t sound = b.db().AddRawRecord(4, host);
         const uint16_t hidden = b.db().AddRawRecord(4, {});
         b.db().SetSlot({4, hidden}, {static_cast<uint16_t>(b.db().GetSlot({4, sound}).offset + listing.size() + 1),
                                      static_cast<uint16_t>(zero.size())});
         e = b.db();
         e.SetSlot({4, hidden}, {0, 0});
         return Lines{"ERROR: Bad record in RDB$PAGES page#4 record#" + N(hidden) + " f= 3",
                      "ERROR: Rec#" + N(hidden) + " on DP#4 shares its bytes with another record: it is not changed in place"};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    SynthDb expected = b.db();
    const Lines lines = c.fault(b, expected);
    const auto out = Run(b.db(), [](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TDataPageRepair(lowest, 4, database).Run();
    });
    EXPECT_FALSE(out.result);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
    for (const auto& l : lines) EXPECT_TRUE(Has(logged.lines, l)) << l << "\n" << Join(logged.lines);
  }
}

// A record that starts inside an earlier slot's record is judged in the same pass as the rest of
// the page, and a slot shorter than a record header is never judged by a header read from it: the
// second run (Run) finds nothing to write. The data page holds a sound record in slot 0.
TEST_F(RelationRepairsTest, HiddenAndShortSlotsAreJudgedInTheFirstPass) {
  struct Case {
    std::string name;
    // Damages data page d and the expected image, returns the lines the repair must log.
    std::function<Lines(SynthDb&, uint32_t d, SynthDb& expected)> fault;
  };
  const auto wrongTr = [](uint32_t d, uint16_t slot) {
    return "ERROR: Rec#" + N(slot) + " on dp#" + N(d) + " has wrong tr# 50";
  };
  const auto tooShort = [](uint32_t d, uint16_t slot) {
    return "WARNING: Record in slot #" + N(slot) + " on DP#" + N(d) +
           " is shorter than its header: it is too short to judge";
  };
  const std::vector<Case> cases = {
      {"a 6-byte slot hidden in a removed record is left as it is",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t host = db.AddRecord(d, Row(50));
         const uint16_t hidden = db.AddRawRecord(d, {});
         db.SetSlot({d, hidden}, {db.GetSlot({d, host}).offset, 6});
         e = db;
         e.SetSlot({d, host}, {0, 0});
         return Lines{wrongTr(d, host), tooShort(d, hidden)};
       }},
      {"a hidden record of a wrong transaction goes with the record that hides it",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t host = db.AddRecord(d, Row(50));
         const uint16_t hidden = db.AddRawRecord(d, {});
         db.SetSlot({d, hidden}, db.GetSlot({d, host}));
         e = db;
         e.SetSlot({d, host}, {0, 0});
         e.SetSlot({d, hidden}, {0, 0});
         return Lines{wrongTr(d, host), wrongTr(d, hidden)};
       }},
      {"a hidden record of a wrong transaction behind a sound record goes alone",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t bad = db.AddRecord(d, Row(50));
         const uint16_t good = db.AddRecord(d, Row());
         const synth::Slot b = db.GetSlot({d, bad});
         const synth::Slot g = db.GetSlot({d, good});
         // The sound record's slot comes first and runs on over the bad record's bytes.
         db.SetSlot({d, bad}, {g.offset, static_cast<uint16_t>(b.offset + b.length - g.offset)});
         db.SetSlot({d, good}, b);
         e = db;
         e.SetSlot({d, good}, {0, 0});
         return Lines{wrongTr(d, good)};
       }},
      {"a bad back-version link on a record whose bytes another kept slot shares is left alone",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t linked = db.AddRecord(d, Row(1, 99999, 3));
         const uint16_t twin = db.AddRawRecord(d, {});
         db.SetSlot({d, twin}, db.GetSlot({d, linked}));
         e = db;
         return Lines{"ERROR: Rec#" + N(linked) + " on DP#" + N(d) +
                      " shares its bytes with another record: it is not changed in place"};
       }},
      {"a bad back-version link is cleared when the record sharing its bytes goes in the same run",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t linked = db.AddRecord(d, Row(1, 99999, 3));
         const uint16_t bad = db.AddRecord(d, Row(50));
         const synth::Slot l = db.GetSlot({d, linked});
         const synth::Slot b = db.GetSlot({d, bad});
         db.SetSlot({d, bad}, {b.offset, static_cast<uint16_t>(l.offset + l.length - b.offset)});
         e = db;
         e.SetSlot({d, bad}, {0, 0});
         e.SetBytes(d, l.offset + L::kRecBackPage, "00 00 00 00 00 00");
         return Lines{wrongTr(d, bad), "ERROR: Delta error in rec#" + N(linked) +
                                           " was fixed: its back-version link was cleared"};
       }},
      {"a bad back-version link is cleared when the slot sharing its bytes falls out of the slots read",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t linked = db.AddRecord(d, Row(1, 99999, 3));
         const uint16_t twin = db.AddRawRecord(d, {});
         db.SetSlot({d, twin}, db.GetSlot({d, linked}));
         const uint16_t bad = db.AddRecord(d, Row(50));
         // A garbage count, its slot array over every record: the slots up to the last whole record
         // are read, and once the bad record goes, the twin lies past them.
         WriteLe<uint16_t>(MutableByteSpan(db.Page(d)), L::kDpgCount, (kPage - L::kDpgSlots) / 4);
         e = db;
         e.SetSlot({d, bad}, {0, 0});
         e.SetBytes(d, db.GetSlot({d, linked}).offset + L::kRecBackPage, "00 00 00 00 00 00");
         return Lines{wrongTr(d, bad), "ERROR: Delta error in rec#" + N(linked) +
                                           " was fixed: its back-version link was cleared"};
       }},
      {"a record read only once another one goes is judged in the same run",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         // Slot 1: a sound record whose data runs on, as one literal run, over the bytes of a
         // record of a wrong transaction, which slot 4 points at. Slot 2 points into the array of
         // the page's 5 slots, at slot 4's entry (the first 4 bytes of its record, its transaction):
         // the slots up to it are read while it holds a record, and all 5, slot 4 hidden in slot 1,
         // once it goes.
         const Bytes sound = SynthDb::EncodeRecord(Row());
         const Bytes wrong = SynthDb::EncodeRecord(Row(50));
         Bytes host = sound;
         host.push_back(static_cast<uint8_t>(wrong.size()));
         host.insert(host.end(), wrong.begin(), wrong.end());
         const uint16_t h = db.AddRawRecord(d, host);
         const uint16_t inArray = db.AddRawRecord(d, {});
         (void)db.AddRawRecord(d, {});
         const uint16_t hidden = db.AddRawRecord(d, {});
         const synth::Slot w{static_cast<uint16_t>(db.GetSlot({d, h}).offset + sound.size() + 1),
                             static_cast<uint16_t>(wrong.size())};
         db.SetSlot({d, hidden}, w);
         const uint32_t transaction = w.offset | uint32_t{w.length} << 16;
         const Bytes overEntry = SynthDb::EncodeRecord(Row(transaction));
         const size_t at = L::kDpgSlots + hidden * L::kSlotSize;
         std::copy(overEntry.begin(), overEntry.end(), db.Page(d).begin() + static_cast<std::ptrdiff_t>(at));
         db.SetSlot({d, inArray}, {static_cast<uint16_t>(at), static_cast<uint16_t>(overEntry.size())});
         e = db;
         e.SetSlot({d, inArray}, {0, 0});
         e.SetSlot({d, hidden}, {0, 0});
         return Lines{"ERROR: Rec#" + N(inArray) + " on dp#" + N(d) + " has wrong tr# " + N(transaction),
                      wrongTr(d, hidden)};
       }},
      {"a 6-byte slot of its own is left as it is",
       [&](SynthDb& db, uint32_t d, SynthDb& e) {
         const uint16_t cut = db.AddRecord(d, Row(50));
         db.SetSlot({d, cut}, {db.GetSlot({d, cut}).offset, 6});
         e = db;
         return Lines{tooShort(d, cut)};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    const uint32_t d = b.Add(kUser).data[0];
    SynthDb expected = b.db();
    const Lines lines = c.fault(b.db(), d, expected);
    const auto out = Run(b.db(), [d](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TDataPageRepair(lowest, d, database).Run();
    });
    EXPECT_FALSE(out.result);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
    for (const auto& l : lines) EXPECT_TRUE(Has(logged.lines, l)) << l << "\n" << Join(logged.lines);
  }
}

// A slot count so large that its slot array would run over the page's records is garbage: the
// records are read under the leading slots, and a change made in place to one of them is saved as
// made, although its bytes lie where the declared array's entries would be.
TEST_F(RelationRepairsTest, AChangeInPlaceStaysWhereAGarbageCountCoversTheRecord) {
  struct Case {
    std::string name;
    // Damages the file and the expected image; the data page to repair and the lines it must log.
    std::function<std::pair<uint32_t, Lines>(RelationDb&, SynthDb& expected)> fault;
  };
  const auto garbageCount = [](SynthDb& db, uint32_t page) {
    WriteLe<uint16_t>(MutableByteSpan(db.Page(page)), L::kDpgCount, (kPage - L::kDpgSlots) / 4);
  };
  const std::vector<Case> cases = {
      {"a bad back-version link is cleared",
       [&](RelationDb& b, SynthDb& e) {
         const uint32_t d = b.Add(kUser).data[0];
         const uint16_t linked = b.db().AddRecord(d, Row(1, 99999, 3));
         garbageCount(b.db(), d);
         e = b.db();
         e.SetBytes(d, b.db().GetSlot({d, linked}).offset + L::kRecBackPage, "00 00 00 00 00 00");
         return std::pair{d, Lines{"ERROR: Delta error in rec#" + N(linked) +
                                   " was fixed: its back-version link was cleared"}};
       }},
      {"the format of an RDB$PAGES record becomes 0",
       [&](RelationDb& b, SynthDb& e) {
         const synth::SlotRef ref = b.List(7, kUser, 9, kTypeData);
         const uint16_t at = b.db().GetSlot(ref).offset + L::kRecFormat;
         b.db().SetByte(ref.page, at, 3);
         garbageCount(b.db(), ref.page);
         e = b.db();
         e.SetByte(ref.page, at, 0);
         return std::pair{ref.page, Lines{"INFO: Bad format was fixed"}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    SynthDb expected = b.db();
    const auto [page, lines] = c.fault(b, expected);
    const uint32_t d = page;
    const auto out = Run(b.db(), [d](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TDataPageRepair(lowest, d, database).Run();
    });
    EXPECT_FALSE(out.result);
    EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
    for (const auto& l : lines) EXPECT_TRUE(Has(logged.lines, l)) << l << "\n" << Join(logged.lines);
  }
}

// RDB$PAGES is in no relation list, yet the whole repair list repairs its data pages: a record
// stored with format 3 gets format 0, and no other byte of the file changes.
TEST_F(RelationRepairsTest, TheRepairListFixesTheFormatOfAnRdbPagesRecord) {
  RelationDb b;
  (void)b.Add(kUser);
  const uint32_t d = b.db().AddDataPage(kOther, 0);
  b.db().AddRecord(d, Row());
  const uint32_t p = b.db().AddPointerPage(kOther, 0, 0, {d});
  const synth::SlotRef ref = b.List(p, kOther, 0, kTypePointer);
  (void)b.List(d, kOther, 0, kTypeData);
  const SynthDb expected = b.db();
  b.db().SetByte(ref.page, b.db().GetSlot(ref).offset + L::kRecFormat, 3);
  const auto out = Run(b.db(), [](TLowestDBStructure& lowest, TRepairDatabase& database) {
    return TProcedureManager(lowest, database).RunRepair();
  });
  EXPECT_TRUE(out.result) << Join(logged.lines);
  EXPECT_EQ(PageDiff(expected.Bytes(), out.after), "") << Join(logged.lines);
  for (const std::string& line : {"ERROR: Bad format of RDB$PAGES page#" + N(ref.page) + " record#" + N(ref.line) + " f= 3",
                                  std::string("INFO: Bad format was fixed")})
    EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
}

TEST_F(RelationRepairsTest, OnlyAnUnusableDataPageIsReported) {
  struct Case {
    std::string name;
    std::function<uint32_t(RelationDb&)> page;  // the page to repair
    bool unusable;
    std::string line;
  };
  const std::vector<Case> cases = {
      {"a sound data page", [](RelationDb& b) { return b.Add(kUser).data[0]; }, false, ""},
      {"past the end", [](RelationDb& b) { return b.db().PageCount(); }, true, "ERROR: Data page#{} has critical errors"},
      {"a bad checksum",
       [](RelationDb& b) {
         const uint32_t d = b.Add(kUser).data[0];
         b.db().BadChecksum(d, 1);
         return d;
       },
       true, "ERROR: Data page#{} has critical errors"},
      {"a pointer page", [](RelationDb& b) { return b.Add(kUser).pointers[0]; }, true,
       "ERROR: Expected data page at#{} but found pageType: Pointer page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RelationDb b;
    const uint32_t page = c.page(b);
    const auto out = Run(b.db(), [page](TLowestDBStructure& lowest, TRepairDatabase& database) {
      return TDataPageRepair(lowest, page, database).Run();
    });
    EXPECT_EQ(out.result, c.unusable);
    EXPECT_EQ(PageDiff(b.db().Bytes(), out.after), "");
    if (!c.line.empty()) {
      std::string line = c.line;
      line.replace(line.find("{}"), 2, N(page));
      EXPECT_TRUE(Has(logged.lines, line)) << line << "\n" << Join(logged.lines);
    }
  }
}

// --- the blob repair ------------------------------------------------------------------------------

TEST_F(RelationRepairsTest, BlobRepairJudgesPagesByPositionAndWalksTwoLevels) {
  struct Case {
    std::string name;
    // Damages the blobs and returns the position and the page to judge and the lines expected; no
    // lines: the page is good.
    std::function<std::tuple<uint32_t, uint32_t, Lines>(SynthDb&, const synth::BlobRef& one, const synth::BlobRef& two)> fault;
  };
  const std::vector<Case> cases = {
      {"a level-1 data page at its position",
       [](SynthDb&, const synth::BlobRef& one, const synth::BlobRef&) { return std::tuple{1u, one.dataPages[1], Lines{}}; }},
      {"a level-1 data page at another position",
       [](SynthDb&, const synth::BlobRef& one, const synth::BlobRef&) {
         return std::tuple{0u, one.dataPages[1], Lines{"ERROR: Blob page#" + N(one.dataPages[1]) + " has sequence 1, not 0"}};
       }},
      {"a level-2 pointer page with its data pages",
       [](SynthDb&, const synth::BlobRef&, const synth::BlobRef& two) { return std::tuple{0u, two.pointerPages[0], Lines{}}; }},
      {"a level-2 pointer page listing a bad page",
       [](SynthDb& db, const synth::BlobRef&, const synth::BlobRef& two) {
         db.BadChecksum(two.dataPages[1], 1);
         return std::tuple{0u, two.pointerPages[0],
                           Lines{"ERROR: Basic page check failed for blob#" + N(two.dataPages[1]),
                                 "ERROR: Error to check sub-blob#" + N(two.dataPages[1])}};
       }},
      {"a level-2 pointer page listing a page out of sequence",
       [](SynthDb& db, const synth::BlobRef&, const synth::BlobRef& two) {
         WriteLe<uint32_t>(MutableByteSpan(db.Page(two.pointerPages[0])), L::kBlpData, two.dataPages[1]);
         return std::tuple{0u, two.pointerPages[0],
                           Lines{"ERROR: Blob page#" + N(two.dataPages[1]) + " has sequence 1, not 0",
                                 "ERROR: Error to check sub-blob#" + N(two.dataPages[1])}};
       }},
      {"a pointer page listing a pointer page",
       [](SynthDb& db, const synth::BlobRef&, const synth::BlobRef& two) {
         db.Page(two.dataPages[0])[L::kPageFlags] = L::kBlpPointersFlag;
         return std::tuple{0u, two.pointerPages[0],
                           Lines{"ERROR: Blob page#" + N(two.dataPages[0]) + " lists pages below the second level of its blob"}};
       }},
      {"a pointer page listing itself",
       [](SynthDb& db, const synth::BlobRef&, const synth::BlobRef& two) {
         WriteLe<uint32_t>(MutableByteSpan(db.Page(two.pointerPages[0])), L::kBlpData + 4, two.pointerPages[0]);
         return std::tuple{0u, two.pointerPages[0],
                           Lines{"ERROR: Blob page#" + N(two.pointerPages[0]) +
                                 " is met twice in one blob: the blob's pages form a cycle"}};
       }},
      {"a data page of a relation",
       [](SynthDb&, const synth::BlobRef& one, const synth::BlobRef&) {
         return std::tuple{0u, one.record.page,
                           Lines{"ERROR: Wrong page type for blob#" + N(one.record.page) + " found  type = Data page"}};
       }},
      {"past the end",
       [](SynthDb& db, const synth::BlobRef&, const synth::BlobRef&) {
         const uint32_t n = db.PageCount() + 3;
         return std::tuple{0u, n, Lines{"ERROR: Page with #" + N(n) + " is over the end of file.",
                                        "ERROR: Basic page check failed for blob#" + N(n)}};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SynthDb db(SynthOptions{.pageSize = kPage});
    const uint32_t d = db.AddDataPage(kUser, 0);
    const std::vector<uint8_t> bytes(2500, 0x5A);
    const synth::BlobRef one = db.AddBlobRecord(d, {.level = 1, .stream = true, .segments = {bytes}});
    const synth::BlobRef two = db.AddBlobRecord(d, {.level = 2, .stream = true, .segments = {bytes}});
    const auto [position, page, lines] = c.fault(db, one, two);
    const auto out = Run(db, [position, page](TLowestDBStructure& lowest, TRepairDatabase&) {
      return TBlobRepair(lowest, position, page).Run();
    });
    EXPECT_EQ(out.result, !lines.empty()) << Join(logged.lines);
    EXPECT_EQ(PageDiff(db.Bytes(), out.after), "");
    for (const auto& l : lines) EXPECT_TRUE(Has(logged.lines, l)) << l << "\n" << Join(logged.lines);
  }
}

// A pointer page whose length field claims more numbers than a page holds: the list read is cut to
// what one page holds, and each page is judged once.
TEST_F(RelationRepairsTest, BlobRepairReadsNoMoreNumbersThanAPageHolds) {
  SynthDb db(SynthOptions{.pageSize = kPage});
  const uint32_t d = db.AddDataPage(kUser, 0);
  const synth::BlobRef two =
      db.AddBlobRecord(d, {.level = 2, .stream = true, .segments = {std::vector<uint8_t>(2500, 0x5A)}});
  WriteLe<uint16_t>(MutableByteSpan(db.Page(two.pointerPages[0])), L::kBlpLength, 0xFFFF);
  const auto out = Run(db, [&](TLowestDBStructure& lowest, TRepairDatabase&) {
    return TBlobRepair(lowest, 0, two.pointerPages[0]).Run();
  });
  EXPECT_TRUE(out.result);
  EXPECT_EQ(logged.CountStartingWith("ERROR: Error to check sub-blob#"), (kPage - L::kBlpData) / 4 - two.dataPages.size())
      << "the listed zeros after the real numbers: page 0 once, then met again";
  EXPECT_EQ(logged.CountStartingWith("ERROR: Wrong page type for blob#0"), 1u);
}

// --- real files -----------------------------------------------------------------------------------

class RelationRepairsReal : public RepairRealFileTest {};

TEST_P(RelationRepairsReal, ASoundFileIsNotWritten) {
  bool result = true;
  {
    auto lowest = OpenRepairDatabase({copy.string()});
    TRepairDatabase database(lowest.get());
    (void)database.GetPagesRecords();
    result = TAllRelationsRepair(*lowest, database).Run();
  }
  EXPECT_FALSE(result) << Join(logged.lines);
  for (const auto& l : logged.lines) EXPECT_NE(l.rfind("ERROR: ", 0), 0u) << l;
  EXPECT_TRUE(ReadWholeFile(copy) == before) << "the repair wrote to a sound file";
}

INSTANTIATE_TEST_SUITE_P(TestData, RelationRepairsReal, ::testing::ValuesIn(SoundKnownPairRealFiles()), RealFileParamName);

// Real files whose relations have several pointer pages: each pointer page, zeroed alone, is
// rebuilt with the flags, fields and entries it had (its fill map and the two words after the
// relation aside), so the data pages land in the entries the server put them in, and the server
// finds the last pointer page of the relation by its flag.
TEST_F(RelationRepairsTest, AZeroedPointerPageOfARealFileGetsItsEntriesBack) {
  for (const std::string name : {"ods10.0-1k-msg.gdb", "fb20-1k-bugdb.gdb"}) {
    SCOPED_TRACE(name);
    TOLVENIK_REQUIRE_TESTDATA(name);
    const auto original = ReadWholeFile(dir.CopyTestFile(name));
    size_t rebuilt = 0;
    for (uint32_t p = 0; p < original.size() / kPage; ++p) {
      const ByteSpan page(original.data() + size_t{p} * kPage, kPage);
      const uint32_t next = ReadLe<uint32_t>(page, L::kPpgNext);
      if (page[L::kPageType] != 4 || (ReadLe<uint32_t>(page, L::kPpgSequence) == 0 && next == 0)) continue;
      SCOPED_TRACE("pointer page " + N(p));
      const uint16_t relation = ReadLe<uint16_t>(page, L::kPpgRelation);
      const uint16_t count = ReadLe<uint16_t>(page, L::kPpgCount);
      Bytes damaged = original;
      std::fill(damaged.begin() + size_t{p} * kPage, damaged.begin() + size_t{p + 1} * kPage, uint8_t{0});
      const std::string path = (dir / ("copy" + N(p) + ".gdb")).string();
      WriteWholeFile(path, damaged);
      {
        auto lowest = OpenRepairDatabase({path});
        TRepairDatabase database(lowest.get());
        EXPECT_FALSE(TPointerRepair(*lowest, relation, database).Run()) << Join(logged.lines);
      }
      const Bytes after = ReadWholeFile(path);
      const ByteSpan repaired(after.data() + size_t{p} * kPage, kPage);
      for (const size_t field : {L::kPpgSequence, L::kPpgNext})
        EXPECT_EQ(ReadLe<uint32_t>(repaired, field), ReadLe<uint32_t>(page, field)) << field;
      EXPECT_EQ(ReadLe<uint16_t>(repaired, L::kPpgRelation), relation);
      EXPECT_EQ(int{repaired[L::kPageFlags]}, int{page[L::kPageFlags]});
      EXPECT_EQ(ReadLe<uint16_t>(repaired, L::kPpgCount), count);
      for (size_t i = 0; i < std::min<size_t>(count, ReadLe<uint16_t>(repaired, L::kPpgCount)); ++i)
        EXPECT_EQ(ReadLe<uint32_t>(repaired, L::kPpgEntries + 4 * i), ReadLe<uint32_t>(page, L::kPpgEntries + 4 * i)) << i;
      ++rebuilt;
    }
    EXPECT_GE(rebuilt, 2u);
  }
}

// The damaged file of the folder: its RDB$PAGES records cannot be read, so no relation is known;
// RDB$PAGES itself keeps its pointer page #12, whose five entries lead to no data page (a page of
// 0xFF bytes, zeroed pages, a copy of a header page, text): only those entries are emptied.
TEST_F(RelationRepairsTest, TheDamagedFileLosesOnlyTheEntriesOfRdbPagesThatLeadToNoDataPage) {
  TOLVENIK_REQUIRE_TESTDATA("ods10.1-1k-damaged.gdb");
  const auto path = dir.CopyTestFile("ods10.1-1k-damaged.gdb");
  Bytes expected = ReadWholeFile(path);
  std::fill(expected.begin() + 12 * kPage + L::kPpgEntries, expected.begin() + 12 * kPage + L::kPpgEntries + 5 * 4,
            uint8_t{0});
  bool result = true;
  {
    auto lowest = OpenRepairDatabase({path.string()});
    TRepairDatabase database(lowest.get());
    (void)database.GetPagesRecords();
    logged.Clear();
    result = TAllRelationsRepair(*lowest, database).Run();
  }
  EXPECT_FALSE(result) << Join(logged.lines);
  EXPECT_TRUE(Has(logged.lines, "INFO: 0 relations detected.")) << Join(logged.lines);
  for (const std::string page : {"5", "247", "322", "399", "474"})
    EXPECT_TRUE(Has(logged.lines, "ERROR: Error while simple checking datapage #" + page + ". Fixing...")) << page;
  EXPECT_TRUE(Has(logged.lines, "INFO: Repair of RDB$PAGES (0): OK")) << Join(logged.lines);
  EXPECT_EQ(PageDiff(expected, ReadWholeFile(path)), "") << Join(logged.lines);
}
