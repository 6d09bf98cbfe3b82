/*
 * Repairs a relation through its pointer pages: it gathers them, walks the data page entries of
 * each, empties entries that cannot lead to a data page and runs a TDataPageRepair on the others.
 * Entries are changed as text in the loaded pointer page and reach the file only through the Save
 * that follows the walk. One transaction test and one record reader are shared by all pages of a
 * run. A true result means something failed or could not be written, not that faults were found;
 * an entry that was emptied adds no failure.
 */
#include "uRelationBaseRepair.h"

#include <charconv>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Logger.h"
#include "uDataPageRepair.h"
#include "uPageTypeName.h"
#include "uPageWriteFailure.h"
#include "uRelationPages.h"
#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kDataPageType = 5;

// An entry text as a non-negative number; nothing when it is none.
std::optional<uint64_t> EntryNumber(const std::string& text) {
  // Bytes up to the space, zero bytes included, are trimmed at both ends. The cast to unsigned
  // char keeps bytes above 127 from counting as negative and being trimmed too.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  // std::from_chars takes no plus sign, so one is skipped here.
  if (begin < end && text[begin] == '+') ++begin;
  uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + end, value);
  // The digits must fill the whole trimmed text and fit 64 bits. " +42 " gives 42, while an empty
  // text, "+", "-1" and "4x" give nothing.
  if (begin == end || ec != std::errc() || ptr != text.data() + end) return std::nullopt;
  return value;
}

}  // namespace

TRelationRepair::TRelationRepair(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database,
                                 TRecordTransactionTest* transactions)
    : TAbstractProcedure(lowest), relationId_(relationId), database_(database), transactions_(transactions) {}

bool TRelationRepair::Run() {
  try {
    return Repair();
  } catch (const std::exception& e) {
    TLogger::Error("Error in repairing relation #" + std::to_string(relationId_) + ": " + e.what());
  } catch (...) {
    TLogger::Error("Error in repairing relation #" + std::to_string(relationId_) + ": an unknown error");
  }
  return true;
}

bool TRelationRepair::Repair() {
  int failures = 0;
  const std::vector<uint32_t> census = CensusPointerPages(Lowest(), relationId_);
  std::set<uint32_t> candidates(census.begin(), census.end());
  // Copied before the listed pages go in, so that the loop below can still tell the two sources
  // apart.
  const std::set<uint32_t> inCensus = candidates;
  for (const uint32_t p : ListedPointerPages(database_, relationId_)) candidates.insert(p);

  // Coming from a set, the pages are in ascending order and each number is tried once, even if
  // both sources name it.
  std::vector<std::unique_ptr<TDataPointerPage>> kept;
  for (const uint32_t p : candidates) {
    if (IsBadPage(p)) continue;
    try {
      auto page = LoadPage<TDataPointerPage>(&Lowest(), p);
      // A listed page the census did not find is taken only as a pointer page of the relation.
      if (!inCensus.count(p) &&
          (page->GetKnownPageType() != PageType::Pointer || page->GetRelation() != relationId_))
        continue;
      kept.push_back(std::move(page));
    } catch (const std::exception& e) {
      TLogger::Error("Error while adding pointer page #" + std::to_string(p) + " to relation: " + e.what());
      ++failures;
    }
  }
  TLogger::DebugQuiet("Count of pointer pages = " + std::to_string(kept.size()));

  // Must outlive the loop below, which uses it by reference when the caller shared no test.
  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRecordTransactionTest& transactions = transactions_ ? *transactions_ : *own;
  // One record reader for the run: what it finds once per relation is not found again per data page.
  TRelationRecordExtracter extracter(&Lowest());
  for (const auto& page : kept)
    if (RepairEntries(*page, transactions, extracter)) ++failures;
  return failures > 0;
}

// Repairs one page outside a run. The caller's object is changed as well: emptied entries stay "0"
// in it, even if the write to the file fails.
bool TRelationRepair::RepairPointerPage(TDataPointerPage& pointerPage) {
  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRelationRecordExtracter extracter(&Lowest());
  return RepairEntries(pointerPage, transactions_ ? *transactions_ : *own, extracter);
}

