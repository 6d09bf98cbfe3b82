#pragma once
// TRDBPagesHelper: the RDB$PAGES records (relation 0), read once when the reader is created.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBPagesHelper : public TSystemRelationReader {
public:
  explicit TRDBPagesHelper(TLowestDBStructure* structure);
  [[nodiscard]] std::vector<const TPagesRecord*> Records() const { return RecordsOf<TPagesRecord>(); }
};

}  // namespace tolvenik
