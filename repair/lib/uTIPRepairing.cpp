#include "uTIPRepairing.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Logger.h"
#include "pages/uIndexRootPage.h"
#include "uRepairPages.h"
#include "uHeaderTrust.h"
#include "uPageWriteFailure.h"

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
    return PagesFields{static_cast<uint32_t>(record.GetPageNumber()), record.GetPageType(),
                       record.GetPageSequence(), record.GetRelationID()};
  } catch (const std::exception& e) {
    TLogger::Error("The RDB$PAGES record on page #" + std::to_string(record.GetRecordPageNumber()) + " slot #" +
                   std::to_string(record.GetSlotIndex()) + " cannot be read: " + e.what());
    return std::nullopt;
  }
}

// A TIP record of the plan and what its page was found to be before anything was written.
struct TipEntry {
  uint32_t page = 0;
  uint32_t sequence = 0;
  size_t listIndex = 0;
  bool soundTip = false;
  bool pastEnd = false;
  std::string suffix;
};

void DropRecord(const std::string& why, const std::string& suffix) {
  TLogger::Error("RDB$PAGES record of a TIP is dropped: " + why + suffix);
}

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
  for (const TPagesRecord* record : database_.GetPagesRecords()) {
    const std::optional<PagesFields> fields = ReadFields(*record);
    if (!fields) {
      ++failures;
      continue;
    }
    if (fields->type != kIndexRootType) continue;
    const uint32_t page = fields->page;
    if (page == 0 || !IsBadPage(page)) continue;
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
      TipEntry entry{fields->page, 0, i, false, false, fields->Suffix()};
      if (entry.page == 0) {
        DropRecord("it names page #0", entry.suffix);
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
      return a.soundTip && !b.soundTip;
    });
    std::vector<TipEntry> chain;
    std::set<uint32_t> pages, sequences;
    for (TipEntry& entry : entries) {
      if (pages.contains(entry.page)) {
        DropRecord("page #" + std::to_string(entry.page) + " is named by an earlier TIP record", entry.suffix);
        ++dropped;
      } else if (sequences.contains(entry.sequence)) {
        DropRecord("the sequence " + std::to_string(entry.sequence) + " is held by an earlier TIP record",
                   entry.suffix);
        ++dropped;
      } else {
        pages.insert(entry.page);
        sequences.insert(entry.sequence);
        chain.push_back(std::move(entry));
      }
    }
    if (chain.empty()) {
      TLogger::Error("Error - no TIPs found. Database is corrupted too heavily.");
      return true;
    }
    if (!chain.front().soundTip) {
      TLogger::Error("Cannot repair TIPs - first TIP page is corrupted.");
      return true;
    }

    int failures = 0;
    std::unique_ptr<TTransactionPage> previous;
    for (size_t i = 0; i < chain.size(); ++i) {
      const TipEntry& tip = chain[i];
      const uint32_t nextTip = i + 1 < chain.size() ? chain[i + 1].page : 0;
      TLogger::DebugQuiet("Process TIP with #" + std::to_string(tip.page));
      TLogger::DebugQuiet("Next TIP is " + std::to_string(nextTip));
      std::unique_ptr<TTransactionPage> page;
      if (tip.soundTip) {
        page = LoadPage<TTransactionPage>(&Lowest(), tip.page);
        page->SetNextTIP(nextTip);
      } else {
        TLogger::Info(tip.pastEnd ? "Found bad TIP page with #" + std::to_string(tip.page) + "- fixing..."
                                  : std::string("Found bad TIP page - fixing..."));
        page = DecodePage<TTransactionPage>(&Lowest(), tip.page, previous->Image().Bytes());
        page->SetNextTIP(nextTip);
        if (next) SetTipStatesBelow(*page, uint64_t{tip.sequence} * perTip, *next);
      }
      try {
        page->SaveAs(tip.page);
        if (!tip.soundTip) TLogger::Info("Fixed. Next TIP number = " + std::to_string(nextTip));
      } catch (const std::exception& e) {
        TLogger::Error(PageNotWrittenText(tip.page, e));
        ++failures;
      }
      previous = std::move(page);
    }
    return failures > 0 || dropped > 0;
  } catch (const std::exception& e) {
    TLogger::Error(std::string("Critical error while reparing TIP: ") + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
