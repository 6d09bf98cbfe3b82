#pragma once
// TDataRecord: one row of a user relation, with one field object per column of the format whose
// number its header carries, brought up to the relation's newest format.
//
// The decompressed record image starts with the NULL bitmap: bit (c mod 8) of byte (c div 8) is
// set when column c is NULL. Each descriptor of the record's format gives its column's type and
// the value's offset within the image.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/uCustomRecord.h"
#include "records/uRelationRecordExtracter.h"
#include "rows/uDataFields.h"
#include "system/uRDBFormats.h"

namespace tolvenik {

class TBlobIBXEExtractor;

class TDataRecord : public TCustomRecord {
public:
  TDataRecord(TLowestDBStructure* structure, int32_t slot) : TCustomRecord(structure, slot) {}

  // The field objects stay for the next record of the same formats, which reads its values into
  // them; until then the record shows no fields, and its blob columns hold no contents. The rest is
  // as the constructor leaves it.
  void Reset(int32_t slotIndex) override;

  // Finds the record's own format (by its header's format number); false, with a log line, when the
  // relation has no such format.
  [[nodiscard]] bool SetFormat(int32_t relationId, TRDBFormatsHelper& formats, const TRDBFormat* newest);
  // Decodes every column of the own format, then adds the columns of the newest format.
  [[nodiscard]] bool DecodeAndUpgrade(TBlobIBXEExtractor* blobReader);

  // Columns are numbered from 1.
  [[nodiscard]] size_t FieldCount() const { return fieldsShown_ ? fields_.size() : 0; }
  void FieldAsString(size_t column, std::string& text);
  [[nodiscard]] bool BindField(size_t column, int parameterIndex, IParameterSink& sink);
  [[nodiscard]] bool IsFieldDeleted(size_t column) const {
    const TAbstractDataField* field = Field(column);
    return field && field->IsDeleted();
  }
  // Whether the column's value was there by the bitmap but could not be read (it reads NULL).
  [[nodiscard]] bool IsFieldUnreadable(size_t column) const {
    const TAbstractDataField* field = Field(column);
    return field && field->IsUnreadable();
  }
  [[nodiscard]] TAbstractDataField* Field(size_t column) const {
    return column >= 1 && column <= FieldCount() ? fields_[column - 1] : nullptr;
  }
  // Columns that were not NULL by the bitmap but could not be read (and are NULL now).
  [[nodiscard]] uint64_t UnreadableCount() const { return unreadable_; }
  [[nodiscard]] const TRDBFormat* OwnFormat() const { return ownFormat_; }
  [[nodiscard]] const TRDBFormat* NewestFormat() const { return newestFormat_; }

private:
  // What the field objects were made for: a record with the same formats, blob reader and
  // structure reads into them instead of making new ones.
  struct FieldsMadeFor {
    const TRDBFormat* own = nullptr;
    const TRDBFormat* newest = nullptr;
    const TBlobIBXEExtractor* blobReader = nullptr;
    const TLowestDBStructure* lowest = nullptr;
    bool operator==(const FieldsMadeFor&) const = default;
  };

  // reuse: the own fields exist already (made for these formats); their values are read again.
  bool Decode(TBlobIBXEExtractor* blobReader, const TLowestDBStructure* lowest, bool reuse);
  bool Upgrade(TBlobIBXEExtractor* blobReader, const TLowestDBStructure* lowest);

  const TRDBFormat* newestFormat_ = nullptr;
  const TRDBFormat* ownFormat_ = nullptr;
  // One field per column of the own format, in its order.
  std::vector<std::unique_ptr<TAbstractDataField>> ownFields_;
  // The fields the newest format adds: its columns past the own format's, and its dropped columns.
  std::vector<std::unique_ptr<TAbstractDataField>> upgradeFields_;
  // The row's columns in the newest format's order: own fields, where the newest format dropped a
  // column its dropped-column field, then the added columns.
  std::vector<TAbstractDataField*> fields_;
  // The blob columns among the own fields: their contents are let go when the record is reset.
  std::vector<TBLOBDataField*> blobFields_;
  std::optional<FieldsMadeFor> fieldsMadeFor_;
  // Whether the fields belong to this record (it was decoded); a reset record shows none.
  bool fieldsShown_ = false;
  uint64_t unreadable_ = 0;
};

// Makes TDataRecord objects, whose decoding is capped at the longest image the relation's formats
// lay out. Given a pool (records it made before, no longer in use), it takes a record from there
// and resets it before it makes a new one.
class TDataRecordConstructor : public TAbstractRecordConstructor {
public:
  explicit TDataRecordConstructor(std::optional<size_t> maxImageLength = std::nullopt, TRecordList* pool = nullptr)
      : maxImageLength_(maxImageLength), pool_(pool) {}
  [[nodiscard]] std::unique_ptr<TCustomRecord> CreateRecord(TLowestDBStructure* structure,
                                                            int32_t slot) const override;

private:
  std::optional<size_t> maxImageLength_;
  TRecordList* pool_;
};

}  // namespace tolvenik
