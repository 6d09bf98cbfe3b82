#pragma once
// A large synthetic database whose rows can be read as a table: the pages of
// SynthDb::WriteLargeFile (one user relation full of LargeRecordImage rows) together with the
// system records that give those rows a format, so that the row iteration, and not only the page
// census, can run over it.
//
// Only Firebird 2.5 databases (ODS 0x800B.2, as stored) are written: the system records use that
// version's record images. Like SynthDb, the builder writes the bytes straight from the layouts
// below and never uses the engine's page or record classes.
//
// Page plan (with listInPages, RDB$PAGES' pointer page and data pages come in at 3 and the pages
// below move back by as many):
//   0  header         1  page inventory   2  transaction inventory
//   3  pointer page of RDB$RELATIONS (6), listing page 4
//   4  data page of RDB$RELATIONS: records of RDB$RELATIONS, RDB$FORMATS and the user relation
//   5  pointer page of RDB$FORMATS (8), listing page 6
//   6  data page of RDB$FORMATS: slot 0 the descriptor blob (level 0, one segment), slot 1 the
//      RDB$FORMATS record of the user relation, format 1, naming that blob
//   7  ... pointer pages of the user relation, each followed by its data pages full of rows
//      (format 1), with page inventory pages where they are due, as in WriteLargeFile.
// There are no RDB$FIELDS and RDB$RELATION_FIELDS records: columns have no names, and the
// relation-fields list finds no data pages for those two relations.
//
// RDB$RELATIONS record image (450 bytes, ODS 0x800B.2):
//   0  4  NULL flags (bit c: column c is NULL)       38  2  RDB$FORMAT
//   8 24  three blob ids (view BLR, view source,     40  2  RDB$FIELD_ID
//         description)                               42 31  RDB$RELATION_NAME, blank padded
//  32  2  RDB$RELATION_ID                            73 31  RDB$SECURITY_CLASS
//  34  2  RDB$SYSTEM_FLAG                           104 258 RDB$EXTERNAL_FILE (VARCHAR)
//  36  2  RDB$DBKEY_LENGTH                          368 16  two blob ids (runtime, external desc.)
//                                                   384 31  RDB$OWNER_NAME, blank padded
//                                                   415 31  RDB$DEFAULT_CLASS
//                                                   448  2  RDB$RELATION_TYPE
//
// RDB$FORMATS record image (16 bytes): 0 4 NULL flags, 4 2 RDB$RELATION_ID, 6 2 RDB$FORMAT,
// 8 8 RDB$DESCRIPTOR (blob id: 4 relation id, 4 blob number).
//
// Blob number of a blob record: the sequence of its data page * records per page + its slot.
//
// Field descriptor, 12 bytes, one per column in the descriptor blob:
//   0 1 type (9 INTEGER, 1 CHAR)   1 1 scale   2 2 length   4 2 sub-type   6 2 flags (0)
//   8 4 offset of the value in the record's data image
// LargeRecordImage rows: columns 1..5 INTEGER at 4, 8, 12, 16, 20, column 6 CHAR(40) at 24; the
// NULL bitmap at 0.
// MixedRecordImage rows (the same 64 bytes, SynthRowKind::Mixed): column 1 INTEGER at 4, column 2
// INTEGER of scale -2 (NUMERIC(9,2)) at 8, column 3 DATE at 12, column 4 TIMESTAMP at 16 (day, then
// time of day in 1/10000 s), column 5 CHAR(40) at 24.

#include <cstdint>
#include <string>
#include <vector>

#include "SynthDb.h"

