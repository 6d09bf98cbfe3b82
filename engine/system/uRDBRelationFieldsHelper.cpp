/*
 * Sets up two readers, for RDB$RELATION_FIELDS and RDB$FIELDS, each with a constructor that picks
 * the record class by ODS pair; neither takes external metadata.
 */
#include "system/uRDBRelationFieldsHelper.h"

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBRelationFieldsHelper::TRDBRelationFieldsHelper(TLowestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbRelationFieldsId, TRDBRelationFieldsRecordConstructor(),
                            "RDB$RELATION_FIELDS") {}

TRDBFieldsHelper::TRDBFieldsHelper(TLowestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbFieldsId, TRDBFieldsRecordConstructor(), "RDB$FIELDS") {}

}  // namespace tolvenik
