#pragma once
// TRDBDatabaseHelper: the RDB$DATABASE records (relation 1), read once when the reader is created.

#include <vector>

#include "uAbstractSystemRelation.h"
#include "uRecords.h"

namespace tolvenik {

class TRDBDatabaseHelper : public TSystemRelationReader {
public:
  TRDBDatabaseHelper(THighestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TDatabaseRecordAnc*> Records() const { return RecordsOf<TDatabaseRecordAnc>(); }
};

}  // namespace tolvenik
