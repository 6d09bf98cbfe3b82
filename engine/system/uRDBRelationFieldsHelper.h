#pragma once
// TRDBRelationFieldsHelper: the RDB$RELATION_FIELDS records (relation 5), and TRDBFieldsHelper: the
// RDB$FIELDS records (relation 2); each read once when the reader is created. The structure's
// relation-fields list builder creates both and frees them when it is done.

#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBRelationFieldsHelper : public TSystemRelationReader {
public:
  explicit TRDBRelationFieldsHelper(TLowestDBStructure* structure);
  [[nodiscard]] std::vector<const TRelationFieldsRecordAnc*> Records() const {
    return RecordsOf<TRelationFieldsRecordAnc>();
  }
};

class TRDBFieldsHelper : public TSystemRelationReader {
public:
  explicit TRDBFieldsHelper(TLowestDBStructure* structure);
  [[nodiscard]] std::vector<const TFieldsRecordAnc*> Records() const { return RecordsOf<TFieldsRecordAnc>(); }
};

}  // namespace tolvenik
