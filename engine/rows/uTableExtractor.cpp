/*
 * Walks the rows of one relation and stops only at those that decode. The constructor looks up the
 * newest format and creates the page reader only if there is one, so a null records_ marks a
 * relation whose rows can't be read. GotoPage and Next both pass their candidate to
 * SkipToDecodable, which sets the current row.
 */
#include "rows/uTableExtractor.h"

#include <algorithm>

#include "census/uLowestDBStructure.h"
#include "records/uBlobIBXEExtractor.h"
#include "system/uExtMetadata.h"

namespace tolvenik {

TTableExtractor::TTableExtractor(IFormatSource* structure, int filter, int32_t relationId)
    : relationId_(relationId),
      filter_(filter),
      structure_(structure),
      formats_(structure, relationId),
      external_(structure->GetExternalMetadata()) {
  EngineLog().DebugInfo("Touch relation " + std::to_string(relationId));
  newestFormat_ = formats_.GetActualFormat(relationId);
  if (!newestFormat_) {
    EngineLog().Error("No format-record found for relation " + std::to_string(relationId) + "! Skipped!!!");
    return;
  }
  // No record of the relation decodes to more than its longest format lays out (the formats of
  // the external metadata while it is loaded: those are the ones the records are read with).
  size_t longest = newestFormat_->ImageLength();
  if (const auto* all = external_ ? &external_->Formats() : formats_.LoadFormats())
    for (const auto& f : *all)
      if (f->GetRelationId() == relationId) longest = std::max(longest, f->ImageLength());
  records_ = std::make_unique<TDataRecordsExtractor>(&structure->GetLowest(), relationId, longest);
}

bool TTableExtractor::Matches(const TLowestDBStructure* lowest, int32_t relationId, int filter,
                              const TExtMetadata* external) const {
  return relationId == relationId_ && filter == filter_ && lowest == &structure_->GetLowest() && external == external_;
}

// SetFormat must succeed before decoding is tried, and a failure in either moves on to the next
// record of the page. When the page runs out, current_ is left as it was.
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
  // Cleared before the page changes, because the record it points to goes back to the pool.
  current_ = nullptr;
  if (!records_) return false;
  // False with pageNo at 0 or more means that the page gave no decodable row; with -1 there was no
  // such page.
  return SkipToDecodable(records_->GotoPageAndNext(index, filter_, pageNo, sequence));
}

// Stays within the loaded page: false means its rows are used up, and the caller moves on with
// GotoPage.
bool TTableExtractor::Next() {
  if (!records_) return false;
  return SkipToDecodable(records_->Next(filter_));
}

TDataRecord* TTableExtractor::CurrentRecord() {
  if (!records_) return nullptr;
  if (!current_) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    current_ = records_->GotoPageAndNext(1, filter_, pageNo, sequence);
  }
  return current_;
}

void TTableExtractor::GetCreateTableText(const std::string& relationName, bool quote, std::string& text) {
  if (!newestFormat_) {
    EngineLog().Error("No format-record found for relation " + std::to_string(relationId_) + "! Skipped!!!");
    return;
  }
  newestFormat_->GetCreateTableText(relationName, quote, text, relationId_);
}

size_t TTableExtractor::DataPageCount() const {
  if (records_) return records_->PageCount();
  // Without a page reader the count comes straight from the census list of the relation's data
  // pages.
  const auto* pages = structure_->GetLowest().GetDatapagesLists().FindByRelation(relationId_);
  return pages ? pages->size() : 0;
}

}  // namespace tolvenik
