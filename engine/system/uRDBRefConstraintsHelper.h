#pragma once
// TRDBRefConstraintsHelper: the RDB$REF_CONSTRAINTS records (relation 23), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBRefConstraintsHelper : public TSystemRelationReader {
public:
  TRDBRefConstraintsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TRefConstraintsRecordAnc*> Records() const { return RecordsOf<TRefConstraintsRecordAnc>(); }
};

}  // namespace tolvenik
