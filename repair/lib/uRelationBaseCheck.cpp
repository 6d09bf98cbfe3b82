/*
 * Checks one relation in three steps that add to one failure count: gather its pointer pages,
 * follow the chain of next links over them, then check the data pages their entries name. The
 * gathered pages are owned by a vector in RunChecks, and the chain check only borrows them. One
 * transaction test and one record reader serve the whole run and are passed down to each data page
 * check. Results are inverted throughout: true means failed, and an exception that reaches Run
 * counts as failed as well.
 */
#include "uRelationBaseCheck.h"

#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Logger.h"
#include "uPageTypeName.h"
#include "uRelationPages.h"
#include "uRepairProgress.h"

namespace tolvenik::repair {

namespace {

// The pointer page the relation's chain starts at: the one RDB$PAGES lists as its sequence 0 (for
// RDB$PAGES itself, the header's first pointer page); 0 when none is listed.
uint32_t FirstPointerPage(TRepairDatabase& database, int64_t relationId) {
  // An unreadable header gives 0, the same answer as a relation that is listed nowhere, and
  // CheckPointerChain turns that into one failure.
  if (relationId == kPagesRelationId) {
    try {
      return database.GetHeaderPage().GetPagesPointerPage();
    } catch (const std::exception&) {
      return 0;
    }
  }
  for (const TPagesRecord* record : database.GetPagesRecords()) {
    try {
      // The first matching record wins and later duplicates are not looked at. The number is
      // tested while still signed, so a negative one cannot turn into a large page number in the
      // cast.
      if (record->GetRelationID() == relationId && record->GetPageType() == kPointerPageRecordType &&
          record->GetPageSequence() == 0 && record->GetPageNumber() > 0)
        return static_cast<uint32_t>(record->GetPageNumber());
    } catch (const std::exception&) {
      // An unreadable RDB$PAGES record lists nothing.
    }
  }
  return 0;
}

}  // namespace

TRelationBaseCheck::TRelationBaseCheck(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database,
                                       TRecordTransactionTest* transactions)
    : TAbstractProcedure(lowest),
      relationId_(relationId),
      database_(database),
      transactions_(transactions) {}

bool TRelationBaseCheck::Run() {
  try {
    return RunChecks();
  } catch (const std::exception& e) {
    TLogger::Error("Error in checking relation #" + std::to_string(relationId_) + ": " + e.what());
  } catch (...) {
    TLogger::Error("Error in checking relation #" + std::to_string(relationId_) + ": an unknown error");
  }
  // Reached only after one of the catches above.
  return true;
}

bool TRelationBaseCheck::RunChecks() {
  int failures = 0;
  std::vector<std::unique_ptr<TDataPointerPage>> kept;
  // A page that cannot be loaded adds one failure and stays out of kept, so the later steps work
  // only on pages that were read.
  const auto keep = [&](uint32_t p) {
    try {
      auto page = LoadPage<TDataPointerPage>(&Lowest(), p);
      TLogger::DebugQuiet("Found pointer page #" + std::to_string(p) + " with SqnNumber = " +
                          std::to_string(page->GetSequence()) + " and next pointer page #" +
                          std::to_string(page->GetNext()));
      kept.push_back(std::move(page));
    } catch (const std::exception& e) {
      TLogger::Error("Error while adding pointer page #" + std::to_string(p) + " to relation: " + e.what());
      ++failures;
    }
  };

  TLogger::DebugQuiet("Gathering PP info");
  const std::vector<uint32_t> census = CensusPointerPages(Lowest(), relationId_);
  for (const uint32_t p : census) {
    if (IsBadPage(p)) {
      // Shows up only in the total of the closing error line.
      ++failures;
      continue;
    }
    keep(p);
  }
  // Lets the loop below pass over pages the census already handled; otherwise they would be kept,
  // and their data pages checked, a second time.
  const std::set<uint32_t> inCensus(census.begin(), census.end());
  for (const uint32_t p : ListedPointerPages(database_, relationId_)) {
    if (inCensus.count(p)) continue;
    const std::string page = std::to_string(p);
    if (IsBadPage(p)) {
      ++failures;
      TLogger::Error("Pointer page #" + page + " that RDB$PAGES lists for the relation is bad");
      continue;
    }
    try {
      const auto listed = LoadPage<TDataPointerPage>(&Lowest(), p);
      const auto type = listed->GetKnownPageType();
      std::string what;
      // The type is tested before the relation because the relation field means something only on
      // a pointer page. The text stays empty for a page that passes both tests.
      if (type != PageType::Pointer)
        what = "a page of type " + PageTypeName(static_cast<int>(type));
      else if (listed->GetRelation() != relationId_)
        what = "a pointer page of relation " + std::to_string(listed->GetRelation());
      if (!what.empty()) {
        ++failures;
        TLogger::Error("Page #" + page + " that RDB$PAGES lists as pointer page of the relation is " + what);
        continue;
      }
    } catch (const std::exception& e) {
      TLogger::Error("Error while adding pointer page #" + page + " to relation: " + e.what());
      ++failures;
      continue;
    }
    keep(p);
  }
  TLogger::DebugQuiet("Count of pointer pages = " + std::to_string(kept.size()));
  if (kept.empty()) {
    // Adds a failure only when nothing else explains the empty list. A relation whose single
    // listed page is bad has already counted 1 and stays at 1.
    if (failures == 0) {
      ++failures;
      TLogger::Error("Relation #" + std::to_string(relationId_) + " has no pointer page");
    }
  } else {
    failures += CheckPointerChain(kept);
  }

  // Declared outside the loop because the pointer taken from it must stay valid for all pages. It
  // is filled only when the caller shared no test, and then once per run, not once per page.
  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRecordTransactionTest* transactions = transactions_ ? transactions_ : &*own;
  // One record reader for every data page of the run: what it finds once per relation stays found.
  TRelationRecordExtracter extracter(&Lowest());
  IRepairProgress& progress = RepairProgress();
  progress.SetMaximum(Lowest().GetStoredPageTotal());
  for (size_t i = 0; i < kept.size(); ++i) {
    const TDataPointerPage& pp = *kept[i];
    TLogger::DebugQuiet("checking PP#" + std::to_string(i));
    progress.SetCurrentText("Processing PP#" + std::to_string(pp.GetPageNo()));
    progress.SetPosition(pp.GetPageNo());
    // A pointer page adds one failure however many of its entries are wrong: three bad entries on
    // one page still add 1.
    if (CheckPointerPage(pp, transactions, extracter)) ++failures;
    progress.SetCurrentText("");
  }
  progress.SetPosition(0);
  if (failures > 0) {
    TLogger::Error("Error in checking relation #" + std::to_string(relationId_) + " Found " + std::to_string(failures) +
                   " errors.");
    return true;
  }
  return false;
}

// Loads each linked page afresh instead of looking it up in kept, so a link is judged by the page
// it really leads to. The first fault ends the walk with 1, and the search for unreached pages is
// then skipped, since the pages behind the break would all be unreached.
int TRelationBaseCheck::CheckPointerChain(const std::vector<std::unique_ptr<TDataPointerPage>>& kept) {
  const uint32_t start = FirstPointerPage(database_, relationId_);
  std::map<uint32_t, const TDataPointerPage*> byNumber;
  // The raw pointers borrow from kept, which outlives this map.
  for (const auto& page : kept) byNumber[page->GetPageNo()] = page.get();
  const auto found = byNumber.find(start);
  if (start == 0 || found == byNumber.end()) {
    TLogger::Error("The pointer page of sequence 0 of the relation" +
                   (start == 0 ? std::string(" is listed nowhere") : " (#" + std::to_string(start) + ") is not kept"));
    return 1;
  }
  if (found->second->GetSequence() != 0) {
    TLogger::Error("Pointer page #" + std::to_string(start) + " that starts the chain has sequence " +
                   std::to_string(found->second->GetSequence()) + ", not 0");
    return 1;
  }
  // Holds the start from the outset, so a link back to it is seen as a loop. With 200 linking to
  // 340 and 340 back to 200, inserting 340 succeeds and inserting 200 fails. As each round must
  // insert a new number, the walk ends on a cyclic chain too.
  std::set<uint32_t> reached{start};
  uint32_t from = start;
  uint32_t sequence = 0;
  uint32_t next = found->second->GetNext();
  while (next != 0) {
    const std::string link = "Pointer page #" + std::to_string(from) + " links to ";
    if (!reached.insert(next).second) {
      TLogger::Error(link + "pointer page #" + std::to_string(next) + " again: the chain loops");
      return 1;
    }
    if (IsBadPage(next)) {
      TLogger::Error(link + "bad page #" + std::to_string(next));
      return 1;
    }
    try {
      const auto page = LoadPage<TDataPointerPage>(&Lowest(), next);
      if (page->GetKnownPageType() != PageType::Pointer || page->GetRelation() != relationId_) {
        TLogger::Error(link + "page #" + std::to_string(next) + ", which is no pointer page of the relation");
        return 1;
      }
      // Here sequence still belongs to the page the link came from. In a chain with sequences 0,
      // 1, 3 the third page is expected to have 2, so the walk stops there.
      if (page->GetSequence() != sequence + 1) {
        TLogger::Error(link + "pointer page #" + std::to_string(next) + " of sequence " +
                       std::to_string(page->GetSequence()) + ", not " + std::to_string(sequence + 1));
        return 1;
      }
      // These advance only once the page has passed every test, so the messages name the last page
      // that was in order.
      from = next;
      ++sequence;
      next = page->GetNext();
    } catch (const std::exception& e) {
      TLogger::Error(link + "page #" + std::to_string(next) + ", which cannot be read: " + e.what());
      return 1;
    }
  }
  int failures = 0;
  for (const auto& [number, page] : byNumber) {
    if (reached.count(number)) continue;
    TLogger::Error("Pointer page #" + std::to_string(number) + " of sequence " + std::to_string(page->GetSequence()) +
                   " is not reached by the chain of next links");
    failures = 1;
  }
  return failures;
}

// Checks a single page outside a run. Without a shared transaction test it builds one for each
// call, and the record reader is new each time as well.
bool TRelationBaseCheck::CheckPointerPage(const TDataPointerPage& pointerPage) {
  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRelationRecordExtracter extracter(&Lowest());
  return CheckPointerPage(pointerPage, transactions_ ? transactions_ : &*own, extracter);
}

bool TRelationBaseCheck::CheckPointerPage(const TDataPointerPage& pointerPage, TRecordTransactionTest* transactions,
                                          TRelationRecordExtracter& extracter) {
  const std::string p = std::to_string(pointerPage.GetPageNo());
  try {
    int failures = 0;
    const uint64_t pageCount = Lowest().GetStoredPageTotal();
    // Only the entries before the fill map are entries, whatever the count says.
    const std::vector<std::string>& entries = pointerPage.GetDataPages();
    const uint64_t room = DataPagesPerPointerPage(Lowest().GetPageSize(), Lowest().GetODSMajor());
    // Too high a count is one failure but does not end the check. With room for 100 and 103
    // entries read, entries 0 to 99 are still judged.
    if (entries.size() > room) {
      TLogger::Error("Pointer page #" + p + " counts " + std::to_string(pointerPage.GetCount()) +
                     " entries, more than the " + std::to_string(room) +
                     " it has room for: the bytes after them are no entries");
      ++failures;
    }
    for (size_t i = 0; i < entries.size() && i < room; ++i) {
      const std::string& entry = entries[i];
      // Text that does not convert is given -1, so it shares one branch with entries that really
      // are negative. Past that branch the cast to unsigned keeps the value.
      int32_t number = -1;
      try {
        number = TextToInt32(entry);
      } catch (const ConvertError&) {
        number = -1;
      }
      if (number < 0) {
        TLogger::Error("Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page.");
        ++failures;
        continue;
      }
      const auto d = static_cast<uint32_t>(number);
      if (d > pageCount) {
        TLogger::Error("Error on pointer page #" + p + ": wrong data page link over the end of file " + std::to_string(d));
        ++failures;
        continue;
      }
      // A zero entry names no data page and is no failure.
      if (d == 0) continue;
      // The data page check takes the relation id in 16 bits, so only ids from 0 to 65535 keep
      // their value here.
      TDataPageCheck check(Lowest(), static_cast<uint16_t>(relationId_), d, database_, transactions, &extracter);
      if (check.Run()) {
        ++failures;
        TLogger::Error("Error on data page #" + std::to_string(d));
      }
    }
    if (failures > 0) {
      TLogger::Info("Pointer page #" + p + " checking: found " + std::to_string(failures) + " errors.");
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    // Entries after the one that raised are not judged. The failure stays with this page, and
    // RunChecks goes on to the next.
    TLogger::Error(std::string("Error while checking pointer page ") + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
