/*
 * Turns the stored bytes of system relation rows into typed values and, for RDB$RELATIONS and
 * RDB$RELATION_FIELDS, back into bytes. A row lives in image_, a fixed-size buffer: Unpack copies
 * data_ into it, getters decode from it, setters encode into it, and Pack writes it to data_, so a
 * setter's change reaches data_ only with the next Pack. Column positions come from constexpr
 * layout tables, checked by static_asserts for bounds, alignment and overlap. Concrete record
 * classes mostly just hand their table to an Impl class, whose accessors work with whichever image
 * it describes. Column getters do not consult the NULL flags, so a caller must test those itself.
 */
#include "system/uRecords.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <string_view>

#include "census/uLowestDBStructure.h"

namespace tolvenik {

// ---------------------------------------------------------------------------------------------
// Column descriptors and the checks every layout passes at compile time

namespace {

// IsSound and Holds add these widths to an offset to find where a column ends, so they must equal
// what ReadLe and WriteLe touch for the type: 2 bytes for int16_t, 4 for int32_t.
constexpr uint16_t kSmallIntSize = 2;
constexpr uint16_t kIntegerSize = 4;
constexpr uint16_t kDoubleSize = 8;
// The name width moves whatever stands behind a name: two names starting at byte 4 end at 66 with
// 31 bytes each, and at 138 with 67. The Firebird and InterBase images therefore need separate
// tables.
constexpr uint16_t kFbName = kFirebirdNameLength;   // CHAR(31)
constexpr uint16_t kIbName = kInterBaseNameLength;  // CHAR(67)
// Data areas of the VARCHAR columns: the declared characters and, where it follows, the one
// alignment byte.
constexpr uint16_t kExternalFileArea = 254;
// Two bytes more than the older area move the end of externalFile in kRelationsF25 from 360 to
// 362, and the BLOB id behind it, which needs a multiple of 8, from 360 to 368.
constexpr uint16_t kExternalFileAreaF25 = 256;
constexpr uint16_t kEditStringArea = 125;
// In kFieldsF25 the two extra bytes move the end of the edit string from 297 to 299, and the
// SMALLINTs behind it by 2.
constexpr uint16_t kEditStringAreaF25 = 127;

// These helpers fill in offset, kind and width. The kind selects the alignment rule in IsAligned
// and the decoding in ReadText; the width is the range that Holds checks before an access.
constexpr TColumn SmallIntAt(uint16_t offset) { return {offset, ColumnKind::SmallInt, kSmallIntSize}; }
constexpr TColumn IntegerAt(uint16_t offset) { return {offset, ColumnKind::Integer, kIntegerSize}; }
// A BLOB id takes 8 bytes in the tables: in kRelationsF10 viewBlr stands at 4 and viewSource at
// 12.
constexpr TColumn BlobAt(uint16_t offset) { return {offset, ColumnKind::BlobId, static_cast<uint16_t>(kBlobIdSize)}; }
constexpr TColumn DoubleAt(uint16_t offset) { return {offset, ColumnKind::Double, kDoubleSize}; }
// n is the width of the whole column in bytes, padding behind the text included.
constexpr TColumn CharAt(uint16_t offset, uint16_t n) { return {offset, ColumnKind::Char, n}; }
// The width covers the length word as well: an edit string with area 125 at offset 162 takes 2 +
// 125 bytes and ends at 289. Without the cast the sum, which is wider than uint16_t, would be a
// narrowing conversion that braces reject.
constexpr TColumn VarCharAt(uint16_t offset, uint16_t area) {
  return {offset, ColumnKind::VarChar, static_cast<uint16_t>(kVarCharLengthSize + area)};
}

// Whether a column lies where its kind may lie: SMALLINTs and VARCHAR length words at even
// offsets; INTEGERs, BLOB ids and DOUBLEs at multiples of 4, and BLOB ids at multiples of 8 in the
// Firebird 2.x images.
constexpr bool IsAligned(const TColumn& c, bool blobsOn8) {
  // There is no default branch, so a compiler that warns about unhandled enumerators can point
  // here when a new kind is added.
  switch (c.kind) {
    case ColumnKind::SmallInt:
    case ColumnKind::VarChar:
      return c.offset % 2 == 0;
    case ColumnKind::Integer:
    case ColumnKind::Double:
      // Four is enough for a DOUBLE too: in kIndicesIBXE statistics stands at 244, which 8 does
      // not divide.
      return c.offset % 4 == 0;
    case ColumnKind::BlobId:
      // Offset 68 passes in an image with 4-byte alignment and fails in one with 8-byte alignment,
      // where the same BLOB id of RDB$FIELDS stands at 72.
      return c.offset % (blobsOn8 ? 8 : 4) == 0;
    // CHAR data may begin at an odd offset, as the second name at 35 does. An absent column has no
    // position to test.
    case ColumnKind::Char:
    case ColumnKind::Absent:
      return true;
  }
  // Reached only by a kind without a case above. False is the strict answer: the static_assert of
  // a table that uses such a kind fails.
  return false;
}

// Every present column lies behind the NULL-flag word, within the image, aligned, and overlaps no
// other column.
template <size_t K>
constexpr bool IsSound(const std::array<TColumn, K>& columns, size_t imageSize, bool blobsOn8) {
  // The calls stand in static_asserts, so comparing all pairs costs compile time only.
  for (size_t i = 0; i < K; ++i) {
    const TColumn& a = columns[i];
    // A column the image lacks has no meaningful offset, so it must be skipped before the bounds
    // test.
    if (a.kind == ColumnKind::Absent) continue;
    // Offset plus width is computed as int, so a large offset cannot wrap around in uint16_t and
    // pass. An end equal to imageSize is allowed: fieldPrecision at 306 with width 2 ends at 308,
    // the size of kFieldsF10.
    if (a.offset < kNullFlagsOffset + kNullFlagsSize || a.offset + a.width > imageSize) return false;
    if (!IsAligned(a, blobsOn8)) return false;
    // Overlap is symmetric, so starting at i + 1 compares each pair once and loses nothing.
    for (size_t j = i + 1; j < K; ++j) {
      const TColumn& b = columns[j];
      if (b.kind == ColumnKind::Absent) continue;
      // Both ranges exclude their end, so neighbours may touch: in kRelationsF10 relationName
      // covers 38 to 68 and securityClass starts at 69. With securityClass at 68 both comparisons
      // would hold and the table would be rejected.
      if (a.offset < b.offset + b.width && b.offset < a.offset + a.width) return false;
    }
  }
  // Gaps between columns and unused bytes at the end of the image pass the check; the "Not read"
  // notes above the tables record them.
  return true;
}

constexpr bool kBlobsOn8 = true;   // images of the ODS pairs 0x800B.0, 0x800B.1, 0x800B.2
constexpr bool kBlobsOn4 = false;  // all other images

}  // namespace

// ---------------------------------------------------------------------------------------------
// The layouts: one table per image, columns in their order within the image.

// RDB$PAGES, every ODS pair. Bytes 10-11 are not read.
struct TPagesLayout {
  // The record's constructor sizes image_ from this value, so it limits what Unpack copies in and
  // fixes how many bytes Pack writes out.
  uint16_t imageSize;
  // Declaration order matters: the tables use designated initialisers, which C++ accepts only in
  // the order of the members.
  TColumn pageNumber, relationId, pageSequence, pageType;
  // This is the list that IsSound walks. A column left out here could still be read, but it would
  // escape the compile-time checks, so a new member has to be added in both places.
  [[nodiscard]] constexpr auto Columns() const { return std::array{pageNumber, relationId, pageSequence, pageType}; }
};
namespace {
// The INTEGER pageSequence needs a multiple of 4, so it stands at 12 and not at 10, where
// relationId ends. The last column ends at 16 + 2 = 18.
constexpr TPagesLayout kPages = {
    .imageSize = 18,
    .pageNumber = IntegerAt(4),
    .relationId = SmallIntAt(8),
    .pageSequence = IntegerAt(12),
    .pageType = SmallIntAt(16),
};
// The relation has no BLOB id, so the alignment flag makes no difference here.
static_assert(IsSound(kPages.Columns(), kPages.imageSize, kBlobsOn4));
}  // namespace

// RDB$FORMATS, every ODS pair.
struct TFormatsLayout {
  uint16_t imageSize;
  TColumn relationId, format, descriptor;
  [[nodiscard]] constexpr auto Columns() const { return std::array{relationId, format, descriptor}; }
};
namespace {
// One table can serve all pairs because descriptor at 8 satisfies the 4-byte and the 8-byte rule
// for BLOB ids alike. It ends at 8 + 8 = 16.
constexpr TFormatsLayout kFormats = {
    .imageSize = 16,
    .relationId = SmallIntAt(4),
    .format = SmallIntAt(6),
    .descriptor = BlobAt(8),
};
static_assert(IsSound(kFormats.Columns(), kFormats.imageSize, kBlobsOn4));
}  // namespace

// RDB$DATABASE. Not read: FB2X 4-7; IBXE 148-199.
struct TDatabaseLayout {
  uint16_t imageSize;
  // The three tables all hold these four columns; only offsets, widths and image size differ, so
  // the getters need no check for a missing one.
  TColumn description, relationId, securityClass, characterSetName;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{description, relationId, securityClass, characterSetName};
  }
};
namespace {
// CHAR needs no alignment, so the names follow relationId without a gap and the image ends with
// the last of them: 45 + 31 = 76.
constexpr TDatabaseLayout kDatabaseFB15 = {
    .imageSize = 76,
    .description = BlobAt(4),
    .relationId = SmallIntAt(12),
    .securityClass = CharAt(14, kFbName),
    .characterSetName = CharAt(45, kFbName),
};
// The BLOB id moves from 4 to 8 to satisfy the 8-byte rule and takes the columns behind it along
// by 4, hence 49 + 31 = 80.
constexpr TDatabaseLayout kDatabaseFB2X = {
    .imageSize = 80,
    .description = BlobAt(8),
    .relationId = SmallIntAt(16),
    .securityClass = CharAt(18, kFbName),
    .characterSetName = CharAt(49, kFbName),
};
// The last name ends at 81 + 67 = 148, but the image is 200 bytes long, so Unpack copies the
// unread tail too and Pack writes it out again.
constexpr TDatabaseLayout kDatabaseIBXE = {
    .imageSize = 200,
    .description = BlobAt(4),
    .relationId = SmallIntAt(12),
    .securityClass = CharAt(14, kIbName),
    .characterSetName = CharAt(81, kIbName),
};
// A slip in a table stops the build here instead of yielding shifted values at run time. The check
// has limits: an offset that is wrong but aligned, inside the image and free of overlap still
// passes.
static_assert(IsSound(kDatabaseFB15.Columns(), kDatabaseFB15.imageSize, kBlobsOn4));
static_assert(IsSound(kDatabaseFB2X.Columns(), kDatabaseFB2X.imageSize, kBlobsOn8));
static_assert(IsSound(kDatabaseIBXE.Columns(), kDatabaseIBXE.imageSize, kBlobsOn4));
}  // namespace

