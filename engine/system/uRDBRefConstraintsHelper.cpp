/*
 * Hands the base reader the id, name and record constructor of RDB$REF_CONSTRAINTS; the
 * constructor picks the class by ODS pair.
 */
#include "system/uRDBRefConstraintsHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBRefConstraintsHelper::TRDBRefConstraintsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbRefConstraintsId, TRDBRefConstraintsConstructor(), "RDB$REF_CONSTRAINTS", std::move(extMetadata)) {}

}  // namespace tolvenik
