#pragma once
// TExtMetadata: metadata saved earlier (names, record formats, character set, dialect), used in
// place of a database's damaged system relations while it is loaded.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "system/uAbstractSystemRelation.h"
#include "base/uODSVersions.h"
#include "system/uRDBFormats.h"

namespace tolvenik {

struct TExtRelation {
  std::string name;
  int32_t dataBlockingFactor = 0;
  int32_t blobBlockingFactor = 0;
};

struct TExtField {
  int32_t relationId = 0;
  int32_t fieldId = 0;
  std::string name;
  int32_t position = 0;
  int32_t type = 0;
  int32_t length = 0;
  int32_t scale = 0;
  int32_t subType = 0;
};

class TExtMetadata : public IExternalRelationInfo {
public:
  // The structure the formats are read for (its ODS gives the descriptor size); may be null in
  // which case the ODS given is used.
  TExtMetadata(IFormatSource* structure, TODSPair ods) : structure_(structure), ods_(ods) {}

  // Reads "metadata.json" in the folder, else "metadata.xml", then the descriptor folder
  // ("RDBFORMATS/", else "RDB$FORMATS/"). Quiet suppresses the confirmation question. False when
  // nothing usable was read or the user declined.
  [[nodiscard]] bool Load(const std::string& folder, bool quiet);
  void Clear();
  // "<relation id>-<format number>.<any extension>", both trimmed integers.
  [[nodiscard]] static bool ParseFormatFileName(const std::string& fileName, int32_t& relationId,
                                                int32_t& formatNumber);
  [[nodiscard]] const std::string& GetPath() const { return path_; }
  [[nodiscard]] int32_t GetPageSize() const { return pageSize_; }
  [[nodiscard]] int32_t GetODSMajor() const { return odsMajor_; }
  [[nodiscard]] int32_t GetODSMinor() const { return odsMinor_; }

  void GetRelationInfo(int32_t relationId, std::string& name, int32_t& blobBlockingFactor) const override;
  [[nodiscard]] const TRDBFormat* FindFormat(int32_t relationId, int32_t formatNumber) const;
  [[nodiscard]] const TRDBFormat* GetActualFormat(int32_t relationId) const;
  // The name of the relation's n-th field (1-based, in field-id order); empty when there is none.
  [[nodiscard]] std::string GetFieldName(int32_t relationId, int32_t fieldNumber) const;
  [[nodiscard]] std::string GetFieldNameByID(int32_t relationId, int32_t fieldId) const;
  [[nodiscard]] const std::string& GetCharset() const { return charset_; }
  [[nodiscard]] const std::string& GetDialectText() const { return dialect_; }
  [[nodiscard]] const std::map<int32_t, TExtRelation>& Relations() const { return relations_; }
  [[nodiscard]] const std::vector<TExtField>& Fields() const { return fields_; }
  [[nodiscard]] const std::vector<std::unique_ptr<TRDBFormat>>& Formats() const { return formats_; }

private:
  bool ReadJson(const std::string& file, bool quiet);
  bool ReadXml(const std::string& file, bool quiet);
  bool Confirm(bool quiet);
  void LoadDescriptorFolder(const std::string& folder);
  // Adds a field row; false (nothing added) when the relation already has that field number.
  bool AddField(const TExtField& field);

  IFormatSource* structure_;
  TODSPair ods_;
  std::string version_;
  std::string path_;
  int32_t pageSize_ = 0;
  int32_t odsMajor_ = 0;
  int32_t odsMinor_ = 0;
  std::map<int32_t, TExtRelation> relations_;
  std::vector<TExtField> fields_;  // sorted by relation id, then field id
  std::vector<std::unique_ptr<TRDBFormat>> formats_;
  std::string charset_;
  std::string dialect_;
};

}  // namespace tolvenik
