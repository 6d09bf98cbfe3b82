/*
 * Hands the base reader the id, name and record constructor of RDB$DATABASE; the constructor picks
 * the class by ODS pair.
 */
#include "system/uRDBDatabaseHelper.h"

#include <utility>

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBDatabaseHelper::TRDBDatabaseHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbDatabaseId, TRDBDatabaseRecordConstructor(), "RDB$DATABASE", std::move(extMetadata)) {}

}  // namespace tolvenik
