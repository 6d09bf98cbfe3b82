// The record images of the system relations, their choice by ODS pair, and the system-relation
// readers, on images and databases written by the test itself.
//
// The layout tables below are written from the on-disk format, column by class, independently of
// the engine's own tables: each column gets a distinct value written into its bytes, and the getter
// must give it back.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <random>
#include <typeindex>
#include <variant>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "pages/uDataPage.h"
#include "uHighestDBStructure.h"
#include "system/uRDBPagesHelper.h"
#include "system/uRDBRelationsHelper.h"
#include "system/uRecordConstructors.h"
#include "system/uRecords.h"

namespace tolvenik {
// Declared in the namespace of TBlobId so that the test framework finds it by argument lookup and
// prints a failed comparison as relation and number.
void PrintTo(const TBlobId& id, std::ostream* os) { *os << "blob(" << id.relationId << ":" << id.blobNumber << ")"; }
}  // namespace tolvenik

using namespace tolvenik;
using namespace tolvenik::test;
using synth::SynthDb;
using synth::SynthRecord;

namespace {

// ---------------------------------------------------------------------------------------------
// Images written by the test

enum class K { Small, Int, Blob, Double, Char, VarChar };
// Stands in the width members of a layout row, where CheckLayouts turns it into 31 or 67 by the
// class's interBase flag.
constexpr int kName = -1;  // a name column: CHAR(31) in Firebird and ODS 8 images, CHAR(67) in InterBase images
// The same number as kName but used in another place: this one stands in the offsets array and
// makes CheckLayouts skip the column.
constexpr int kNo = -1;    // the class has no such column

using Value = std::variant<int64_t, double, TBlobId, std::string>;

// The integer overloads widen to int64_t, so a getter's result and the written value meet in the
// same alternative of the variant. Comparing two different alternatives would fail even for equal
// numbers.
Value Wrap(int16_t v) { return int64_t{v}; }
Value Wrap(int32_t v) { return int64_t{v}; }
// Widening from unsigned keeps a value with its top bit set positive. The NULL-flag words written
// by CheckLayouts have that bit set.
Value Wrap(uint32_t v) { return int64_t{v}; }
Value Wrap(double v) { return v; }
Value Wrap(TBlobId v) { return v; }
Value Wrap(std::string v) { return v; }

// The inverse of Wrap for the setters. Integers are narrowed back from int64_t to the setter's
// type; other types are taken as stored. A value of the wrong kind makes std::get throw, so a
// layout row whose kind does not match the setter's type cannot pass unnoticed.
template <class T>
T Unwrap(const Value& v) {
  if constexpr (std::is_integral_v<T>)
    return static_cast<T>(std::get<int64_t>(v));
  else
    return std::get<T>(v);
}

// One column across C classes of the same relation. The entries of offsets follow the order of the
// classes array passed along with the rows, and the row's place in its table also seeds its test
// value.
template <size_t C>
struct LayoutRow {
  std::string column;
  K kind;
  std::array<int, C> offsets;  // per class; kNo when absent
  int width = 0;               // CHAR(n), a VARCHAR's data area, or kName
  // Zero means that the F25 image has the same width as the others. It is read only when the class
  // has f25 set.
  int widthF25 = 0;            // the same in the F25 image when it differs
};

// What a test needs to build a record of one class and to size its data. The two flags matter to
// CheckLayouts alone; tests that write their bytes at fixed offsets leave them false.
struct ClassInfo {
  std::string name;
  size_t imageSize;
  std::function<std::unique_ptr<TCustomRecord>()> make;
  bool interBase = false;  // CHAR(67) names
  bool f25 = false;        // the wider VARCHAR areas
};

// The factory passes a null structure and slot 0, so records made this way are good for work on
// their own image, not for calls that need an open database.
template <class T>
ClassInfo Class(const std::string& name, size_t imageSize, bool interBase = false, bool f25 = false) {
  return {name, imageSize, [] { return std::make_unique<T>(nullptr, 0); }, interBase, f25};
}

// Wraps a getter and, where there is one, a setter of the abstract record class A, so that
// CheckLayouts can go through columns of different types in one loop.
template <class A>
struct Accessor {
  std::function<Value(const A&)> get;
  std::function<void(A&, const Value&)> set;  // empty: the column has no setter
};

// Expands in a test that has defined the alias A for the abstract class. The empty braces leave
// the setter unset, which CheckLayouts takes as a column that can only be read.
#define GETTER(Name) Accessor<A>{[](const A& r) { return Wrap(r.Get##Name()); }, {}}
// The setter's argument type is taken from the matching getter's return type, so the pair must
// agree on it once references and const are removed.
#define GETSET(Name)                                          \
  Accessor<A> {                                               \
    [](const A& r) { return Wrap(r.Get##Name()); }, [](A& r, const Value& v) { \
      r.Set##Name(Unwrap<std::decay_t<decltype(r.Get##Name())>>(v));          \
    }                                                         \
  }

// A distinct value for row i of a column kind and width.
Value Distinct(K kind, size_t i, size_t width) {
  // The index i is the row's place in the layout table, so a getter that reads a neighbouring
  // column of the same kind gets a different value.
  switch (kind) {
    case K::Small:
      // The signs alternate, 101, -104, 107 and so on, so a getter that loses the sign is caught.
      return int64_t{static_cast<int16_t>((i % 2 ? -1 : 1) * static_cast<int>(101 + 3 * i))};
    case K::Int:
      // Row 1 gives 0x01010203; a swapped byte order or a read of two bytes would change it.
      return int64_t{0x01000000 + static_cast<int64_t>(i) * 0x00010203};
    case K::Blob:
      // The halves differ and the number has its top bit set, which shows swapped halves and a
      // sign extension.
      return TBlobId{0x00C0FFEEu + static_cast<uint32_t>(i), 0x80000000u + 17u * static_cast<uint32_t>(i)};
    case K::Double:
      // Fractions of a half and a quarter are exact in binary, so the values can be compared for
      // equality.
      return 1.5 + static_cast<double>(i) * 1000.25;
    case K::Char:
    case K::VarChar: {
      // Text getters trim. A blank at either end would make the text read differ from the text
      // written, and a shorter text would not show a wrong width.
      std::string text(width, ' ');  // the whole column, no blank in it
      // The alphabet starts seven letters further on for each row: A for row 0, H for row 1.
      for (size_t j = 0; j < width; ++j) text[j] = static_cast<char>('A' + (i * 7 + j) % 26);
      return text;
    }
  }
  return int64_t{0};
}

// Writes one column at a byte offset in the on-disk form. The caller must have made the image
// large enough, since the text branches copy through plain iterators.
void Put(std::vector<uint8_t>& image, size_t offset, K kind, const Value& v) {
  const MutableByteSpan span(image);
  switch (kind) {
    case K::Small: WriteLe<int16_t>(span, offset, static_cast<int16_t>(std::get<int64_t>(v))); break;
    case K::Int: WriteLe<int32_t>(span, offset, static_cast<int32_t>(std::get<int64_t>(v))); break;
    case K::Blob:
      // A blob id is two little-endian words, the relation id first and the blob number four bytes
      // later. The relation type tests use that second word on its own.
      WriteLe<uint32_t>(span, offset, std::get<TBlobId>(v).relationId);
      WriteLe<uint32_t>(span, offset + 4, std::get<TBlobId>(v).blobNumber);
      break;
    case K::Double: {
      uint64_t bits;
      const double d = std::get<double>(v);
      // The bit pattern is copied as it is and then written as an integer, so no numeric
      // conversion takes place.
      std::memcpy(&bits, &d, sizeof bits);
      WriteLe<uint64_t>(span, offset, bits);
      break;
    }
    case K::Char: {
      const auto& s = std::get<std::string>(v);
      // Copies the text's own length and pads nothing; the values used here fill the column.
      std::copy(s.begin(), s.end(), image.begin() + static_cast<ptrdiff_t>(offset));
      break;
    }
    case K::VarChar: {
      const auto& s = std::get<std::string>(v);
      // The length word comes first and the text starts two bytes after the column's offset.
      WriteLe<uint16_t>(span, offset, static_cast<uint16_t>(s.size()));
      std::copy(s.begin(), s.end(), image.begin() + static_cast<ptrdiff_t>(offset + 2));
      break;
    }
  }
}

// A record of the class whose raw bytes hold the data image behind a 13-byte header, unpacked.
std::unique_ptr<TCustomRecord> Unpacked(const ClassInfo& c, const std::vector<uint8_t>& data) {
  // The data passes through compression and unpacking as it would when read from a page, so the
  // getters work on the unpacked image. Data of another length than the class's image is allowed,
  // which the tests of short and long records use.
  auto record = c.make();
  record->Image().Assign(SynthDb::EncodeRecord({.data = data}));
  record->Unpack();
  return record;
}

// The tail is filled with 0xEE, so a getter that runs past the image picks up bytes that are not
// zero.
constexpr size_t kTail = 9;  // bytes behind the image, which no getter reads
constexpr size_t kNullFlagsBytes = 4;  // the NULL-flag word at offset 0 of every image

// The bytes a column covers: a VARCHAR's length word and data area, a CHAR's n bytes.
size_t ColumnBytes(K kind, size_t width) {
  // Serves the bounds and overlap checks. The two extra bytes of a VARCHAR are its length word, so
  // a 254-byte area covers 256.
  switch (kind) {
    case K::Small: return 2;
    case K::Int: return 4;
    case K::Blob:
    case K::Double: return 8;
    case K::Char: return width;
    case K::VarChar: return 2 + width;
  }
  return 0;
}

// Writes a distinct value into every column each class has, reads each back through its getter,
// and, where the columns have setters, writes the same values through the setters into a zero
// image and compares the images.
template <class A, size_t C>
void CheckLayouts(const std::array<ClassInfo, C>& classes, const std::vector<LayoutRow<C>>& rows,
                  const std::map<std::string, Accessor<A>>& access, bool hasNullFlags = true) {
  // Three stages per class: place the values and check the table itself, read them back through
  // the getters, then write them through the setters and compare the whole image. A table mistake
  // stops the run before it could look like an engine fault.
  for (size_t k = 0; k < C; ++k) {
    const ClassInfo& c = classes[k];
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> data(c.imageSize + kTail, 0);
    std::fill(data.begin() + static_cast<ptrdiff_t>(c.imageSize), data.end(), uint8_t{0xEE});
    // The word differs from class to class and has its top bit set.
    const uint32_t nullFlags = 0xA5C30F01u + static_cast<uint32_t>(k);
    if (hasNullFlags) WriteLe<uint32_t>(MutableByteSpan(data), 0, nullFlags);

    // Keeps pointers to the rows, which stay valid because the vector is not changed during the
    // check.
    std::vector<std::pair<const LayoutRow<C>*, Value>> written;
    std::vector<std::pair<size_t, size_t>> covered;  // [begin, end) of every column placed so far
    for (size_t i = 0; i < rows.size(); ++i) {
      const auto& row = rows[i];
      if (row.offsets[k] == kNo) continue;
      size_t width = 0;
      if (row.kind == K::Char || row.kind == K::VarChar) {
        // For the external file column this picks 256 in the F25 image and 254 in the others.
        const int w = (c.f25 && row.widthF25) ? row.widthF25 : row.width;
        // A name takes 67 bytes in the InterBase images and 31 elsewhere.
        width = w == kName ? (c.interBase ? 67u : 31u) : static_cast<size_t>(w);
      }
      // Every column lies within the image, behind the NULL-flag word, and on no other column.
      ASSERT_GE(row.offsets[k], 0) << row.column;
      const size_t begin = static_cast<size_t>(row.offsets[k]);
      const size_t end = begin + ColumnBytes(row.kind, width);
      ASSERT_GE(begin, kNullFlagsBytes) << row.column << " lies on the NULL-flag word";
      ASSERT_LE(end, c.imageSize) << row.column << " at " << begin << ", " << end - begin
                                  << " bytes, runs past the " << c.imageSize << "-byte image";
      // Half-open ranges may touch: a name at [38, 69) and the next column from 69 are fine. This
      // guards against a mistyped offset, which would let a later value overwrite an earlier one.
      for (const auto& [b, e] : covered)
        ASSERT_TRUE(end <= b || e <= begin) << row.column << " at " << begin << " overlaps the column at " << b;
      covered.emplace_back(begin, end);
      const Value v = Distinct(row.kind, i, width);
      Put(data, begin, row.kind, v);
      written.emplace_back(&row, v);
    }
    ASSERT_EQ(data.size(), c.imageSize + kTail) << "the table's columns lie within the image";

    const auto record = Unpacked(c, data);
    // The pointer form of the cast gives null for an unrelated class, which the next line reports.
    const auto* system = dynamic_cast<const TSystemRecord*>(record.get());
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->GetImageSize(), c.imageSize);
    // A reference cast throws instead, so a class listed under the wrong relation ends the test.
    const auto& typed = dynamic_cast<const A&>(*record);
    if (hasNullFlags) {
      // A misspelled column name makes at() throw rather than skip the check.
      EXPECT_EQ(access.at("NULL flags").get(typed), Value{int64_t{nullFlags}});
    }
    // The getters run after the last value is placed, on one image that holds them together.
    for (const auto& [row, v] : written) EXPECT_EQ(access.at(row->column).get(typed), v) << row->column;

    bool setters = false;
    // One setter in the table is enough to start the second half. Tables built with GETTER alone
    // stop at the next line.
    for (const auto& [name, a] : access) setters = setters || static_cast<bool>(a.set);
    if (!setters) continue;
    // Unpacked from no data at all, so the setters must also bring the image to its full size.
    auto fresh = Unpacked(c, {});
    auto& target = dynamic_cast<A&>(*fresh);
    // Built by the test's own writer and without the tail. Columns that have a getter only stay
    // zero in it.
    std::vector<uint8_t> expected(c.imageSize, 0);  // the columns that have setters
    if (hasNullFlags) {
      access.at("NULL flags").set(target, Value{int64_t{nullFlags}});
      WriteLe<uint32_t>(MutableByteSpan(expected), 0, nullFlags);
    }
    for (const auto& [row, v] : written) {
      const auto& a = access.at(row->column);
      if (!a.set) continue;
      a.set(target, v);
      Put(expected, static_cast<size_t>(row->offsets[k]), row->kind, v);
    }
    // Comparing the full image shows a setter that writes outside its column as well as one that
    // writes wrong bytes.
    const ByteSpan image = dynamic_cast<const TSystemRecord&>(*fresh).GetImageBytes();
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.end()), expected) << "the setters write the same bytes";
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layouts

TEST(SystemRecordLayout, Relations) {
  using A = TRelationsRecordAnc;
  // Offsets follow from the widths: the name at 38 ends at 69 with 31 bytes and at 105 with 67,
  // which is where the security class starts. In the F25 image the external file ends at 104 + 2 +
  // 256 = 362 and the next blob starts at 368, a multiple of 8.
  const std::array<ClassInfo, 7> classes = {
      Class<TRelationsRecordF10>("F10", 436),         Class<TRelationsRecordF15>("F15", 436),
      Class<TRelationsRecordF20>("F20", 440),         Class<TRelationsRecordF21>("F21", 442),
      Class<TRelationsRecordF25>("F25", 450, false, true), Class<TRelationsRecordI75>("I75", 611, true),
      Class<TRelationsRecordIXE>("IXE", 616, true),
  };
  // column                                       F10  F15  F20  F21  F25  I75  IXE
  const std::vector<LayoutRow<7>> rows = {
      {"RDB$VIEW_BLR", K::Blob,                    {4, 4, 8, 8, 8, 4, 4}},
      {"RDB$VIEW_SOURCE", K::Blob,                 {12, 12, 16, 16, 16, 12, 12}},
      {"RDB$DESCRIPTION", K::Blob,                 {20, 20, 24, 24, 24, 20, 20}},
      {"RDB$RELATION_ID", K::Small,                {28, 28, 32, 32, 32, 28, 28}},
      {"RDB$SYSTEM_FLAG", K::Small,                {30, 30, 34, 34, 34, 30, 30}},
      {"RDB$DBKEY_LENGTH", K::Small,               {32, 32, 36, 36, 36, 32, 32}},
      {"RDB$FORMAT", K::Small,                     {34, 34, 38, 38, 38, 34, 34}},
      {"RDB$FIELD_ID", K::Small,                   {36, 36, 40, 40, 40, 36, 36}},
      {"RDB$RELATION_NAME", K::Char,               {38, 38, 42, 42, 42, 38, 38}, kName},
      {"RDB$SECURITY_CLASS", K::Char,              {69, 69, 73, 73, 73, 105, 105}, kName},
      {"RDB$EXTERNAL_FILE", K::VarChar,            {100, 100, 104, 104, 104, 172, 172}, 254, 256},
      {"RDB$RUNTIME", K::Blob,                     {356, 356, 360, 360, 368, 428, 428}},
      {"RDB$EXTERNAL_DESCRIPTION", K::Blob,        {364, 364, 368, 368, 376, 436, 436}},
      {"RDB$OWNER_NAME", K::Char,                  {372, 372, 376, 376, 384, 444, 444}, kName},
      {"RDB$DEFAULT_CLASS", K::Char,               {403, 403, 407, 407, 415, 511, 511}, kName},
      {"RDB$RELATION_TYPE", K::Small,              {kNo, kNo, kNo, 440, 448, kNo, kNo}},
      {"RDB$DATA_BLOCKING_FACTOR", K::Small,       {kNo, kNo, kNo, kNo, kNo, kNo, 612}},
      {"RDB$BLOB_BLOCKING_FACTOR", K::Small,       {kNo, kNo, kNo, kNo, kNo, kNo, 614}},
  };
  // The last two columns are not on the abstract class, so their getters cast to
  // TRelationsRecordIXE. The cast would throw for another class, but their rows have kNo there and
  // the getters are not called. They have no setters, so the comparison leaves their bytes zero.
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETSET(NullFlags)},
      {"RDB$VIEW_BLR", GETSET(ViewBlr)},
      {"RDB$VIEW_SOURCE", GETSET(ViewSource)},
      {"RDB$DESCRIPTION", GETSET(Description)},
      {"RDB$RELATION_ID", GETSET(RelationID)},
      {"RDB$SYSTEM_FLAG", GETSET(SystemFlag)},
      {"RDB$DBKEY_LENGTH", GETSET(DbkeyLength)},
      {"RDB$FORMAT", GETSET(Format)},
      {"RDB$FIELD_ID", GETSET(FieldID)},
      {"RDB$RELATION_NAME", GETSET(RelationName)},
      {"RDB$SECURITY_CLASS", GETSET(SecurityClass)},
      {"RDB$EXTERNAL_FILE", GETSET(ExternalFile)},
      {"RDB$RUNTIME", GETSET(Runtime)},
      {"RDB$EXTERNAL_DESCRIPTION", GETSET(ExternalDescription)},
      {"RDB$OWNER_NAME", GETSET(OwnerName)},
      {"RDB$DEFAULT_CLASS", GETSET(DefaultClass)},
      {"RDB$RELATION_TYPE", GETSET(RelationType)},
      {"RDB$DATA_BLOCKING_FACTOR",
       {[](const A& r) { return Wrap(dynamic_cast<const TRelationsRecordIXE&>(r).GetDataBlockingFactor()); }, {}}},
      {"RDB$BLOB_BLOCKING_FACTOR",
       {[](const A& r) { return Wrap(dynamic_cast<const TRelationsRecordIXE&>(r).GetBlobBlockingFactor()); }, {}}},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, RelationFields) {
  using A = TRelationFieldsRecordAnc;
  // Five names of 31 bytes from offset 4 end at 159, and the VARCHAR behind them begins at 160
  // because its length word lies on an even offset. The wider area of the F25 image moves the
  // field position from 288 to 290, while the blob after it is at 296 in both F21 and F25.
  const std::array<ClassInfo, 7> classes = {
      Class<TRelationFieldsRecordF10>("F10", 402),   Class<TRelationFieldsRecordF15>("F15", 402),
      Class<TRelationFieldsRecordF20>("F20", 410),   Class<TRelationFieldsRecordF21>("F21", 410),
      Class<TRelationFieldsRecordF25>("F25", 410, false, true), Class<TRelationFieldsRecordI75>("I75", 654, true),
      Class<TRelationFieldsRecordI2009>("I2009", 672, true),
  };
  // column                              F10  F15  F20  F21  F25  I75  I2009
  const std::vector<LayoutRow<7>> rows = {
      {"RDB$FIELD_NAME", K::Char,         {4, 4, 4, 4, 4, 4, 4}, kName},
      {"RDB$RELATION_NAME", K::Char,      {35, 35, 35, 35, 35, 71, 71}, kName},
      {"RDB$FIELD_SOURCE", K::Char,       {66, 66, 66, 66, 66, 138, 138}, kName},
      {"RDB$QUERY_NAME", K::Char,         {97, 97, 97, 97, 97, 205, 205}, kName},
      {"RDB$BASE_FIELD", K::Char,         {128, 128, 128, 128, 128, 272, 272}, kName},
      {"RDB$EDIT_STRING", K::VarChar,     {160, 160, 160, 160, 160, 340, 340}, 125, 127},
      {"RDB$FIELD_POSITION", K::Small,    {288, 288, 288, 288, 290, 468, 468}},
      {"RDB$QUERY_HEADER", K::Blob,       {292, 292, 296, 296, 296, 472, 472}},
      {"RDB$UPDATE_FLAG", K::Small,       {300, 300, 304, 304, 304, 480, 480}},
      {"RDB$FIELD_ID", K::Small,          {302, 302, 306, 306, 306, 482, 482}},
      {"RDB$VIEW_CONTEXT", K::Small,      {304, 304, 308, 308, 308, 484, 484}},
      {"RDB$DESCRIPTION", K::Blob,        {308, 308, 312, 312, 312, 488, 488}},
      {"RDB$DEFAULT_VALUE", K::Blob,      {316, 316, 320, 320, 320, 496, 496}},
      {"RDB$SYSTEM_FLAG", K::Small,       {324, 324, 328, 328, 328, 504, 504}},
      {"RDB$SECURITY_CLASS", K::Char,     {326, 326, 330, 330, 330, 506, 506}, kName},
      {"RDB$COMPLEX_NAME", K::Char,       {357, 357, 361, 361, 361, 573, 573}, kName},
      {"RDB$NULL_FLAG", K::Small,         {388, 388, 392, 392, 392, 640, 640}},
      {"RDB$DEFAULT_SOURCE", K::Blob,     {392, 392, 400, 400, 400, 644, 644}},
      {"RDB$COLLATION_ID", K::Small,      {400, 400, 408, 408, 408, 652, 652}},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETSET(NullFlags)},           {"RDB$FIELD_NAME", GETSET(FieldName)},
      {"RDB$RELATION_NAME", GETSET(RelationName)}, {"RDB$FIELD_SOURCE", GETSET(FieldSource)},
      {"RDB$QUERY_NAME", GETSET(QueryName)},       {"RDB$BASE_FIELD", GETSET(BaseField)},
      {"RDB$EDIT_STRING", GETSET(EditString)},     {"RDB$FIELD_POSITION", GETSET(FieldPosition)},
      {"RDB$QUERY_HEADER", GETSET(QueryHeader)},   {"RDB$UPDATE_FLAG", GETSET(UpdateFlag)},
      {"RDB$FIELD_ID", GETSET(FieldID)},           {"RDB$VIEW_CONTEXT", GETSET(ViewContext)},
      {"RDB$DESCRIPTION", GETSET(Description)},    {"RDB$DEFAULT_VALUE", GETSET(DefaultValue)},
      {"RDB$SYSTEM_FLAG", GETSET(SystemFlag)},     {"RDB$SECURITY_CLASS", GETSET(SecurityClass)},
      {"RDB$COMPLEX_NAME", GETSET(ComplexName)},   {"RDB$NULL_FLAG", GETSET(NullFlag)},
      {"RDB$DEFAULT_SOURCE", GETSET(DefaultSource)}, {"RDB$COLLATION_ID", GETSET(CollationID)},
  };
  // This table has setters throughout, so both directions are checked for each of its classes.
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, Fields) {
  using A = TFieldsRecordAnc;
  // The F20 and F21 images run four bytes behind F10 after the names and eight behind from the
  // query header on: 148 becomes 152, but 152 becomes 160. The F25 image adds two more after the
  // edit string, whose area there is 127 bytes instead of 125.
  const std::array<ClassInfo, 6> classes = {
      Class<TFieldsRecordF10>("F10", 308), Class<TFieldsRecordF15>("F15", 308),
      Class<TFieldsRecordF20>("F20", 316), Class<TFieldsRecordF21>("F21", 316),
      Class<TFieldsRecordF25>("F25", 318, false, true), Class<TFieldsRecordIXE>("IXE", 380, true),
  };
  // column                                  F10  F15  F20  F21  F25  IXE
  const std::vector<LayoutRow<6>> rows = {
      {"RDB$FIELD_NAME", K::Char,             {4, 4, 4, 4, 4, 4}, kName},
      {"RDB$QUERY_NAME", K::Char,             {35, 35, 35, 35, 35, 71}, kName},
      {"RDB$VALIDATION_BLR", K::Blob,         {68, 68, 72, 72, 72, 140}},
      {"RDB$VALIDATION_SOURCE", K::Blob,      {76, 76, 80, 80, 80, 148}},
      {"RDB$COMPUTED_BLR", K::Blob,           {84, 84, 88, 88, 88, 156}},
      {"RDB$COMPUTED_SOURCE", K::Blob,        {92, 92, 96, 96, 96, 164}},
      {"RDB$DEFAULT_VALUE", K::Blob,          {100, 100, 104, 104, 104, 172}},
      {"RDB$DEFAULT_SOURCE", K::Blob,         {108, 108, 112, 112, 112, 180}},
      {"RDB$FIELD_LENGTH", K::Small,          {116, 116, 120, 120, 120, 188}},
      {"RDB$FIELD_SCALE", K::Small,           {118, 118, 122, 122, 122, 190}},
      {"RDB$FIELD_TYPE", K::Small,            {120, 120, 124, 124, 124, 192}},
      {"RDB$FIELD_SUB_TYPE", K::Small,        {122, 122, 126, 126, 126, 194}},
      {"RDB$MISSING_VALUE", K::Blob,          {124, 124, 128, 128, 128, 196}},
      {"RDB$MISSING_SOURCE", K::Blob,         {132, 132, 136, 136, 136, 204}},
      {"RDB$DESCRIPTION", K::Blob,            {140, 140, 144, 144, 144, 212}},
      {"RDB$SYSTEM_FLAG", K::Small,           {148, 148, 152, 152, 152, 220}},
      {"RDB$QUERY_HEADER", K::Blob,           {152, 152, 160, 160, 160, 224}},
      {"RDB$SEGMENT_LENGTH", K::Small,        {160, 160, 168, 168, 168, 232}},
      {"RDB$EDIT_STRING", K::VarChar,         {162, 162, 170, 170, 170, 234}, 125, 127},
      {"RDB$EXTERNAL_LENGTH", K::Small,       {290, 290, 298, 298, 300, 362}},
      {"RDB$EXTERNAL_SCALE", K::Small,        {292, 292, 300, 300, 302, 364}},
      {"RDB$EXTERNAL_TYPE", K::Small,         {294, 294, 302, 302, 304, 366}},
      {"RDB$DIMENSIONS", K::Small,            {296, 296, 304, 304, 306, 368}},
      {"RDB$NULL_FLAG", K::Small,             {298, 298, 306, 306, 308, 370}},
      {"RDB$CHARACTER_LENGTH", K::Small,      {300, 300, 308, 308, 310, 372}},
      {"RDB$COLLATION_ID", K::Small,          {302, 302, 310, 310, 312, 374}},
      {"RDB$CHARACTER_SET_ID", K::Small,      {304, 304, 312, 312, 314, 376}},
      {"RDB$FIELD_PRECISION", K::Small,       {306, 306, 314, 314, 316, 378}},
  };
  // Getters only, so the setter half of CheckLayouts does not run for this relation.
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$FIELD_NAME", GETTER(FieldName)},
      {"RDB$QUERY_NAME", GETTER(QueryName)},
      {"RDB$VALIDATION_BLR", GETTER(ValidationBlr)},
      {"RDB$VALIDATION_SOURCE", GETTER(ValidationSource)},
      {"RDB$COMPUTED_BLR", GETTER(ComputedBlr)},
      {"RDB$COMPUTED_SOURCE", GETTER(ComputedSource)},
      {"RDB$DEFAULT_VALUE", GETTER(DefaultValue)},
      {"RDB$DEFAULT_SOURCE", GETTER(DefaultSource)},
      {"RDB$FIELD_LENGTH", GETTER(FieldLength)},
      {"RDB$FIELD_SCALE", GETTER(FieldScale)},
      {"RDB$FIELD_TYPE", GETTER(FieldType)},
      {"RDB$FIELD_SUB_TYPE", GETTER(FieldSubType)},
      {"RDB$MISSING_VALUE", GETTER(MissingValue)},
      {"RDB$MISSING_SOURCE", GETTER(MissingSource)},
      {"RDB$DESCRIPTION", GETTER(Description)},
      {"RDB$SYSTEM_FLAG", GETTER(SystemFlag)},
      {"RDB$QUERY_HEADER", GETTER(QueryHeader)},
      {"RDB$SEGMENT_LENGTH", GETTER(SegmentLength)},
      {"RDB$EDIT_STRING", GETTER(EditString)},
      {"RDB$EXTERNAL_LENGTH", GETTER(ExternalLength)},
      {"RDB$EXTERNAL_SCALE", GETTER(ExternalScale)},
      {"RDB$EXTERNAL_TYPE", GETTER(ExternalType)},
      {"RDB$DIMENSIONS", GETTER(Dimensions)},
      {"RDB$NULL_FLAG", GETTER(NullFlag)},
      {"RDB$CHARACTER_LENGTH", GETTER(CharacterLength)},
      {"RDB$COLLATION_ID", GETTER(CollationID)},
      {"RDB$CHARACTER_SET_ID", GETTER(CharacterSetID)},
      {"RDB$FIELD_PRECISION", GETTER(FieldPrecision)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, Database) {
  using A = TDatabaseRecordAnc;
  // The listed columns of the IBXE image end at 81 + 67 = 148 though the image has 200 bytes.
  // CheckLayouts asks that columns lie inside the image, not that they fill it.
  const std::array<ClassInfo, 3> classes = {
      Class<TDatabaseRecordFB15>("FB15", 76), Class<TDatabaseRecordFB2X>("FB2X", 80),
      Class<TDatabaseRecordIBXE>("IBXE", 200, true)};
  // column                                    FB15 FB2X IBXE
  const std::vector<LayoutRow<3>> rows = {
      {"RDB$DESCRIPTION", K::Blob,              {4, 8, 4}},
      {"RDB$RELATION_ID", K::Small,             {12, 16, 12}},
      {"RDB$SECURITY_CLASS", K::Char,           {14, 18, 14}, kName},
      {"RDB$CHARACTER_SET_NAME", K::Char,       {45, 49, 81}, kName},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$DESCRIPTION", GETTER(Description)},
      {"RDB$RELATION_ID", GETTER(RelationID)},
      {"RDB$SECURITY_CLASS", GETTER(SecurityClass)},
      {"RDB$CHARACTER_SET_NAME", GETTER(CharacterSetName)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, Indices) {
  using A = TIndicesRecordAnc;
  // FB and IB40 share their offsets but are separate classes, chosen by different ODS pairs, so
  // both are checked. In the IBXE image the blobs at 228 and 236 and the double at 244 are not on
  // multiples of 8; these offsets cannot be worked out from an eight-byte alignment.
  const std::array<ClassInfo, 3> classes = {
      Class<TIndicesRecordFB>("FB", 144), Class<TIndicesRecordIB40>("IB40", 144),
      Class<TIndicesRecordIBXE>("IBXE", 254, true)};
  // column                                    FB   IB40 IBXE
  const std::vector<LayoutRow<3>> rows = {
      {"RDB$INDEX_NAME", K::Char,               {4, 4, 4}, kName},
      {"RDB$RELATION_NAME", K::Char,            {35, 35, 71}, kName},
      {"RDB$INDEX_ID", K::Small,                {66, 66, 138}},
      {"RDB$UNIQUE_FLAG", K::Small,             {68, 68, 140}},
      {"RDB$DESCRIPTION", K::Blob,              {72, 72, 144}},
      {"RDB$SEGMENT_COUNT", K::Small,           {80, 80, 152}},
      {"RDB$INDEX_INACTIVE", K::Small,          {82, 82, 154}},
      {"RDB$INDEX_TYPE", K::Small,              {84, 84, 156}},
      {"RDB$FOREIGN_KEY", K::Char,              {86, 86, 158}, kName},
      {"RDB$SYSTEM_FLAG", K::Small,             {118, 118, 226}},
      {"RDB$EXPRESSION_BLR", K::Blob,           {120, 120, 228}},
      {"RDB$EXPRESSION_SOURCE", K::Blob,        {128, 128, 236}},
      {"RDB$STATISTICS", K::Double,             {136, 136, 244}},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$INDEX_NAME", GETTER(IndexName)},
      {"RDB$RELATION_NAME", GETTER(RelationName)},
      {"RDB$INDEX_ID", GETTER(IndexID)},
      {"RDB$UNIQUE_FLAG", GETTER(UniqueFlag)},
      {"RDB$DESCRIPTION", GETTER(Description)},
      {"RDB$SEGMENT_COUNT", GETTER(SegmentCount)},
      {"RDB$INDEX_INACTIVE", GETTER(IndexInactive)},
      {"RDB$INDEX_TYPE", GETTER(IndexType)},
      {"RDB$FOREIGN_KEY", GETTER(ForeignKey)},
      {"RDB$SYSTEM_FLAG", GETTER(SystemFlag)},
      {"RDB$EXPRESSION_BLR", GETTER(ExpressionBlr)},
      {"RDB$EXPRESSION_SOURCE", GETTER(ExpressionSource)},
      {"RDB$STATISTICS", GETTER(Statistics)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, IndexSegments) {
  using A = TIndexSegmentsRecordAnc;
  // The two names leave no gap: 4 + 31 + 31 = 66 and 4 + 67 + 67 = 138, and the two-byte position
  // completes the 68 and 140 bytes.
  const std::array<ClassInfo, 2> classes = {Class<TIndexSegmentsRecordFB>("FB", 68),
                                            Class<TIndexSegmentsRecordIB>("IB", 140, true)};
  const std::vector<LayoutRow<2>> rows = {
      {"RDB$INDEX_NAME", K::Char, {4, 4}, kName},
      {"RDB$FIELD_NAME", K::Char, {35, 71}, kName},
      {"RDB$FIELD_POSITION", K::Small, {66, 138}},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$INDEX_NAME", GETTER(IndexName)},
      {"RDB$FIELD_NAME", GETTER(FieldName)},
      {"RDB$FIELD_POSITION", GETTER(FieldPosition)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, Generators) {
  using A = TGeneratorsRecordAnc;
  // A name from offset 4 ends on an odd offset, 35 or 71, so one unused byte comes before the
  // generator id.
  const std::array<ClassInfo, 2> classes = {Class<TGeneratorsRecordFB>("FB", 48),
                                            Class<TGeneratorsRecordIB>("IB", 84, true)};
  const std::vector<LayoutRow<2>> rows = {
      {"RDB$GENERATOR_NAME", K::Char, {4, 4}, kName},
      {"RDB$GENERATOR_ID", K::Small, {36, 72}},
      {"RDB$SYSTEM_FLAG", K::Small, {38, 74}},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$GENERATOR_NAME", GETTER(GeneratorName)},
      {"RDB$GENERATOR_ID", GETTER(GeneratorID)},
      {"RDB$SYSTEM_FLAG", GETTER(SystemFlag)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, RelationConstraints) {
  using A = TRelationConstraintsRecordAnc;
  // CHAR columns need no alignment, so they follow one another without gaps: 4, 35, 46, 77, 80, 83
  // and the end at 114. A width changed in one row must move the rows behind it.
  const std::array<ClassInfo, 2> classes = {Class<TRelationConstraintsRecordFB>("FB", 114),
                                            Class<TRelationConstraintsRecordIBXE>("IBXE", 222, true)};
  const std::vector<LayoutRow<2>> rows = {
      {"RDB$CONSTRAINT_NAME", K::Char, {4, 4}, kName},
      {"RDB$CONSTRAINT_TYPE", K::Char, {35, 71}, 11},
      {"RDB$RELATION_NAME", K::Char, {46, 82}, kName},
      {"RDB$DEFERRABLE", K::Char, {77, 149}, 3},
      {"RDB$INITIALLY_DEFERRED", K::Char, {80, 152}, 3},
      {"RDB$INDEX_NAME", K::Char, {83, 155}, kName},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$CONSTRAINT_NAME", GETTER(ConstraintName)},
      {"RDB$CONSTRAINT_TYPE", GETTER(ConstraintType)},
      {"RDB$RELATION_NAME", GETTER(RelationName)},
      {"RDB$DEFERRABLE", GETTER(Deferrable)},
      {"RDB$INITIALLY_DEFERRED", GETTER(InitiallyDeferred)},
      {"RDB$INDEX_NAME", GETTER(IndexName)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, RefConstraints) {
  using A = TRefConstraintsRecordAnc;
  // The columns are packed as in the constraints relation: 35 + 31 = 66, then 7, 11 and 11 more
  // bytes up to 95.
  const std::array<ClassInfo, 2> classes = {Class<TRefConstraintsRecordFB>("FB", 95),
                                            Class<TRefConstraintsRecordIBXE>("IBXE", 167, true)};
  const std::vector<LayoutRow<2>> rows = {
      {"RDB$CONSTRAINT_NAME", K::Char, {4, 4}, kName},
      {"RDB$CONST_NAME_UQ", K::Char, {35, 71}, kName},
      {"RDB$MATCH_OPTION", K::Char, {66, 138}, 7},
      {"RDB$UPDATE_RULE", K::Char, {73, 145}, 11},
      {"RDB$DELETE_RULE", K::Char, {84, 156}, 11},
  };
  const std::map<std::string, Accessor<A>> access = {
      {"NULL flags", GETTER(NullFlags)},
      {"RDB$CONSTRAINT_NAME", GETTER(ConstraintName)},
      {"RDB$CONST_NAME_UQ", GETTER(ConstNameUq)},
      {"RDB$MATCH_OPTION", GETTER(MatchOption)},
      {"RDB$UPDATE_RULE", GETTER(UpdateRule)},
      {"RDB$DELETE_RULE", GETTER(DeleteRule)},
  };
  CheckLayouts(classes, rows, access);
}

TEST(SystemRecordLayout, PagesAndFormats) {
  {
    using A = TPagesRecord;
    // Two bytes lie unused between the relation id, which ends at 10, and the page sequence at 12.
    const std::array<ClassInfo, 1> classes = {Class<TPagesRecord>("TPagesRecord", 18)};
    const std::vector<LayoutRow<1>> rows = {
        {"RDB$PAGE_NUMBER", K::Int, {4}},
        {"RDB$RELATION_ID", K::Small, {8}},
        {"RDB$PAGE_SEQUENCE", K::Int, {12}},
        {"RDB$PAGE_TYPE", K::Small, {16}},
    };
    const std::map<std::string, Accessor<A>> access = {
        {"RDB$PAGE_NUMBER", GETTER(PageNumber)},
        {"RDB$RELATION_ID", GETTER(RelationID)},
        {"RDB$PAGE_SEQUENCE", GETTER(PageSequence)},
        {"RDB$PAGE_TYPE", GETTER(PageType)},
    };
    // The last argument says that there is no accessor for the NULL-flag word. The word stays
    // zero, but the rule that columns start behind its four bytes still holds.
    CheckLayouts(classes, rows, access, false);
  }
  {
    using A = TFormatsRecord;
    const std::array<ClassInfo, 1> classes = {Class<TFormatsRecord>("TFormatsRecord", 16)};
    const std::vector<LayoutRow<1>> rows = {
        {"RDB$RELATION_ID", K::Small, {4}},
        {"RDB$FORMAT", K::Small, {6}},
        {"RDB$DESCRIPTOR", K::Blob, {8}},
    };
    const std::map<std::string, Accessor<A>> access = {
        {"RDB$RELATION_ID", GETTER(RelationID)},
        {"RDB$FORMAT", GETTER(Format)},
        {"RDB$DESCRIPTOR", GETTER(Descriptor)},
    };
    CheckLayouts(classes, rows, access, false);
  }
}

// CheckLayouts leaves the gap at offsets 10 and 11 zero, so it would not notice a relation id read
// as four bytes. Here the gap is 0xFF: such a read would give -65530 in place of 6.
TEST(SystemRecordLayout, PagesRecordIgnoresItsAlignmentBytes) {
  std::vector<uint8_t> data(18, 0);
  WriteLe<int16_t>(MutableByteSpan(data), 8, 6);
  data[10] = 0xFF;
  data[11] = 0xFF;
  WriteLe<int32_t>(MutableByteSpan(data), 12, 3);
  WriteLe<int16_t>(MutableByteSpan(data), 16, 9);
  const auto record = Unpacked(Class<TPagesRecord>("TPagesRecord", 18), data);
  const auto& pages = dynamic_cast<const TPagesRecord&>(*record);
  EXPECT_EQ(pages.GetRelationID(), 6);
  EXPECT_EQ(pages.GetPageSequence(), 3);
  EXPECT_EQ(pages.GetPageType(), 9);
}

// ---------------------------------------------------------------------------------------------
// Choice by ODS pair

namespace {

// typeid on a reference to a polymorphic object names its actual class, so the tests see which
// class a constructor chose. A class that is not in the map gives a text that matches none of the
// expected names, so a new record class needs an entry here.
std::string ClassName(const TCustomRecord& r) {
  static const std::map<std::type_index, std::string> names = {
      {typeid(TRelationsRecordF10), "TRelationsRecordF10"}, {typeid(TRelationsRecordF15), "TRelationsRecordF15"},
      {typeid(TRelationsRecordF20), "TRelationsRecordF20"}, {typeid(TRelationsRecordF21), "TRelationsRecordF21"},
      {typeid(TRelationsRecordF25), "TRelationsRecordF25"}, {typeid(TRelationsRecordI75), "TRelationsRecordI75"},
      {typeid(TRelationsRecordIXE), "TRelationsRecordIXE"},
      {typeid(TRelationFieldsRecordF10), "TRelationFieldsRecordF10"},
      {typeid(TRelationFieldsRecordF15), "TRelationFieldsRecordF15"},
      {typeid(TRelationFieldsRecordF20), "TRelationFieldsRecordF20"},
      {typeid(TRelationFieldsRecordF21), "TRelationFieldsRecordF21"},
      {typeid(TRelationFieldsRecordF25), "TRelationFieldsRecordF25"},
      {typeid(TRelationFieldsRecordI75), "TRelationFieldsRecordI75"},
      {typeid(TRelationFieldsRecordI2009), "TRelationFieldsRecordI2009"},
      {typeid(TFieldsRecordF10), "TFieldsRecordF10"}, {typeid(TFieldsRecordF15), "TFieldsRecordF15"},
      {typeid(TFieldsRecordF20), "TFieldsRecordF20"}, {typeid(TFieldsRecordF21), "TFieldsRecordF21"},
      {typeid(TFieldsRecordF25), "TFieldsRecordF25"}, {typeid(TFieldsRecordIXE), "TFieldsRecordIXE"},
      {typeid(TIndicesRecordFB), "TIndicesRecordFB"}, {typeid(TIndicesRecordIB40), "TIndicesRecordIB40"},
      {typeid(TIndicesRecordIBXE), "TIndicesRecordIBXE"},
      {typeid(TIndexSegmentsRecordFB), "TIndexSegmentsRecordFB"},
      {typeid(TIndexSegmentsRecordIB), "TIndexSegmentsRecordIB"},
      {typeid(TGeneratorsRecordFB), "TGeneratorsRecordFB"}, {typeid(TGeneratorsRecordIB), "TGeneratorsRecordIB"},
      {typeid(TRelationConstraintsRecordFB), "TRelationConstraintsRecordFB"},
      {typeid(TRelationConstraintsRecordIBXE), "TRelationConstraintsRecordIBXE"},
      {typeid(TRefConstraintsRecordFB), "TRefConstraintsRecordFB"},
      {typeid(TRefConstraintsRecordIBXE), "TRefConstraintsRecordIBXE"},
      {typeid(TDatabaseRecordFB15), "TDatabaseRecordFB15"}, {typeid(TDatabaseRecordFB2X), "TDatabaseRecordFB2X"},
      {typeid(TDatabaseRecordIBXE), "TDatabaseRecordIBXE"},
      {typeid(TPagesRecord), "TPagesRecord"}, {typeid(TFormatsRecord), "TFormatsRecord"},
  };
  const auto it = names.find(typeid(r));
  return it == names.end() ? std::string("unknown class") : it->second;
}

using CreateFn = std::unique_ptr<TCustomRecord> (*)(TODSPair, TLowestDBStructure*, int32_t);

// Pairs a function that creates a record for an ODS pair with the front part of the class names it
// may return; the suffix comes from the case table.
struct ChoiceRelation {
  std::string prefix;  // the abstract class's name without "Anc"
  CreateFn create;
};

// The order is part of the case table below: the suffix at position r belongs to entry r.
// Inserting a relation means adding a column at the same place in each case.
const std::array<ChoiceRelation, 9> kChoiceRelations = {{
    {"TRelationsRecord", &TRDBRelationsRecordConstructor::CreateFor},
    {"TRelationFieldsRecord", &TRDBRelationFieldsRecordConstructor::CreateFor},
    {"TFieldsRecord", &TRDBFieldsRecordConstructor::CreateFor},
    {"TIndicesRecord", &TRDBIndicesRecordConstructor::CreateFor},
    {"TIndexSegmentsRecord", &TRDBIndexSegmentsRecordConstructor::CreateFor},
    {"TGeneratorsRecord", &TRDBGeneratorsRecordConstructor::CreateFor},
    {"TRelationConstraintsRecord", &TRDBRelationConstraintsConstructor::CreateFor},
    {"TRefConstraintsRecord", &TRDBRefConstraintsConstructor::CreateFor},
    {"TDatabaseRecord", &TRDBDatabaseRecordConstructor::CreateFor},
}};

// One ODS pair and the class suffix expected for each relation. Suffixes are joined to the
// prefixes, so "F10" under RELATIONS stands for TRelationsRecordF10.
struct ChoiceCase {
  TODSPair pair;
  std::array<const char*, 9> suffixes;  // in the order of kChoiceRelations
};

}  // namespace

TEST(RecordClassChoice, FollowsTheTableAndUnknownPairsTakeTheLastRow) {
  // The Firebird majors carry the bit 0x8000, which separates 0x800B from InterBase's 11. The
  // pairs in the second group give the same row as 0x800B.2. Exact minors count: 13.1 is listed
  // while 13.2 falls into that last row, and so does 0.0.
  const std::vector<ChoiceCase> cases = {
      // pair            RELATIONS REL_FIELDS FIELDS INDICES SEGMENTS GENERATORS REL_CONSTR REF_CONSTR DATABASE
      {{8, 0},          {"F10", "F10", "F10", "IB40", "FB", "FB", "FB", "FB", "FB15"}},
      {{8, 2},          {"F10", "F10", "F10", "IB40", "FB", "FB", "FB", "FB", "FB15"}},
      {{10, 0},         {"F10", "F10", "F10", "FB", "FB", "FB", "FB", "FB", "FB15"}},
      {{10, 1},         {"F15", "F15", "F15", "FB", "FB", "FB", "FB", "FB", "FB15"}},
      {{0x800B, 0},     {"F20", "F20", "F20", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{0x800B, 1},     {"F21", "F21", "F21", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{0x800B, 2},     {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{11, 0},         {"I75", "I75", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      {{11, 1},         {"I75", "I75", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      {{11, 2},         {"I75", "I75", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      {{12, 0},         {"I75", "I2009", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      {{13, 1},         {"I75", "I2009", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      {{15, 0},         {"IXE", "I2009", "IXE", "IBXE", "IB", "IB", "IBXE", "IBXE", "IBXE"}},
      // pairs outside the thirteen: Firebird 3 and 4, InterBase 9.1, 13.2 and ODS 16, nothing read
      {{0x800C, 0},     {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{0x800D, 0},     {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{9, 1},          {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{13, 2},         {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{16, 0},         {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{11, 3},         {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
      {{0, 0},          {"F25", "F25", "F25", "FB", "FB", "FB", "FB", "FB", "FB2X"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pair.major) + "." + std::to_string(c.pair.minor));
    for (size_t r = 0; r < kChoiceRelations.size(); ++r) {
      // Creation needs the pair alone; a null structure is enough. The slot 5 is an arbitrary
      // number that must come back from the record.
      const auto record = kChoiceRelations[r].create(c.pair, nullptr, 5);
      EXPECT_EQ(ClassName(*record), kChoiceRelations[r].prefix + c.suffixes[r]);
      EXPECT_EQ(record->GetSlotIndex(), 5);
    }
    // These two relations have one image for all the pairs in the table, so the choice has nothing
    // to decide.
    EXPECT_EQ(ClassName(*TPagesRecordConstructor::CreateFor(c.pair, nullptr, 0)), "TPagesRecord");
    EXPECT_EQ(ClassName(*TRDBFormatsRecordConstructor::CreateFor(c.pair, nullptr, 0)), "TFormatsRecord");
  }
}

class RecordClassChoiceOpen : public EngineFixture {};

// The other way of creating a record: CreateRecord takes the pair from the opened structure, where
// CreateFor is given it. The file's header therefore decides the class.
TEST_F(RecordClassChoiceOpen, TakesTheStructuresPair) {
  struct Case {
    uint16_t major, minor;
    std::string relations, database;
  };
  // An unknown pair asks the user; an answer outside the list leaves the pair 0.0.
  ui.odsAnswers.push_back("none of the listed");
  for (const Case& c : std::vector<Case>{{15, 0, "TRelationsRecordIXE", "TDatabaseRecordIBXE"},
                                         {10, 1, "TRelationsRecordF15", "TDatabaseRecordFB15"},
                                         {0x800C, 0, "TRelationsRecordF25", "TDatabaseRecordFB2X"}}) {
    SCOPED_TRACE(c.relations);
    // Declared before the structure, so the directory is removed after the file in it has been
    // closed.
    TempDir dir;
    SynthDb db({.odsMajor = c.major, .odsMinor = c.minor});
    auto lowest = OpenSynth(db, dir);
    // The pair 0x800C.0 is not kept. The 0.0 left in its place leads to the same last row that the
    // case table gives for both.
    EXPECT_EQ(lowest->GetODSPair(), (c.major == 0x800C ? TODSPair{} : TODSPair{c.major, c.minor}));
    THighestDBStructure structure(lowest.get());
    const auto relations = TRDBRelationsRecordConstructor().CreateRecord(&structure.GetLowest(), 2);
    EXPECT_EQ(ClassName(*relations), c.relations);
    // The record keeps the very structure it was created for, not a copy.
    EXPECT_EQ(relations->GetLowest(), &structure.GetLowest());
    EXPECT_EQ(ClassName(*TRDBDatabaseRecordConstructor().CreateRecord(&structure.GetLowest(), 0)), c.database);
  }
}

// ---------------------------------------------------------------------------------------------
// Text columns

TEST(SystemRecordText, CharAndVarCharAreTrimmed) {
  // RDB$RELATIONS in the ODS 10.0 image: RDB$RELATION_NAME CHAR(31) at 38, RDB$EXTERNAL_FILE a
  // length word at 100 and a 254-byte data area from 102.
  constexpr size_t kNameAt = 38, kNameLength = 31, kFile = 100, kArea = 102, kAreaLength = 254;
  // One name column and one external file column with the raw bytes to place and the texts the
  // getters must return.
  struct Case {
    std::string what;
    std::string nameBytes;  // placed at the start of the name column, the rest zero
    // Stored separately from areaBytes so that a case can give a length that disagrees with the
    // text, above or below it.
    int lengthWord;         // -1: no external file written
    std::string areaBytes;
    std::string name, file;
  };
  // Exactly as long as the area and free of blanks, so trimming cannot hide a wrong cut.
  const std::string letters254 = [] {
    std::string s(kAreaLength, 'x');
    for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
  }();
  // Characters up to the blank are trimmed at both ends and zero bytes end the text, while a blank
  // inside it stays. A length word of 1000 is limited to the 254 bytes of the area; a length of 3
  // cuts ABCDEF to ABC. The std::string constructor with a length is needed to keep the zero bytes
  // in the literal.
  const std::vector<Case> cases = {
      {"leading and trailing blanks", "  ABC" + std::string(26, ' '), -1, "", "ABC", ""},
      {"only zero bytes", "", -1, "", "", ""},
      {"zero bytes after the text", std::string("ABC\0\0\0", 6), -1, "", "ABC", ""},
      {"control characters", "\t\r\nAB C\x01\x1f", -1, "", "AB C", ""},
      {"the whole column", std::string(kNameLength, 'N'), -1, "", std::string(kNameLength, 'N'), ""},
      {"length word beyond the area", "T", 1000, letters254, "T", letters254},
      {"length word shorter than the text", "T", 3, "ABCDEF", "T", "ABC"},
      {"length word 0", "T", 0, "ABCDEF", "T", ""},
      {"blanks inside the length", "T", 6, " AB   x", "T", "AB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data(436, 0);
    std::copy(c.nameBytes.begin(), c.nameBytes.end(), data.begin() + kNameAt);
    // Without a file both the length word and the area stay zero, and the getter gives an empty
    // text.
    if (c.lengthWord >= 0) {
      WriteLe<uint16_t>(MutableByteSpan(data), kFile, static_cast<uint16_t>(c.lengthWord));
      std::copy(c.areaBytes.begin(), c.areaBytes.end(), data.begin() + kArea);
    }
    const auto record = Unpacked(Class<TRelationsRecordF10>("F10", 436), data);
    const auto& r = dynamic_cast<const TRelationsRecordAnc&>(*record);
    EXPECT_EQ(r.GetRelationName(), c.name);
    EXPECT_EQ(r.GetExternalFile(), c.file);
  }
}

TEST(SystemRecordText, SettersCutAndFillWithZeros) {
  // The fill 0x55 tells bytes a setter cleared from bytes it never touched; a zero image could not
  // show the difference.
  auto record = Unpacked(Class<TRelationsRecordF25>("F25", 450), std::vector<uint8_t>(450, 0x55));
  auto& r = dynamic_cast<TRelationsRecordAnc&>(*record);
  // The view is taken once and read after each setter. The data already has the full 450 bytes, so
  // no setter has to lengthen it.
  const auto& image = dynamic_cast<const TSystemRecord&>(*record).GetImageBytes();
  r.SetRelationName(std::string(40, 'L'));  // CHAR(31) at 42
  EXPECT_EQ(r.GetRelationName(), std::string(31, 'L'));
  // Set after a longer name on purpose: the letters left behind the two new ones must be cleared,
  // and with zeros rather than blanks.
  r.SetRelationName("AB");
  EXPECT_EQ(image[42], 'A');
  EXPECT_EQ(image[43], 'B');
  for (size_t i = 44; i < 42 + 31; ++i) EXPECT_EQ(image[i], 0) << i;
  // 42 + 31 = 73 is the first byte of the security class.
  EXPECT_EQ(image[73], 0x55) << "the next column is untouched";
  r.SetExternalFile("file.dat");  // VARCHAR at 104, area of 256
  EXPECT_EQ(ReadLe<uint16_t>(image, 104), 8);
  EXPECT_EQ(r.GetExternalFile(), "file.dat");
  EXPECT_EQ(image[106 + 8], 0);
  r.SetExternalFile(std::string(300, 'F'));
  // The length word must hold the shortened length. With 300 in it the column would claim more
  // bytes than its area has.
  EXPECT_EQ(ReadLe<uint16_t>(image, 104), 256) << "the number of bytes copied";
  // The area ends at 106 + 256 = 362, and 368 is where the next column, the runtime blob, begins.
  EXPECT_EQ(image[368], 0x55) << "the column behind the area is untouched";
}

// ---------------------------------------------------------------------------------------------
// Relation type

TEST(SystemRecordRelationType, ByLayout) {
  // A few bytes to place in an otherwise zero image. Several of them may describe one record,
  // which is how the cases set up conflicts between columns.
  struct Write {
    size_t offset;
    std::string bytes;
  };
  struct Case {
    std::string what;
    ClassInfo cls;
    std::vector<Write> writes;
    int16_t expected;
  };
  // Builds the bytes as a string, low byte first, so that numbers and texts go through the same
  // kind of write.
  const auto le16 = [](int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; };
  const auto le32 = [](uint32_t v) {
    return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
  };
  // The InterBase and F25 flags are left out: only the factory and the image size are used here.
  const ClassInfo f10 = Class<TRelationsRecordF10>("F10", 436), f15 = Class<TRelationsRecordF15>("F15", 436),
                  f20 = Class<TRelationsRecordF20>("F20", 440), f21 = Class<TRelationsRecordF21>("F21", 442),
                  f25 = Class<TRelationsRecordF25>("F25", 450), i75 = Class<TRelationsRecordI75>("I75", 611),
                  ixe = Class<TRelationsRecordIXE>("IXE", 616);
  // Three ways to the type. F10, F15 and F20 derive it: 2 when the first byte of the external file
  // area is set, else 1 when the number half of the view source is set, else 0. F21 and F25 return
  // the stored column even when it is zero. I75 and IXE compare the text at 580, ignoring case and
  // outer blanks.
  const std::vector<Case> cases = {
      {"F10 nothing", f10, {}, 0},
      {"F10 view source", f10, {{12 + 4, le32(7)}}, 1},
      {"F10 only the first word of the view source", f10, {{12, le32(7)}}, 0},
      {"F10 external file wins over a view", f10, {{100, le16(5)}, {102, "x.dat"}, {12 + 4, le32(7)}}, 2},
      {"F10 external file without its length word", f10, {{102, "x.dat"}}, 2},
      {"F10 external file starting with a zero byte", f10, {{100, le16(4)}, {103, "dat"}}, 0},
      {"F15 view source", f15, {{12 + 4, le32(1)}}, 1},
      {"F20 external file", f20, {{106, "ext"}}, 2},
      {"F20 view source", f20, {{16 + 4, le32(1)}}, 1},
      {"F21 stored type", f21, {{440, le16(4)}, {106, "ext"}}, 4},
      {"F25 stored type", f25, {{448, le16(5)}}, 5},
      {"F25 stored zero despite a view source", f25, {{16 + 4, le32(1)}}, 0},
      {"I75 delete rows", i75, {{580, "GLOBAL TEMPORARY DELETE ROWS"}}, 5},
      {"I75 preserve, small letters, more words", i75, {{580, "global temporary preserve rows"}}, 4},
      {"I75 global temporary alone", i75, {{580, "Global Temporary"}}, 4},
      {"I75 view", i75, {{580, "VIEW"}}, 1},
      {"I75 persistent", i75, {{580, "PERSISTENT"}}, 0},
      {"I75 text after a zero byte", i75, {{580, std::string("X\0VIEW", 6)}}, 0},
      {"I75 view source alone", i75, {{12 + 4, le32(1)}}, 0},
      {"IXE view", ixe, {{580, "  view  "}}, 1},
      {"IXE delete", ixe, {{580, "GLOBAL TEMPORARY DELETE"}}, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> data(c.cls.imageSize, 0);
    for (const auto& w : c.writes) {
      // Keeps a wrong offset in the case list from writing past the image.
      ASSERT_LE(w.offset + w.bytes.size(), data.size());
      std::copy(w.bytes.begin(), w.bytes.end(), data.begin() + static_cast<ptrdiff_t>(w.offset));
    }
    const auto record = Unpacked(c.cls, data);
    EXPECT_EQ(dynamic_cast<const TRelationsRecordAnc&>(*record).GetRelationType(), c.expected);
  }
}

TEST(SystemRecordRelationType, SetRelationTypeStoresOnlyWhereTheImageHasTheColumn) {
  // These images have no numeric type column, so the call must leave them as they are: no byte
  // changes and the derived type stays 0. The caller gets no sign that nothing was stored.
  for (const ClassInfo& c : {Class<TRelationsRecordF10>("F10", 436), Class<TRelationsRecordF20>("F20", 440),
                             Class<TRelationsRecordI75>("I75", 611), Class<TRelationsRecordIXE>("IXE", 616)}) {
    SCOPED_TRACE(c.name);
    auto record = Unpacked(c, std::vector<uint8_t>(c.imageSize, 0));
    dynamic_cast<TRelationsRecordAnc&>(*record).SetRelationType(4);
    const ByteSpan image = dynamic_cast<const TSystemRecord&>(*record).GetImageBytes();
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(dynamic_cast<const TRelationsRecordAnc&>(*record).GetRelationType(), 0);
  }
  // F21 and F25 have the column, at 440 and 448, so here the value comes back.
  for (const ClassInfo& c : {Class<TRelationsRecordF21>("F21", 442), Class<TRelationsRecordF25>("F25", 450)}) {
    SCOPED_TRACE(c.name);
    auto record = Unpacked(c, std::vector<uint8_t>(c.imageSize, 0));
    dynamic_cast<TRelationsRecordAnc&>(*record).SetRelationType(4);
    EXPECT_EQ(dynamic_cast<const TRelationsRecordAnc&>(*record).GetRelationType(), 4);
  }
}

// ---------------------------------------------------------------------------------------------
// Short records, Unpack and Pack

namespace {

// The names are the full class names, because the first test that uses the list compares them with
// ClassName. The InterBase flag is not set even for those classes: no name width is taken from
// this list. A new record class belongs here, so that its packing is tested too.
std::vector<ClassInfo> AllClasses() {
  return {
      Class<TPagesRecord>("TPagesRecord", 18),
      Class<TFormatsRecord>("TFormatsRecord", 16),
      Class<TDatabaseRecordFB15>("TDatabaseRecordFB15", 76),
      Class<TDatabaseRecordFB2X>("TDatabaseRecordFB2X", 80),
      Class<TDatabaseRecordIBXE>("TDatabaseRecordIBXE", 200),
      Class<TFieldsRecordF10>("TFieldsRecordF10", 308),
      Class<TFieldsRecordF15>("TFieldsRecordF15", 308),
      Class<TFieldsRecordF20>("TFieldsRecordF20", 316),
      Class<TFieldsRecordF21>("TFieldsRecordF21", 316),
      Class<TFieldsRecordF25>("TFieldsRecordF25", 318),
      Class<TFieldsRecordIXE>("TFieldsRecordIXE", 380),
      Class<TRelationFieldsRecordF10>("TRelationFieldsRecordF10", 402),
      Class<TRelationFieldsRecordF15>("TRelationFieldsRecordF15", 402),
      Class<TRelationFieldsRecordF20>("TRelationFieldsRecordF20", 410),
      Class<TRelationFieldsRecordF21>("TRelationFieldsRecordF21", 410),
      Class<TRelationFieldsRecordF25>("TRelationFieldsRecordF25", 410),
      Class<TRelationFieldsRecordI75>("TRelationFieldsRecordI75", 654),
      Class<TRelationFieldsRecordI2009>("TRelationFieldsRecordI2009", 672),
      Class<TRelationsRecordF10>("TRelationsRecordF10", 436),
      Class<TRelationsRecordF15>("TRelationsRecordF15", 436),
      Class<TRelationsRecordF20>("TRelationsRecordF20", 440),
      Class<TRelationsRecordF21>("TRelationsRecordF21", 442),
      Class<TRelationsRecordF25>("TRelationsRecordF25", 450),
      Class<TRelationsRecordI75>("TRelationsRecordI75", 611),
      Class<TRelationsRecordIXE>("TRelationsRecordIXE", 616),
      Class<TIndicesRecordFB>("TIndicesRecordFB", 144),
      Class<TIndicesRecordIB40>("TIndicesRecordIB40", 144),
      Class<TIndicesRecordIBXE>("TIndicesRecordIBXE", 254),
      Class<TIndexSegmentsRecordFB>("TIndexSegmentsRecordFB", 68),
      Class<TIndexSegmentsRecordIB>("TIndexSegmentsRecordIB", 140),
      Class<TGeneratorsRecordFB>("TGeneratorsRecordFB", 48),
      Class<TGeneratorsRecordIB>("TGeneratorsRecordIB", 84),
      Class<TRelationConstraintsRecordFB>("TRelationConstraintsRecordFB", 114),
      Class<TRelationConstraintsRecordIBXE>("TRelationConstraintsRecordIBXE", 222),
      Class<TRefConstraintsRecordFB>("TRefConstraintsRecordFB", 95),
      Class<TRefConstraintsRecordIBXE>("TRefConstraintsRecordIBXE", 167),
  };
}

}  // namespace

class SystemRecordPack : public EngineFixture {};

TEST_F(SystemRecordPack, UnchangedRecordReproducesItsData) {
  // A fixed seed makes the same bytes in each run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (const ClassInfo& c : AllClasses()) {
    SCOPED_TRACE(c.name);
    // 23 bytes more than the image: what lies behind the known columns must survive unpacking and
    // packing too.
    std::vector<uint8_t> data(c.imageSize + 23);
    // About one byte in three is forced to zero, which gives the compression some runs between
    // long stretches of literals.
    for (auto& b : data) b = static_cast<uint8_t>(rng() % 3 ? rng() : 0);
    auto record = Unpacked(c, data);
    EXPECT_EQ(ClassName(*record), c.name);
    record->Pack();
    EXPECT_EQ(record->Data().Vector(), data);
    // The packed image starts with the record header, which is not compressed and has to be
    // skipped before decoding.
    std::vector<uint8_t> decoded;
    (void)TCustomRecord::RLEDecode(record->Image().Bytes().subspan(kRecordHeaderSize), decoded);
    // The decoded data may be longer than what went in; the comparison covers the original length.
    ASSERT_GE(decoded.size(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), decoded.begin())) << "the packed bytes decode to the same data";
  }
}

TEST_F(SystemRecordPack, ShortRecordReadsZerosAndPackGrowsItToTheImage) {
  // An ODS 0x800B.2 RDB$RELATIONS record whose data stops after 40 bytes: the relation id (32) is
  // there, the name (42) is not.
  std::vector<uint8_t> data(40, 0);
  WriteLe<int16_t>(MutableByteSpan(data), 32, 140);
  WriteLe<uint32_t>(MutableByteSpan(data), 24 + 4, 9);
  // The column at 40 is the first one that is wholly absent; the getters below take one column
  // from before the end and several from behind it.
  auto record = Unpacked(Class<TRelationsRecordF25>("F25", 450), data);
  auto& r = dynamic_cast<TRelationsRecordAnc&>(*record);
  EXPECT_EQ(r.GetRelationID(), 140);
  EXPECT_EQ(r.GetDescription(), (TBlobId{0, 9}));
  EXPECT_EQ(r.GetRelationName(), "");
  EXPECT_EQ(r.GetFieldID(), 0);
  EXPECT_EQ(r.GetExternalFile(), "");
  EXPECT_EQ(r.GetRuntime(), TBlobId{});
  EXPECT_EQ(r.GetRelationType(), 0);
  // Reading leaves the data short, and Pack is what extends it. The 40 original bytes stay in
  // front and the rest of the 450 is zero.
  record->Pack();
  ASSERT_EQ(record->Data().Size(), 450u);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), record->Data().Vector().begin()));
  EXPECT_TRUE(std::all_of(record->Data().Vector().begin() + 40, record->Data().Vector().end(),
                          [](uint8_t b) { return b == 0; }));

  // ODS 15.0: data that ends before 612 gives no blocking factors.
  std::vector<uint8_t> ixe(611, 0);
  WriteLe<int16_t>(MutableByteSpan(ixe), 28, 140);
  // 611 bytes reach neither 612 nor 614, and both factors must read as zero rather than fail. The
  // relation id near the front is still there, which shows that the record was unpacked.
  const auto shortIxe = Unpacked(Class<TRelationsRecordIXE>("IXE", 616), ixe);
  const auto& x = dynamic_cast<const TRelationsRecordIXE&>(*shortIxe);
  EXPECT_EQ(x.GetRelationID(), 140);
  EXPECT_EQ(x.GetDataBlockingFactor(), 0);
  EXPECT_EQ(x.GetBlobBlockingFactor(), 0);
}

TEST_F(SystemRecordPack, PagesRecordWithFormatZeroIsWrittenBackWithItsImage) {
  TempDir dir;
  SynthDb db;
  // Relation 0 is RDB$PAGES, so this page is where the helper looks for its records.
  const uint32_t p = db.AddDataPage(0, 0);
  std::vector<uint8_t> data(18, 0);
  WriteLe<int32_t>(MutableByteSpan(data), 4, 1234);
  WriteLe<int16_t>(MutableByteSpan(data), 8, 140);
  // Unused byte between two columns. It is set so that the final comparison shows whether writing
  // back keeps bytes that belong to no column.
  data[10] = 0xAB;
  WriteLe<int32_t>(MutableByteSpan(data), 12, 2);
  WriteLe<int16_t>(MutableByteSpan(data), 16, 4);
  // Stored with format 3, so the zero read back at the end can only come from the change made
  // below.
  const uint16_t line = db.AddRecord(p, {.format = 3, .data = data});
  auto lowest = OpenSynth(db, dir);
  THighestDBStructure structure(lowest.get());
  TRDBPagesHelper pages(&structure.GetLowest());
  ASSERT_EQ(pages.Records().size(), 1u);
  auto& record = *pages.GetList().front();
  // The format lives in the record header, outside the packed data. The order matters: header
  // change, then Pack, then WriteToPage, which puts the packed bytes on the page.
  record.GetHeader()->Layout13().format = 0;
  record.Pack();
  // Loaded separately from the records, and changed in memory by WriteToPage; the checks below
  // read this page object.
  auto page = LoadPage<TDataPage>(lowest.get(), p);
  ASSERT_TRUE(record.WriteToPage(*page));
  const TDataSlot* slot = page->GetSlot(line);
  ASSERT_NE(slot, nullptr);
  TPagesRecord reread(nullptr, 0);
  // The slot's offset and length are taken after writing, because a record packed anew may have
  // another length or place.
  reread.Image().Assign(page->Image().Bytes().subspan(slot->offset, slot->length));
  reread.Unpack();
  EXPECT_EQ(reread.GetHeader()->GetFormat(), 0);
  EXPECT_EQ(std::vector<uint8_t>(reread.GetImageBytes().begin(), reread.GetImageBytes().end()), data);
  EXPECT_EQ(reread.GetPageNumber(), 1234);
  EXPECT_EQ(log.Count("Error"), 0u);
}

// ---------------------------------------------------------------------------------------------
// The RDB$RELATIONS reader

namespace {

// RDB$RELATIONS data images as the two layouts used below lay them out.
std::vector<uint8_t> RelationF25(int16_t id, const std::string& name) {
  // A full-size image with two columns filled, the id at 32 and the name at 42 in blanks up to its
  // 31 bytes. The rest is zero, so the NULL flags say that nothing is missing.
  std::vector<uint8_t> d(450, 0);
  WriteLe<int16_t>(MutableByteSpan(d), 32, id);
  std::string padded = name;
  padded.resize(31, ' ');
  std::copy(padded.begin(), padded.end(), d.begin() + 42);
  return d;
}

std::vector<uint8_t> RelationIXE(int16_t id, const std::string& name, uint16_t blobFactor, size_t size = 616) {
  // Built at full size first and cut at the end, so a shorter size gives a record that stops early
  // without any write beyond its end.
  std::vector<uint8_t> d(616, 0);
  WriteLe<int16_t>(MutableByteSpan(d), 28, id);
  std::string padded = name;
  padded.resize(67, ' ');
  std::copy(padded.begin(), padded.end(), d.begin() + 38);
  // A different number in the data blocking factor next to it: a reader that takes the wrong
  // column would answer 77 instead of the factor asked for.
  WriteLe<uint16_t>(MutableByteSpan(d), 612, 77);
  WriteLe<uint16_t>(MutableByteSpan(d), 614, blobFactor);
  d.resize(size);
  return d;
}

// Stands in for metadata loaded from elsewhere, with answers set by the test. The relation helper
// reaches it through the interface.
class FakeExternalMetadata : public IExternalRelationInfo {
public:
  void GetRelationInfo(int32_t relationId, std::string& name, int32_t& factor) const override {
    const auto it = entries.find(relationId);
    // An unknown id gives an empty name and factor 0, and both outputs are always set.
    name = it == entries.end() ? "" : it->second.first;
    factor = it == entries.end() ? 0 : it->second.second;
  }
  std::map<int32_t, std::pair<std::string, int32_t>> entries;
};

// Opens a synthetic database and asks the relation helper for names and records per page. Open
// must come before Info, which uses the helper that Open creates. The answers depend on three
// inputs the tests vary: the stored records, loaded_ and the host's manual slot count.
class RelationInfoTest : public EngineFixture {
protected:
  TRDBRelationsHelper& Open(const SynthDb& db) {
    lowest_ = OpenSynth(db, dir_);
    structure_ = std::make_unique<THighestDBStructure>(lowest_.get());
    // The helper receives a function, not the pointer, and so sees a change of loaded_ made after
    // it was created.
    helper_ = std::make_unique<TRDBRelationsHelper>(&structure_->GetLowest(), [this] { return loaded_; });
    return *helper_;
  }
  std::pair<std::string, int32_t> Info(int32_t id) {
    // Starting values that no answer has, so an output the helper leaves alone shows up in the
    // comparison.
    int32_t perPage = -1;
    std::string name = "not set";
    helper_->GetRelationInfo(id, perPage, name);
    return {name, perPage};
  }
  using Answer = std::pair<std::string, int32_t>;

  // The order of these members matters: they are destroyed from the bottom up, the helper before
  // the structure it uses, that before the lower one, and the directory after the file is closed.
  TempDir dir_;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> structure_;
  std::unique_ptr<TRDBRelationsHelper> helper_;
  // Null means that no external metadata is loaded, the state at the start of each test.
  const IExternalRelationInfo* loaded_ = nullptr;
  FakeExternalMetadata ext_;
};

// Firebird 2.5, 4 KiB pages: (4096 - 28) / 17 records per page.
constexpr int32_t kFirebirdDefault = 239;
// InterBase 2009 and XE, 4 KiB pages.
constexpr int32_t kInterBaseDefault = 104;

}  // namespace

TEST_F(RelationInfoTest, NamesComeFromTheFirstNormalRecord) {
  SynthDb db;
  // Relation 6 is RDB$RELATIONS, the relation this helper reads.
  const uint32_t p = db.AddDataPage(6, 0);
  db.AddRecord(p, {.data = RelationF25(0, "RDB$PAGES")});
  db.AddRecord(p, {.data = RelationF25(9, "FIRST")});
  db.AddRecord(p, {.data = RelationF25(9, "SECOND")});
  // Flag 0x1 marks a deleted record and 0x2 an old version. Neither may lend its name to the
  // relation.
  db.AddRecord(p, {.flags = 0x1, .data = RelationF25(11, "DROPPED")});
  db.AddRecord(p, {.flags = 0x2, .data = RelationF25(12, "OLD")});
  db.AddRecord(p, {.data = RelationF25(-3, "NEGATIVE")});
  auto& helper = Open(db);
  EXPECT_EQ(helper.GetList().size(), 4u) << "deleted records and old versions are not read";
  // Two records have id 9; the one stored first gives the name.
  EXPECT_EQ(Info(9), (Answer{"FIRST", kFirebirdDefault}));
  EXPECT_EQ(Info(11), (Answer{"", kFirebirdDefault}));
  EXPECT_EQ(Info(12), (Answer{"", kFirebirdDefault}));
  // An id without a record still gets the default count, with an empty name.
  EXPECT_EQ(Info(99), (Answer{"", kFirebirdDefault}));
  EXPECT_EQ(Info(0), (Answer{"RDB$PAGES", kFirebirdDefault}));
  EXPECT_EQ(Info(-3), (Answer{"NEGATIVE", kFirebirdDefault}));
  // 65533 has the same 16 bits as -3, but the id asked for is not narrowed, so it does not match
  // the record above.
  EXPECT_EQ(Info(65533), (Answer{"", kFirebirdDefault})) << "the id is compared as a signed 16-bit number";
}

TEST_F(RelationInfoTest, CacheAnswersBeforeExternalMetadataButNeverForIdZero) {
  SynthDb db;
  const uint32_t p = db.AddDataPage(6, 0);
  db.AddRecord(p, {.data = RelationF25(0, "RDB$PAGES")});
  db.AddRecord(p, {.data = RelationF25(7, "SEVEN")});
  Open(db);
  // Asked before any external metadata exists. This puts relation 7 into the cache, and the later
  // answers show that relation 0 was not put there.
  EXPECT_EQ(Info(0), (Answer{"RDB$PAGES", kFirebirdDefault}));
  EXPECT_EQ(Info(7), (Answer{"SEVEN", kFirebirdDefault}));
  // Ids 0 and 7 also exist as records, so the name in the answer tells which source was used. Ids
  // 8 and 10 exist only here, one without and one with a blocking factor.
  ext_.entries = {{0, {"EXT0", 0}}, {7, {"EXT7", 50}}, {8, {"EXT8", 0}}, {10, {"EXT10", 33}}};
  loaded_ = &ext_;
  EXPECT_EQ(Info(7), (Answer{"SEVEN", kFirebirdDefault})) << "the cached answer";
  EXPECT_EQ(Info(0), (Answer{"EXT0", kFirebirdDefault})) << "id 0 is never cached";
  EXPECT_EQ(Info(8), (Answer{"EXT8", kFirebirdDefault})) << "no blocking factor keeps the default";
  EXPECT_EQ(Info(10), (Answer{"EXT10", 33}));
  // Once external metadata is loaded, an id it does not know gets an empty name and the default
  // count.
  EXPECT_EQ(Info(99), (Answer{"", kFirebirdDefault}));
  EXPECT_EQ(Info(7), (Answer{"SEVEN", kFirebirdDefault})) << "answers from external metadata leave the cache as it was";
  // Changed in the middle of the test: id 10 has just been answered with 33, so the 60 also shows
  // that this answer was not cached.
  host.manualSlots = 60;
  EXPECT_EQ(Info(10), (Answer{"EXT10", 60})) << "the manual slot count wins over external metadata";
  loaded_ = nullptr;
  EXPECT_EQ(Info(0), (Answer{"RDB$PAGES", 60})) << "from the records again, with the manual count";
}

TEST_F(RelationInfoTest, InterBaseXEBlobBlockingFactor) {
  SynthDb db({.odsMajor = 15, .odsMinor = 0});
  const uint32_t p = db.AddDataPage(6, 0);
  // The expected counts come from the blob blocking factor at 614, and only when it is above zero.
  db.AddRecord(p, {.data = RelationIXE(128, "WITH_FACTOR", 37)});
  db.AddRecord(p, {.data = RelationIXE(129, "ZERO", 0)});
  // 0x8001 is negative as a signed 16-bit number and must not be taken as a count of 32769.
  db.AddRecord(p, {.data = RelationIXE(130, "NEGATIVE", 0x8001)});
  // Cut at 600 bytes, before both factor columns, so the factor reads as zero and the default
  // applies.
  db.AddRecord(p, {.data = RelationIXE(131, "SHORT", 37, 600)});
  Open(db);
  EXPECT_EQ(Info(128), (Answer{"WITH_FACTOR", 37}));
  EXPECT_EQ(Info(129), (Answer{"ZERO", kInterBaseDefault}));
  EXPECT_EQ(Info(130), (Answer{"NEGATIVE", kInterBaseDefault}));
  EXPECT_EQ(Info(131), (Answer{"SHORT", kInterBaseDefault}));
  EXPECT_EQ(Info(128), (Answer{"WITH_FACTOR", 37})) << "cached";
  host.manualSlots = 50;
  EXPECT_EQ(Info(131), (Answer{"SHORT", 50}));
  // This relation was cached with 37, so the manual count has to be applied to cached answers too.
  EXPECT_EQ(Info(128), (Answer{"WITH_FACTOR", 50})) << "the manual count whatever the record says";
}

TEST_F(RelationInfoTest, InterBase2009NeverTakesTheCountFromARecord) {
  // ODS 13.1 reads RDB$RELATIONS with the I75 image, which has no blocking factors.
  SynthDb db({.odsMajor = 13, .odsMinor = 1});
  const uint32_t p = db.AddDataPage(6, 0);
  // The I75 image ends at 611; bytes at 614 are no column of it.
  db.AddRecord(p, {.data = RelationIXE(128, "T", 37)});
  Open(db);
  EXPECT_EQ(Info(128), (Answer{"T", kInterBaseDefault}));
}

TEST_F(RelationInfoTest, DamagedRecordsAreLoggedAndTheOthersRead) {
  SynthDb db;
  const uint32_t p = db.AddDataPage(6, 0);
  db.AddRecord(p, {.data = RelationF25(128, "ONE")});
  const uint16_t outside = db.AddRecord(p, {.data = RelationF25(129, "OUTSIDE")});
  // The offset 5000 lies outside the 4096-byte page, so the record behind this slot cannot be read
  // at all and is left out of the list.
  db.SetSlot({p, outside}, {5000, 40});
  // A record whose compressed data ends inside a run: 10 of the 127 literal bytes are there.
  std::vector<uint8_t> cut = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 127};
  for (int i = 0; i < 10; ++i) cut.push_back(static_cast<uint8_t>(0x41 + i));
  const uint16_t cutLine = db.AddRawRecord(p, cut);
  // Garbage behind a valid header.
  std::vector<uint8_t> garbage = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // The fixed seed keeps the garbage the same in each run, and with it the answers for the ids
  // checked below.
  std::mt19937 rng(3);
  for (int i = 0; i < 300; ++i) garbage.push_back(static_cast<uint8_t>(rng()));
  db.AddRawRecord(p, garbage);
  db.AddRecord(p, {.data = RelationF25(130, "THREE")});
  auto& helper = Open(db);
  EXPECT_TRUE(log.Has("Error", "Cannot read record for PageNum=" + std::to_string(p) +
                                   "; RecNumber=" + std::to_string(outside)));
  EXPECT_TRUE(log.HasContaining("Warning", "slot " + std::to_string(cutLine) + "): compressed data ends inside a run"));
  // The valid records ONE and THREE, the cut one and the garbage one. Damage to compressed data
  // costs a warning but not the record; the bad slot alone is dropped.
  ASSERT_EQ(helper.GetList().size(), 4u) << "the unreadable slot is skipped";
  const auto records = helper.Records();
  // The ten bytes present end long before the relation id at 32 and the name at 42.
  EXPECT_EQ(records[1]->GetRelationID(), 0) << "the cut record gives the columns it has, zeros after";
  EXPECT_EQ(records[1]->GetRelationName(), "");
  EXPECT_EQ(Info(128), (Answer{"ONE", kFirebirdDefault}));
  EXPECT_EQ(Info(129), (Answer{"", kFirebirdDefault}));
  EXPECT_EQ(Info(130), (Answer{"THREE", kFirebirdDefault}));
}

TEST_F(RelationInfoTest, RelationWithoutDataPagesGivesAnEmptyList) {
  SynthDb db;
  // The page belongs to relation 130, so relation 6 has none. The warning is expected, and a
  // question to the helper must still be answered with the defaults.
  db.AddDataPage(130, 0);
  auto& helper = Open(db);
  EXPECT_TRUE(helper.GetList().empty());
  EXPECT_TRUE(log.Has("Warning", "Relation 6 has no datapages."));
  EXPECT_EQ(Info(130), (Answer{"", kFirebirdDefault}));
}

TEST_F(RelationInfoTest, CurrentRecordWhoseBackVersionIsKeptAsDifferencesIsRead) {
  SynthDb db;
  const uint32_t p = db.AddDataPage(6, 0);
  // The old version (flag 2) holds differences against the current record: keep 42 bytes, then
  // three bytes of its own. The current record carries flag 6 for it.
  const uint16_t old = db.AddRawRecord(p, std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0, 1,  //
                                                               0xD6, 3, 'O', 'L', 'D'});
  // The back page and line lead to the old version, so the two records form a version chain; the
  // reader must return its head and not follow it for the name.
  db.AddRecord(p, {.flags = 0x20, .backPage = p, .backLine = old, .data = RelationF25(140, "CURRENT")});
  auto& helper = Open(db);
  ASSERT_EQ(helper.GetList().size(), 1u) << "the old version is not read";
  EXPECT_EQ(Info(140), (Answer{"CURRENT", kFirebirdDefault}));
  // A warning would mean that the differences were unpacked as ordinary compressed data. Read that
  // way, 0xD6 repeats the 3 and the letter O, which is 79, promises more literals than the two
  // bytes left, so the data would end inside a run.
  EXPECT_EQ(log.Count("Warning"), 0u);
}