// RDB$FIELDS. Not read: F10/F15 66-67, 150-151, 289; F20/F21 66-71, 154-159, 297; F25 66-71,
// 154-159, 299; IXE 138-139, 222-223, 361.
struct TFieldsLayout {
  uint16_t imageSize;
  TColumn fieldName, queryName, validationBlr, validationSource, computedBlr, computedSource, defaultValue,
      defaultSource, fieldLength, fieldScale, fieldType, fieldSubType, missingValue, missingSource, description,
      systemFlag, queryHeader, segmentLength, editString, externalLength, externalScale, externalType, dimensions,
      nullFlag, characterLength, collationId, characterSetId, fieldPrecision;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{fieldName,      queryName,       validationBlr, validationSource, computedBlr,
                      computedSource, defaultValue,    defaultSource, fieldLength,      fieldScale,
                      fieldType,      fieldSubType,    missingValue,  missingSource,    description,
                      systemFlag,     queryHeader,     segmentLength, editString,       externalLength,
                      externalScale,  externalType,    dimensions,    nullFlag,         characterLength,
                      collationId,    characterSetId,  fieldPrecision};
  }
};
namespace {
// The names end at 66 and systemFlag at 150, so the BLOB ids behind them start at the next
// multiples of 4, 68 and 152. The edit string ends at 289, and externalLength takes the even
// offset 290.
constexpr TFieldsLayout kFieldsF10 = {
    .imageSize = 308,
    .fieldName = CharAt(4, kFbName),
    .queryName = CharAt(35, kFbName),
    .validationBlr = BlobAt(68),
    .validationSource = BlobAt(76),
    .computedBlr = BlobAt(84),
    .computedSource = BlobAt(92),
    .defaultValue = BlobAt(100),
    .defaultSource = BlobAt(108),
    .fieldLength = SmallIntAt(116),
    .fieldScale = SmallIntAt(118),
    .fieldType = SmallIntAt(120),
    .fieldSubType = SmallIntAt(122),
    .missingValue = BlobAt(124),
    .missingSource = BlobAt(132),
    .description = BlobAt(140),
    .systemFlag = SmallIntAt(148),
    .queryHeader = BlobAt(152),
    .segmentLength = SmallIntAt(160),
    .editString = VarCharAt(162, kEditStringArea),
    .externalLength = SmallIntAt(290),
    .externalScale = SmallIntAt(292),
    .externalType = SmallIntAt(294),
    .dimensions = SmallIntAt(296),
    .nullFlag = SmallIntAt(298),
    .characterLength = SmallIntAt(300),
    .collationId = SmallIntAt(302),
    .characterSetId = SmallIntAt(304),
    .fieldPrecision = SmallIntAt(306),
};
// A copy, so an edit to kFieldsF10 changes this image as well. If the two ever have to differ,
// this one needs a table of its own.
constexpr TFieldsLayout kFieldsF15 = kFieldsF10;
// Compared with kFieldsF10, the columns from validationBlr to systemFlag move by 4, because the
// first BLOB id goes from 68 to 72. systemFlag now ends at 154, so queryHeader needs 160 where 152
// was enough before; from there on the shift is 8, and the image grows from 308 to 316.
constexpr TFieldsLayout kFieldsF20 = {
    .imageSize = 316,
    .fieldName = CharAt(4, kFbName),
    .queryName = CharAt(35, kFbName),
    .validationBlr = BlobAt(72),
    .validationSource = BlobAt(80),
    .computedBlr = BlobAt(88),
    .computedSource = BlobAt(96),
    .defaultValue = BlobAt(104),
    .defaultSource = BlobAt(112),
    .fieldLength = SmallIntAt(120),
    .fieldScale = SmallIntAt(122),
    .fieldType = SmallIntAt(124),
    .fieldSubType = SmallIntAt(126),
    .missingValue = BlobAt(128),
    .missingSource = BlobAt(136),
    .description = BlobAt(144),
    .systemFlag = SmallIntAt(152),
    .queryHeader = BlobAt(160),
    .segmentLength = SmallIntAt(168),
    .editString = VarCharAt(170, kEditStringArea),
    .externalLength = SmallIntAt(298),
    .externalScale = SmallIntAt(300),
    .externalType = SmallIntAt(302),
    .dimensions = SmallIntAt(304),
    .nullFlag = SmallIntAt(306),
    .characterLength = SmallIntAt(308),
    .collationId = SmallIntAt(310),
    .characterSetId = SmallIntAt(312),
    .fieldPrecision = SmallIntAt(314),
};
constexpr TFieldsLayout kFieldsF21 = kFieldsF20;
// The same as kFieldsF20 up to the start of the edit string. Its longer area ends at 170 + 2 + 127
// = 299, so externalLength stands at 300 instead of 298 and the image grows by 2 to 318.
constexpr TFieldsLayout kFieldsF25 = {
    .imageSize = 318,
    .fieldName = CharAt(4, kFbName),
    .queryName = CharAt(35, kFbName),
    .validationBlr = BlobAt(72),
    .validationSource = BlobAt(80),
    .computedBlr = BlobAt(88),
    .computedSource = BlobAt(96),
    .defaultValue = BlobAt(104),
    .defaultSource = BlobAt(112),
    .fieldLength = SmallIntAt(120),
    .fieldScale = SmallIntAt(122),
    .fieldType = SmallIntAt(124),
    .fieldSubType = SmallIntAt(126),
    .missingValue = BlobAt(128),
    .missingSource = BlobAt(136),
    .description = BlobAt(144),
    .systemFlag = SmallIntAt(152),
    .queryHeader = BlobAt(160),
    .segmentLength = SmallIntAt(168),
    .editString = VarCharAt(170, kEditStringAreaF25),
    .externalLength = SmallIntAt(300),
    .externalScale = SmallIntAt(302),
    .externalType = SmallIntAt(304),
    .dimensions = SmallIntAt(306),
    .nullFlag = SmallIntAt(308),
    .characterLength = SmallIntAt(310),
    .collationId = SmallIntAt(312),
    .characterSetId = SmallIntAt(314),
    .fieldPrecision = SmallIntAt(316),
};
// Two names that are 36 bytes longer each move the columns behind them by 72 against kFieldsF10:
// validationBlr from 68 to 140, fieldPrecision from 306 to 378, the image end from 308 to 380. As
// 72 is a multiple of 4, the alignment carries over.
constexpr TFieldsLayout kFieldsIXE = {
    .imageSize = 380,
    .fieldName = CharAt(4, kIbName),
    .queryName = CharAt(71, kIbName),
    .validationBlr = BlobAt(140),
    .validationSource = BlobAt(148),
    .computedBlr = BlobAt(156),
    .computedSource = BlobAt(164),
    .defaultValue = BlobAt(172),
    .defaultSource = BlobAt(180),
    .fieldLength = SmallIntAt(188),
    .fieldScale = SmallIntAt(190),
    .fieldType = SmallIntAt(192),
    .fieldSubType = SmallIntAt(194),
    .missingValue = BlobAt(196),
    .missingSource = BlobAt(204),
    .description = BlobAt(212),
    .systemFlag = SmallIntAt(220),
    .queryHeader = BlobAt(224),
    .segmentLength = SmallIntAt(232),
    .editString = VarCharAt(234, kEditStringArea),
    .externalLength = SmallIntAt(362),
    .externalScale = SmallIntAt(364),
    .externalType = SmallIntAt(366),
    .dimensions = SmallIntAt(368),
    .nullFlag = SmallIntAt(370),
    .characterLength = SmallIntAt(372),
    .collationId = SmallIntAt(374),
    .characterSetId = SmallIntAt(376),
    .fieldPrecision = SmallIntAt(378),
};
// kFieldsF15 and kFieldsF21 are plain copies of tables checked here, so they need no assertion of
// their own.
static_assert(IsSound(kFieldsF10.Columns(), kFieldsF10.imageSize, kBlobsOn4));
static_assert(IsSound(kFieldsF20.Columns(), kFieldsF20.imageSize, kBlobsOn8));
static_assert(IsSound(kFieldsF25.Columns(), kFieldsF25.imageSize, kBlobsOn8));
static_assert(IsSound(kFieldsIXE.Columns(), kFieldsIXE.imageSize, kBlobsOn4));
}  // namespace

