#include "system/uRDBRelationFieldsHelper.h"

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBRelationFieldsHelper::TRDBRelationFieldsHelper(THighestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbRelationFieldsId, TRDBRelationFieldsRecordConstructor(),
                            "RDB$RELATION_FIELDS") {}

TRDBFieldsHelper::TRDBFieldsHelper(THighestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbFieldsId, TRDBFieldsRecordConstructor(), "RDB$FIELDS") {}

}  // namespace tolvenik
