#pragma once
// TRDBGeneratorsHelper: the RDB$GENERATORS records (relation 20), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBGeneratorsHelper : public TSystemRelationReader {
public:
  TRDBGeneratorsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TGeneratorsRecordAnc*> Records() const { return RecordsOf<TGeneratorsRecordAnc>(); }
};

}  // namespace tolvenik
