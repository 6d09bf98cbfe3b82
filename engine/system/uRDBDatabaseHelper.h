#pragma once
// TRDBDatabaseHelper: the RDB$DATABASE records (relation 1), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBDatabaseHelper : public TSystemRelationReader {
public:
  TRDBDatabaseHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TDatabaseRecordAnc*> Records() const { return RecordsOf<TDatabaseRecordAnc>(); }
};

}  // namespace tolvenik