// RDB$RELATION_FIELDS. Not read: F10/F15 159, 287, 290-291, 306-307, 390-391; F20/F21 159, 287,
// 290-295, 310-311, 394-399; F25 159, 289, 292-295, 310-311, 394-399; I75 339, 467, 470-471,
// 486-487, 642-643; I2009 the same and 654-671.
struct TRelationFieldsLayout {
  uint16_t imageSize;
  TColumn fieldName, relationName, fieldSource, queryName, baseField, editString, fieldPosition, queryHeader,
      updateFlag, fieldId, viewContext, description, defaultValue, systemFlag, securityClass, complexName, nullFlag,
      defaultSource, collationId;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{fieldName,   relationName, fieldSource,   queryName,   baseField,   editString, fieldPosition,
                      queryHeader, updateFlag,   fieldId,       viewContext, description, defaultValue,
                      systemFlag,  securityClass, complexName,  nullFlag,    defaultSource, collationId};
  }
};
namespace {
// Five names end at 128 + 31 = 159, so the edit string, whose length word needs an even offset,
// starts at 160. It ends at 287; fieldPosition follows at 288 and ends at 290, and queryHeader
// takes the next multiple of 4, 292.
constexpr TRelationFieldsLayout kRelationFieldsF10 = {
    .imageSize = 402,
    .fieldName = CharAt(4, kFbName),
    .relationName = CharAt(35, kFbName),
    .fieldSource = CharAt(66, kFbName),
    .queryName = CharAt(97, kFbName),
    .baseField = CharAt(128, kFbName),
    .editString = VarCharAt(160, kEditStringArea),
    .fieldPosition = SmallIntAt(288),
    .queryHeader = BlobAt(292),
    .updateFlag = SmallIntAt(300),
    .fieldId = SmallIntAt(302),
    .viewContext = SmallIntAt(304),
    .description = BlobAt(308),
    .defaultValue = BlobAt(316),
    .systemFlag = SmallIntAt(324),
    .securityClass = CharAt(326, kFbName),
    .complexName = CharAt(357, kFbName),
    .nullFlag = SmallIntAt(388),
    .defaultSource = BlobAt(392),
    .collationId = SmallIntAt(400),
};
constexpr TRelationFieldsLayout kRelationFieldsF15 = kRelationFieldsF10;
// The 8-byte rule for BLOB ids acts twice. queryHeader moves from 292 to 296, which shifts the
// columns up to nullFlag by 4; nullFlag then ends at 394, so defaultSource goes to 400 instead of
// 392, a shift of 8. The image grows from 402 to 410.
constexpr TRelationFieldsLayout kRelationFieldsF20 = {
    .imageSize = 410,
    .fieldName = CharAt(4, kFbName),
    .relationName = CharAt(35, kFbName),
    .fieldSource = CharAt(66, kFbName),
    .queryName = CharAt(97, kFbName),
    .baseField = CharAt(128, kFbName),
    .editString = VarCharAt(160, kEditStringArea),
    .fieldPosition = SmallIntAt(288),
    .queryHeader = BlobAt(296),
    .updateFlag = SmallIntAt(304),
    .fieldId = SmallIntAt(306),
    .viewContext = SmallIntAt(308),
    .description = BlobAt(312),
    .defaultValue = BlobAt(320),
    .systemFlag = SmallIntAt(328),
    .securityClass = CharAt(330, kFbName),
    .complexName = CharAt(361, kFbName),
    .nullFlag = SmallIntAt(392),
    .defaultSource = BlobAt(400),
    .collationId = SmallIntAt(408),
};
constexpr TRelationFieldsLayout kRelationFieldsF21 = kRelationFieldsF20;
// The longer edit string ends at 289 and moves fieldPosition from 288 to 290. That column then
// ends at 292, still before queryHeader at 296, so the gap absorbs the two bytes and the rest,
// with the image size, equals kRelationFieldsF20.
constexpr TRelationFieldsLayout kRelationFieldsF25 = {
    .imageSize = 410,
    .fieldName = CharAt(4, kFbName),
    .relationName = CharAt(35, kFbName),
    .fieldSource = CharAt(66, kFbName),
    .queryName = CharAt(97, kFbName),
    .baseField = CharAt(128, kFbName),
    .editString = VarCharAt(160, kEditStringAreaF25),
    .fieldPosition = SmallIntAt(290),
    .queryHeader = BlobAt(296),
    .updateFlag = SmallIntAt(304),
    .fieldId = SmallIntAt(306),
    .viewContext = SmallIntAt(308),
    .description = BlobAt(312),
    .defaultValue = BlobAt(320),
    .systemFlag = SmallIntAt(328),
    .securityClass = CharAt(330, kFbName),
    .complexName = CharAt(361, kFbName),
    .nullFlag = SmallIntAt(392),
    .defaultSource = BlobAt(400),
    .collationId = SmallIntAt(408),
};
// Each name is 36 bytes longer than in kRelationFieldsF10. Five of them stand before the edit
// string, so it moves by 5 * 36 = 180, from 160 to 340; two more stand before nullFlag, which
// moves by 252, from 388 to 640. The image ends at 402 + 252 = 654.
constexpr TRelationFieldsLayout kRelationFieldsI75 = {
    .imageSize = 654,
    .fieldName = CharAt(4, kIbName),
    .relationName = CharAt(71, kIbName),
    .fieldSource = CharAt(138, kIbName),
    .queryName = CharAt(205, kIbName),
    .baseField = CharAt(272, kIbName),
    .editString = VarCharAt(340, kEditStringArea),
    .fieldPosition = SmallIntAt(468),
    .queryHeader = BlobAt(472),
    .updateFlag = SmallIntAt(480),
    .fieldId = SmallIntAt(482),
    .viewContext = SmallIntAt(484),
    .description = BlobAt(488),
    .defaultValue = BlobAt(496),
    .systemFlag = SmallIntAt(504),
    .securityClass = CharAt(506, kIbName),
    .complexName = CharAt(573, kIbName),
    .nullFlag = SmallIntAt(640),
    .defaultSource = BlobAt(644),
    .collationId = SmallIntAt(652),
};
// The InterBase 2009 image carries 18 more bytes (654-671) that no getter reads.
constexpr uint16_t kRelationFieldsI2009Tail = 18;
// Built from the InterBase 7.5 table, so a corrected offset there holds here too. Only the size
// changes: 654 + 18 = 672. Unpack and Pack thus carry the extra bytes along although no column
// names them.
constexpr TRelationFieldsLayout kRelationFieldsI2009 = [] {
  TRelationFieldsLayout l = kRelationFieldsI75;
  l.imageSize = kRelationFieldsI75.imageSize + kRelationFieldsI2009Tail;
  return l;
}();
static_assert(IsSound(kRelationFieldsF10.Columns(), kRelationFieldsF10.imageSize, kBlobsOn4));
static_assert(IsSound(kRelationFieldsF20.Columns(), kRelationFieldsF20.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationFieldsF25.Columns(), kRelationFieldsF25.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationFieldsI75.Columns(), kRelationFieldsI75.imageSize, kBlobsOn4));
// The size is all that needs checking: the columns are those of kRelationFieldsI75, which passed
// IsSound above in a smaller image, so they fit this one as well.
static_assert(kRelationFieldsI2009.imageSize == 672);
}  // namespace

// RDB$RELATIONS. Not read: F10/F15 434-435; F20/F21 4-7, 438-439; F25 4-7, 362-367, 446-447;
// I75 578-579; IXE 578-579, 611.
struct TRelationsLayout {
  uint16_t imageSize;
  TColumn viewBlr, viewSource, description, relationId, systemFlag, dbkeyLength, format, fieldId, relationName,
      securityClass, externalFile, runtime, externalDescription, ownerName, defaultClass;
  // The default initialisers let a table leave these four out; they are then of kind Absent. Holds
  // answers false for such a column, so reading it gives 0 or an empty text and writing it does
  // nothing.
  TColumn relationType{};        // SMALLINT, F21 and F25
  TColumn relationTypeText{};    // CHAR(31), I75 and IXE
  TColumn dataBlockingFactor{};  // IXE
  TColumn blobBlockingFactor{};  // IXE
  // The optional columns are listed as well: IsSound skips them where they are absent and checks
  // them in the tables that set them.
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{viewBlr,       viewSource,   description,         relationId,        systemFlag,
                      dbkeyLength,   format,       fieldId,             relationName,      securityClass,
                      externalFile,  runtime,      externalDescription, ownerName,         defaultClass,
                      relationType,  relationTypeText, dataBlockingFactor, blobBlockingFactor};
  }
};
namespace {
// This column stays at 31 bytes although the names beside it take 67. With kIbName it would run
// from 580 to 647, past the end of both images that have it.
constexpr uint16_t kRelationTypeTextLength = 31;
// externalFile takes 2 + 254 bytes from 100 and ends at 356, a multiple of 4, so runtime follows
// directly. The last name ends at 403 + 31 = 434, and the image is 2 bytes longer.
constexpr TRelationsLayout kRelationsF10 = {
    .imageSize = 436,
    .viewBlr = BlobAt(4),
    .viewSource = BlobAt(12),
    .description = BlobAt(20),
    .relationId = SmallIntAt(28),
    .systemFlag = SmallIntAt(30),
    .dbkeyLength = SmallIntAt(32),
    .format = SmallIntAt(34),
    .fieldId = SmallIntAt(36),
    .relationName = CharAt(38, kFbName),
    .securityClass = CharAt(69, kFbName),
    .externalFile = VarCharAt(100, kExternalFileArea),
    .runtime = BlobAt(356),
    .externalDescription = BlobAt(364),
    .ownerName = CharAt(372, kFbName),
    .defaultClass = CharAt(403, kFbName),
};
constexpr TRelationsLayout kRelationsF15 = kRelationsF10;
// The first BLOB id moves from 4 to 8 and the whole row with it by 4, up to the image end at 440.
// The later BLOB ids at 360 and 368 are multiples of 8 without a further gap.
constexpr TRelationsLayout kRelationsF20 = {
    .imageSize = 440,
    .viewBlr = BlobAt(8),
    .viewSource = BlobAt(16),
    .description = BlobAt(24),
    .relationId = SmallIntAt(32),
    .systemFlag = SmallIntAt(34),
    .dbkeyLength = SmallIntAt(36),
    .format = SmallIntAt(38),
    .fieldId = SmallIntAt(40),
    .relationName = CharAt(42, kFbName),
    .securityClass = CharAt(73, kFbName),
    .externalFile = VarCharAt(104, kExternalFileArea),
    .runtime = BlobAt(360),
    .externalDescription = BlobAt(368),
    .ownerName = CharAt(376, kFbName),
    .defaultClass = CharAt(407, kFbName),
};
// Adds one SMALLINT to the previous image at its end: 440 + 2 = 442. Setting relationType is also
// what makes GetRelationType read the stored number instead of deriving the type from other
// columns.
constexpr TRelationsLayout kRelationsF21 = [] {
  TRelationsLayout l = kRelationsF20;
  l.imageSize = 442;
  l.relationType = SmallIntAt(440);
  return l;
}();
// The longer file name ends at 104 + 2 + 256 = 362. runtime needs a multiple of 8 and goes to 368,
// so it and the columns behind it, relationType included, stand 8 bytes further on than in
// kRelationsF21.
constexpr TRelationsLayout kRelationsF25 = {
    .imageSize = 450,
    .viewBlr = BlobAt(8),
    .viewSource = BlobAt(16),
    .description = BlobAt(24),
    .relationId = SmallIntAt(32),
    .systemFlag = SmallIntAt(34),
    .dbkeyLength = SmallIntAt(36),
    .format = SmallIntAt(38),
    .fieldId = SmallIntAt(40),
    .relationName = CharAt(42, kFbName),
    .securityClass = CharAt(73, kFbName),
    .externalFile = VarCharAt(104, kExternalFileAreaF25),
    .runtime = BlobAt(368),
    .externalDescription = BlobAt(376),
    .ownerName = CharAt(384, kFbName),
    .defaultClass = CharAt(415, kFbName),
    .relationType = SmallIntAt(448),
};
// The names end at 511 + 67 = 578 and the type text starts at 580, so the image ends at the odd
// number 580 + 31 = 611.
constexpr TRelationsLayout kRelationsI75 = {
    .imageSize = 611,
    .viewBlr = BlobAt(4),
    .viewSource = BlobAt(12),
    .description = BlobAt(20),
    .relationId = SmallIntAt(28),
    .systemFlag = SmallIntAt(30),
    .dbkeyLength = SmallIntAt(32),
    .format = SmallIntAt(34),
    .fieldId = SmallIntAt(36),
    .relationName = CharAt(38, kIbName),
    .securityClass = CharAt(105, kIbName),
    .externalFile = VarCharAt(172, kExternalFileArea),
    .runtime = BlobAt(428),
    .externalDescription = BlobAt(436),
    .ownerName = CharAt(444, kIbName),
    .defaultClass = CharAt(511, kIbName),
    .relationTypeText = CharAt(580, kRelationTypeTextLength),
};
// The image before ends at 611, an odd number, so the first added SMALLINT starts at 612. The
// second follows at 614, and the image ends at 616.
constexpr TRelationsLayout kRelationsIXE = [] {
  TRelationsLayout l = kRelationsI75;
  l.imageSize = 616;
  l.dataBlockingFactor = SmallIntAt(612);
  l.blobBlockingFactor = SmallIntAt(614);
  return l;
}();
// The 4-byte or 8-byte flag has to match the pairs a table serves: kRelationsF10 with its first
// BLOB id at 4 would fail under kBlobsOn8.
static_assert(IsSound(kRelationsF10.Columns(), kRelationsF10.imageSize, kBlobsOn4));
static_assert(IsSound(kRelationsF20.Columns(), kRelationsF20.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationsF21.Columns(), kRelationsF21.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationsF25.Columns(), kRelationsF25.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationsI75.Columns(), kRelationsI75.imageSize, kBlobsOn4));
static_assert(IsSound(kRelationsIXE.Columns(), kRelationsIXE.imageSize, kBlobsOn4));
}  // namespace

