#pragma once
// The system-relation readers: each reads all normal records of one system relation once, when it
// is created, and keeps them as record objects of the class that fits the database's ODS pair
// (uRecords.h). Records stand in the order the extraction yields them: the relation's data pages
// in census order, within a page the slots in ascending order. Damaged pages and records are
// logged and skipped by the extraction; creating a reader never fails.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/uRelationRecordExtracter.h"

namespace tolvenik {

class TLowestDBStructure;

// Relation ids of the system relations the readers read.
inline constexpr int32_t kRdbPagesId = 0;
inline constexpr int32_t kRdbDatabaseId = 1;
inline constexpr int32_t kRdbFieldsId = 2;
inline constexpr int32_t kRdbIndexSegmentsId = 3;
inline constexpr int32_t kRdbIndicesId = 4;
inline constexpr int32_t kRdbRelationFieldsId = 5;
inline constexpr int32_t kRdbRelationsId = 6;
inline constexpr int32_t kRdbFormatsId = 8;
inline constexpr int32_t kRdbGeneratorsId = 20;
inline constexpr int32_t kRdbRelationConstraintsId = 22;
inline constexpr int32_t kRdbRefConstraintsId = 23;

// What the readers ask of loaded external metadata.
class IExternalRelationInfo {
public:
  virtual ~IExternalRelationInfo() = default;
  // The relation's name and blob blocking factor; an empty name and 0 when the id is not there.
  virtual void GetRelationInfo(int32_t relationId, std::string& name, int32_t& blobBlockingFactor) const = 0;
};

// Where a reader finds the structure's external metadata: called on every use, it gives the
// metadata while some is loaded and nullptr otherwise, so metadata loaded after the reader was
// created is seen. An empty reference means that none is ever loaded.
using TExtMetadataRef = std::function<const IExternalRelationInfo*()>;

class TAbstractSystemRelation {
public:
  virtual ~TAbstractSystemRelation() = default;
  // The records; the reader keeps ownership. Never absent, may be empty.
  [[nodiscard]] virtual const TRecordList& GetList() const = 0;

  // The records of the list that are of class T, in list order.
  template <class T>
  [[nodiscard]] std::vector<const T*> RecordsOf() const {
    std::vector<const T*> out;
    for (const auto& record : GetList())
      if (const auto* typed = dynamic_cast<const T*>(record.get())) out.push_back(typed);
    return out;
  }
};

// The reading every reader shares.
class TSystemRelationReader : public TAbstractSystemRelation {
public:
  // Frees the records, the last one first.
  ~TSystemRelationReader() override;
  TSystemRelationReader(const TSystemRelationReader&) = delete;
  TSystemRelationReader& operator=(const TSystemRelationReader&) = delete;

  [[nodiscard]] const TRecordList& GetList() const override { return list_; }
  [[nodiscard]] TLowestDBStructure* GetLowest() const { return lowest_; }
  // The external metadata while some is loaded; nullptr otherwise.
  [[nodiscard]] const IExternalRelationInfo* GetExtMetadata() const { return extMetadata_ ? extMetadata_() : nullptr; }

protected:
  // Reads every normal record of the relation (no deleted records, no old versions).
  TSystemRelationReader(TLowestDBStructure* structure, int32_t relationId, const TAbstractRecordConstructor& constructor,
                        const char* relationName, TExtMetadataRef extMetadata = {});

  TLowestDBStructure* lowest_;  // not owned
  TExtMetadataRef extMetadata_;
  TRecordList list_;
};

}  // namespace tolvenik
