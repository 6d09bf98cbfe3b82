/*
 * Answers lookups by scanning metadata held in memory, and gives an empty name, zero or a null
 * pointer when nothing matches.
 */
#include "uExtMetadata.h"

namespace tolvenik {

void TExtMetadata::GetRelationInfo(int32_t relationId, std::string& name, int32_t& blobBlockingFactor) const {
  const auto it = relations_.find(relationId);
  name = it == relations_.end() ? std::string() : it->second.name;
  blobBlockingFactor = it == relations_.end() ? 0 : it->second.blobBlockingFactor;
}

const TRDBFormat* TExtMetadata::FindFormat(int32_t relationId, int32_t formatNumber) const {
  for (const auto& f : formats_)
    if (f->GetRelationId() == relationId && f->GetFormatNumber() == formatNumber) return f.get();
  return nullptr;
}

const TRDBFormat* TExtMetadata::GetActualFormat(int32_t relationId) const {
  const TRDBFormat* best = nullptr;
  // With equal format numbers the later entry wins, while FindFormat takes the first.
  for (const auto& f : formats_)
    if (f->GetRelationId() == relationId && (!best || f->GetFormatNumber() >= best->GetFormatNumber())) best = f.get();
  return best;
}

std::string TExtMetadata::GetFieldName(int32_t relationId, int32_t fieldNumber) const {
  int32_t n = 0;
  // Counts the relation's own fields, not their ids: with ids 0, 2 and 5, number 2 gives the field
  // with id 2. Number 0 matches nothing.
  for (const auto& f : fields_)
    if (f.relationId == relationId && ++n == fieldNumber) return f.name;
  return {};
}

std::string TExtMetadata::GetFieldNameByID(int32_t relationId, int32_t fieldId) const {
  for (const auto& f : fields_)
    if (f.relationId == relationId && f.fieldId == fieldId) return f.name;
  return {};
}

}  // namespace tolvenik