namespace tolvenik::synth {

namespace layout {
// System relations.
inline constexpr uint16_t kRdbRelationsId = 6;
inline constexpr uint16_t kRdbFormatsId = 8;

// RDB$RELATIONS, ODS 0x800B.2.
inline constexpr size_t kRelF25ImageSize = 450;
inline constexpr size_t kRelF25RelationId = 32;
inline constexpr size_t kRelF25SystemFlag = 34;
inline constexpr size_t kRelF25DbkeyLength = 36;
inline constexpr size_t kRelF25Format = 38;
inline constexpr size_t kRelF25FieldId = 40;
inline constexpr size_t kRelF25RelationName = 42;
inline constexpr size_t kRelF25OwnerName = 384;
inline constexpr size_t kRelF25RelationType = 448;
inline constexpr size_t kFbNameLength = 31;
// Columns of RDB$RELATIONS that the written records leave NULL: the blobs, the security classes
// and the external file.
inline constexpr uint32_t kRelF25NullColumns = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 9) | (1u << 10) |
                                               (1u << 11) | (1u << 12) | (1u << 14);

// RDB$FORMATS.
inline constexpr size_t kFmtImageSize = 16;
inline constexpr size_t kFmtRelationId = 4;
inline constexpr size_t kFmtFormat = 6;
inline constexpr size_t kFmtDescriptor = 8;

// Blob id within a record image.
inline constexpr size_t kBlobIdRelation = 0;
inline constexpr size_t kBlobIdNumber = 4;

// Field descriptor (12-byte layout).
inline constexpr size_t kDscType = 0;
inline constexpr size_t kDscScale = 1;
inline constexpr size_t kDscLength = 2;
inline constexpr size_t kDscSubType = 4;
inline constexpr size_t kDscOffset = 8;
inline constexpr size_t kDscSize = 12;
inline constexpr uint8_t kDTypeText = 1;
inline constexpr uint8_t kDTypeLong = 9;
inline constexpr uint8_t kDTypeDate = 14;
inline constexpr uint8_t kDTypeTimestamp = 16;
inline constexpr uint16_t kTimestampLength = 8;
inline constexpr uint16_t kIntegerLength = 4;
}  // namespace layout

// The columns of the user relation's rows.
enum class SynthRowKind {
  Integers,  // LargeRecordImage: five INTEGER columns and a CHAR(40)
  Mixed,     // MixedRecordImage: INTEGER, NUMERIC(9,2), DATE, TIMESTAMP and CHAR(40)
};

class SynthLargeTable {
public:
  // The format number of the rows and of their RDB$FORMATS record.
  static constexpr uint8_t kRowFormat = 1;

  // Streams a database of about approxBytes (at least 9 pages) to path by the plan above; the user
  // relation has the given id (128 or above) and name. std::invalid_argument for another ODS than
  // 0x800B.2 or a bad page size. Returns the same counts as WriteLargeFile: the pages of the whole
  // file; the pointer pages, data pages and rows of the user relation.
  // listInPages: RDB$PAGES comes first, its pointer page at 3 and its data pages behind it, listing
  // the transaction inventory page and the pointer pages of the other relations; the system pages of
  // the plan move back by as many pages.
  static LargeFileStats WriteFile(const std::string& path, uint64_t approxBytes, const SynthOptions& options,
                                  uint16_t relation, const std::string& relationName,
                                  SynthRowKind kind = SynthRowKind::Integers, bool listInPages = false);

  // The descriptor blob of the rows: one 12-byte descriptor per column.
  static std::vector<uint8_t> RowDescriptors(SynthRowKind kind = SynthRowKind::Integers);
  // The number of columns of the rows.
  static uint16_t ColumnCount(SynthRowKind kind);
  // The record images of the system relations (layouts above); a user relation's RDB$FIELD_ID is
  // the column count of its rows.
  static std::vector<uint8_t> RelationsImage(uint16_t relationId, const std::string& name, bool system,
                                             uint16_t format, SynthRowKind kind = SynthRowKind::Integers);

  // The uncompressed data image of Mixed row i (SynthDb::kLargeRecordSize bytes):
  //   0 4 NULL flags: column 3 is NULL when i % 10 == 9
  //   4 4 INTEGER id = i
  //   8 4 NUMERIC(9,2) stored (i * 7919) % 2000001 - 1000000, so -10000.00 .. 10000.00
  //  12 4 DATE day 58849 (2020-01-01) + i % 3653
  //  16 8 TIMESTAMP day 58849 + (i / 7) % 3653, time of day (i * 13577) % 864000000
  //  24 40 CHAR(40) "Row <i>" padded with blanks
  static std::vector<uint8_t> MixedRecordImage(uint64_t index);
  static constexpr int32_t kMixedFirstDay = 58849;  // 2020-01-01 as the server counts days
  static constexpr int32_t kMixedDays = 3653;
  static std::vector<uint8_t> FormatsImage(uint16_t relationId, uint16_t format, uint32_t blobRelation,
                                           uint32_t blobNumber);
};

}  // namespace tolvenik::synth
