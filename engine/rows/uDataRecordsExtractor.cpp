/*
 * Steps through a relation's rows one data page at a time. GotoPage fills the list and puts the
 * position before its first record, Next moves forward to a record that passes the filter, and
 * Current returns the one at the position. Records of the page left behind move to a spare list
 * that the record constructor draws from, so their objects serve the next page.
 */
#include "rows/uDataRecordsExtractor.h"

#include "census/uLowestDBStructure.h"

namespace tolvenik {

// The constructor member only stores the address of spareRecords_ here, so it doesn't matter that
// the list is declared, and therefore built, after it.
TDataRecordsExtractor::TDataRecordsExtractor(TLowestDBStructure* structure, int32_t relationId,
                                             std::optional<size_t> maxImageLength)
    : lowest_(structure),
      relationId_(relationId),
      extracter_(structure),
      constructor_(maxImageLength, &spareRecords_) {}

int64_t TDataRecordsExtractor::GotoPage(int index, int filter, int32_t& sequence) {
  sequence = -1;
  // Next increments before it reads, so -1 makes record 0 the first one it tries.
  position_ = -1;
  for (auto& record : records_) {
    record->Reset(record->GetSlotIndex());  // lets go of what the row held (its blobs' contents)
    spareRecords_.push_back(std::move(record));
  }
  records_.clear();
  TLowestDBStructure& lowest = *lowest_;
  const auto* pages = extracter_.GetRowPages(relationId_);
  if (!pages) {
    EngineLog().Line(EngineLineKind::kRelationWithoutDataPages,
                     "Relation " + std::to_string(relationId_) + " has no datapages.");
    return -1;
  }
  if (index < 1 || static_cast<size_t>(index) > pages->size()) return -1;
  const uint32_t pageNo = (*pages)[static_cast<size_t>(index - 1)];
  if (const TCensusEntry* e = lowest.LoadPages().Find(pageNo)) sequence = e->sequence;
  try {
    // The page reads into the image buffer of the page read before (the records keep copies of
    // their bytes), so that stepping through the pages does not allocate a page image each time.
    auto page = std::make_unique<TDataPage>(&lowest, pageNo);
    // The kept buffer is lent to the page for loading and taken back after the records are read.
    // If either step throws, the buffer goes away with the page.
    page->Image().Vector().swap(spareImage_);
    page->Load();
    extracter_.ReadPageRecords(*page, constructor_, filter, records_);
    page->Image().Vector().swap(spareImage_);
  } catch (const std::exception& e) {
    EngineLog().Error("Error while trying to create data page" + std::to_string(pageNo) + kCrLf + e.what());
  }
  if (records_.empty())
    EngineLog().Warning("Page " + std::to_string(index) + " of relation " + std::to_string(relationId_) +
                        " (real page #" + std::to_string(pageNo) + ") has no readable data");
  // The number is returned even when loading failed or no record was found, so a result of 0 or
  // more doesn't promise rows. The 64-bit result keeps -1 apart from every 32-bit page number.
  return pageNo;
}

size_t TDataRecordsExtractor::PageCount() {
  const auto* pages = extracter_.GetRowPages(relationId_);
  return pages ? pages->size() : 0;
}

// Past the end it returns null on each further call, and so does Current, until GotoPage sets the
// position back.
TDataRecord* TDataRecordsExtractor::Next(int filter) {
  for (;;) {
    ++position_;
    if (records_.empty() || position_ >= static_cast<int64_t>(records_.size())) return nullptr;
    auto* record = static_cast<TDataRecord*>(records_[static_cast<size_t>(position_)].get());
    const TRecordHeader* h = record->GetHeader();
    if (!h) continue;
    if (h->GetKind() != kHeaderKindWhole && h->GetKind() != kHeaderKindIncomplete) continue;
    if (h->TestFlag(RecordFlag::Fragment) || h->TestFlag(RecordFlag::Blob) ||
        h->TestFlag(RecordFlag::SkipUserData) || h->TestFlag(RecordFlag::SkipAll))
      continue;
    const bool deleted = h->TestFlag(RecordFlag::Deleted);
    const bool old = h->TestFlag(RecordFlag::OldVersion);
    // The tests add up: a record flagged both deleted and old needs both bits in the filter, while
    // the normal bit matters only for a record with neither flag.
    if (old && !(filter & kRecordKindOldVersion)) continue;
    if (deleted && !(filter & kRecordKindDeleted)) continue;
    if (!deleted && !old && !(filter & kRecordKindNormal)) continue;
    return record;
  }
}

TDataRecord* TDataRecordsExtractor::Current() const {
  if (position_ < 0 || position_ >= static_cast<int64_t>(records_.size())) return nullptr;
  return static_cast<TDataRecord*>(records_[static_cast<size_t>(position_)].get());
}

TDataRecord* TDataRecordsExtractor::GotoPageAndNext(int index, int filter, int64_t& pageNo, int32_t& sequence) {
  pageNo = GotoPage(index, filter, sequence);
  return pageNo >= 0 ? Next(filter) : nullptr;
}

}  // namespace tolvenik