// RDB$INDICES. FB and IB40 are the same image (IB40 serves ODS 8.0 and 8.2). Not read: FB/IB40
// 70-71, 117; IBXE 142-143, 225, 252-253.
struct TIndicesLayout {
  uint16_t imageSize;
  TColumn indexName, relationName, indexId, uniqueFlag, description, segmentCount, indexInactive, indexType,
      foreignKey, systemFlag, expressionBlr, expressionSource, statistics;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{indexName,  relationName, indexId,       uniqueFlag,       description,
                      segmentCount, indexInactive, indexType,  foreignKey,       systemFlag,
                      expressionBlr, expressionSource, statistics};
  }
};
namespace {
// foreignKey ends at 86 + 31 = 117, so systemFlag takes the even offset 118. The BLOB ids at 72,
// 120 and 128 are multiples of 8, so this one table suits images with either BLOB alignment.
constexpr TIndicesLayout kIndicesFB = {
    .imageSize = 144,
    .indexName = CharAt(4, kFbName),
    .relationName = CharAt(35, kFbName),
    .indexId = SmallIntAt(66),
    .uniqueFlag = SmallIntAt(68),
    .description = BlobAt(72),
    .segmentCount = SmallIntAt(80),
    .indexInactive = SmallIntAt(82),
    .indexType = SmallIntAt(84),
    .foreignKey = CharAt(86, kFbName),
    .systemFlag = SmallIntAt(118),
    .expressionBlr = BlobAt(120),
    .expressionSource = BlobAt(128),
    .statistics = DoubleAt(136),
};
// The same bytes under a second name, so that TIndicesRecordIB40 has a table of its own to refer
// to. An edit to kIndicesFB changes both.
constexpr TIndicesLayout kIndicesIB40 = kIndicesFB;
// Two longer names move description from 72 to 144, and the third moves systemFlag by 108 in all,
// from 118 to 226. statistics ends at 244 + 8 = 252, 2 bytes before the end of the image.
constexpr TIndicesLayout kIndicesIBXE = {
    .imageSize = 254,
    .indexName = CharAt(4, kIbName),
    .relationName = CharAt(71, kIbName),
    .indexId = SmallIntAt(138),
    .uniqueFlag = SmallIntAt(140),
    .description = BlobAt(144),
    .segmentCount = SmallIntAt(152),
    .indexInactive = SmallIntAt(154),
    .indexType = SmallIntAt(156),
    .foreignKey = CharAt(158, kIbName),
    .systemFlag = SmallIntAt(226),
    .expressionBlr = BlobAt(228),
    .expressionSource = BlobAt(236),
    .statistics = DoubleAt(244),
};
// Tested with the stricter rule, although the table also serves pairs with 4-byte BLOB alignment:
// a multiple of 8 is a multiple of 4 too.
static_assert(IsSound(kIndicesFB.Columns(), kIndicesFB.imageSize, kBlobsOn8));
static_assert(IsSound(kIndicesIBXE.Columns(), kIndicesIBXE.imageSize, kBlobsOn4));
}  // namespace

// RDB$INDEX_SEGMENTS.
struct TIndexSegmentsLayout {
  uint16_t imageSize;
  TColumn indexName, fieldName, fieldPosition;
  [[nodiscard]] constexpr auto Columns() const { return std::array{indexName, fieldName, fieldPosition}; }
};
namespace {
// The two names end at 35 + 31 = 66, an even offset, so fieldPosition follows without a gap and
// ends at 68.
constexpr TIndexSegmentsLayout kIndexSegmentsFB = {
    .imageSize = 68,
    .indexName = CharAt(4, kFbName),
    .fieldName = CharAt(35, kFbName),
    .fieldPosition = SmallIntAt(66),
};
// The same order with longer names: 71 + 67 = 138 is even again, and 138 + 2 gives the image size
// of 140.
constexpr TIndexSegmentsLayout kIndexSegmentsIB = {
    .imageSize = 140,
    .indexName = CharAt(4, kIbName),
    .fieldName = CharAt(71, kIbName),
    .fieldPosition = SmallIntAt(138),
};
static_assert(IsSound(kIndexSegmentsFB.Columns(), kIndexSegmentsFB.imageSize, kBlobsOn8));
static_assert(IsSound(kIndexSegmentsIB.Columns(), kIndexSegmentsIB.imageSize, kBlobsOn4));
}  // namespace

// RDB$GENERATORS. Not read: FB 35, 40-47; IB 71, 76-83.
struct TGeneratorsLayout {
  uint16_t imageSize;
  TColumn generatorName, generatorId, systemFlag;
  [[nodiscard]] constexpr auto Columns() const { return std::array{generatorName, generatorId, systemFlag}; }
};
namespace {
// The name ends at the odd offset 35, so generatorId starts at 36. The columns end at 40, but the
// image runs on to 48, so Unpack copies those 8 bytes as well.
constexpr TGeneratorsLayout kGeneratorsFB = {
    .imageSize = 48,
    .generatorName = CharAt(4, kFbName),
    .generatorId = SmallIntAt(36),
    .systemFlag = SmallIntAt(38),
};
// The longer name ends at 71, so the SMALLINTs start at 72 and end at 76; again 8 unread bytes
// follow, up to 84.
constexpr TGeneratorsLayout kGeneratorsIB = {
    .imageSize = 84,
    .generatorName = CharAt(4, kIbName),
    .generatorId = SmallIntAt(72),
    .systemFlag = SmallIntAt(74),
};
static_assert(IsSound(kGeneratorsFB.Columns(), kGeneratorsFB.imageSize, kBlobsOn8));
static_assert(IsSound(kGeneratorsIB.Columns(), kGeneratorsIB.imageSize, kBlobsOn4));
}  // namespace

// RDB$RELATION_CONSTRAINTS.
struct TRelationConstraintsLayout {
  uint16_t imageSize;
  TColumn constraintName, constraintType, relationName, deferrable, initiallyDeferred, indexName;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{constraintName, constraintType, relationName, deferrable, initiallyDeferred, indexName};
  }
};
namespace {
// The first two values fill the column exactly; "UNIQUE" leaves 5 of the 11 bytes over.
constexpr uint16_t kConstraintTypeLength = 11;  // "PRIMARY KEY", "FOREIGN KEY", "UNIQUE", ...
constexpr uint16_t kYesNoLength = 3;            // "YES" / "NO"
// CHAR columns only, so they are packed without gaps: 35 + 11 = 46, 46 + 31 = 77, 77 + 3 = 80, 80
// + 3 = 83, and 83 + 31 = 114 is the image size.
constexpr TRelationConstraintsLayout kRelationConstraintsFB = {
    .imageSize = 114,
    .constraintName = CharAt(4, kFbName),
    .constraintType = CharAt(35, kConstraintTypeLength),
    .relationName = CharAt(46, kFbName),
    .deferrable = CharAt(77, kYesNoLength),
    .initiallyDeferred = CharAt(80, kYesNoLength),
    .indexName = CharAt(83, kFbName),
};
// Only the three names grow, by 36 bytes each, so the image is 3 * 36 = 108 bytes longer: 114 +
// 108 = 222.
constexpr TRelationConstraintsLayout kRelationConstraintsIBXE = {
    .imageSize = 222,
    .constraintName = CharAt(4, kIbName),
    .constraintType = CharAt(71, kConstraintTypeLength),
    .relationName = CharAt(82, kIbName),
    .deferrable = CharAt(149, kYesNoLength),
    .initiallyDeferred = CharAt(152, kYesNoLength),
    .indexName = CharAt(155, kIbName),
};
static_assert(IsSound(kRelationConstraintsFB.Columns(), kRelationConstraintsFB.imageSize, kBlobsOn8));
static_assert(IsSound(kRelationConstraintsIBXE.Columns(), kRelationConstraintsIBXE.imageSize, kBlobsOn4));
}  // namespace

