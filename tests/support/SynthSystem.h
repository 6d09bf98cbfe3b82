#pragma once
// System records for synthetic databases: the RDB$FORMATS records and the record-format
// descriptor blobs that let the engine decode the rows of a user relation.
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

#include <cstdint>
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
// Writes format `format` of the relation: its descriptor blob (level 0) and its RDB$FORMATS record,
// both onto formatsPage, a data page of relation 8.
void AddFormat(SynthDb& db, uint32_t formatsPage, uint16_t relationId, uint16_t format,
               const std::vector<FieldDescriptor>& fields);

}  // namespace tolvenik::synth
