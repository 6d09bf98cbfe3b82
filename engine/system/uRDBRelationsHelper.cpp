/*
 * Looks up a relation's name and records per data page. GetRelationInfo tries its one-entry cache,
 * then external metadata, then the records held by the base class, and uses the low-level
 * structure's count unless a blocking factor replaces it.
 */
#include "system/uRDBRelationsHelper.h"

#include <utility>

#include "census/uLowestDBStructure.h"
#include "system/uRecordConstructors.h"

namespace tolvenik {

TRDBRelationsHelper::TRDBRelationsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata)
    : TSystemRelationReader(structure, kRdbRelationsId, TRDBRelationsRecordConstructor(), "RDB$RELATIONS",
                            std::move(extMetadata)) {}

void TRDBRelationsHelper::GetRelationInfo(int32_t relationId, int32_t& recordsPerPage, std::string& name) {
  if (cachedId_ > 0 && cachedId_ == relationId) {
    name = cachedName_;
    recordsPerPage = cachedRecordsPerPage_;
    return;
  }
  const TLowestDBStructure& lowest = *lowest_;
  recordsPerPage = lowest.GetRecordsPerPage();
  // The user's manual slot count overrides whatever the database says.
  const bool manual = lowest.IsManualSlotCount();

  if (const IExternalRelationInfo* ext = GetExtMetadata()) {
    // Stays 0, and so keeps the default count, if the external metadata does not set it.
    int32_t factor = 0;
    name.clear();
    ext->GetRelationInfo(relationId, name, factor);
    if (factor > 0 && !manual) recordsPerPage = factor;
    return;
  }

  name.clear();
  for (const auto& item : list_) {
    const auto* record = dynamic_cast<const TRelationsRecordAnc*>(item.get());
    if (!record || record->GetRelationID() != relationId) continue;
    name = record->GetRelationName();
    if (const auto* ixe = dynamic_cast<const TRelationsRecordIXE*>(record)) {
      const int16_t factor = ixe->GetBlobBlockingFactor();
      if (!manual && factor > 0) recordsPerPage = factor;
    }
    break;
  }
  // An id without a name is not cached, so asking for it again searches the list again.
  if (!name.empty()) {
    cachedId_ = relationId;
    cachedName_ = name;
    cachedRecordsPerPage_ = recordsPerPage;
  }
}

}  // namespace tolvenik