// RDB$REF_CONSTRAINTS.
struct TRefConstraintsLayout {
  uint16_t imageSize;
  TColumn constraintName, constNameUq, matchOption, updateRule, deleteRule;
  [[nodiscard]] constexpr auto Columns() const {
    return std::array{constraintName, constNameUq, matchOption, updateRule, deleteRule};
  }
};
namespace {
constexpr uint16_t kMatchOptionLength = 7;  // "FULL", "PARTIAL", "SIMPLE"
constexpr uint16_t kRuleLength = 11;        // "RESTRICT", "CASCADE", "SET NULL", "SET DEFAULT", ...
// Packed like the constraints above: 66 + 7 = 73, 73 + 11 = 84, 84 + 11 = 95. The odd image size
// does no harm, as no column here needs alignment.
constexpr TRefConstraintsLayout kRefConstraintsFB = {
    .imageSize = 95,
    .constraintName = CharAt(4, kFbName),
    .constNameUq = CharAt(35, kFbName),
    .matchOption = CharAt(66, kMatchOptionLength),
    .updateRule = CharAt(73, kRuleLength),
    .deleteRule = CharAt(84, kRuleLength),
};
// The two names add 2 * 36 = 72 bytes: matchOption moves from 66 to 138 and the image end from 95
// to 167.
constexpr TRefConstraintsLayout kRefConstraintsIBXE = {
    .imageSize = 167,
    .constraintName = CharAt(4, kIbName),
    .constNameUq = CharAt(71, kIbName),
    .matchOption = CharAt(138, kMatchOptionLength),
    .updateRule = CharAt(145, kRuleLength),
    .deleteRule = CharAt(156, kRuleLength),
};
static_assert(IsSound(kRefConstraintsFB.Columns(), kRefConstraintsFB.imageSize, kBlobsOn8));
static_assert(IsSound(kRefConstraintsIBXE.Columns(), kRefConstraintsIBXE.imageSize, kBlobsOn4));
}  // namespace

// ---------------------------------------------------------------------------------------------
// The image

TSystemRecord::TSystemRecord(TLowestDBStructure* structure, int32_t slot, size_t imageSize)
    : TCustomRecord(structure, slot), image_(imageSize, 0) {}

// Fills the image from data_ after the base class has done its part of the unpacking. Lengths need
// not match: a stored row longer than the image is cut off, and a shorter one leaves zeros behind
// it. With 440 bytes of data in the 442-byte image of kRelationsF21, relationType at 440 reads as
// 0.
void TSystemRecord::Unpack() {
  TCustomRecord::Unpack();
  data_.SetPosition(0);
  // Clearing comes first because a record can be unpacked more than once: after a long row, a
  // shorter one would otherwise leave old bytes in its tail that the getters would take for
  // values.
  std::fill(image_.begin(), image_.end(), uint8_t{0});
  const size_t count = std::min(image_.size(), data_.Size());
  // With nothing to copy the call is skipped, since data() of an empty buffer may be null and
  // memcpy does not allow a null pointer even for zero bytes.
  if (count) std::memcpy(image_.data(), data_.Bytes().data(), count);
}

// The reverse of Unpack. Setters change only image_, so the image has to be in data_ before the
// base class packs. The whole image is written, so a row that was shorter than its image goes out
// with the zeros that Unpack filled in.
void TSystemRecord::Pack() {
  data_.SetPosition(0);
  data_.Write(image_.data(), image_.size());
  // Rewinds after the write, so the base class finds data_ at its start.
  data_.SetPosition(0);
  TCustomRecord::Pack();
}

// The guard in front of the typed column reads and writes. It rejects a column the layout lacks
// and one that would reach past the image; readers then answer with a zero or empty value and
// writers leave the image alone.
bool TSystemRecord::Holds(const TColumn& c) const {
  return c.kind != ColumnKind::Absent && Fits(GetImageBytes(), c.offset, c.width);
}

// The flag word has no TColumn, so it does not pass through Holds. An image too short for it gives
// 0.
uint32_t TSystemRecord::ReadNullFlags() const { return ReadLeOr<uint32_t>(GetImageBytes(), kNullFlagsOffset, 0); }

// A result of 0 has several possible causes: a stored 0, a column this image lacks, or a row too
// short to contain it. A caller that must tell them apart needs more than this value.
int16_t TSystemRecord::ReadSmallInt(const TColumn& c) const {
  return Holds(c) ? ReadLe<int16_t>(GetImageBytes(), c.offset) : int16_t{0};
}

int32_t TSystemRecord::ReadInteger(const TColumn& c) const {
  return Holds(c) ? ReadLe<int32_t>(GetImageBytes(), c.offset) : 0;
}

// A column table says where a BLOB id stands; this says how its 8 bytes are divided, which depends
// on the ODS major version of the database. Without a structure the two-word form is assumed.
// Reading and writing both ask here, so an id written by a setter is read back in the same form.
BlobIdLayout TSystemRecord::BlobLayout() const {
  return lowest_ ? BlobIdLayoutFor(lowest_->GetODSMajor()) : BlobIdLayout::TwoWords;
}

// A missing column gives a default TBlobId.
TBlobId TSystemRecord::ReadBlob(const TColumn& c) const {
  return Holds(c) ? ReadBlobId(GetImageBytes(), c.offset, BlobLayout()) : TBlobId{};
}

double TSystemRecord::ReadDouble(const TColumn& c) const {
  return Holds(c) ? ReadLeDouble(GetImageBytes(), c.offset) : 0.0;
}

// Decodes a text column by its kind: a VARCHAR contributes as many bytes as its length word
// states, a CHAR its full width. CharsToStr turns the bytes into the string.
std::string TSystemRecord::ReadText(const TColumn& c) const {
  std::string text;
  if (!Holds(c)) return text;
  const ByteSpan column = GetImageBytes().subspan(c.offset, c.width);
  if (c.kind == ColumnKind::VarChar) {
    const ByteSpan area = column.subspan(kVarCharLengthSize);
    // The stored length is capped at the area, so a damaged length word cannot lead past the
    // column: with area 125, a stored 40000 yields 125 bytes.
    const size_t length = std::min<size_t>(ReadLe<uint16_t>(column, 0), area.size());
    CharsToStr(area.first(length), -1, text);
  } else {
    CharsToStr(column, -1, text);
  }
  return text;
}

// Differs from ReadText in two ways: it takes the bytes up to the first zero byte, or the whole
// column if there is none, and it ignores the length word of a VARCHAR. The bytes are copied as
// they are, so trailing blanks stay in the result.
std::string TSystemRecord::ReadTextToZero(const TColumn& c) const {
  if (!Holds(c)) return {};
  ByteSpan bytes = GetImageBytes().subspan(c.offset, c.width);
  // The length word has to be stepped over, or its bytes would count as text, and a zero high byte
  // would end the string early.
  if (c.kind == ColumnKind::VarChar) bytes = bytes.subspan(kVarCharLengthSize);
  const auto end = std::find(bytes.begin(), bytes.end(), uint8_t{0});
  return std::string(bytes.begin(), end);
}

// Column setters do not touch this word. Whoever gives a value to a column that was NULL, or makes
// one NULL, has to set the flags separately.
void TSystemRecord::WriteNullFlags(uint32_t flags) {
  if (Fits(GetImageBytes(), kNullFlagsOffset, kNullFlagsSize))
    WriteLe<uint32_t>(MutableByteSpan(image_), kNullFlagsOffset, flags);
}

// A column the layout lacks is passed over silently, so one setter can serve all images of a
// relation.
void TSystemRecord::WriteSmallInt(const TColumn& c, int16_t value) {
  if (Holds(c)) WriteLe<int16_t>(MutableByteSpan(image_), c.offset, value);
}

void TSystemRecord::WriteBlob(const TColumn& c, const TBlobId& value) {
  if (Holds(c)) WriteBlobId(MutableByteSpan(image_), c.offset, value, BlobLayout());
}

// Writes what ReadText reads. Text longer than the column is not an error, and the caller gets no
// sign of it.
void TSystemRecord::WriteText(const TColumn& c, const std::string& text) {
  if (!Holds(c)) return;
  const MutableByteSpan column = MutableByteSpan(image_).subspan(c.offset, c.width);
  if (c.kind == ColumnKind::VarChar) {
    const MutableByteSpan area = column.subspan(kVarCharLengthSize);
    StrToChars(text, area, -1);
    // The length word may not exceed the area: a text of 300 bytes for an area of 254 is recorded
    // as 254. The cast loses nothing, because an area is itself smaller than 65536.
    WriteLe<uint16_t>(column, 0, static_cast<uint16_t>(std::min(text.size(), area.size())));
  } else {
    // A CHAR has no length word, so the whole column is handed over, including the part behind the
    // text.
    StrToChars(text, column, -1);
  }
}

// ---------------------------------------------------------------------------------------------
// RDB$PAGES, RDB$FORMATS

TPagesRecord::TPagesRecord(TLowestDBStructure* structure, int32_t slot)
    : TSystemRecord(structure, slot, kPages.imageSize) {}
