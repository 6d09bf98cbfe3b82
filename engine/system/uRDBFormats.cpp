/*
 * Turns the RDB$FORMATS records into TRDBFormat objects and answers questions about a relation's
 * columns from them. TRDBFormatsHelper loads on the first question that needs the database:
 * LoadFormats walks the records and ReadDescriptors cuts each one's descriptor blob into
 * fixed-size descriptors, whose index is the field id. While external metadata is present, the
 * lookups ask it instead and leave the list unloaded. A TRDBFormat derives its image length,
 * column count and CREATE TABLE text from the descriptors.
 */
#include "system/uRDBFormats.h"

#include <algorithm>

#include "records/uBlobIBXEExtractor.h"
#include "seams/uEngineInterfaces.h"
#include "system/uExtMetadata.h"
#include "system/uRecords.h"

namespace tolvenik {
namespace {


// Width of a stored value by type (variable-length types take the descriptor's length).
size_t StoredWidth(const TFormatBlobAnc& d) {
  switch (d.GetType()) {
    case kDTypeShort: return 2;
    case kDTypeLong:
    case kDTypeReal:
    case kDTypeDate:
    case kDTypeTime: return 4;
    case kDTypeDouble:
    case kDTypeTimestamp:
    case kDTypeBlob:
    case kDTypeArray:
    case kDTypeInt64: return 8;
    case kDTypeBoolean: return 1;
    // For kDTypeVarying this length already includes the two-byte length prefix, so nothing is
    // added for it.
    default: return d.GetLength();
  }
}

// A negative scale on these four number types gives NUMERIC or DECIMAL, chosen by sub type, with
// 18 digits when the precision is 0: kDTypeInt64 with scale -2, sub type 1 and precision 0 becomes
// NUMERIC(18,2).
std::string TypeText(const TFormatBlobAnc& d) {
  const int scale = d.GetScale();
  const uint8_t type = d.GetType();
  if (scale < 0 && (type == kDTypeShort || type == kDTypeLong || type == kDTypeInt64 || type == kDTypeDouble)) {
    const bool numeric = type == kDTypeDouble ? d.GetSubType() == 0 : d.GetSubType() == 1;
    const std::string precision = d.GetPrecision() != 0 ? std::to_string(d.GetPrecision()) : "18";
    return std::string(numeric ? "NUMERIC" : "DECIMAL") + "(" + precision + "," + std::to_string(-scale) + ")";
  }
  switch (type) {
    case kDTypeText: return "CHAR(" + std::to_string(d.GetLength()) + ")";
    // The descriptor's length counts the two-byte length prefix: 32 gives VARCHAR(30).
    case kDTypeVarying: return "VARCHAR(" + std::to_string(d.GetLength() >= 2 ? d.GetLength() - 2 : 0) + ")";
    case kDTypeShort: return "SMALLINT";
    case kDTypeLong: return "INTEGER";
    case kDTypeReal: return "FLOAT";
    case kDTypeDouble: return "DOUBLE PRECISION";
    case kDTypeDate: return "DATE";
    case kDTypeTime: return "TIME";
    case kDTypeTimestamp: return "TIMESTAMP";
    case kDTypeBlob: return "BLOB SUB_TYPE 0 SEGMENT SIZE 80";
    // No server takes an array column written without its element type and bounds, which the
    // formats do not keep: the column becomes a binary blob so its table can be made.
    case kDTypeArray: return "BLOB SUB_TYPE 0";
    case kDTypeInt64: return "BIGINT";
    case kDTypeBoolean: return "BOOLEAN";
    default: return {};
  }
}

// A name for the text: wrapped in double quotes, with its own double quotes doubled, when names are
// quoted.
std::string NameText(const std::string& name, bool quote) {
  if (!quote) return name;
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

bool IsUnknownType(uint8_t type) {
  return type == 2 || type == 4 || type == 5 || type == 6 || type == 7 || type == 10 || type == 13;
}

}  // namespace

size_t TRDBFormat::StorableFieldCount() const {
  return static_cast<size_t>(std::count_if(descriptors_.begin(), descriptors_.end(),
                                           [](const TFormatBlobAnc& d) { return IsStorableDType(d.GetType()); }));
}

// Starts from one bitmap bit per descriptor, storable or not, rounded up to whole bytes, then
// takes the furthest end. Three descriptors need 1 byte; a kDTypeLong at offset 4 moves the end to
// 8.
size_t TRDBFormat::ImageLength() const {
  size_t end = (descriptors_.size() + 7) / 8;  // the NULL bitmap
  for (const auto& d : descriptors_) {
    if (!IsStorableDType(d.GetType())) continue;
    end = std::max<size_t>(end, static_cast<size_t>(d.GetOffset()) + StoredWidth(d));
  }
  return end;
}

void TRDBFormat::GetCreateTableText(const std::string& tableName, bool quote, std::string& text,
                                    int32_t relationId) const {
  text = "create table " + NameText(tableName, quote) + " (" + kCrLf;
  size_t written = 0;
  for (size_t i = 0; i < descriptors_.size(); ++i) {
    const TFormatBlobAnc& d = descriptors_[i];
    const uint8_t type = d.GetType();
    if (IsUnknownType(type)) {
      EngineLog().Warning("Unknown field type found! DSCDType=" + std::to_string(type) + "; position " +
                          std::to_string(i) + " of relation " + std::to_string(relationId_));
      continue;
    }
    if (!IsStorableDType(type)) continue;
    // Counted before the name is looked up, as the fallback name uses it: with position 0 written,
    // 1 skipped and 2 nameless, the last becomes UNKFLD_2.
    ++written;
    if (written > 1) text += "," + kCrLf;
    std::string name;
    if (structure_) structure_->GetFieldNameByID(relationId, static_cast<int32_t>(i), name);
    if (name.empty()) {
      name = "UNKFLD_" + std::to_string(written);
      EngineLog().Error("Not found field name in RelationFields for position " + std::to_string(i) +
                        " of relation " + std::to_string(relationId_));
    }
    if (type == kDTypeArray)
      EngineLog().Warning("Field " + name + " of relation " + std::to_string(relationId_) +
                          " is an array: it is created as BLOB SUB_TYPE 0 and its values are exported as NULL");
    text += NameText(name, quote) + " " + TypeText(d);
  }
  text += kCrLf + ");";
}

// The structure must not be null: it is asked for its ODS pair here, which fixes the descriptor
// size for later reads.
TRDBFormatsHelper::TRDBFormatsHelper(IFormatSource* structure, int32_t relationId)
    : relationFilter_(relationId), structure_(structure), descriptorSize_(DescriptorSize(structure->GetODSPair())) {}

const std::vector<std::unique_ptr<TRDBFormat>>* TRDBFormatsHelper::LoadFormats() {
  if (loaded_) return &formats_;
  // Set before reading, so a failed load is not tried again: the first call returns nullptr, later
  // ones the list as far as it got.
  loaded_ = true;
  try {
    for (const auto& item : structure_->GetFormatsRecords()) {
      const auto* record = dynamic_cast<const TFormatsRecord*>(item.get());
      if (!record) continue;
      const int32_t relation = record->GetRelationID();
      if (relationFilter_ >= 0 && relation != relationFilter_) continue;
      if (record->GetHeader() && record->GetHeader()->TestFlag(RecordFlag::Blob)) continue;
      // A format whose blob cannot be read is left out and the loop goes on.
      if (auto descriptors = ReadDescriptors(*record))
        formats_.push_back(std::make_unique<TRDBFormat>(structure_, record->GetFormat(), relation, std::move(*descriptors)));
    }
  } catch (const std::exception& e) {
    EngineLog().Error("Can't build rdb$format list!" + kCrLf + e.what());
    return nullptr;
  }
  return &formats_;
}

std::optional<TDescriptorList> TRDBFormatsHelper::ReadDescriptors(const TFormatsRecord& record) {
  const TBlobId id = record.GetDescriptor();
  TMemStream blob;
  if (!structure_->GetBlobReader().GetBlob(id.relationId, id.blobNumber, blob)) {
    EngineLog().Error("Can't find format for relation " + std::to_string(record.GetRelationID()) + " by blob " +
                      std::to_string(id.relationId) + ":" + std::to_string(id.blobNumber) + "!");
    return std::nullopt;
  }
  TDescriptorList list;
  const ByteSpan bytes = blob.Bytes();
  const TODSPair ods = structure_->GetODSPair();
  // Bytes at the end that do not fill a descriptor are ignored: with 12-byte descriptors, a
  // 30-byte blob would give two.
  for (size_t at = 0; at + descriptorSize_ <= bytes.size(); at += descriptorSize_)
    list.emplace_back(ods, bytes.subspan(at, descriptorSize_));
  return list;
}

// A format found in the list belongs to this helper, so the pointer must not outlive it.
const TRDBFormat* TRDBFormatsHelper::FindFormat(int32_t relationId, int32_t formatNumber) {
  if (const TExtMetadata* ext = structure_->GetExternalMetadata()) return ext->FindFormat(relationId, formatNumber);
  const auto* formats = LoadFormats();
  // After a failed load, search what was read before the failure.
  if (!formats) formats = &formats_;
  for (const auto& f : *formats)
    if (f->GetRelationId() == relationId && f->GetFormatNumber() == formatNumber) return f.get();
  return nullptr;
}

// The highest format number wins: 1, 3, 2 gives 3. With equal numbers the later one in the list is
// taken.
const TRDBFormat* TRDBFormatsHelper::GetActualFormat(int32_t relationId) {
  if (const TExtMetadata* ext = structure_->GetExternalMetadata()) return ext->GetActualFormat(relationId);
  const auto* formats = LoadFormats();
  if (!formats) formats = &formats_;
  const TRDBFormat* best = nullptr;
  for (const auto& f : *formats)
    if (f->GetRelationId() == relationId && (!best || f->GetFormatNumber() >= best->GetFormatNumber())) best = f.get();
  return best;
}

// The text is empty with external metadata, but "0" when the list holds no format of the relation.
void TRDBFormatsHelper::FormatCountText(int32_t relationId, std::string& text) {
  if (structure_->GetExternalMetadata()) {
    text.clear();
    return;
  }
  const auto* formats = LoadFormats();
  if (!formats) formats = &formats_;
  text = std::to_string(std::count_if(formats->begin(), formats->end(),
                                      [&](const auto& f) { return f->GetRelationId() == relationId; }));
}

}  // namespace tolvenik
