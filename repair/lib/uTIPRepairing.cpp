#include "uTIPRepairing.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Logger.h"
#include "pages/uIndexRootPage.h"
#include "uRepairPages.h"
#include "uHeaderTrust.h"
#include "uPageWriteFailure.h"
#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

namespace {

constexpr int16_t kTipType = static_cast<int16_t>(PageType::TransactionInventory);
constexpr int16_t kIndexRootType = static_cast<int16_t>(PageType::IndexRoot);

// The columns of an RDB$PAGES record that the repair uses.
struct PagesFields {
  uint32_t page = 0;  // a negative RDB$PAGE_NUMBER lies past every page
  int16_t type = 0;
  int32_t sequence = 0;
  int16_t relation = 0;
  [[nodiscard]] std::string Suffix() const {
    return " pageType = " + std::to_string(type) + " pageSequence = " + std::to_string(sequence) +
           " relationID = " + std::to_string(relation);
  }
};

// The record's columns; nothing, after an Error line, when they cannot be read.
[[nodiscard]] std::optional<PagesFields> ReadFields(const TPagesRecord& record) {
  try {
    return PagesFields{static_cast<uint32_t>(record.GetPageNumber()), record.GetPageType(), record.GetPageSequence(),
                       record.GetRelationID()};
  } catch (const std::exception& e) {
    TLogger::Error("The RDB$PAGES record on page #" + std::to_string(record.GetRecordPageNumber()) + " slot #" +
                   std::to_string(record.GetSlotIndex()) + " cannot be read: " + e.what());
    return std::nullopt;
  }
}

// The pages that RDB$PAGES records of another type than `type` name, each with the first such
// type. A damaged page named twice is not rewritten as either: which record is wrong cannot be
// told, and the other procedures may still mend the page as the other kind. Records whose columns
// cannot be read are passed over here (their Error line comes from ReadFields).
[[nodiscard]] std::map<uint32_t, int16_t> PagesOfOtherTypes(const std::vector<const TPagesRecord*>& records,
                                                            int16_t type) {
  std::map<uint32_t, int16_t> named;
  for (const TPagesRecord* record : records) {
    try {
      const int16_t t = record->GetPageType();
      if (t != type) named.emplace(static_cast<uint32_t>(record->GetPageNumber()), t);
    } catch (const std::exception&) {
    }
  }
  return named;
}

// A TIP record of the plan and what its page was found to be before anything was written.
struct TipEntry {
  uint32_t page = 0;
  uint32_t sequence = 0;
  size_t listIndex = 0;
  bool soundTip = false;
  bool checksumOnly = false;  // a TIP in the file whose only fault is its checksum: its states stay
  bool pastEnd = false;
  std::string suffix;
};

// Whether a page in the file has the type and a checksum other than the sound one: then, its type
// being known, the checksum is its only fault.
bool HasTypeAndABadChecksum(TLowestDBStructure& lowest, uint32_t page, int16_t type) {
  if (page >= lowest.GetStoredPageTotal() || !lowest.HoldsPage(page)) return false;
  try {
    const auto named = LoadPage<TBasicPage>(&lowest, page);
    return named->GetPageType() == type && named->GetChecksum() != kSoundChecksum;
  } catch (const std::exception&) {
    return false;
  }
}

// A TIP whose only fault is its checksum: its transaction states are what the server wrote.
bool HasOnlyABadChecksum(TLowestDBStructure& lowest, uint32_t page) {
  return HasTypeAndABadChecksum(lowest, page, kTipType);
}

// A data page whose only fault is its checksum: its records are still there (the write guard keeps
// it), so no TIP may be linked to it.
bool HoldsDataPageWithBadChecksum(TLowestDBStructure& lowest, uint32_t page) {
  return HasTypeAndABadChecksum(lowest, page, static_cast<int16_t>(PageType::Data));
}

// Of two TIP records of one sequence, a sound TIP comes first, then one whose only fault is its
// checksum.
int Rank(const TipEntry& e) { return e.soundTip ? 0 : e.checksumOnly ? 1 : 2; }

void DropRecord(const std::string& why, const std::string& suffix) {
  TLogger::Error("RDB$PAGES record of a TIP is dropped: " + why + suffix);
}

// The pages that no volume holds and that the chain's writes may add, in chain order: each must be
// the page after the last one (the database's end, grown by the pages added before it), below
// what the last page inventory page covers. Why a page cannot be added; nothing when it can.
class TGrowthPlan {
public:
  explicit TGrowthPlan(const TLowestDBStructure& lowest) : lowest_(lowest), end_(lowest.GetPageEnd()) {
    if (const auto* guard = dynamic_cast<const TRepairWriteGuard*>(lowest.GetWriteGuard())) limit_ = guard->GrowthEnd();
  }

