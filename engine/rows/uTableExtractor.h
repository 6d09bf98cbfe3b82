#pragma once
// Reading the rows of one user relation: TTableExtractor walks the relation's data pages in census
// order, one page at a time, through a TDataRecordsExtractor, and hands out the rows that decode. A
// caller steps pages with GotoPage (index 1, 2, ...) and rows with Next; a row is valid until the
// next GotoPage, which reuses the row objects of the page before.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "rows/uDataRecord.h"
#include "rows/uDataRecordsExtractor.h"
#include "system/uRDBFormats.h"

namespace tolvenik {

class TExtMetadata;
class TLowestDBStructure;

class TTableExtractor {
public:
  // The structure gives the pages, the formats, the blob reader and the external metadata.
  TTableExtractor(IFormatSource* structure, int filter, int32_t relationId);

  [[nodiscard]] bool Matches(const TLowestDBStructure* lowest, int32_t relationId, int filter,
                             const TExtMetadata* external) const;
  // Positions on the index-th data page (1-based) and on its first decodable row.
  [[nodiscard]] bool GotoPage(int index, int64_t& pageNo, int32_t& sequence);
  // The next decodable row of the same data page.
  [[nodiscard]] bool Next();
  [[nodiscard]] TDataRecord* CurrentRecord();
  void GetCreateTableText(const std::string& relationName, bool quote, std::string& text);

  [[nodiscard]] int32_t GetRelationId() const { return relationId_; }
  [[nodiscard]] int GetFilter() const { return filter_; }
  [[nodiscard]] const TRDBFormat* NewestFormat() const { return newestFormat_; }
  // The number of data pages GotoPage steps through: the relation's data pages in the census, less
  // those that carry the sequence of a page its pointer pages list (records/uRowDataPages.h).
  [[nodiscard]] size_t DataPageCount() const;

private:
  bool SkipToDecodable(TDataRecord* candidate);

  int32_t relationId_;
  int filter_;
  IFormatSource* structure_;
  TRDBFormatsHelper formats_;
  std::unique_ptr<TDataRecordsExtractor> records_;
  const TRDBFormat* newestFormat_ = nullptr;
  TDataRecord* current_ = nullptr;
  const TExtMetadata* external_ = nullptr;
};

}  // namespace tolvenik
