#pragma once
// TBlobIBXEExtractor: reads the contents of one blob, given its blob id, straight from the pages.
//
// The blob number (up to 40 bits, see records/uBlobId.h) addresses a record slot of the relation:
// sequence s = number div R and slot t = number mod R, R being the relation's records per data page. The slot holds the blob record,
// whose 28-byte header tells where the data is:
//   0  4  lead page (first blob page)
//  10  2  flags (0x20: stored as one stream, not as segments)
//  12  1  level: 0 data follows the header in the record; 1 and 2 data on blob pages
//  16  4  segment count
//  20  4  total length
// Segmented data is a run of segments, each a 16-bit length followed by that many bytes. Blob pages
// of a level 1 or 2 blob are found through the census (every page whose lead page matches), in
// ascending sequence. In ODS 15.0 blob records live on small-blob pages (type 12).

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "pages/uBLOBPage.h"
#include "pages/uDataPage.h"
#include "base/uMemStream.h"
#include "pages/uSmallBlobsPage.h"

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
  // The blob pages (page flags 0) whose lead page is the given one, in ascending sequence.
  const std::vector<uint32_t>& PagesLeadBy(uint32_t leadPage);

private:
  template <class P>
  bool ReadThroughPages(uint32_t r, uint64_t n, TMemStream& out, bool smallBlobs);
  bool ReadPaged(uint32_t r, uint64_t n, uint32_t leadPage, bool stream, TMemStream& out);
  const std::unordered_set<uint32_t>& ListedDataPages(uint32_t relationId);

  TLowestDBStructure* lowest_;
  TRecordsPerPage recordsPerPage_;
  std::unique_ptr<TDataPage> cachedDataPage_;
  std::unique_ptr<TSmallBlobsPage> cachedSmallPage_;
  int64_t smallPagesRelation_ = -1;
  std::vector<uint32_t> smallPages_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> pagesByLead_;  // built on first use
  bool pagesByLeadBuilt_ = false;
  std::unordered_map<uint32_t, std::unordered_set<uint32_t>> listedByRelation_;
  TBlobHeaderBytes lastHeader_{};
};

}  // namespace tolvenik
