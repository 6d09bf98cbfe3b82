#pragma once
// Extraction of every blob of the database into files: the blobs that records of the user relations
// still point to, the small blobs of the type-12 pages of ODS 15.0, and lost blobs (chains of blob
// pages that no record points to any more).
//
// The slots of every data and small-blob page are those the page checks (GetSlotBytes; what is wrong
// with them is logged once: records/uSlotFaults.h), and each blob's data is read by the blob reader's
// TBlobSegmentReader (records/uBlobSegments.h): in the record, or on blob pages for level 1 and 2.
//
// Files: <folder>/<relation name>_<relation id>/<name>_Rel<id>_dp<data page>_sl<slot>[_fp<lead page>].blob
// and <folder>/Lost/Lost_dp<page>_sl<index>_fp<lead page>.blob; a blob whose data came out short
// is saved with "_bad" appended. Empty blobs are not saved.
//
// The job reports progress through the engine host and logs what it cannot read; it shows nothing
// and opens nothing: the caller shows the summary.

#include <cstdint>
#include <functional>
#include <string>

#include "base/uMemStream.h"
#include "records/uBlobIBXEExtractor.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik {

class TLowestDBStructure;

struct TBlobExtractionCounts {
  uint64_t inlineBlobs = 0;
  uint64_t externalBlobs = 0;
  uint64_t lostBlobs = 0;
  uint64_t badBlobs = 0;   // saved with "_bad": their data came out short
  uint64_t failures = 0;   // pages, records or files that could not be read or written (each logged)
  bool stopped = false;    // the stop flag ended the job before its last walk
  // The text the program shows when the job has ended.
  [[nodiscard]] std::string SummaryText() const;
};

// What the extraction reads: the pages, the blob reader over them, the relations' names (empty when
// a relation has none) and the first relation id of the user relations.
struct TBlobExtractionSource {
  TLowestDBStructure& lowest;
  TBlobIBXEExtractor& blobReader;
  std::function<std::string(int32_t relationId)> relationName;
  int32_t minUserRelationId = 0;
};

[[nodiscard]] TBlobExtractionCounts ExtractAllBlobs(const TBlobExtractionSource& source, const std::string& folder,
                                                    const TStopFlag& stop);

// Appends the data of the blob pages with this lead page; false (and one Warning) when any part was
// short. Without the stream flag the segment prefixes are removed.
bool ReadBlobByLeadPage(TBlobIBXEExtractor& blobReader, uint32_t leadPage, bool stream, TMemStream& out);

}  // namespace tolvenik
