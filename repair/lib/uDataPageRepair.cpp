#include "uDataPageRepair.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Logger.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"
#include "records/uRelationRecordExtracter.h"
#include "system/uRecordConstructors.h"
#include "system/uRecords.h"
#include "uDataPageCheck.h"
#include "uPageWriteFailure.h"
#include "uRelationPages.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kDataPageType = 5;

// Per slot, whether its bytes overlap those of another slot that is not removed. Sorted by where
// they start, a slot that stays overlaps another that stays exactly when it starts before the
// furthest end of the slots before it, or ends after the start of the slot that follows it. A
// removed slot overlaps one that stays when one of those that start before its end ends after its
// start.
std::vector<bool> SlotsSharingBytes(const std::vector<ByteSpan>& slots, const std::set<int32_t>& removed) {
  std::vector<size_t> order;
  for (size_t i = 0; i < slots.size(); ++i)
    if (!slots[i].empty() && !removed.count(static_cast<int32_t>(i))) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return slots[a].data() < slots[b].data(); });
  std::vector<bool> shared(slots.size(), false);
  // furthestEnds[k]: the furthest end of the first k + 1 slots in order.
  std::vector<const uint8_t*> furthestEnds(order.size());
  const uint8_t* furthestEnd = nullptr;
  for (size_t k = 0; k < order.size(); ++k) {
    const ByteSpan own = slots[order[k]];
    const uint8_t* end = own.data() + own.size();
    if ((furthestEnd && own.data() < furthestEnd) || (k + 1 < order.size() && slots[order[k + 1]].data() < end))
      shared[order[k]] = true;
    if (!furthestEnd || end > furthestEnd) furthestEnd = end;
    furthestEnds[k] = furthestEnd;
  }
  for (const int32_t r : removed) {
    if (r < 0 || static_cast<size_t>(r) >= slots.size() || slots[static_cast<size_t>(r)].empty()) continue;
    const ByteSpan own = slots[static_cast<size_t>(r)];
    const auto before = std::partition_point(order.begin(), order.end(),
                                             [&](size_t i) { return slots[i].data() < own.data() + own.size(); });
    if (before != order.begin() && furthestEnds[static_cast<size_t>(before - order.begin()) - 1] > own.data())
      shared[static_cast<size_t>(r)] = true;
  }
  return shared;
}

}  // namespace

TDataPageRepair::TDataPageRepair(TLowestDBStructure& lowest, uint32_t dataPage, TRepairDatabase& database,
                                 TRecordTransactionTest* transactions, TRelationRecordExtracter* extracter)
    : TAbstractProcedure(lowest),
      dataPage_(dataPage),
      database_(database),
      transactions_(transactions),
      extracter_(extracter) {}

bool TDataPageRepair::Run() {
  failures_ = 0;
  try {
    return Repair();
  } catch (const std::exception& e) {
    TLogger::Error("Data page#" + std::to_string(dataPage_) + " cannot be repaired: " + e.what());
  } catch (...) {
    TLogger::Error("Data page#" + std::to_string(dataPage_) + " cannot be repaired: an unknown error");
  }
  ++failures_;
  return false;
}

