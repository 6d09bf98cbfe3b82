#pragma once
// THighestDBStructure: the open database at the level of its system relations.
//
// Created over a low-level structure once the page census has run; reads nothing when it is
// created and builds each system-relation reader, the header page, the blob reader and each list
// the first time something asks for it. While external metadata is loaded, names, records per
// page, formats, the character set and the dialect come from it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uBlobIBXEExtractor.h"
#include "uExtMetadata.h"
#include "uHeaderPage.h"
#include "uLowestDBStructure.h"
#include "uRDBRelationsHelper.h"
#include "uRelationRecordExtracter.h"

namespace tolvenik {

class TTableExtractor;

// A row of the relation-fields list: one field of one relation, with its domain's type.
struct TRelationFieldRow {
  int32_t relationId = 0;
  std::string fieldName;
  int32_t fieldId = 0;
  int32_t fieldPosition = 0;
  int32_t fieldType = 0;
  int32_t fieldLength = 0;
  int32_t fieldScale = 0;
  int32_t fieldSubType = 0;
  std::string fieldSource;
  std::string relationName;
};

class THighestDBStructure {
public:
  explicit THighestDBStructure(TLowestDBStructure* lowest);
  ~THighestDBStructure();
  THighestDBStructure(const THighestDBStructure&) = delete;
  THighestDBStructure& operator=(const THighestDBStructure&) = delete;

  [[nodiscard]] TLowestDBStructure& GetLowest() const { return *lowest_; }
  // Page 0, with its page-size field set to the page size the database is read with.
  [[nodiscard]] THeaderPage& GetHeaderPage();
  [[nodiscard]] uint64_t GetODSVersion() const { return lowest_->GetODSVersion(); }
  [[nodiscard]] TODSPair GetODSPair() const { return lowest_->GetODSPair(); }
  // 3 when the header page (or the external metadata) says so, else 1.
  [[nodiscard]] int GetSQLDialect();
  // Records per data page for the relation.
  [[nodiscard]] int GetRecordsPerPage(int32_t relationId);
  [[nodiscard]] TBlobIBXEExtractor& GetBlobReader();
  [[nodiscard]] TRDBRelationsHelper& GetRelationsHelper();
  // The RDB$FORMATS records (normal records only), read once.
  [[nodiscard]] const TRecordList& GetFormatsRecords();

  // The relation-fields list, built once; rows sorted by relation id, then field id.
  const std::vector<TRelationFieldRow>& GetRelationFieldsList();
  void GetFieldName(int32_t relationId, int32_t fieldNumber, std::string& name);
  void GetFieldNameByID(int32_t relationId, int32_t fieldId, std::string& name);

  // The one cached row iterator: a request for another relation, filter or external metadata
  // replaces it.
  [[nodiscard]] TTableExtractor& GetTableExtractor(int32_t relationId, int filter);

  [[nodiscard]] const TExtMetadata* GetExternalMetadata() const { return external_.get(); }
  void ClearExternalMetadata();

private:
  TLowestDBStructure* lowest_;  // not owned
  std::unique_ptr<THeaderPage> headerPage_;
  std::unique_ptr<TRDBRelationsHelper> relations_;
  std::unique_ptr<TRecordList> formatsRecords_;
  std::unique_ptr<TTableExtractor> tableExtractor_;
  std::unique_ptr<TBlobIBXEExtractor> blobReader_;
  std::unique_ptr<std::vector<TRelationFieldRow>> relationFields_;

protected:
  std::unique_ptr<TExtMetadata> external_;
};

}  // namespace tolvenik
