#pragma once
// TBlobIBXEExtractor: reads the contents of one blob, given its blob id, straight from the pages.
//
// The blob number (up to 40 bits, see records/uBlobId.h) addresses a record slot of the relation: sequence s = number div R and slot
// t = number mod R, R being the relation's records per data page. The slot (as the page checks it:
// GetSlotBytes) holds the blob record, whose 28-byte header tells where the data is; the data is read
// by TBlobSegmentReader (uBlobSegments.h), which logs what came out short. Where several pages of the
// relation carry sequence s, the pages its pointer pages list come first
// (TLowestDBStructure::ListedDataPages). In ODS 15.0 blob records live on small-blob pages (type 12).

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "pages/uBLOBPage.h"
#include "pages/uDataPage.h"
#include "base/uMemStream.h"
#include "pages/uSmallBlobsPage.h"
#include "records/uBlobSegments.h"

namespace tolvenik {

class TLowestDBStructure;

// The records per data page of a relation (the blob number addresses a slot through it).
using TRecordsPerPage = std::function<int(int32_t relationId)>;

inline constexpr size_t kBlobHeaderSize = 28;
using TBlobHeaderBytes = std::array<uint8_t, kBlobHeaderSize>;

class TBlobIBXEExtractor {
public:
  TBlobIBXEExtractor(TLowestDBStructure* lowest, TRecordsPerPage recordsPerPage);
  virtual ~TBlobIBXEExtractor();
  TBlobIBXEExtractor(const TBlobIBXEExtractor&) = delete;
  TBlobIBXEExtractor& operator=(const TBlobIBXEExtractor&) = delete;

  // Appends the blob's contents to the stream; true when the blob record was found (also when its
  // data came out short, which is logged). Never raises for damaged data.
  virtual bool GetBlob(uint32_t relationId, uint64_t blobNumber, TMemStream& out);
  [[nodiscard]] const TBlobHeaderBytes& GetLastHeader() const { return lastHeader_; }
  // The reader of blob data every path shares (the blob pages by lead page are found once).
  [[nodiscard]] TBlobSegmentReader& Segments() { return segments_; }

private:
  template <class P>
  bool ReadThroughPages(uint32_t r, uint64_t n, TMemStream& out, bool smallBlobs);

  TLowestDBStructure* lowest_;
  TRecordsPerPage recordsPerPage_;
  TBlobSegmentReader segments_;
  std::unique_ptr<TDataPage> cachedDataPage_;
  std::unique_ptr<TSmallBlobsPage> cachedSmallPage_;
  int64_t smallPagesRelation_ = -1;
  std::vector<uint32_t> smallPages_;
  // Per relation (and page kind): its data pages (or small-blob pages) by sequence, census order.
  std::map<std::pair<uint32_t, bool>, std::unordered_map<uint32_t, std::vector<uint32_t>>> pagesBySequence_;
  TBlobHeaderBytes lastHeader_{};
};

}  // namespace tolvenik
