/*
 * Binds the shared system-relation reader to RDB$PAGES, with no external metadata passed.
 */
#include "uRDBPagesHelper.h"

#include "uRecordConstructors.h"

namespace tolvenik {

TRDBPagesHelper::TRDBPagesHelper(THighestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbPagesId, TPagesRecordConstructor(), "RDB$PAGES") {}

}  // namespace tolvenik