// This relation has one image for all pairs, so the getters use kPages directly and the class
// needs no layout_ member.
int32_t TPagesRecord::GetPageNumber() const { return ReadInteger(kPages.pageNumber); }
int16_t TPagesRecord::GetRelationID() const { return ReadSmallInt(kPages.relationId); }
int32_t TPagesRecord::GetPageSequence() const { return ReadInteger(kPages.pageSequence); }
int16_t TPagesRecord::GetPageType() const { return ReadSmallInt(kPages.pageType); }

// As with RDB$PAGES, a single image: the size here and the columns in the getters come from the
// same table, so the columns fit.
TFormatsRecord::TFormatsRecord(TLowestDBStructure* structure, int32_t slot)
    : TSystemRecord(structure, slot, kFormats.imageSize) {}
int16_t TFormatsRecord::GetRelationID() const { return ReadSmallInt(kFormats.relationId); }
int16_t TFormatsRecord::GetFormat() const { return ReadSmallInt(kFormats.format); }
// The column position is the same for all pairs, but the division of the id still depends on the
// database, through BlobLayout.
TBlobId TFormatsRecord::GetDescriptor() const { return ReadBlob(kFormats.descriptor); }

// ---------------------------------------------------------------------------------------------
// RDB$DATABASE

TDatabaseRecordImpl::TDatabaseRecordImpl(TLowestDBStructure* structure, int32_t slot, const TDatabaseLayout& layout)
    : TDatabaseRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
// The word of NULL flags for the row, returned undecoded; which bit belongs to which column is
// left to the caller.
uint32_t TDatabaseRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// The table decides position and width: bytes 45 to 75 in the FB15 image, 81 to 147 in the IBXE
// image.
std::string TDatabaseRecordImpl::GetCharacterSetName() const { return ReadText(layout_.characterSetName); }
TBlobId TDatabaseRecordImpl::GetDescription() const { return ReadBlob(layout_.description); }
int16_t TDatabaseRecordImpl::GetRelationID() const { return ReadSmallInt(layout_.relationId); }
std::string TDatabaseRecordImpl::GetSecurityClass() const { return ReadText(layout_.securityClass); }

// The layout tables are constants with static storage, so they outlive the records that are built
// on them.
TDatabaseRecordFB15::TDatabaseRecordFB15(TLowestDBStructure* s, int32_t slot) : TDatabaseRecordImpl(s, slot, kDatabaseFB15) {}
TDatabaseRecordFB2X::TDatabaseRecordFB2X(TLowestDBStructure* s, int32_t slot) : TDatabaseRecordImpl(s, slot, kDatabaseFB2X) {}
TDatabaseRecordIBXE::TDatabaseRecordIBXE(TLowestDBStructure* s, int32_t slot) : TDatabaseRecordImpl(s, slot, kDatabaseIBXE) {}

// ---------------------------------------------------------------------------------------------
// RDB$FIELDS

TFieldsRecordImpl::TFieldsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TFieldsLayout& layout)
    : TFieldsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TFieldsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// This getter and those below take the position from layout_, so a new image needs only a new
// table and a small class that passes it on.
int16_t TFieldsRecordImpl::GetCharacterLength() const { return ReadSmallInt(layout_.characterLength); }
int16_t TFieldsRecordImpl::GetCharacterSetID() const { return ReadSmallInt(layout_.characterSetId); }
int16_t TFieldsRecordImpl::GetCollationID() const { return ReadSmallInt(layout_.collationId); }
TBlobId TFieldsRecordImpl::GetComputedBlr() const { return ReadBlob(layout_.computedBlr); }
TBlobId TFieldsRecordImpl::GetComputedSource() const { return ReadBlob(layout_.computedSource); }
TBlobId TFieldsRecordImpl::GetDefaultSource() const { return ReadBlob(layout_.defaultSource); }
TBlobId TFieldsRecordImpl::GetDefaultValue() const { return ReadBlob(layout_.defaultValue); }
TBlobId TFieldsRecordImpl::GetDescription() const { return ReadBlob(layout_.description); }
int16_t TFieldsRecordImpl::GetDimensions() const { return ReadSmallInt(layout_.dimensions); }
// The edit string is the one VARCHAR of this relation, so its length word bounds the result; the
// two names are read at full CHAR width.
std::string TFieldsRecordImpl::GetEditString() const { return ReadText(layout_.editString); }
int16_t TFieldsRecordImpl::GetExternalLength() const { return ReadSmallInt(layout_.externalLength); }
int16_t TFieldsRecordImpl::GetExternalScale() const { return ReadSmallInt(layout_.externalScale); }
int16_t TFieldsRecordImpl::GetExternalType() const { return ReadSmallInt(layout_.externalType); }
int16_t TFieldsRecordImpl::GetFieldLength() const { return ReadSmallInt(layout_.fieldLength); }
std::string TFieldsRecordImpl::GetFieldName() const { return ReadText(layout_.fieldName); }
int16_t TFieldsRecordImpl::GetFieldScale() const { return ReadSmallInt(layout_.fieldScale); }
int16_t TFieldsRecordImpl::GetFieldSubType() const { return ReadSmallInt(layout_.fieldSubType); }
int16_t TFieldsRecordImpl::GetFieldType() const { return ReadSmallInt(layout_.fieldType); }
TBlobId TFieldsRecordImpl::GetMissingSource() const { return ReadBlob(layout_.missingSource); }
TBlobId TFieldsRecordImpl::GetMissingValue() const { return ReadBlob(layout_.missingValue); }
// Not to be confused with GetNullFlags: this is a column of the relation, stored as a SMALLINT,
// while GetNullFlags returns the word that marks columns of this row as NULL.
int16_t TFieldsRecordImpl::GetNullFlag() const { return ReadSmallInt(layout_.nullFlag); }
TBlobId TFieldsRecordImpl::GetQueryHeader() const { return ReadBlob(layout_.queryHeader); }
std::string TFieldsRecordImpl::GetQueryName() const { return ReadText(layout_.queryName); }
int16_t TFieldsRecordImpl::GetSegmentLength() const { return ReadSmallInt(layout_.segmentLength); }
int16_t TFieldsRecordImpl::GetSystemFlag() const { return ReadSmallInt(layout_.systemFlag); }
TBlobId TFieldsRecordImpl::GetValidationBlr() const { return ReadBlob(layout_.validationBlr); }
TBlobId TFieldsRecordImpl::GetValidationSource() const { return ReadBlob(layout_.validationSource); }
int16_t TFieldsRecordImpl::GetFieldPrecision() const { return ReadSmallInt(layout_.fieldPrecision); }

// The table passed here fixes both the size of the image and the columns read from it. Taking the
// two from different tables would undo what the static_asserts prove.
TFieldsRecordF10::TFieldsRecordF10(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsF10) {}
// Shares its image with F10; the separate class gives the choice by ODS pair a type of its own for
// 10.1.
TFieldsRecordF15::TFieldsRecordF15(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsF15) {}
TFieldsRecordF20::TFieldsRecordF20(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsF20) {}
TFieldsRecordF21::TFieldsRecordF21(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsF21) {}
// With the F20 table, externalLength would be read at 298, inside the longer edit string of this
// image.
TFieldsRecordF25::TFieldsRecordF25(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsF25) {}
TFieldsRecordIXE::TFieldsRecordIXE(TLowestDBStructure* s, int32_t slot) : TFieldsRecordImpl(s, slot, kFieldsIXE) {}

// ---------------------------------------------------------------------------------------------
// RDB$RELATION_FIELDS

TRelationFieldsRecordImpl::TRelationFieldsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                                     const TRelationFieldsLayout& layout)
    : TRelationFieldsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TRelationFieldsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// Needed together with the column setters below, since they leave the flags as they were.
