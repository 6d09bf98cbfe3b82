#pragma once
// TRDBIndexSegmentsHelper: the RDB$INDEX_SEGMENTS records (relation 3), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBIndexSegmentsHelper : public TSystemRelationReader {
public:
  TRDBIndexSegmentsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TIndexSegmentsRecordAnc*> Records() const { return RecordsOf<TIndexSegmentsRecordAnc>(); }
};

}  // namespace tolvenik
