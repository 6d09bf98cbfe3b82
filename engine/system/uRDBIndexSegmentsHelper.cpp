/*
 * Hands the base reader the id, name and record constructor of RDB$INDEX_SEGMENTS; the constructor
 * picks the class by ODS pair.
 */
#include "system/uRDBIndexSegmentsHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBIndexSegmentsHelper::TRDBIndexSegmentsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbIndexSegmentsId, TRDBIndexSegmentsRecordConstructor(), "RDB$INDEX_SEGMENTS", std::move(extMetadata)) {}

}  // namespace tolvenik
