#pragma once
// TRDBIndicesHelper: the RDB$INDICES records (relation 4), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBIndicesHelper : public TSystemRelationReader {
public:
  TRDBIndicesHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TIndicesRecordAnc*> Records() const { return RecordsOf<TIndicesRecordAnc>(); }
};

}  // namespace tolvenik