bool TRelationRepair::RepairEntries(TDataPointerPage& pointerPage, TRecordTransactionTest& transactions,
                                    TRelationRecordExtracter& extracter) {
  const std::string p = std::to_string(pointerPage.GetPageNo());
  try {
    int failures = 0;
    const uint64_t pageCount = Lowest().GetStoredPageTotal();
    // Only the entries the image holds were read, and of them only those before the fill map are
    // entries: only they are judged and written back.
    std::vector<std::string>& entries = pointerPage.DataPages();
    const uint64_t room = DataPagesPerPointerPage(Lowest().GetPageSize(), Lowest().GetODSMajor());
    if (entries.size() > room) {
      TLogger::Error("Pointer page #" + p + " counts " + std::to_string(pointerPage.GetCount()) + " entries, more than the " +
                     std::to_string(room) + " it has room for: the bytes after them are no entries");
      // Written back they would be converted as entries, and fill-map bytes need not be one.
      entries.resize(static_cast<size_t>(room));
    }
    // The size is already cut to the room at this point, and no entry is added or removed from
    // here on, so the reference to the entry stays valid for the whole round.
    for (size_t i = 0; i < entries.size() && i < room; ++i) {
      std::string& entry = entries[i];
      const std::optional<uint64_t> number = EntryNumber(entry);
      if (!number) {
        TLogger::Error("Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page.");
        continue;
      }
      // Kept in 64 bits until the range tests are done. Cast to 32 bits too early, 4294967297
      // would become 1 and pass as a link to page 1.
      const uint64_t d = *number;
      const std::string ds = std::to_string(d);
      // Empties the slot instead of erasing it, so the entries after it keep their positions on
      // the page.
      const auto detach = [&entry] {
        entry = "0";
        TLogger::Info("Fixed");
      };
      // A page number of 2^31 and above is past the end of any database this program opens.
      if (d > pageCount || d > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        TLogger::Error("Error on pointer page #" + p + ": wrong data page link over the end of file " + ds +
                       ". Fixing... ");
        detach();
        continue;
      }
      if (d == 0) continue;
      const auto dataPage = static_cast<uint32_t>(d);
      // Tested before the page is loaded: a bad page is detached here without being read.
      if (IsBadPage(dataPage)) {
        TLogger::Error("Error while simple checking datapage #" + ds + ". Fixing...");
        detach();
        continue;
      }
      PageType type = PageType::Undefined;
      try {
        type = LoadPage<TBasicPage>(&Lowest(), dataPage)->GetKnownPageType();
      } catch (const std::exception& e) {
        TLogger::Error("Error while checking data page #" + ds + ": " + e.what());
        // An unreadable page keeps its entry and counts as a failure, since the read says nothing
        // about whether the link is right. Only a page that could be read and shows another type
        // is detached below.
        ++failures;
        continue;
      }
      TLogger::ProcessMessages();
      if (static_cast<uint8_t>(type) != kDataPageType) {
        TLogger::Error("Wrong type for page #" + ds + ". Expected data page (5), found = " +
                       PageTypeName(static_cast<int>(type)) + ". Fixing...");
        detach();
        continue;
      }
      TDataPageRepair repair(Lowest(), dataPage, database_, &transactions, &extracter);
      bool unusable = false;
      try {
        unusable = repair.Run();
      } catch (const std::exception& e) {
        TLogger::Error("Error while checking data page #" + ds + ": " + e.what());
        ++failures;
        continue;
      }
      // True from the repair means the page is given up: its entry is emptied and no failure is
      // added. Failures() is asked only for a page that stays linked.
      if (unusable) {
        entry = "0";
        TLogger::Error("Data page#" + ds + " had errors. It was fixed.");
      } else if (repair.Failures() > 0) {
        ++failures;
      }
    }
    try {
      // Runs once, after all entries, whether or not one was changed. A write that is refused or
      // fails is a failure of the page, because the changes then exist only in memory.
      pointerPage.Save();
    } catch (const PageWriteRefused& e) {
      TLogger::Error(PageNotWrittenText(pointerPage.GetPageNo(), e));
      ++failures;
    } catch (const UnrecognizedDatabaseException& e) {
      TLogger::Error(PageNotWrittenText(pointerPage.GetPageNo(), e));
      ++failures;
    }
    return failures > 0;
  } catch (const std::exception& e) {
    // An exception out of the entry loop also skips Save, so entries emptied before it are not
    // written.
    TLogger::Error("Error while repairing pointer page #" + p + ". Error is: " + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
