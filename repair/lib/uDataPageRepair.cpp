#include "uDataPageRepair.h"

#include <algorithm>
#include <cstdint>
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

// A record's bytes within the page image: [start, end).
struct TByteRange {
  size_t start = 0;
  size_t end = 0;
  [[nodiscard]] bool Empty() const { return start >= end; }
};

// The bytes of each slot of the page (its record's, or a hidden record's: GetHiddenSlotBytes) as
// offsets in the page image; empty for the others.
std::vector<TByteRange> SlotRanges(const TDataPage& page) {
  const uint8_t* base = page.Image().Bytes().data();
  std::vector<TByteRange> ranges(page.GetSlotCount());
  for (size_t i = 0; i < ranges.size(); ++i) {
    ByteSpan bytes = page.GetSlotBytes(i);
    if (bytes.empty()) bytes = page.GetHiddenSlotBytes(i);
    if (bytes.empty()) continue;
    const auto start = static_cast<size_t>(bytes.data() - base);
    ranges[i] = {start, start + bytes.size()};
  }
  return ranges;
}

// Per slot of judged, whether its bytes overlap those of another slot of readAfter (the slots the
// page reads once the run's removals are made). Sorted by where they start, the slots of readAfter
// that start before a range's end overlap it exactly when the furthest end among them, the slot
// itself left out, lies past its start.
std::vector<bool> SlotsSharingBytes(const std::vector<TByteRange>& judged, const std::vector<TByteRange>& readAfter) {
  std::vector<size_t> order;
  for (size_t i = 0; i < readAfter.size(); ++i)
    if (!readAfter[i].Empty()) order.push_back(i);
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return readAfter[a].start < readAfter[b].start; });
  // Among the first k + 1 slots in order: the slot with the furthest end, and the furthest end of
  // the others.
  struct TFurthest {
    size_t slot = SIZE_MAX;
    size_t end = 0;
    size_t otherEnd = 0;
  };
  std::vector<TFurthest> furthest(order.size());
  TFurthest f;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t end = readAfter[order[k]].end;
    if (f.slot == SIZE_MAX || end > f.end) {
      f.otherEnd = f.slot == SIZE_MAX ? 0 : f.end;
      f.slot = order[k];
      f.end = end;
    } else {
      f.otherEnd = std::max(f.otherEnd, end);
    }
    furthest[k] = f;
  }
  std::vector<bool> shared(judged.size(), false);
  for (size_t s = 0; s < judged.size(); ++s) {
    const TByteRange own = judged[s];
    if (own.Empty()) continue;
    const auto before =
        std::partition_point(order.begin(), order.end(), [&](size_t i) { return readAfter[i].start < own.end; });
    if (before == order.begin()) continue;
    const TFurthest& g = furthest[static_cast<size_t>(before - order.begin()) - 1];
    shared[s] = (g.slot == s ? g.otherEnd : g.end) > own.start;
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
  std::optional<TRelationRecordExtracter> ownExtracter;
  if (!extracter_) ownExtracter.emplace(&Lowest());
  TRelationRecordExtracter& extracter = extracter_ ? *extracter_ : *ownExtracter;
  const TPagesRecordConstructor pagesConstructor;
  const TAbstractRecordConstructor plainConstructor;
  const TAbstractRecordConstructor& constructor = pagesRelation ? pagesConstructor : plainConstructor;
  // The records of the page (the records that earlier records hide among them: once a removal
  // uncovers one, a later run must find nothing left to do) and of the slots in keep; false, after
  // the Error line, when they cannot be read.
  const auto readRecords = [&](TDataPage& from, const std::set<size_t>* keep, TRecordList& into) {
    TRecordList read;
    try {
      extracter.ReadPageRecords(from, constructor, kPagesRecordFilter, read);
      extracter.ReadHiddenPageRecords(from, constructor, kPagesRecordFilter, read);
    } catch (const std::exception&) {
      TLogger::Error("Error while loading records for data page#" + d);
      ++failures_;
      return false;
    }
    for (auto& record : read)
      if (!keep || keep->count(static_cast<size_t>(record->GetSlotIndex()))) into.push_back(std::move(record));
    return true;
  };
  TRecordList records;
  if (!readRecords(*page, nullptr, records)) return false;
  TLogger::ProcessMessages();

  // The slots as stored: a count past the image keeps the slots it holds (the first decode raises
  // at the first slot past the end, later calls answer from the slots read).
  try {
    (void)page->GetSlot(0);
  } catch (const std::exception&) {
  }
  MutableByteSpan image = page->Image().MutableBytes();
  // Where each record's bytes lie in the page as read, hidden records included, and in the slots
  // that this run's removals uncover.
  std::vector<TByteRange> asRead = SlotRanges(*page);
  const auto slotBytes = [&](int32_t slot) {
    if (slot < 0 || static_cast<size_t>(slot) >= asRead.size()) return ByteSpan{};
    const TByteRange r = asRead[static_cast<size_t>(slot)];
    return ByteSpan(image.data() + r.start, r.end - r.start);
  };

  std::optional<TRecordTransactionTest> own;
  if (!transactions_) own.emplace(Lowest(), database_);
  TRecordTransactionTest& transactions = transactions_ ? *transactions_ : *own;

  // Every record is judged once, before anything changes: the slots this run removes no longer
  // count as another record's bytes below, so that a second run finds nothing more to change.
  enum class Verdict { Skip, TooShort, Keep, ZeroPage, WrongTransaction };
  std::vector<Verdict> verdicts;
  std::set<int32_t> removed;
  const auto judge = [&](size_t from) {
    verdicts.resize(records.size(), Verdict::Skip);
    for (size_t i = from; i < records.size(); ++i) {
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
  };
  judge(0);
  // The page as it reads once the removals are made: a removal may change which slots are read
  // (uDataPage.h: a slot pointing into the slot array or a garbage count). The slots read only then
  // are judged as well, until the removals uncover none, and a record is changed in place only
  // where no slot read then shares its bytes: a later run finds nothing more to change.
  std::unique_ptr<TDataPage> after;
  for (;;) {
    std::vector<uint8_t> afterRemovals(image.begin(), image.end());
    for (const int32_t slot : removed) {
      const size_t at = SlotArrayEnd(static_cast<size_t>(slot));
      if (at + kSlotSize <= afterRemovals.size())
        std::fill_n(afterRemovals.begin() + static_cast<std::ptrdiff_t>(at), kSlotSize, 0);
    }
    after = std::make_unique<TDataPage>(nullptr, dataPage_);
    after->Decode(std::move(afterRemovals));
    const std::vector<TByteRange> readAfter = SlotRanges(*after);
    std::set<size_t> uncovered;
    for (size_t i = 0; i < readAfter.size(); ++i)
      if (!readAfter[i].Empty() && (i >= asRead.size() || asRead[i].Empty())) uncovered.insert(i);
    if (uncovered.empty()) break;
    if (asRead.size() < readAfter.size()) asRead.resize(readAfter.size());
    for (const size_t i : uncovered) asRead[i] = readAfter[i];
    const size_t from = records.size();
    if (!readRecords(*after, &uncovered, records)) return false;
    judge(from);
  }
  const std::vector<bool> shared = SlotsSharingBytes(asRead, SlotRanges(*after));
  // The records by slot, as the page lists them.
  std::vector<size_t> bySlot(records.size());
  for (size_t i = 0; i < bySlot.size(); ++i) bySlot[i] = i;
  std::stable_sort(bySlot.begin(), bySlot.end(),
                   [&](size_t a, size_t b) { return records[a]->GetSlotIndex() < records[b]->GetSlotIndex(); });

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

  for (size_t position = 0; position < bySlot.size(); ++position) {
    const size_t i = bySlot[position];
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
      if (!pagesRelation) {
        remove(slot);
        TLogger::Error("Wrong tr rec#" + s + " was fixed");
        continue;
      }
      // The RDB$PAGES record stays: its back-version link is judged below as well.
      if (const auto at = headerAt(slot)) {
        for (size_t k = kRhdTransactionOffset; k < kRhdBackPageOffset; ++k) image[*at + k] = 0;
        changed = true;
        TLogger::Error("Wrong tr rec#" + s + " was fixed: it carries the system transaction 0 again");
      }
    }
    const uint32_t back = header->GetBackVersionPage();
    if (back == 0) continue;
    const std::string b = std::to_string(back);
    if (IsBadPage(back)) {
      TLogger::Error("Delta#" + s + " on DP#" + d + " - bad BACKVERSION link:" + b);
    } else if (!IsPageTypeAt(kDataPageType, back)) {
      TLogger::Error("Rec#" + std::to_string(position) + " on DP#" + d + " - bad type for BACKVERSION page:" + b);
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
