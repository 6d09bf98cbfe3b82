#include "system/uAbstractSystemRelation.h"

#include <exception>
#include <utility>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

TSystemRelationReader::TSystemRelationReader(TLowestDBStructure* structure, int32_t relationId,
                                             const TAbstractRecordConstructor& constructor, const char* relationName,
                                             TExtMetadataRef extMetadata)
    : lowest_(structure), extMetadata_(std::move(extMetadata)) {
  try {
    TRelationRecordExtracter extracter(lowest_);
    list_ = extracter.GetRecords(relationId, constructor, kRecordKindNormal);
  } catch (const std::exception& e) {
    // The extraction logs and skips what it cannot read; whatever escapes it ends this relation's
    // reading, not the caller's work.
    EngineLog().Error(std::string("Cannot read the records of ") + relationName + ": " + e.what());
  }
}

TSystemRelationReader::~TSystemRelationReader() {
  while (!list_.empty()) list_.pop_back();
}

}  // namespace tolvenik
