/*
 * Hands the base reader the id, name and record constructor of RDB$GENERATORS; the constructor
 * picks the class by ODS pair.
 */
#include "system/uRDBGeneratorsHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBGeneratorsHelper::TRDBGeneratorsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbGeneratorsId, TRDBGeneratorsRecordConstructor(), "RDB$GENERATORS", std::move(extMetadata)) {}

}  // namespace tolvenik