  [[nodiscard]] std::optional<std::string> Refusal(uint32_t page) const {
    const std::string named = "page #" + std::to_string(page);
    if (lowest_.HoldsPage(page)) return std::nullopt;
    if (page < lowest_.GetPageEnd()) return named + " is held by no database file";
    if (page != end_)
      return named + " lies past the end of the database and cannot be added (only page #" + std::to_string(end_) +
             " can)";
    if (limit_ && page >= *limit_) return named + " lies beyond the pages that the last page inventory page covers";
    return std::nullopt;
  }
  // The page is kept: when no volume holds it, the end moves past it.
  void Keep(uint32_t page) {
    if (!lowest_.HoldsPage(page)) ++end_;
  }

private:
  const TLowestDBStructure& lowest_;
  uint64_t end_;
  std::optional<uint64_t> limit_;
};

}  // namespace

void SetTipStatesBelow(TTransactionPage& tip, uint64_t firstTransaction, uint64_t next) {
  const uint32_t capacity = tip.GetCapacity();
  for (uint32_t i = 0; i < capacity; ++i)
    tip.SetState(i, firstTransaction + i < next ? TTransactionState::Committed : TTransactionState::Active);
}

bool TTIPReparing::Run() {
  const bool indexRootsFailed = RepairIndexRoots();
  const bool chainFailed = RepairTIPChain();
  return indexRootsFailed || chainFailed;
}

bool TTIPReparing::RepairIndexRoots() {
  int failures = 0;
  const std::map<uint32_t, int16_t> otherTypes = PagesOfOtherTypes(database_.GetPagesRecords(), kIndexRootType);
  for (const TPagesRecord* record : database_.GetPagesRecords()) {
    const std::optional<PagesFields> fields = ReadFields(*record);
    if (!fields) {
      ++failures;
      continue;
    }
    if (fields->type != kIndexRootType) continue;
    const uint32_t page = fields->page;
    if (page == 0 || !IsBadPage(page)) continue;
    if (IsPipPosition(page, PagesPerPip(Lowest()))) {
      // The server finds its page inventory there by position: no other page may take its place.
      TLogger::Error("Index root page #" + std::to_string(page) +
                     " is not replaced: it is where a page inventory page lies.");
      ++failures;
      continue;
    }
    if (const auto other = otherTypes.find(page); other != otherTypes.end()) {
      TLogger::Error("Index root page #" + std::to_string(page) +
                     " is not replaced: RDB$PAGES names it as a page of type " + std::to_string(other->second) +
                     " as well.");
      ++failures;
      continue;
    }
    if (const auto refusal = TGrowthPlan(Lowest()).Refusal(page)) {
      // A write there would be refused: no file holds the page and it is not the one page the
      // database may grow by.
      TLogger::Error("RDB$PAGES record of an index root page is passed over: " + *refusal + fields->Suffix());
      ++failures;
      continue;
    }
    std::unique_ptr<TRepairIndexRootPage> donor;
    for (const uint32_t candidate : kIndexRootDonors) {
      // A donor past the end or between volumes is no candidate; it is not worth a line of its own.
      if (candidate >= Lowest().GetPageEnd() || !Lowest().HoldsPage(candidate)) continue;
      if (IsBadPage(candidate) || !IsPageTypeAt(static_cast<uint8_t>(kIndexRootType), candidate)) continue;
      try {
        donor = LoadPage<TRepairIndexRootPage>(&Lowest(), candidate);
        break;
      } catch (const std::exception& e) {
        TLogger::DebugQuiet("Index root page #" + std::to_string(candidate) + " cannot be read: " + e.what());
      }
    }
    if (!donor) {
      TLogger::Error("Cannot find good IRP - too heavy corruption.");
      ++failures;
      continue;
    }
    try {
      // The donor's descriptors name another relation's B-tree pages: the copy lists no index, so
      // that a server never walks another relation's index as this one's.
      donor->MakeEmptyFor(static_cast<uint16_t>(fields->relation));
      donor->SaveAs(page);
    } catch (const std::exception& e) {
      TLogger::Error(PageNotWrittenText(page, e));
      ++failures;
    }
  }
  return failures > 0;
}

