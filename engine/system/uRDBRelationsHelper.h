#pragma once
// TRDBRelationsHelper: the RDB$RELATIONS records (relation 6), read once when the reader is
// created, and the name and records per data page of a relation by its id.

#include <cstdint>
#include <string>
#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "system/uRecords.h"

namespace tolvenik {

class TRDBRelationsHelper : public TSystemRelationReader {
public:
  TRDBRelationsHelper(TLowestDBStructure* structure, TExtMetadataRef extMetadata = {});
  [[nodiscard]] std::vector<const TRelationsRecordAnc*> Records() const { return RecordsOf<TRelationsRecordAnc>(); }

  // The relation's name (empty when nothing names it) and the records per data page to use for it:
  //   1. the last answer found in the records, when it was for this id (ids above 0 only);
  //   2. with external metadata loaded: its name; its blob blocking factor when above 0 and no
  //      manual slot count is set, else the default of the low-level structure; not cached;
  //   3. else the first record whose RDB$RELATION_ID (signed 16-bit) equals the id gives the name;
  //      an ODS 15.0 record also gives its blob blocking factor when above 0 and no manual slot
  //      count is set; otherwise the default of the low-level structure (the manual slot count
  //      when set, else the value by page size and ODS). A non-empty name is cached.
  void GetRelationInfo(int32_t relationId, int32_t& recordsPerPage, std::string& name);

private:
  int32_t cachedId_ = -1;
  std::string cachedName_;
  int32_t cachedRecordsPerPage_ = 0;
};

}  // namespace tolvenik
