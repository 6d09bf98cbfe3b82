#pragma once
// The record formats of relations: for every relation and format number, RDB$FORMATS holds a blob
// (RDB$DESCRIPTOR) with one descriptor per field id (TFormatBlobAnc). A record's header carries the
// number of the format its data image is laid out by.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "system/uFormatBlob.h"

namespace tolvenik {

class TBlobIBXEExtractor;
class TCustomRecord;
class TExtMetadata;
class TFormatsRecord;
class TLowestDBStructure;

// What the formats and the rows read through them ask of the open database: the pages, the
// RDB$FORMATS records, the blob reader, the external metadata and the column names. The
// high-level structure answers.
class IFormatSource {
public:
  virtual ~IFormatSource() = default;
  [[nodiscard]] virtual TLowestDBStructure& GetLowest() const = 0;
  [[nodiscard]] virtual TODSPair GetODSPair() const = 0;
  // The RDB$FORMATS records (normal records only), read once.
  [[nodiscard]] virtual const std::vector<std::unique_ptr<TCustomRecord>>& GetFormatsRecords() = 0;
  [[nodiscard]] virtual TBlobIBXEExtractor& GetBlobReader() = 0;
  // The external metadata while some is loaded; nullptr otherwise.
  [[nodiscard]] virtual const TExtMetadata* GetExternalMetadata() const = 0;
  // The name of the relation's field with this id; empty when there is none.
  virtual void GetFieldNameByID(int32_t relationId, int32_t fieldId, std::string& name) = 0;
};

using TDescriptorList = std::vector<TFormatBlobAnc>;

class TRDBFormat {
public:
  TRDBFormat(IFormatSource* structure, int32_t formatNumber, int32_t relationId, TDescriptorList descriptors)
      : structure_(structure), descriptors_(std::move(descriptors)), relationId_(relationId), format_(formatNumber) {}

  [[nodiscard]] size_t DescriptorCount() const { return descriptors_.size(); }
  [[nodiscard]] const TFormatBlobAnc& GetDescriptor(size_t index) const { return descriptors_.at(index); }
  [[nodiscard]] const TDescriptorList& Descriptors() const { return descriptors_; }
  // The number of descriptors whose type makes a stored column.
  [[nodiscard]] size_t StorableFieldCount() const;
  [[nodiscard]] int32_t GetRelationId() const { return relationId_; }
  [[nodiscard]] int32_t GetFormatNumber() const { return format_; }
  // Length of the data image this format lays out: the end of its furthest stored value.
  [[nodiscard]] size_t ImageLength() const;
  // The CREATE TABLE text derived from the descriptors (columns named through the structure).
  void GetCreateTableText(const std::string& tableName, bool quote, std::string& text, int32_t relationId) const;

private:
  IFormatSource* structure_;
  TDescriptorList descriptors_;
  int32_t relationId_;
  int32_t format_;
};

// The formats of one relation (or of all, with relation id -1), loaded on the first question.
class TRDBFormatsHelper {
public:
  TRDBFormatsHelper(IFormatSource* structure, int32_t relationId);

  [[nodiscard]] const TRDBFormat* FindFormat(int32_t relationId, int32_t formatNumber);
  [[nodiscard]] const TRDBFormat* GetActualFormat(int32_t relationId);
  void FormatCountText(int32_t relationId, std::string& text);
  // The format list, loaded on first use; nullptr when loading failed (the formats read before the
  // failure stay in the list and serve later calls).
  const std::vector<std::unique_ptr<TRDBFormat>>* LoadFormats();
  // The descriptors of a formats record's descriptor blob, or nothing when the blob cannot be read.
  [[nodiscard]] std::optional<TDescriptorList> ReadDescriptors(const TFormatsRecord& record);

private:
  int32_t relationFilter_;
  IFormatSource* structure_;
  std::vector<std::unique_ptr<TRDBFormat>> formats_;
  bool loaded_ = false;
  size_t descriptorSize_;
};

}  // namespace tolvenik
