#pragma once
// TExtMetadata: metadata saved earlier (names, record formats, character set, dialect), used in
// place of a database's damaged system relations while it is loaded.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "uAbstractSystemRelation.h"
#include "uRDBFormats.h"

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

protected:
  std::map<int32_t, TExtRelation> relations_;
  std::vector<TExtField> fields_;  // sorted by relation id, then field id
  std::vector<std::unique_ptr<TRDBFormat>> formats_;
  std::string charset_;
  std::string dialect_;
};

}  // namespace tolvenik
