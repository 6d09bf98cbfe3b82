/*
 * Binds the shared system-relation reader to RDB$GENERATORS through its relation id, record
 * constructor and name, passing on any external metadata.
 */
#include "uRDBGeneratorsHelper.h"

#include <utility>

#include "uRecordConstructors.h"

namespace tolvenik {

TRDBGeneratorsHelper::TRDBGeneratorsHelper(THighestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbGeneratorsId, TRDBGeneratorsRecordConstructor(), "RDB$GENERATORS", std::move(extMetadata)) {}

}  // namespace tolvenik