bool TDataPageRepair::Repair() {
  const std::string d = std::to_string(dataPage_);
  const std::unique_ptr<TDataPage> page = LoadUsableDataPage(*this, Lowest(), dataPage_);
  if (!page) return true;
  const bool pagesRelation = page->GetRelation() == kPagesRelationId;
  TRecordList records;
  try {
    std::optional<TRelationRecordExtracter> own;
    if (!extracter_) own.emplace(&Lowest());
    TRelationRecordExtracter& extracter = extracter_ ? *extracter_ : *own;
    const TPagesRecordConstructor pagesConstructor;
    const TAbstractRecordConstructor plainConstructor;
    const TAbstractRecordConstructor& constructor = pagesRelation ? pagesConstructor : plainConstructor;
    // The records that earlier records hide are judged in the same pass: once a removal uncovers
    // one, a later run must find nothing left to do.
    extracter.ReadPageRecords(*page, constructor, kPagesRecordFilter, records);
    extracter.ReadHiddenPageRecords(*page, constructor, kPagesRecordFilter, records);
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a->GetSlotIndex() < b->GetSlotIndex(); });
  } catch (const std::exception&) {
    TLogger::Error("Error while loading records for data page#" + d);
    ++failures_;
    return false;
  }
  TLogger::ProcessMessages();

  // The slots as stored: a count past the image keeps the slots it holds (the first decode raises
  // at the first slot past the end, later calls answer from the slots read).
  try {
    (void)page->GetSlot(0);
  } catch (const std::exception&) {
  }
  MutableByteSpan image = page->Image().MutableBytes();
  // Where each record's bytes lie in the page as read, hidden records included.
  std::vector<ByteSpan> asRead(page->GetSlotCount());
  for (size_t i = 0; i < asRead.size(); ++i) {
    asRead[i] = page->GetSlotBytes(i);
    if (asRead[i].empty()) asRead[i] = page->GetHiddenSlotBytes(i);
  }
  const auto slotBytes = [&](int32_t slot) {
    return slot >= 0 && static_cast<size_t>(slot) < asRead.size() ? asRead[static_cast<size_t>(slot)] : ByteSpan{};
  };

  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRecordTransactionTest& transactions = transactions_ ? *transactions_ : *own;

  // Every record is judged once, before anything changes: the slots this run removes no longer
  // count as another record's bytes below, so that a second run finds nothing more to change.
  enum class Verdict { Skip, TooShort, Keep, ZeroPage, WrongTransaction };
  std::vector<Verdict> verdicts(records.size(), Verdict::Skip);
  std::set<int32_t> removed;
  for (size_t i = 0; i < records.size(); ++i) {
    const TRecordHeader* header = records[i]->GetHeader();
    if (!header) continue;
    const int32_t slot = records[i]->GetSlotIndex();
    // A slot shorter than the header holds no header to judge: part of what would read as one is
    // not the record's.
    if (slotBytes(slot).size() < std::max(kRecordHeaderSize, header->GetSize())) {
      verdicts[i] = Verdict::TooShort;
      continue;
    }
    if (header->GetKind() != kHeaderKindWhole) continue;
    verdicts[i] = Verdict::Keep;
    if (pagesRelation) {
      const auto* pages = dynamic_cast<const TPagesRecord*>(records[i].get());
      try {
        if (pages && pages->GetPageNumber() == 0) verdicts[i] = Verdict::ZeroPage;
      } catch (const std::exception&) {
        // a record whose page number cannot be read is left to the checks
      }
    }
    if (verdicts[i] == Verdict::Keep && transactions.IsWrong(header->GetTransaction()))
      verdicts[i] = Verdict::WrongTransaction;
    // Every RDB$PAGES record is written by the system transaction 0: one with a wrong transaction
    // keeps its data and gets 0 again (removing it would cut the page it lists off).
    if (verdicts[i] == Verdict::ZeroPage || (verdicts[i] == Verdict::WrongTransaction && !pagesRelation))
      removed.insert(slot);
  }
  const std::vector<bool> shared = SlotsSharingBytes(asRead, removed);

  bool changed = false;
  const auto remove = [&](int32_t slot) {
    if (TDataSlot* s = page->GetSlot(static_cast<size_t>(slot))) {
      s->offset = 0;
      s->length = 0;
      changed = true;
    }
  };
  // The record's header bytes in the page image, or nothing when the slot does not hold them or
  // shares them with another slot that stays (Error line: the record is not changed in place; a
  // damaged slot array may point two slots into one record, and a change made for one would alter
  // the other).
  const auto headerAt = [&](int32_t slot) -> std::optional<size_t> {
    const ByteSpan bytes = slotBytes(slot);
    if (bytes.size() < kRecordHeaderSize || bytes.data() < image.data() ||
        bytes.data() + kRecordHeaderSize > image.data() + image.size())
      return std::nullopt;
    if (shared[static_cast<size_t>(slot)]) {
      TLogger::Error("Rec#" + std::to_string(slot) + " on DP#" + d +
                     " shares its bytes with another record: it is not changed in place");
      return std::nullopt;
    }
    return static_cast<size_t>(bytes.data() - image.data());
  };

  for (size_t i = 0; i < records.size(); ++i) {
    const int32_t slot = records[i]->GetSlotIndex();
    const std::string s = std::to_string(slot);
    if (verdicts[i] == Verdict::TooShort)
      TLogger::Warning("Record in slot #" + s + " on DP#" + d + " is shorter than its header: it is too short to judge");
    if (verdicts[i] == Verdict::Skip || verdicts[i] == Verdict::TooShort) continue;
    const TRecordHeader* header = records[i]->GetHeader();
    const std::string format = std::to_string(header->GetFormat());

    if (pagesRelation && header->GetFormat() != 0) {
      if (const auto at = headerAt(slot)) {
        TLogger::Error("Bad format of RDB$PAGES page#" + d + " record#" + s + " f= " + format);
        image[*at + kRhdFormatOffset] = 0;
        changed = true;
        TLogger::Info("Bad format was fixed");
      }
    }
    if (verdicts[i] == Verdict::ZeroPage) {
      TLogger::Error("Bad record in RDB$PAGES page#" + d + " record#" + s + " f= " + format);
      remove(slot);
      TLogger::Info("Bad record was fixed");
      continue;
    }
    if (verdicts[i] == Verdict::WrongTransaction) {
      TLogger::Error("Rec#" + s + " on dp#" + d + " has wrong tr# " + std::to_string(header->GetTransaction()));
      if (pagesRelation) {
        if (const auto at = headerAt(slot)) {
          for (size_t k = kRhdTransactionOffset; k < kRhdBackPageOffset; ++k) image[*at + k] = 0;
          changed = true;
          TLogger::Error("Wrong tr rec#" + s + " was fixed: it carries the system transaction 0 again");
        }
        continue;
      }
      remove(slot);
      TLogger::Error("Wrong tr rec#" + s + " was fixed");
      continue;
    }
    const uint32_t back = header->GetBackVersionPage();
    if (back == 0) continue;
    const std::string b = std::to_string(back);
    if (IsBadPage(back)) {
      TLogger::Error("Delta#" + s + " on DP#" + d + " - bad BACKVERSION link:" + b);
    } else if (!IsPageTypeAt(kDataPageType, back)) {
      TLogger::Error("Rec#" + std::to_string(i) + " on DP#" + d + " - bad type for BACKVERSION page:" + b);
    } else {
      continue;
    }
    if (const auto at = headerAt(slot)) {
      for (size_t k = kRhdBackPageOffset; k < kRhdFlagsOffset; ++k) image[*at + k] = 0;  // page and line
      changed = true;
      TLogger::Error("Delta error in rec#" + s + " was fixed: its back-version link was cleared");
    }
  }

  if (changed) {
    try {
      page->Save();
    } catch (const std::exception& e) {
      TLogger::Error(PageNotWrittenText(dataPage_, e));
      ++failures_;
    }
  }
  return false;
}

}  // namespace tolvenik::repair
