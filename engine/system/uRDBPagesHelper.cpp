/*
 * Sets up the base reader for RDB$PAGES, whose record class is the same for every ODS pair.
 */
#include "system/uRDBPagesHelper.h"

#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBPagesHelper::TRDBPagesHelper(TLowestDBStructure* structure)
    : TSystemRelationReader(structure, kRdbPagesId, TPagesRecordConstructor(), "RDB$PAGES") {}

}  // namespace tolvenik