void TRelationFieldsRecordImpl::SetNullFlags(uint32_t flags) { WriteNullFlags(flags); }
std::string TRelationFieldsRecordImpl::GetBaseField() const { return ReadText(layout_.baseField); }
int16_t TRelationFieldsRecordImpl::GetCollationID() const { return ReadSmallInt(layout_.collationId); }
std::string TRelationFieldsRecordImpl::GetComplexName() const { return ReadText(layout_.complexName); }
TBlobId TRelationFieldsRecordImpl::GetDefaultSource() const { return ReadBlob(layout_.defaultSource); }
// Returns the id of the BLOB only; the content has to be fetched elsewhere.
TBlobId TRelationFieldsRecordImpl::GetDefaultValue() const { return ReadBlob(layout_.defaultValue); }
TBlobId TRelationFieldsRecordImpl::GetDescription() const { return ReadBlob(layout_.description); }
std::string TRelationFieldsRecordImpl::GetEditString() const { return ReadText(layout_.editString); }
int16_t TRelationFieldsRecordImpl::GetFieldID() const { return ReadSmallInt(layout_.fieldId); }
std::string TRelationFieldsRecordImpl::GetFieldName() const { return ReadText(layout_.fieldName); }
int16_t TRelationFieldsRecordImpl::GetFieldPosition() const { return ReadSmallInt(layout_.fieldPosition); }
std::string TRelationFieldsRecordImpl::GetFieldSource() const { return ReadText(layout_.fieldSource); }
int16_t TRelationFieldsRecordImpl::GetNullFlag() const { return ReadSmallInt(layout_.nullFlag); }
TBlobId TRelationFieldsRecordImpl::GetQueryHeader() const { return ReadBlob(layout_.queryHeader); }
std::string TRelationFieldsRecordImpl::GetQueryName() const { return ReadText(layout_.queryName); }
std::string TRelationFieldsRecordImpl::GetRelationName() const { return ReadText(layout_.relationName); }
std::string TRelationFieldsRecordImpl::GetSecurityClass() const { return ReadText(layout_.securityClass); }
int16_t TRelationFieldsRecordImpl::GetSystemFlag() const { return ReadSmallInt(layout_.systemFlag); }
int16_t TRelationFieldsRecordImpl::GetUpdateFlag() const { return ReadSmallInt(layout_.updateFlag); }
int16_t TRelationFieldsRecordImpl::GetViewContext() const { return ReadSmallInt(layout_.viewContext); }
// The setters mirror the getters over the same layout_, so a value set here is visible to its
// getter at once, before Pack.
void TRelationFieldsRecordImpl::SetBaseField(const std::string& v) { WriteText(layout_.baseField, v); }
void TRelationFieldsRecordImpl::SetCollationID(int16_t v) { WriteSmallInt(layout_.collationId, v); }
void TRelationFieldsRecordImpl::SetComplexName(const std::string& v) { WriteText(layout_.complexName, v); }
// Stores an id and nothing more; the BLOB it refers to is not created or checked here.
void TRelationFieldsRecordImpl::SetDefaultSource(const TBlobId& v) { WriteBlob(layout_.defaultSource, v); }
void TRelationFieldsRecordImpl::SetDefaultValue(const TBlobId& v) { WriteBlob(layout_.defaultValue, v); }
void TRelationFieldsRecordImpl::SetDescription(const TBlobId& v) { WriteBlob(layout_.description, v); }
// In the F25 image the area holds 127 bytes, in the others 125, so the same text may fit one and
// be recorded shorter in another.
void TRelationFieldsRecordImpl::SetEditString(const std::string& v) { WriteText(layout_.editString, v); }
void TRelationFieldsRecordImpl::SetFieldID(int16_t v) { WriteSmallInt(layout_.fieldId, v); }
void TRelationFieldsRecordImpl::SetFieldName(const std::string& v) { WriteText(layout_.fieldName, v); }
// The column stands at 288, 290 or 468 depending on the image, which is why the offset comes from
// layout_ and not from a constant.
void TRelationFieldsRecordImpl::SetFieldPosition(int16_t v) { WriteSmallInt(layout_.fieldPosition, v); }
void TRelationFieldsRecordImpl::SetFieldSource(const std::string& v) { WriteText(layout_.fieldSource, v); }
// Sets the column of that name only; the row's NULL flags are changed through SetNullFlags.
void TRelationFieldsRecordImpl::SetNullFlag(int16_t v) { WriteSmallInt(layout_.nullFlag, v); }
void TRelationFieldsRecordImpl::SetQueryHeader(const TBlobId& v) { WriteBlob(layout_.queryHeader, v); }
void TRelationFieldsRecordImpl::SetQueryName(const std::string& v) { WriteText(layout_.queryName, v); }
void TRelationFieldsRecordImpl::SetRelationName(const std::string& v) { WriteText(layout_.relationName, v); }
void TRelationFieldsRecordImpl::SetSecurityClass(const std::string& v) { WriteText(layout_.securityClass, v); }
void TRelationFieldsRecordImpl::SetSystemFlag(int16_t v) { WriteSmallInt(layout_.systemFlag, v); }
void TRelationFieldsRecordImpl::SetUpdateFlag(int16_t v) { WriteSmallInt(layout_.updateFlag, v); }
void TRelationFieldsRecordImpl::SetViewContext(int16_t v) { WriteSmallInt(layout_.viewContext, v); }

// Built for reading and writing alike: a row unpacked with this class has to be packed with it
// too, since another image would place the same columns elsewhere.
TRelationFieldsRecordF10::TRelationFieldsRecordF10(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsF10) {}
TRelationFieldsRecordF15::TRelationFieldsRecordF15(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsF15) {}
TRelationFieldsRecordF20::TRelationFieldsRecordF20(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsF20) {}
TRelationFieldsRecordF21::TRelationFieldsRecordF21(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsF21) {}
TRelationFieldsRecordF25::TRelationFieldsRecordF25(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsF25) {}
TRelationFieldsRecordI75::TRelationFieldsRecordI75(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsI75) {}
// Reads the same columns as I75; the only difference is the image of 672 bytes, which keeps the 18
// bytes behind collationId.
TRelationFieldsRecordI2009::TRelationFieldsRecordI2009(TLowestDBStructure* s, int32_t slot)
    : TRelationFieldsRecordImpl(s, slot, kRelationFieldsI2009) {}

// ---------------------------------------------------------------------------------------------
// RDB$RELATIONS

namespace {

// Only the haystack is converted, in its own copy, so the needle must already be in upper case; a
// needle with a lower-case letter would not be found.
bool ContainsNoCase(std::string haystack, std::string_view needle) {
  // toupper is undefined for negative values, and char may be signed, so a byte above 127 has to
  // pass through unsigned char first.
  for (char& c : haystack) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return haystack.find(needle) != std::string::npos;
}

}  // namespace

TRelationsRecordImpl::TRelationsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TRelationsLayout& layout)
    : TRelationsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TRelationsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// As for RDB$RELATION_FIELDS, the flags have to be kept in step with the columns by the caller.
void TRelationsRecordImpl::SetNullFlags(uint32_t flags) { WriteNullFlags(flags); }
int16_t TRelationsRecordImpl::GetDbkeyLength() const { return ReadSmallInt(layout_.dbkeyLength); }
std::string TRelationsRecordImpl::GetDefaultClass() const { return ReadText(layout_.defaultClass); }
TBlobId TRelationsRecordImpl::GetDescription() const { return ReadBlob(layout_.description); }
TBlobId TRelationsRecordImpl::GetExternalDescription() const { return ReadBlob(layout_.externalDescription); }
// Follows the length word of the VARCHAR, whereas GetRelationType looks at the same column up to
// its first zero byte.
std::string TRelationsRecordImpl::GetExternalFile() const { return ReadText(layout_.externalFile); }
int16_t TRelationsRecordImpl::GetFieldID() const { return ReadSmallInt(layout_.fieldId); }
int16_t TRelationsRecordImpl::GetFormat() const { return ReadSmallInt(layout_.format); }
std::string TRelationsRecordImpl::GetOwnerName() const { return ReadText(layout_.ownerName); }
int16_t TRelationsRecordImpl::GetRelationID() const { return ReadSmallInt(layout_.relationId); }
std::string TRelationsRecordImpl::GetRelationName() const { return ReadText(layout_.relationName); }
TBlobId TRelationsRecordImpl::GetRuntime() const { return ReadBlob(layout_.runtime); }
std::string TRelationsRecordImpl::GetSecurityClass() const { return ReadText(layout_.securityClass); }
int16_t TRelationsRecordImpl::GetSystemFlag() const { return ReadSmallInt(layout_.systemFlag); }
TBlobId TRelationsRecordImpl::GetViewBlr() const { return ReadBlob(layout_.viewBlr); }
TBlobId TRelationsRecordImpl::GetViewSource() const { return ReadBlob(layout_.viewSource); }

// Gives one answer for all images, from the best source the layout offers: the stored number, the
// type text, or clues in other columns. Which source applies depends only on the layout, so a
// stored 0 in an F21 image is returned as 0 and does not lead on to the others.
int16_t TRelationsRecordImpl::GetRelationType() const {
  // Firebird 2.1 and later store the type.
  if (layout_.relationType.kind != ColumnKind::Absent) return ReadSmallInt(layout_.relationType);
  // InterBase 7.5 and later describe it in words.
  if (layout_.relationTypeText.kind != ColumnKind::Absent) {
    // Padding with zeros ends the text here, and padding with blanks does no harm, because the
    // tests below look for a phrase anywhere in it.
    const std::string text = ReadTextToZero(layout_.relationTypeText);
    // The specific phrases must be tested before the general one: "GLOBAL TEMPORARY DELETE" also
    // contains "GLOBAL TEMPORARY" and would otherwise be reported as preserving its rows.
    if (ContainsNoCase(text, "GLOBAL TEMPORARY DELETE")) return kRelationTypeGlobalTemporaryDelete;
    if (ContainsNoCase(text, "GLOBAL TEMPORARY PRESERVE")) return kRelationTypeGlobalTemporaryPreserve;
    // A temporary relation whose text names neither form is treated as one that preserves its
    // rows.
    if (ContainsNoCase(text, "GLOBAL TEMPORARY")) return kRelationTypeGlobalTemporaryPreserve;
    if (ContainsNoCase(text, "VIEW")) return kRelationTypeView;
    // An empty or unknown text counts as an ordinary table, so a row too short to hold the column
    // gets this answer too.
    return kRelationTypeTable;
  }
  // Older images: an external file makes an external relation, a view source a view.
  if (!ReadTextToZero(layout_.externalFile).empty()) return kRelationTypeExternal;
  // Blob number 0 stands for no view source. The external file is tested first, so a row with both
  // is reported as external.
  if (GetViewSource().blobNumber != 0) return kRelationTypeView;
  return kRelationTypeTable;
}

void TRelationsRecordImpl::SetDbkeyLength(int16_t v) { WriteSmallInt(layout_.dbkeyLength, v); }
void TRelationsRecordImpl::SetDefaultClass(const std::string& v) { WriteText(layout_.defaultClass, v); }
void TRelationsRecordImpl::SetDescription(const TBlobId& v) { WriteBlob(layout_.description, v); }
void TRelationsRecordImpl::SetExternalDescription(const TBlobId& v) { WriteBlob(layout_.externalDescription, v); }
// In the F10, F15 and F20 images this also influences GetRelationType, which takes a file name
// that is not empty as the sign of an external relation.
void TRelationsRecordImpl::SetExternalFile(const std::string& v) { WriteText(layout_.externalFile, v); }
void TRelationsRecordImpl::SetFieldID(int16_t v) { WriteSmallInt(layout_.fieldId, v); }
void TRelationsRecordImpl::SetFormat(int16_t v) { WriteSmallInt(layout_.format, v); }
void TRelationsRecordImpl::SetOwnerName(const std::string& v) { WriteText(layout_.ownerName, v); }
void TRelationsRecordImpl::SetRelationID(int16_t v) { WriteSmallInt(layout_.relationId, v); }
void TRelationsRecordImpl::SetRelationName(const std::string& v) { WriteText(layout_.relationName, v); }
void TRelationsRecordImpl::SetRuntime(const TBlobId& v) { WriteBlob(layout_.runtime, v); }
void TRelationsRecordImpl::SetSecurityClass(const std::string& v) { WriteText(layout_.securityClass, v); }
void TRelationsRecordImpl::SetSystemFlag(int16_t v) { WriteSmallInt(layout_.systemFlag, v); }
void TRelationsRecordImpl::SetViewBlr(const TBlobId& v) { WriteBlob(layout_.viewBlr, v); }
// In the images without a type column, a source with a blob number other than 0 makes
// GetRelationType report a view, provided no external file is set.
void TRelationsRecordImpl::SetViewSource(const TBlobId& v) { WriteBlob(layout_.viewSource, v); }
// Only a SMALLINT relation-type column is written; the other layouts have none to write.
void TRelationsRecordImpl::SetRelationType(int16_t v) { WriteSmallInt(layout_.relationType, v); }

