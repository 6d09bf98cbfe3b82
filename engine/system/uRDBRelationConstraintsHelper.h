#pragma once
// TRDBRelationConstraintsHelper: the RDB$RELATION_CONSTRAINTS records (relation 22), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBRelationConstraintsHelper : public TSystemRelationReader {
public:
  TRDBRelationConstraintsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TRelationConstraintsRecordAnc*> Records() const { return RecordsOf<TRelationConstraintsRecordAnc>(); }
};

}  // namespace tolvenik
