#pragma once
// Reading the rows of one user relation: TTableExtractor walks the relation's data pages in census
// order, one page at a time; TDataRecordsExtractor holds the records of the current data page and
// steps through those that pass the record-kind filter. A caller steps pages with GotoPage (index
// 1, 2, ...) and rows with Next; a row is valid until the next GotoPage, which reuses the row
// objects of the page before.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "uDataRecord.h"
#include "uRDBFormats.h"
#include "uRelationRecordExtracter.h"

namespace tolvenik {

class TExtMetadata;
class TLowestDBStructure;

// Makes TDataRecord objects, whose decoding is capped at the longest image the relation's formats
// lay out. Given a pool (records it made before, no longer in use), it takes a record from there
// and resets it before it makes a new one.
class TDataRecordConstructor : public TAbstractRecordConstructor {
public:
  explicit TDataRecordConstructor(std::optional<size_t> maxImageLength = std::nullopt, TRecordList* pool = nullptr)
      : maxImageLength_(maxImageLength), pool_(pool) {}
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(THighestDBStructure* structure,
                                                            int32_t slot) const override;

private:
  std::optional<size_t> maxImageLength_;
  TRecordList* pool_;
};

class TDataRecordsExtractor {
public:
  TDataRecordsExtractor(THighestDBStructure* structure, int32_t relationId,
                        std::optional<size_t> maxImageLength = std::nullopt);

  // Reads the index-th data page (1-based, census order); its page number, or -1.
  int64_t GotoPage(int index, int filter, int32_t& sequence);
  [[nodiscard]] TDataRecord* Next(int filter);
  [[nodiscard]] TDataRecord* Current() const;
  TDataRecord* GotoPageAndNext(int index, int filter, int64_t& pageNo, int32_t& sequence);

private:
  THighestDBStructure* structure_;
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

class TTableExtractor {
public:
  TTableExtractor(THighestDBStructure* structure, int filter, int32_t relationId);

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
  // The number of data pages of the relation in the census.
  [[nodiscard]] size_t DataPageCount() const;

private:
  bool SkipToDecodable(TDataRecord* candidate);

  int32_t relationId_;
  int filter_;
  THighestDBStructure* structure_;
  TRDBFormatsHelper formats_;
  std::unique_ptr<TDataRecordsExtractor> records_;
  const TRDBFormat* newestFormat_ = nullptr;
  TDataRecord* current_ = nullptr;
  const TExtMetadata* external_ = nullptr;
};

}  // namespace tolvenik
