#pragma once
// TDataRecordsExtractor: the records of one data page of a user relation at a time, stepped through
// by record kind. GotoPage reads the index-th data page of the relation (census order, less the
// pages that carry the sequence of a listed page: records/uRowDataPages.h) into the list;
// the records of the page before go back to the record constructor's pool for reuse, so a record is
// valid until the next GotoPage.

#include <cstdint>
#include <optional>
#include <vector>

#include "rows/uDataRecord.h"
#include "system/uRecordConstructors.h"
#include "records/uRelationRecordExtracter.h"

namespace tolvenik {

class TDataRecordsExtractor {
public:
  TDataRecordsExtractor(TLowestDBStructure* structure, int32_t relationId,
                        std::optional<size_t> maxImageLength = std::nullopt);

  // Reads the index-th data page (1-based, census order); its page number, or -1.
  int64_t GotoPage(int index, int filter, int32_t& sequence);
  // The number of data pages GotoPage steps through.
  [[nodiscard]] size_t PageCount();
  [[nodiscard]] TDataRecord* Next(int filter);
  [[nodiscard]] TDataRecord* Current() const;
  TDataRecord* GotoPageAndNext(int index, int filter, int64_t& pageNo, int32_t& sequence);

private:
  TLowestDBStructure* lowest_;
  int32_t relationId_;
  TRelationRecordExtracter extracter_;
  TDataRecordConstructor constructor_;
  TRecordList records_;
  // The records of the pages read before, whose objects (and buffers and fields) the next page's
  // records reuse.
  TRecordList spareRecords_;
  int64_t position_ = -1;
  std::vector<uint8_t> spareImage_;  // the page image buffer, kept from page to page
};

}  // namespace tolvenik