bool TTIPReparing::RepairTIPChain() {
  try {
    const THeaderTrust trust = HeaderCanBeTrusted(Lowest(), database_);
    const uint64_t perTip = TransactionsPerTip(Lowest().GetPageSize());
    std::optional<uint64_t> next;
    if (trust.trusted) {
      next = database_.GetHeaderPage().GetNextTransaction();
      TLogger::Info("Transactions on page " + std::to_string(perTip) +
                    ", expected TIPS count = " + std::to_string(*next / perTip + 1));
    } else {
      TLogger::Warning("The header page cannot be trusted (" + trust.reason +
                       "): a replaced TIP keeps the transaction states of the TIP before it.");
    }

    const auto& records = database_.GetPagesRecords();
    const std::map<uint32_t, int16_t> otherTypes = PagesOfOtherTypes(records, kTipType);
    std::vector<TipEntry> entries;
    size_t listed = 0;
    int dropped = 0;
    for (size_t i = 0; i < records.size(); ++i) {
      const std::optional<PagesFields> fields = ReadFields(*records[i]);
      if (!fields) {
        ++dropped;
        continue;
      }
      if (fields->type != kTipType) continue;
      ++listed;
      TipEntry entry{fields->page, 0, i, false, false, false, fields->Suffix()};
      if (entry.page == 0) {
        DropRecord("it names page #0", entry.suffix);
        ++dropped;
        continue;
      }
      if (IsPipPosition(entry.page, PagesPerPip(Lowest()))) {
        DropRecord("page #" + std::to_string(entry.page) + " is where a page inventory page lies", entry.suffix);
        ++dropped;
        continue;
      }
      if (fields->sequence < 0) {
        DropRecord("its sequence is negative", entry.suffix);
        ++dropped;
        continue;
      }
      entry.sequence = static_cast<uint32_t>(fields->sequence);
      entry.pastEnd = entry.page >= Lowest().GetStoredPageTotal();
      if (!IsBadPage(entry.page)) {
        const auto named = LoadPage<TBasicPage>(&Lowest(), entry.page);
        if (!IsPageType(*named, static_cast<uint8_t>(kTipType))) {
          DropRecord("page #" + std::to_string(entry.page) + " is a sound page of type " +
                         std::to_string(named->GetPageType()),
                     entry.suffix);
          ++dropped;
          continue;
        }
        entry.soundTip = true;
      } else if (const auto other = otherTypes.find(entry.page); other != otherTypes.end()) {
        DropRecord("page #" + std::to_string(entry.page) + " is named by an RDB$PAGES record of type " +
                       std::to_string(other->second) + " as well",
                   entry.suffix);
        ++dropped;
        continue;
      } else if (HoldsDataPageWithBadChecksum(Lowest(), entry.page)) {
        DropRecord("page #" + std::to_string(entry.page) + " is a data page whose only fault is its checksum",
                   entry.suffix);
        ++dropped;
        continue;
      } else {
        entry.checksumOnly = HasOnlyABadChecksum(Lowest(), entry.page);
      }
      entries.push_back(std::move(entry));
    }
    if (listed == 0) {
      TLogger::Error("Error - no TIPs found. Database is corrupted too heavily.");
      return true;
    }
    TLogger::Info("Found " + std::to_string(listed) + " TIPs.");

    std::stable_sort(entries.begin(), entries.end(), [](const TipEntry& a, const TipEntry& b) {
      if (a.sequence != b.sequence) return a.sequence < b.sequence;
      return Rank(a) < Rank(b);
    });
    std::vector<TipEntry> chain;
    std::set<uint32_t> pages, sequences;
    TGrowthPlan growth(Lowest());
    for (TipEntry& entry : entries) {
      if (pages.contains(entry.page)) {
        DropRecord("page #" + std::to_string(entry.page) + " is named by an earlier TIP record", entry.suffix);
        ++dropped;
      } else if (sequences.contains(entry.sequence)) {
        DropRecord("the sequence " + std::to_string(entry.sequence) + " is held by an earlier TIP record",
                   entry.suffix);
        ++dropped;
      } else if (const auto refusal = growth.Refusal(entry.page)) {
        // Linking to it would leave the TIP before it pointing at a page that is never written.
        DropRecord(*refusal, entry.suffix);
        ++dropped;
      } else {
        pages.insert(entry.page);
        sequences.insert(entry.sequence);
        growth.Keep(entry.page);
        chain.push_back(std::move(entry));
      }
    }
    if (chain.empty()) {
      TLogger::Error("Error - no TIPs found. Database is corrupted too heavily.");
      return true;
    }
    if (!chain.front().soundTip && !chain.front().checksumOnly) {
      TLogger::Error("Cannot repair TIPs - first TIP page is corrupted.");
      return true;
    }

    // Every image is made before the first write: a page that cannot be read stops the repair with
    // the file as it was.
    std::vector<std::unique_ptr<TTransactionPage>> images;
    for (size_t i = 0; i < chain.size(); ++i) {
      const TipEntry& tip = chain[i];
      const uint32_t nextTip = i + 1 < chain.size() ? chain[i + 1].page : 0;
      std::unique_ptr<TTransactionPage> page;
      if (tip.soundTip) {
        page = LoadPage<TTransactionPage>(&Lowest(), tip.page);
      } else if (tip.checksumOnly) {
        page = LoadPage<TTransactionPage>(&Lowest(), tip.page);
        page->SetChecksum(kSoundChecksum);
      } else {
        TTransactionPage& previous = *images.back();
        previous.WriteHeader();
        page = DecodePage<TTransactionPage>(&Lowest(), tip.page, previous.Image().Bytes());
        if (next) SetTipStatesBelow(*page, uint64_t{tip.sequence} * perTip, *next);
      }
      page->SetNextTIP(nextTip);
      images.push_back(std::move(page));
    }

    int failures = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      const TipEntry& tip = chain[i];
      const uint32_t nextTip = images[i]->GetNextTIP();
      TLogger::DebugQuiet("Process TIP with #" + std::to_string(tip.page));
      TLogger::DebugQuiet("Next TIP is " + std::to_string(nextTip));
      if (tip.checksumOnly)
        TLogger::Info("TIP page #" + std::to_string(tip.page) +
                      " has a bad checksum only: its transaction states are kept - fixing...");
      else if (!tip.soundTip)
        TLogger::Info(tip.pastEnd ? "Found bad TIP page with #" + std::to_string(tip.page) + "- fixing..."
                                  : std::string("Found bad TIP page - fixing..."));
      try {
        images[i]->SaveAs(tip.page);
        if (!tip.soundTip) TLogger::Info("Fixed. Next TIP number = " + std::to_string(nextTip));
      } catch (const std::exception& e) {
        TLogger::Error(PageNotWrittenText(tip.page, e));
        ++failures;
      }
    }
    return failures > 0 || dropped > 0;
  } catch (const std::exception& e) {
    TLogger::Error(std::string("Critical error while reparing TIP: ") + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
