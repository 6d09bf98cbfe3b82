#pragma once
// System records for synthetic databases: the RDB$FORMATS records and the record-format
// descriptor blobs that let the engine decode the rows of a user relation, and the RDB$FIELDS and
// RDB$RELATION_FIELDS records that name its columns (RDB$RELATIONS records: SynthLargeTable).
//
// RDB$FORMATS (relation 8) record image, 16 bytes, the same for every ODS:
//
//   offset  size  column
//   0       4     NULL flags, one bit per column (0: none NULL)
//   4       2     RDB$RELATION_ID
//   6       2     RDB$FORMAT
//   8       8     RDB$DESCRIPTOR: blob id (relation 8, then the blob number)
//
// Descriptor blob: one descriptor per field id, in field-id order. The 12-byte descriptor of
// Firebird and of InterBase up to ODS 10:
//
//   offset  size  field
//   0       1     type (dtype): 0 dropped, 1 CHAR, 3 VARCHAR, 8 SMALLINT, 9 INTEGER, ...
//   1       1     scale, signed
//   2       2     length in bytes (a VARCHAR's includes its 2-byte length word)
//   4       2     sub-type
//   6       2     (not read)
//   8       4     offset of the value in the record's data image (the NULL bitmap comes first)
//
// RDB$FIELDS (relation 2) record image of Firebird 2.5 (ODS 0x800B.2), 318 bytes; names are
// CHAR(31), blank padded; the other columns are zero and not NULL:
//
//   0    4   NULL flags        120  2   RDB$FIELD_LENGTH     124  2   RDB$FIELD_TYPE
//   4    31  RDB$FIELD_NAME    122  2   RDB$FIELD_SCALE      126  2   RDB$FIELD_SUB_TYPE
//
// RDB$PAGES (relation 0) record image, 18 bytes (its pointer page is page 3 in a sound database):
//
//   0    4   NULL flags        8    2   RDB$RELATION_ID     16   2   RDB$PAGE_TYPE
//   4    4   RDB$PAGE_NUMBER   12   4   RDB$PAGE_SEQUENCE
//
// RDB$RELATION_FIELDS (relation 5) record image of Firebird 2.5, 410 bytes, likewise:
//
//   0    4   NULL flags            66   31  RDB$FIELD_SOURCE
//   4    31  RDB$FIELD_NAME        290  2   RDB$FIELD_POSITION
//   35   31  RDB$RELATION_NAME     306  2   RDB$FIELD_ID

#include <cstdint>
#include <string>
#include <vector>

#include "SynthDb.h"

namespace tolvenik::synth {

namespace system_layout {
inline constexpr uint16_t kFormatsRelation = 8;
inline constexpr size_t kFmtNullFlags = 0;
inline constexpr size_t kFmtRelationId = kFmtNullFlags + 4;  // 4
inline constexpr size_t kFmtFormat = kFmtRelationId + 2;     // 6
inline constexpr size_t kFmtDescriptor = kFmtFormat + 2;     // 8
inline constexpr size_t kFmtImageSize = kFmtDescriptor + 8;  // 16

inline constexpr size_t kDscType = 0;
inline constexpr size_t kDscScale = 1;
inline constexpr size_t kDscLength = 2;
inline constexpr size_t kDscSubType = 4;
inline constexpr size_t kDscOffset = kDscSubType + 2 + 2;  // 8, after two unread bytes
inline constexpr size_t kDescriptorSize = kDscOffset + 4;  // 12

inline constexpr uint16_t kPagesRelation = 0;
inline constexpr size_t kPagNumber = 4;
inline constexpr size_t kPagRelationId = kPagNumber + 4;         // 8
inline constexpr size_t kPagSequence = kPagRelationId + 2 + 2;   // 12, after two unused bytes
inline constexpr size_t kPagType = kPagSequence + 4;             // 16
inline constexpr size_t kPagImageSize = kPagType + 2;            // 18

inline constexpr uint16_t kFieldsRelation = 2;
inline constexpr uint16_t kRelationFieldsRelation = 5;
inline constexpr size_t kNameLength = 31;
inline constexpr size_t kFldF25ImageSize = 318;
inline constexpr size_t kFldF25Name = 4;
inline constexpr size_t kFldF25Length = 120;
inline constexpr size_t kFldF25Scale = kFldF25Length + 2;    // 122
inline constexpr size_t kFldF25Type = kFldF25Scale + 2;      // 124
inline constexpr size_t kFldF25SubType = kFldF25Type + 2;    // 126
inline constexpr size_t kRfF25ImageSize = 410;
inline constexpr size_t kRfF25FieldName = 4;
inline constexpr size_t kRfF25RelationName = kRfF25FieldName + kNameLength;  // 35
inline constexpr size_t kRfF25Source = kRfF25RelationName + kNameLength;     // 66
inline constexpr size_t kRfF25Position = 290;
inline constexpr size_t kRfF25FieldId = 306;
}  // namespace system_layout

// One field of a record format.
struct FieldDescriptor {
  uint8_t type = 0;
  int8_t scale = 0;
  uint16_t length = 0;
  uint16_t subType = 0;
  uint32_t offset = 0;
};

// The 12-byte descriptors of a format, in field-id order.
std::vector<uint8_t> DescriptorBlob(const std::vector<FieldDescriptor>& fields);
// The data image of an RDB$FORMATS record.
std::vector<uint8_t> FormatsRecordImage(uint16_t relationId, uint16_t format, uint32_t blobNumber);
// A domain: the data image of an RDB$FIELDS record (Firebird 2.5). type is the domain type
// (RDB$FIELD_TYPE: 7 SMALLINT, 8 INTEGER, 37 VARCHAR, ...), length in bytes.
std::vector<uint8_t> FieldsRecordImage(const std::string& name, int16_t type, int16_t length, int16_t scale = 0,
                                       int16_t subType = 0);
// A column of a relation: the data image of an RDB$RELATION_FIELDS record (Firebird 2.5).
std::vector<uint8_t> RelationFieldsRecordImage(const std::string& relation, const std::string& field,
                                               const std::string& source, int16_t position, int16_t fieldId);
// One RDB$PAGES row.
struct PagesRow {
  int32_t page = 0;
  int16_t relation = 0;
  int32_t sequence = 0;
  int16_t type = 0;
};
std::vector<uint8_t> PagesRecordImage(const PagesRow& row);
// RDB$PAGES itself: a pointer page (the next page of the database, page 3 when called first on a new
// builder) listing one data page of relation 0 right after it. Returns that data page.
uint32_t AddPagesRelation(SynthDb& db);
// An RDB$PAGES record (format 0, as the server writes system records) on the data page.
SlotRef AddPagesRecord(SynthDb& db, uint32_t pagesDataPage, const PagesRow& row);

// Writes format `format` of the relation: its descriptor blob (level 0) and its RDB$FORMATS record,
// both onto formatsPage, a data page of relation 8.
void AddFormat(SynthDb& db, uint32_t formatsPage, uint16_t relationId, uint16_t format,
               const std::vector<FieldDescriptor>& fields);

}  // namespace tolvenik::synth