// Without a type column of either form, so GetRelationType has to judge by external file and view
// source.
TRelationsRecordF10::TRelationsRecordF10(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsF10) {}
TRelationsRecordF15::TRelationsRecordF15(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsF15) {}
TRelationsRecordF20::TRelationsRecordF20(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsF20) {}
// The first of the Firebird images with the SMALLINT type column, so SetRelationType has an effect
// here and in F25.
TRelationsRecordF21::TRelationsRecordF21(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsF21) {}
TRelationsRecordF25::TRelationsRecordF25(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsF25) {}
// Has the type in words only: GetRelationType interprets the text, and SetRelationType leaves the
// image unchanged.
TRelationsRecordI75::TRelationsRecordI75(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsI75) {}
TRelationsRecordIXE::TRelationsRecordIXE(TLowestDBStructure* s, int32_t slot) : TRelationsRecordImpl(s, slot, kRelationsIXE) {}
// Reads from kRelationsIXE directly, since no other table sets this column. It matches layout_,
// because the constructor passes the same table.
int16_t TRelationsRecordIXE::GetDataBlockingFactor() const { return ReadSmallInt(kRelationsIXE.dataBlockingFactor); }
int16_t TRelationsRecordIXE::GetBlobBlockingFactor() const { return ReadSmallInt(kRelationsIXE.blobBlockingFactor); }

// ---------------------------------------------------------------------------------------------
// RDB$INDICES

TIndicesRecordImpl::TIndicesRecordImpl(TLowestDBStructure* structure, int32_t slot, const TIndicesLayout& layout)
    : TIndicesRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TIndicesRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// In the FB and IB40 images this id stands at 72, in the IBXE image at 144; both satisfy the
// alignment their pairs need.
TBlobId TIndicesRecordImpl::GetDescription() const { return ReadBlob(layout_.description); }
TBlobId TIndicesRecordImpl::GetExpressionBlr() const { return ReadBlob(layout_.expressionBlr); }
TBlobId TIndicesRecordImpl::GetExpressionSource() const { return ReadBlob(layout_.expressionSource); }
std::string TIndicesRecordImpl::GetForeignKey() const { return ReadText(layout_.foreignKey); }
int16_t TIndicesRecordImpl::GetIndexID() const { return ReadSmallInt(layout_.indexId); }
int16_t TIndicesRecordImpl::GetIndexInactive() const { return ReadSmallInt(layout_.indexInactive); }
std::string TIndicesRecordImpl::GetIndexName() const { return ReadText(layout_.indexName); }
int16_t TIndicesRecordImpl::GetIndexType() const { return ReadSmallInt(layout_.indexType); }
std::string TIndicesRecordImpl::GetRelationName() const { return ReadText(layout_.relationName); }
int16_t TIndicesRecordImpl::GetSegmentCount() const { return ReadSmallInt(layout_.segmentCount); }
// The one DOUBLE in these tables. A row too short to hold it gives 0.0, the same as a stored zero.
double TIndicesRecordImpl::GetStatistics() const { return ReadDouble(layout_.statistics); }
int16_t TIndicesRecordImpl::GetSystemFlag() const { return ReadSmallInt(layout_.systemFlag); }
int16_t TIndicesRecordImpl::GetUniqueFlag() const { return ReadSmallInt(layout_.uniqueFlag); }

TIndicesRecordFB::TIndicesRecordFB(TLowestDBStructure* s, int32_t slot) : TIndicesRecordImpl(s, slot, kIndicesFB) {}
// Same image as FB, so the two classes return the same for the same bytes, apart from BLOB ids,
// whose form follows the database's ODS major version.
TIndicesRecordIB40::TIndicesRecordIB40(TLowestDBStructure* s, int32_t slot) : TIndicesRecordImpl(s, slot, kIndicesIB40) {}
TIndicesRecordIBXE::TIndicesRecordIBXE(TLowestDBStructure* s, int32_t slot) : TIndicesRecordImpl(s, slot, kIndicesIBXE) {}

// ---------------------------------------------------------------------------------------------
// RDB$INDEX_SEGMENTS

TIndexSegmentsRecordImpl::TIndexSegmentsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                                   const TIndexSegmentsLayout& layout)
    : TIndexSegmentsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TIndexSegmentsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
std::string TIndexSegmentsRecordImpl::GetFieldName() const { return ReadText(layout_.fieldName); }
// The position is returned as stored; putting the segments of an index in order is up to the
// caller.
int16_t TIndexSegmentsRecordImpl::GetFieldPosition() const { return ReadSmallInt(layout_.fieldPosition); }
std::string TIndexSegmentsRecordImpl::GetIndexName() const { return ReadText(layout_.indexName); }

// An image of 68 bytes with 31-byte names. Reading InterBase rows with it would take part of the
// index name for the field name, since that starts at 71 there and not at 35.
TIndexSegmentsRecordFB::TIndexSegmentsRecordFB(TLowestDBStructure* s, int32_t slot)
    : TIndexSegmentsRecordImpl(s, slot, kIndexSegmentsFB) {}
TIndexSegmentsRecordIB::TIndexSegmentsRecordIB(TLowestDBStructure* s, int32_t slot)
    : TIndexSegmentsRecordImpl(s, slot, kIndexSegmentsIB) {}

// ---------------------------------------------------------------------------------------------
// RDB$GENERATORS

TGeneratorsRecordImpl::TGeneratorsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                             const TGeneratorsLayout& layout)
    : TGeneratorsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TGeneratorsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// A SMALLINT at 36 or 72, the even offset behind the name's odd end.
int16_t TGeneratorsRecordImpl::GetGeneratorID() const { return ReadSmallInt(layout_.generatorId); }
std::string TGeneratorsRecordImpl::GetGeneratorName() const { return ReadText(layout_.generatorName); }
int16_t TGeneratorsRecordImpl::GetSystemFlag() const { return ReadSmallInt(layout_.systemFlag); }

// The 8 bytes behind systemFlag are in the image but have no getter.
TGeneratorsRecordFB::TGeneratorsRecordFB(TLowestDBStructure* s, int32_t slot) : TGeneratorsRecordImpl(s, slot, kGeneratorsFB) {}
TGeneratorsRecordIB::TGeneratorsRecordIB(TLowestDBStructure* s, int32_t slot) : TGeneratorsRecordImpl(s, slot, kGeneratorsIB) {}

// ---------------------------------------------------------------------------------------------
// RDB$RELATION_CONSTRAINTS

TRelationConstraintsRecordImpl::TRelationConstraintsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                                               const TRelationConstraintsLayout& layout)
    : TRelationConstraintsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TRelationConstraintsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
std::string TRelationConstraintsRecordImpl::GetConstraintName() const { return ReadText(layout_.constraintName); }
// Returned as text, with up to 11 bytes; the caller compares it with the constraint kinds by name.
std::string TRelationConstraintsRecordImpl::GetConstraintType() const { return ReadText(layout_.constraintType); }
// A word in a 3-byte CHAR column and not a number, so it has to be compared as text.
std::string TRelationConstraintsRecordImpl::GetDeferrable() const { return ReadText(layout_.deferrable); }
std::string TRelationConstraintsRecordImpl::GetIndexName() const { return ReadText(layout_.indexName); }
std::string TRelationConstraintsRecordImpl::GetInitiallyDeferred() const { return ReadText(layout_.initiallyDeferred); }
std::string TRelationConstraintsRecordImpl::GetRelationName() const { return ReadText(layout_.relationName); }

// All columns here are CHAR, so a row shorter than the image gives zero bytes for the missing part
// and not an error.
TRelationConstraintsRecordFB::TRelationConstraintsRecordFB(TLowestDBStructure* s, int32_t slot)
    : TRelationConstraintsRecordImpl(s, slot, kRelationConstraintsFB) {}
TRelationConstraintsRecordIBXE::TRelationConstraintsRecordIBXE(TLowestDBStructure* s, int32_t slot)
    : TRelationConstraintsRecordImpl(s, slot, kRelationConstraintsIBXE) {}

// ---------------------------------------------------------------------------------------------
// RDB$REF_CONSTRAINTS

TRefConstraintsRecordImpl::TRefConstraintsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                                     const TRefConstraintsLayout& layout)
    : TRefConstraintsRecordAnc(structure, slot, layout.imageSize), layout_(layout) {}
uint32_t TRefConstraintsRecordImpl::GetNullFlags() const { return ReadNullFlags(); }
// The second name of the row, at 35 or 71 depending on the image.
std::string TRefConstraintsRecordImpl::GetConstNameUq() const { return ReadText(layout_.constNameUq); }
std::string TRefConstraintsRecordImpl::GetConstraintName() const { return ReadText(layout_.constraintName); }
// Shares its width with updateRule and stands right behind it, at 84 or 156, so a wrong
// kRuleLength would shift this column's expected start and fail the overlap check if it were
// larger.
std::string TRefConstraintsRecordImpl::GetDeleteRule() const { return ReadText(layout_.deleteRule); }
std::string TRefConstraintsRecordImpl::GetMatchOption() const { return ReadText(layout_.matchOption); }
std::string TRefConstraintsRecordImpl::GetUpdateRule() const { return ReadText(layout_.updateRule); }

// The image ends with deleteRule at 84 + 11 = 95, without spare bytes.
TRefConstraintsRecordFB::TRefConstraintsRecordFB(TLowestDBStructure* s, int32_t slot)
    : TRefConstraintsRecordImpl(s, slot, kRefConstraintsFB) {}
// With 67-byte names the rules start at 145 and 156, so the choice of class has to match the
// database from which the row comes.
TRefConstraintsRecordIBXE::TRefConstraintsRecordIBXE(TLowestDBStructure* s, int32_t slot)
    : TRefConstraintsRecordImpl(s, slot, kRefConstraintsIBXE) {}

}  // namespace tolvenik
