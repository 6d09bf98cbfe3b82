/*
 * Hands the base reader the id, name and record constructor of RDB$INDICES; the constructor picks
 * the class by ODS pair.
 */
#include "system/uRDBIndicesHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBIndicesHelper::TRDBIndicesHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbIndicesId, TRDBIndicesRecordConstructor(), "RDB$INDICES", std::move(extMetadata)) {}

}  // namespace tolvenik
