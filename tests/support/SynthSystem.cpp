/*
 * Builds the byte images of system table rows and format descriptor blobs, and places them in a
 * synthetic database. An image starts as a zeroed buffer of fixed size, and little-endian fields
 * are then set at the system_layout offsets, so a column left alone reads as zero. The Add
 * functions pass such images to SynthDb, which numbers the pages and slots. Order matters there:
 * the data page of relation 0 must exist before a row goes on it, and a descriptor blob before the
 * record that points to it.
 */
#include "SynthSystem.h"

#include <stdexcept>

namespace tolvenik::synth {

namespace {

// Low byte first whatever the host's byte order: 0x800B is stored as 0B 80. Nothing is bounds
// checked, so out must already reach at + 2.
void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A CHAR(31) name: cut to its width, padded with blanks.
void PutName(std::vector<uint8_t>& out, size_t at, const std::string& name) {
  constexpr uint8_t kBlank = ' ';
  // Exactly 31 bytes are written and no terminator, so "ID" is followed by 29 blanks.
  for (size_t i = 0; i < system_layout::kNameLength; ++i)
    out[at + i] = i < name.size() ? static_cast<uint8_t>(name[i]) : kBlank;
}

}  // namespace

std::vector<uint8_t> DescriptorBlob(const std::vector<FieldDescriptor>& fields) {
  using namespace system_layout;
  std::vector<uint8_t> out(fields.size() * kDescriptorSize, 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    // The index is the field id, so a dropped field still needs its entry to keep the later ones
    // in place: field 2 starts at byte 24.
    const size_t at = i * kDescriptorSize;
    out[at + kDscType] = fields[i].type;
    // The bit pattern is kept, so scale -2 is stored as 0xFE.
    out[at + kDscScale] = static_cast<uint8_t>(fields[i].scale);
    Put16(out, at + kDscLength, fields[i].length);
    Put16(out, at + kDscSubType, fields[i].subType);
    Put32(out, at + kDscOffset, fields[i].offset);
  }
  return out;
}

std::vector<uint8_t> FormatsRecordImage(uint16_t relationId, uint16_t format, uint32_t blobNumber) {
  using namespace system_layout;
  std::vector<uint8_t> image(kFmtImageSize, 0);
  Put16(image, kFmtRelationId, relationId);
  Put16(image, kFmtFormat, format);
  // The first half of the blob id is constant because AddFormat stores descriptors in relation 8
  // itself.
  Put32(image, kFmtDescriptor, kFormatsRelation);
  Put32(image, kFmtDescriptor + 4, blobNumber);
  return image;
}

std::vector<uint8_t> PagesRecordImage(const PagesRow& row) {
  using namespace system_layout;
  std::vector<uint8_t> image(kPagImageSize, 0);
  Put32(image, kPagNumber, static_cast<uint32_t>(row.page));
  Put16(image, kPagRelationId, static_cast<uint16_t>(row.relation));
  Put32(image, kPagSequence, static_cast<uint32_t>(row.sequence));
  Put16(image, kPagType, static_cast<uint16_t>(row.type));
  return image;
}

uint32_t AddPagesRelation(SynthDb& db) {
  const uint32_t pointer = db.PageCount();
  // The pointer page must list its data page before that page exists, so the number is predicted.
  const uint32_t data = pointer + 1;
  db.AddPointerPage(system_layout::kPagesRelation, 0, 0, {data});
  if (db.AddDataPage(system_layout::kPagesRelation, 0) != data)
    throw std::logic_error("RDB$PAGES: a page inventory page fell between its pointer page and its data page");
  return data;
}

SlotRef AddPagesRecord(SynthDb& db, uint32_t pagesDataPage, const PagesRow& row) {
  const uint16_t line = db.AddRecord(pagesDataPage, {.format = 0, .data = PagesRecordImage(row)});
  return {pagesDataPage, line};
}

std::vector<uint8_t> FieldsRecordImage(const std::string& name, int16_t type, int16_t length, int16_t scale,
                                       int16_t subType) {
  using namespace system_layout;
  std::vector<uint8_t> image(kFldF25ImageSize, 0);
  PutName(image, kFldF25Name, name);
  Put16(image, kFldF25Length, static_cast<uint16_t>(length));
  Put16(image, kFldF25Scale, static_cast<uint16_t>(scale));
  Put16(image, kFldF25Type, static_cast<uint16_t>(type));
  Put16(image, kFldF25SubType, static_cast<uint16_t>(subType));
  return image;
}

std::vector<uint8_t> RelationFieldsRecordImage(const std::string& relation, const std::string& field,
                                               const std::string& source, int16_t position, int16_t fieldId) {
  using namespace system_layout;
  std::vector<uint8_t> image(kRfF25ImageSize, 0);
  PutName(image, kRfF25FieldName, field);
  PutName(image, kRfF25RelationName, relation);
  PutName(image, kRfF25Source, source);
  Put16(image, kRfF25Position, static_cast<uint16_t>(position));
  Put16(image, kRfF25FieldId, static_cast<uint16_t>(fieldId));
  return image;
}

void AddFormat(SynthDb& db, uint32_t formatsPage, uint16_t relationId, uint16_t format,
               const std::vector<FieldDescriptor>& fields) {
  // The blob goes first, since the record stores a number derived from the slot the blob was
  // given.
  const BlobRef blob =
      db.AddBlobRecord(formatsPage, {.level = 0, .stream = true, .segments = {DescriptorBlob(fields)}});
  db.AddRecord(formatsPage, {.data = FormatsRecordImage(relationId, format, db.BlobNumber(blob.record))});
}

}  // namespace tolvenik::synth
