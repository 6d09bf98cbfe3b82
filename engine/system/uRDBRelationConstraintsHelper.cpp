/*
 * Hands the base reader the id, name and record constructor of RDB$RELATION_CONSTRAINTS; the
 * constructor picks the class by ODS pair.
 */
#include "system/uRDBRelationConstraintsHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBRelationConstraintsHelper::TRDBRelationConstraintsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbRelationConstraintsId, TRDBRelationConstraintsConstructor(), "RDB$RELATION_CONSTRAINTS", std::move(extMetadata)) {}

}  // namespace tolvenik
