#pragma once
// TDataRecord: one row of a user relation, with one field object per column of the format whose
// number its header carries, brought up to the relation's newest format.
//
// The decompressed record image starts with the NULL bitmap: bit (c mod 8) of byte (c div 8) is
// set when column c is NULL. Each descriptor of the record's format gives its column's type and
// the value's offset within the image.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "uCustomRecord.h"
#include "uDataFields.h"
#include "uRDBFormats.h"

namespace tolvenik {

class TBlobIBXEExtractor;

class TDataRecord : public TCustomRecord {
public:
  TDataRecord(THighestDBStructure* structure, int32_t slot) : TCustomRecord(structure, slot) {}

  // Finds the record's own format (by its header's format number); false, with a log line, when the
  // relation has no such format.
  [[nodiscard]] bool SetFormat(int32_t relationId, TRDBFormatsHelper& formats, const TRDBFormat* newest);
  // Decodes every column of the own format, then adds the columns of the newest format.
  [[nodiscard]] bool DecodeAndUpgrade(TBlobIBXEExtractor* blobReader);

  // Columns are numbered from 1.
  [[nodiscard]] size_t FieldCount() const { return fields_.size(); }
  void FieldAsString(size_t column, std::string& text);
  [[nodiscard]] bool BindField(size_t column, int parameterIndex, IParameterSink& sink);
  [[nodiscard]] bool IsFieldDeleted(size_t column) const;
  [[nodiscard]] TAbstractDataField* Field(size_t column) const;
  // Columns that were not NULL by the bitmap but could not be read (and are NULL now).
  [[nodiscard]] uint64_t UnreadableCount() const { return unreadable_; }
  [[nodiscard]] const TRDBFormat* OwnFormat() const { return ownFormat_; }
  [[nodiscard]] const TRDBFormat* NewestFormat() const { return newestFormat_; }

private:
  bool Decode(TBlobIBXEExtractor* blobReader);
  bool Upgrade(TBlobIBXEExtractor* blobReader);

  const TRDBFormat* newestFormat_ = nullptr;
  const TRDBFormat* ownFormat_ = nullptr;
  std::vector<std::unique_ptr<TAbstractDataField>> fields_;
  uint64_t unreadable_ = 0;
};

}  // namespace tolvenik
