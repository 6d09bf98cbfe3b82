/*
 * Walks the data pages of one relation and yields its rows decoded with the relation's formats.
 * The lower extractor loads a page into records and filters them by header flags; the table
 * extractor on top skips the rows that do not decode. GotoPage comes before Next, and Next ends
 * with the page, so the caller steps the page index. A row pointer holds only until the next
 * GotoPage, which recycles the record objects.
 */
#include "uTableExtractor.h"

#include <algorithm>

#include "uHighestDBStructure.h"

namespace tolvenik {

// Takes the last spare record if it belongs to the same structure, otherwise allocates a new one.
std::unique_ptr<TCustomRecord> TDataRecordConstructor::CreateRecord(THighestDBStructure* structure,
                                                                    int32_t slot) const {
  std::unique_ptr<TCustomRecord> record;
  if (pool_ && !pool_->empty() && pool_->back()->GetStructure() == structure) {
    record = std::move(pool_->back());
    pool_->pop_back();
    record->Reset(slot);
  } else {
    record = std::make_unique<TDataRecord>(structure, slot);
  }
  // Set on both paths, so that a recycled record also gets this constructor's limit.
  record->SetMaxImageLength(maxImageLength_);
  return record;
}

// The constructor is given the address of spareRecords_, so rows that GotoPage puts back there
// serve the next page.
TDataRecordsExtractor::TDataRecordsExtractor(THighestDBStructure* structure, int32_t relationId,
                                             std::optional<size_t> maxImageLength)
    : structure_(structure),
      relationId_(relationId),
      extracter_(structure),
      constructor_(maxImageLength, &spareRecords_) {}

// The index counts from 1: with pages 210 and 215, index 2 returns 215 and index 3 returns -1. A
// page that fails to load is logged and its number still returned, so a result of 0 or more does
// not promise rows.
int64_t TDataRecordsExtractor::GotoPage(int index, int filter, int32_t& sequence) {
  sequence = -1;
  position_ = -1;
  for (auto& record : records_) {
    record->Reset(record->GetSlotIndex());  // lets go of what the row held (its blobs' contents)
    spareRecords_.push_back(std::move(record));
  }
  records_.clear();
  TLowestDBStructure& lowest = structure_->GetLowest();
  const auto* pages = lowest.GetDatapagesLists().FindByRelation(relationId_);
  if (!pages) {
    EngineLog().Warning("Relation " + std::to_string(relationId_) + " has no datapages.");
    return -1;
  }
  if (index < 1 || static_cast<size_t>(index) > pages->size()) return -1;
  const uint32_t pageNo = (*pages)[static_cast<size_t>(index - 1)];
  // Without a census entry the sequence stays -1.
  if (const TCensusEntry* e = lowest.LoadPages().Find(pageNo)) sequence = e->sequence;
  try {
    // The page reads into the image buffer of the page read before (the records keep copies of
    // their bytes), so that stepping through the pages does not allocate a page image each time.
    auto page = std::make_unique<TDataPage>(&lowest, pageNo);
    page->Image().Vector().swap(spareImage_);
    page->Load();
    extracter_.ReadPageRecords(*page, constructor_, filter, records_);
    page->Image().Vector().swap(spareImage_);
  } catch (const std::exception& e) {
    EngineLog().Error("Error while trying to create data page" + std::to_string(pageNo) + "\r\n" + e.what());
  }
  if (records_.empty())
    EngineLog().Warning("Page " + std::to_string(index) + " of relation " + std::to_string(relationId_) +
                        " (real page #" + std::to_string(pageNo) + ") has no readable data");
  return pageNo;
}

TDataRecord* TDataRecordsExtractor::Next(int filter) {
  for (;;) {
    ++position_;
    // Past the last row the position stays beyond the end, so Current also gives nullptr.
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
    // Each flag needs its own filter bit: a deleted old version passes only when both bits are
    // set, and the normal bit counts only for rows with neither flag.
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

TTableExtractor::TTableExtractor(THighestDBStructure* structure, int filter, int32_t relationId)
    : relationId_(relationId),
      filter_(filter),
      structure_(structure),
      formats_(structure, relationId),
      external_(structure->GetExternalMetadata()) {
  EngineLog().DebugInfo("Touch relation " + std::to_string(relationId));
  newestFormat_ = formats_.GetActualFormat(relationId);
  // Without a format records_ stays null, which makes GotoPage and Next return false and
  // CurrentRecord nullptr.
  if (!newestFormat_) {
    EngineLog().Error("No format-record found for relation " + std::to_string(relationId) + "! Skipped!!!");
    return;
  }
  // No record of the relation decodes to more than its longest format lays out (the formats of
  // the external metadata while it is loaded: those are the ones the records are read with).
  size_t longest = newestFormat_->ImageLength();
  // If the newest format is 52 bytes long and an older one 64, the limit becomes 64.
  if (const auto* all = external_ ? &external_->Formats() : formats_.LoadFormats())
    for (const auto& f : *all)
      if (f->GetRelationId() == relationId) longest = std::max(longest, f->ImageLength());
  records_ = std::make_unique<TDataRecordsExtractor>(structure, relationId, longest);
}

// The external metadata is compared by address, not by content.
bool TTableExtractor::Matches(const TLowestDBStructure* lowest, int32_t relationId, int filter,
                              const TExtMetadata* external) const {
  return relationId == relationId_ && filter == filter_ && lowest == &structure_->GetLowest() && external == external_;
}

// Tries candidates until one takes a format and decodes; if none does, current_ keeps its earlier
// value.
bool TTableExtractor::SkipToDecodable(TDataRecord* candidate) {
  while (candidate) {
    if (candidate->SetFormat(relationId_, formats_, newestFormat_) &&
        candidate->DecodeAndUpgrade(&structure_->GetBlobReader())) {
      current_ = candidate;
      return true;
    }
    candidate = records_->Next(filter_);
  }
  return false;
}

bool TTableExtractor::GotoPage(int index, int64_t& pageNo, int32_t& sequence) {
  pageNo = -1;
  // Cleared first, because loading a page recycles the record it points to.
  current_ = nullptr;
  if (!records_) return false;
  return SkipToDecodable(records_->GotoPageAndNext(index, filter_, pageNo, sequence));
}

bool TTableExtractor::Next() {
  if (!records_) return false;
  return SkipToDecodable(records_->Next(filter_));
}

TDataRecord* TTableExtractor::CurrentRecord() {
  if (!records_) return nullptr;
  // With no current row this loads page 1, replacing the rows held and moving the position.
  if (!current_) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    current_ = records_->GotoPageAndNext(1, filter_, pageNo, sequence);
  }
  return current_;
}

// Without a format the text is left unchanged and the error is only logged.
void TTableExtractor::GetCreateTableText(const std::string& relationName, bool quote, std::string& text) {
  if (!newestFormat_) {
    EngineLog().Error("No format-record found for relation " + std::to_string(relationId_) + "! Skipped!!!");
    return;
  }
  newestFormat_->GetCreateTableText(relationName, quote, text, relationId_);
}

// The highest index GotoPage accepts; 0 when the relation has no page list.
size_t TTableExtractor::DataPageCount() const {
  const auto* pages = structure_->GetLowest().GetDatapagesLists().FindByRelation(relationId_);
  return pages ? pages->size() : 0;
}

}  // namespace tolvenik
