#pragma once
// TBlobSegmentReader: the data of a blob, read the one way every path reads it (the blob reader of
// the rows, the extraction of all blobs, lost blobs).
//
// A blob record starts with the blob header, decoded as TRecordHeader kind 4 (uRecordHeader.h):
//   offset size
//     0     4    lead page
//    10     2    flags (0x20: stored as one stream, not as segments)
//    12     1    level
//    16     4    segment count
//    20     4    total length: the blob's bytes, the segment-length words not counted
// Level 0 (or a lead page 0): the data follows the 28-byte header in the record. Levels 1 and 2: the
// data lies on the blob pages whose lead page is the header's (page flags 0, found through the
// census, in ascending sequence; the pointer pages of a level-2 blob are not among them), each page
// holding as many bytes from offset 28 as its length at 24 says.
//
// A stream blob is its data. The data of a segmented blob is a run of segments, each a 16-bit length
// and that many bytes; the blob is the segments' bytes. In a record the header's segment count says
// how many segments are read; on blob pages the segments run to the data's end.
//
// Faults; the bytes that are there are kept in every case:
//   - in a record: a stream shorter than the total length; the data ending before a counted
//     segment's length word or inside its bytes;
//   - on blob pages: a page that claims more data than a page holds or than its image holds;
//     segments whose data ends inside a length word or a segment's bytes; fewer bytes than the
//     header's total length (a blob page missing).
// A read returns whether the data was complete; at a fault it logs one Warning naming the blob
// (where: a blob id, a page and slot, or a lead page), the first fault and what was expected:
//   "Blob <where> is incomplete: <fault>; the bytes read are kept."

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/uMemStream.h"

namespace tolvenik {

class TLowestDBStructure;
class TRecordHeader;

inline constexpr size_t kBlobSegmentLengthSize = 2;

class TBlobSegmentReader {
public:
  explicit TBlobSegmentReader(TLowestDBStructure& lowest) : lowest_(lowest) {}

  // The blob pages (page flags 0) whose lead page is the given one, in ascending sequence.
  const std::vector<uint32_t>& PagesLeadBy(uint32_t leadPage);

  // Whether a blob record's data lies on blob pages (level 1 or 2 and a lead page) and not in the
  // record.
  [[nodiscard]] static bool IsPaged(const TRecordHeader& header);

  // Appends the data of a blob record (its raw bytes, from the blob header on) to the end of out.
  bool ReadRecord(ByteSpan record, const std::string& where, TMemStream& out);
  // Appends the data of the blob pages with this lead page, as a stream or as segments, to the end
  // of out. Without a record no total length is known: only the pages and segments are checked.
  bool ReadPages(uint32_t leadPage, bool stream, const std::string& where, TMemStream& out);

private:
  // The page data of the blob, gathered in sequence; the first fault into fault.
  void GatherPages(uint32_t leadPage, TMemStream& out, std::string& fault);
  bool ReadPaged(uint32_t leadPage, bool stream, std::optional<uint32_t> totalLength, const std::string& where,
                 TMemStream& out);

  TLowestDBStructure& lowest_;
  std::unordered_map<uint32_t, std::vector<uint32_t>> pagesByLead_;  // built on first use
  bool pagesByLeadBuilt_ = false;
  // Per lead page whose pages repeat a sequence: which pages, for the Warning.
  std::unordered_map<uint32_t, std::string> repeatedSequences_;
};

}  // namespace tolvenik
