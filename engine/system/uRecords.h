/*
 * Turns the raw data of system-relation records into typed column values and, for two relations,
 * writes changed values back. Data flows from the record's data image through Unpack into the
 * fixed image held by TSystemRecord, and the getters decode single columns from there by means of
 * TColumn descriptors. Setters change that image alone, so an edit reaches the record only once
 * Pack has run. Where the layout varies, an abstract Anc class gives callers a layout-independent
 * interface, an Impl class answers it through a layout table, and a final class picks the table.
 * Unpack therefore comes before reading, and Unpack, set, Pack is the order for an edit.
 */
#pragma once
// Record classes of the system relations.
//
// A record of a system relation is decoded into a fixed-size image: the first N bytes of the
// record's decompressed data (image offset 0 is the first data byte after the record header). N and
// the place of every column depend on the relation and on the ODS pair: one concrete class per
// relation and layout, chosen by the record constructors (uRecordConstructors.h). The layouts
// themselves (offset, kind and width of every column) are tables in uRecords.cpp, one table per
// layout.
//
// Column encodings in an image, all little-endian:
//   NULL-flag word  4 bytes at offset 0 of every image, handed out whole
//   SMALLINT        2 bytes, signed
//   INTEGER         4 bytes, signed
//   BLOB id         8 bytes, relation id word then blob number word (uBlobId.h); zero: no blob
//   DOUBLE          8 bytes, IEEE
//   CHAR(n)         n bytes of text, padded with blanks or zero bytes
//   VARCHAR         unsigned 16-bit length word, then a data area of fixed width
// Name columns are CHAR(31) in the Firebird and ODS 8 images and CHAR(67) in the InterBase images.
//
// Reading a CHAR column takes all its bytes and trims every leading and trailing byte of code 32 or
// less. Reading a VARCHAR column takes as many bytes of the data area as the length word says (the
// whole area when it says more) and trims them the same way. Getters never read outside the image
// and never raise: a record whose data is shorter than N reads zero, a zero blob id or an empty
// text for the missing columns.
//
// Unpack copies min(N, data size) bytes of the data image into a zero image; Pack writes the N
// image bytes back over the start of the data image (growing it when it was shorter, keeping every
// byte after them) and then packs the record. Bytes that no getter reads pass through unchanged.

#include <cstdint>
#include <string>
#include <vector>

#include "records/uBlobId.h"
#include "records/uCustomRecord.h"

namespace tolvenik {

// ---------------------------------------------------------------------------------------------
// Column descriptors

enum class ColumnKind : uint8_t { Absent, SmallInt, Integer, BlobId, Double, Char, VarChar };

// Place and encoding of one column in an image. A default-constructed descriptor is Absent, so a
// layout that lacks a column can leave its entry untouched, and the readers then give zero or
// empty instead of reading at offset 0, where the NULL-flag word lies.
struct TColumn {
  // Counted from the start of the image, not from the record header. The NULL-flag word fills
  // bytes 0 to 3, so a column of its own starts at 4 or later.
  uint16_t offset = 0;
  ColumnKind kind = ColumnKind::Absent;
  // For example, a VARCHAR with a 255-byte data area has width 257, while a CHAR(31) has width 31.
  // Giving a VARCHAR the width of its text alone would cut two bytes from its data area.
  uint16_t width = 0;  // bytes the column covers: for a VARCHAR the length word and the data area
};

// The NULL flags have no TColumn, because their place and size are the same in every layout.
inline constexpr size_t kNullFlagsOffset = 0;
inline constexpr size_t kNullFlagsSize = 4;
// The text of a VARCHAR starts this many bytes after the column's offset, and its data area is the
// column width less this size. A column at offset 100 with width 257 has its length word at 100
// and its text from 102 to 356.
inline constexpr size_t kVarCharLengthSize = 2;
// The two name widths are a main reason why layouts cannot be shared: each name column in front of
// another column moves that column by 67 - 31 = 36 bytes.
inline constexpr uint16_t kFirebirdNameLength = 31;
inline constexpr uint16_t kInterBaseNameLength = 67;

// Relation types as GetRelationType gives them.
inline constexpr int16_t kRelationTypeTable = 0;
// These are stored values, not an enumeration to renumber. The constants skip 3, so code that
// switches on the type needs a path for values without a name here.
inline constexpr int16_t kRelationTypeView = 1;
inline constexpr int16_t kRelationTypeExternal = 2;
// The two temporary kinds differ in what a commit does to the rows: this one keeps them until the
// connection ends, the next one drops them.
inline constexpr int16_t kRelationTypeGlobalTemporaryPreserve = 4;
inline constexpr int16_t kRelationTypeGlobalTemporaryDelete = 5;

// ---------------------------------------------------------------------------------------------
// The image and its column readers, shared by every system-relation record class.

class TSystemRecord : public TCustomRecord {
public:
  // Getters decode the image and not the record's data, so newly loaded data is visible to them
  // only after this call. Starting from a zero image is what makes short records readable: with N
  // = 40 and 30 data bytes, image bytes 30 to 39 stay zero. A second call replaces setter changes
  // that have not been packed.
  void Unpack() override;
  // The image has to go into the data before the record is packed, or the packed form would still
  // hold the old columns. With N = 40, a 60-byte data image keeps its bytes 40 to 59, and a
  // 30-byte one grows to 40 even if no setter was called.
  void Pack() override;
  // The image: N bytes.
  [[nodiscard]] size_t GetImageSize() const { return image_.size(); }
  // Built from the pointer and size of image_, so use it while the record is alive and take it
  // again after an Unpack instead of keeping it.
  [[nodiscard]] ByteSpan GetImageBytes() const { return {image_.data(), image_.size()}; }

protected:
  // The size is the N of the chosen layout, handed up by the derived class. It has to cover the
  // last column of that layout, since a column that reaches past the image reads as zero or empty
  // without any error.
  TSystemRecord(TLowestDBStructure* structure, int32_t slot, size_t imageSize);

  // Readers of one column; an absent column or one that does not lie within the image reads as 0,
  // a zero blob id or an empty text.
  [[nodiscard]] uint32_t ReadNullFlags() const;
  // The bytes 34 12 give 0x1234 = 4660, and FF FF gives -1. The sign matters for columns such as a
  // field scale, which hold negative numbers.
  [[nodiscard]] int16_t ReadSmallInt(const TColumn& c) const;
  // Takes four bytes with the lowest first: 01 00 01 00 gives 65537. A column described as INTEGER
  // must not be read with ReadSmallInt, which would give 1 for the same bytes.
  [[nodiscard]] int32_t ReadInteger(const TColumn& c) const;
  // The eight bytes alone do not settle the id: how they split into relation and blob number comes
  // from BlobLayout, and so from the structure the record was made with.
  [[nodiscard]] TBlobId ReadBlob(const TColumn& c) const;
  // How the database stores blob ids (two words without a structure).
  [[nodiscard]] BlobIdLayout BlobLayout() const;
  // Eight bytes with the lowest first: 00 00 00 00 00 00 F0 3F gives 1.0, and a missing column
  // gives 0.0.
  [[nodiscard]] double ReadDouble(const TColumn& c) const;
  // A CHAR(31) that holds RDB$PAGES and 22 blanks gives the 9-character name, so results can be
  // compared with plain names. For a VARCHAR with a 255-byte data area, a length word of 300 is
  // cut to 255. Blanks inside the text stay.
  [[nodiscard]] std::string ReadText(const TColumn& c) const;  // CHAR or VARCHAR, trimmed
  // The column's text bytes (a VARCHAR's whole data area, its length word not used) up to the
  // first zero byte, untrimmed.
  [[nodiscard]] std::string ReadTextToZero(const TColumn& c) const;

  // Writers; an absent column is not written.
  void WriteNullFlags(uint32_t flags);
  // Changes two bytes of the image, -1 being stored as FF FF. The record's own data is untouched
  // until Pack.
  void WriteSmallInt(const TColumn& c, int16_t value);
  // The id must be stored in the layout that ReadBlob uses for the same structure, or it would
  // read back as a different blob.
  void WriteBlob(const TColumn& c, const TBlobId& value);
  // CHAR: at most n bytes of the text, the rest zero bytes. VARCHAR: the same into the data area,
  // and the number of bytes copied into the length word.
  void WriteText(const TColumn& c, const std::string& text);

private:
  // Tells whether a column lies inside the image, which is the condition behind the readers'
  // fallback values. In a 40-byte image, a column at offset 36 with width 8 would end at 44 and so
  // does not qualify.
  [[nodiscard]] bool Holds(const TColumn& c) const;
  // The working copy between the record's data and the typed accessors. It is private, so derived
  // classes reach it through the Read and Write methods, which keep the bounds rule in one place.
  std::vector<uint8_t> image_;
};

// ---------------------------------------------------------------------------------------------
// RDB$PAGES and RDB$FORMATS: one layout for every ODS pair.

class TPagesRecord final : public TSystemRecord {
public:
  // Takes no layout and has no abstract base, because one layout serves every ODS pair. The
  // getters are not virtual, so callers use this class itself.
  TPagesRecord(TLowestDBStructure* structure, int32_t slot);
  // The RDB$PAGE_NUMBER column. It hides TCustomRecord::GetPageNumber (the page the raw bytes were
  // read from); that one stays reachable as GetRecordPageNumber or through a TCustomRecord.
  [[nodiscard]] int32_t GetPageNumber() const;
  // Ties the page to a relation. It is the same number that TRelationsRecordAnc::GetRelationID and
  // TFormatsRecord::GetRelationID give.
  [[nodiscard]] int16_t GetRelationID() const;
  // Orders pages of the same type within one relation. Records may be met in any order on disk, so
  // code that needs the page order has to sort by this value.
  [[nodiscard]] int32_t GetPageSequence() const;
  [[nodiscard]] int16_t GetPageType() const;
};

// Like TPagesRecord, this class offers no getter for the NULL flags, so a caller of its getters
// cannot tell a NULL number from a stored zero.
class TFormatsRecord final : public TSystemRecord {
public:
  TFormatsRecord(TLowestDBStructure* structure, int32_t slot);
  [[nodiscard]] int16_t GetRelationID() const;
  // Format numbers are counted per relation, so a descriptor is found by relation id and format
  // together. The format number alone matches records of many relations.
  [[nodiscard]] int16_t GetFormat() const;
  // Gives the id of the blob that holds the descriptor, not its contents. Check for a zero id
  // before fetching the blob.
  [[nodiscard]] TBlobId GetDescriptor() const;
};

// ---------------------------------------------------------------------------------------------
// RDB$DATABASE

class TDatabaseRecordAnc : public TSystemRecord {
public:
  // The only way to tell a NULL column from one that holds zero or blanks, as the other getters
  // return the plain bytes either way.
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  [[nodiscard]] virtual std::string GetCharacterSetName() const = 0;
  [[nodiscard]] virtual TBlobId GetDescription() const = 0;
  [[nodiscard]] virtual int16_t GetRelationID() const = 0;
  [[nodiscard]] virtual std::string GetSecurityClass() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

// Only declared here, since a reference member needs no more. The tables can change in
// uRecords.cpp without touching the users of this header.
struct TDatabaseLayout;
// One set of getters for every layout of the relation: a getter picks its column from layout_ and
// passes it to the matching reader of TSystemRecord. A new layout thus needs a table and a small
// final class, but no new getters.
class TDatabaseRecordImpl : public TDatabaseRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] std::string GetCharacterSetName() const override;
  [[nodiscard]] TBlobId GetDescription() const override;
  [[nodiscard]] int16_t GetRelationID() const override;
  [[nodiscard]] std::string GetSecurityClass() const override;

protected:
  // The layout is kept by reference and not copied, so it must outlive the record; a temporary
  // would leave layout_ dangling. The TSystemRecord base is built before layout_ is bound, so the
  // image size has to be taken from the parameter and not from the member.
  TDatabaseRecordImpl(TLowestDBStructure* structure, int32_t slot, const TDatabaseLayout& layout);
  // Being a reference, it is bound once for the life of the object, and it also rules out
  // assigning one record to another.
  const TDatabaseLayout& layout_;
};

// The final classes add nothing but the choice of layout. Their constructors share one signature,
// so picking the class is picking the layout, and a wrong pick shows up as wrong column values,
// not as an error.
class TDatabaseRecordFB15 final : public TDatabaseRecordImpl {
public:
  TDatabaseRecordFB15(TLowestDBStructure* structure, int32_t slot);
};
class TDatabaseRecordFB2X final : public TDatabaseRecordImpl {
public:
  TDatabaseRecordFB2X(TLowestDBStructure* structure, int32_t slot);
};
class TDatabaseRecordIBXE final : public TDatabaseRecordImpl {
public:
  TDatabaseRecordIBXE(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$FIELDS (getters only)

class TFieldsRecordAnc : public TSystemRecord {
public:
  // A zero from a numeric getter can mean a stored zero, a NULL, a column the layout lacks or a
  // record that was too short. These flags can single out the NULL; they do not mark a column as
  // absent from the layout.
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  // Counts characters, while GetFieldLength counts bytes. A VARCHAR(10) in a character set of up
  // to four bytes a character has 10 here and 40 there, so buffer sizes must come from
  // GetFieldLength.
  [[nodiscard]] virtual int16_t GetCharacterLength() const = 0;
  [[nodiscard]] virtual int16_t GetCharacterSetID() const = 0;
  // Collation ids are numbered within a character set, so this value means something only together
  // with GetCharacterSetID.
  [[nodiscard]] virtual int16_t GetCollationID() const = 0;
  // The Blr getters give the compiled form of an expression, and the Source getters its SQL text.
  // They are separate blobs, and either id can be zero without the other being so.
  [[nodiscard]] virtual TBlobId GetComputedBlr() const = 0;
  [[nodiscard]] virtual TBlobId GetComputedSource() const = 0;
  [[nodiscard]] virtual TBlobId GetDefaultSource() const = 0;
  [[nodiscard]] virtual TBlobId GetDefaultValue() const = 0;
  [[nodiscard]] virtual TBlobId GetDescription() const = 0;
  // Zero for a field that is not an array, which is also what a missing column gives.
  [[nodiscard]] virtual int16_t GetDimensions() const = 0;
  [[nodiscard]] virtual std::string GetEditString() const = 0;
  [[nodiscard]] virtual int16_t GetExternalLength() const = 0;
  [[nodiscard]] virtual int16_t GetExternalScale() const = 0;
  [[nodiscard]] virtual int16_t GetExternalType() const = 0;
  [[nodiscard]] virtual int16_t GetFieldLength() const = 0;
  [[nodiscard]] virtual std::string GetFieldName() const = 0;
  // The power of ten applied to the stored integer, zero or negative for exact numbers. With scale
  // -2, a stored 1234 stands for 12.34.
  [[nodiscard]] virtual int16_t GetFieldScale() const = 0;
  // Has no meaning of its own: read GetFieldType first, as the same number means one thing for a
  // blob and another for an integer type.
  [[nodiscard]] virtual int16_t GetFieldSubType() const = 0;
  [[nodiscard]] virtual int16_t GetFieldType() const = 0;
  [[nodiscard]] virtual TBlobId GetMissingSource() const = 0;
  [[nodiscard]] virtual TBlobId GetMissingValue() const = 0;
  // Easily confused with GetNullFlags, which differs by one letter. This is an ordinary column
  // that says whether the field is declared NOT NULL; GetNullFlags tells which columns of this
  // very record are NULL.
  [[nodiscard]] virtual int16_t GetNullFlag() const = 0;
  [[nodiscard]] virtual TBlobId GetQueryHeader() const = 0;
  [[nodiscard]] virtual std::string GetQueryName() const = 0;
  [[nodiscard]] virtual int16_t GetSegmentLength() const = 0;
  [[nodiscard]] virtual int16_t GetSystemFlag() const = 0;
  [[nodiscard]] virtual TBlobId GetValidationBlr() const = 0;
  [[nodiscard]] virtual TBlobId GetValidationSource() const = 0;
  // Total number of decimal digits. Together with a scale of -2, a precision of 9 describes
  // NUMERIC(9,2) or DECIMAL(9,2).
  [[nodiscard]] virtual int16_t GetFieldPrecision() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TFieldsLayout;
// The only implementation of the getters for all six layouts. There are no setters, but Pack still
// works and writes the image back as it was unpacked.
class TFieldsRecordImpl : public TFieldsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] int16_t GetCharacterLength() const override;
  [[nodiscard]] int16_t GetCharacterSetID() const override;
  [[nodiscard]] int16_t GetCollationID() const override;
  [[nodiscard]] TBlobId GetComputedBlr() const override;
  [[nodiscard]] TBlobId GetComputedSource() const override;
  [[nodiscard]] TBlobId GetDefaultSource() const override;
  [[nodiscard]] TBlobId GetDefaultValue() const override;
  [[nodiscard]] TBlobId GetDescription() const override;
  [[nodiscard]] int16_t GetDimensions() const override;
  [[nodiscard]] std::string GetEditString() const override;
  [[nodiscard]] int16_t GetExternalLength() const override;
  [[nodiscard]] int16_t GetExternalScale() const override;
  [[nodiscard]] int16_t GetExternalType() const override;
  [[nodiscard]] int16_t GetFieldLength() const override;
  [[nodiscard]] std::string GetFieldName() const override;
  [[nodiscard]] int16_t GetFieldScale() const override;
  [[nodiscard]] int16_t GetFieldSubType() const override;
  [[nodiscard]] int16_t GetFieldType() const override;
  [[nodiscard]] TBlobId GetMissingSource() const override;
  [[nodiscard]] TBlobId GetMissingValue() const override;
  [[nodiscard]] int16_t GetNullFlag() const override;
  [[nodiscard]] TBlobId GetQueryHeader() const override;
  [[nodiscard]] std::string GetQueryName() const override;
  [[nodiscard]] int16_t GetSegmentLength() const override;
  [[nodiscard]] int16_t GetSystemFlag() const override;
  [[nodiscard]] TBlobId GetValidationBlr() const override;
  [[nodiscard]] TBlobId GetValidationSource() const override;
  [[nodiscard]] int16_t GetFieldPrecision() const override;

protected:
  // The layout is shared by the records made with it and must live as long as they do. It fixes
  // the image size as well as the columns, so the two cannot come from different tables.
  TFieldsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TFieldsLayout& layout);
  const TFieldsLayout& layout_;
};

// The six final classes differ in their tables only. Code that takes a TFieldsRecordAnc need not
// know which one it has, but it must expect empty results for columns that a layout lacks.
class TFieldsRecordF10 final : public TFieldsRecordImpl {
public:
  TFieldsRecordF10(TLowestDBStructure* structure, int32_t slot);
};
class TFieldsRecordF15 final : public TFieldsRecordImpl {
public:
  TFieldsRecordF15(TLowestDBStructure* structure, int32_t slot);
};
class TFieldsRecordF20 final : public TFieldsRecordImpl {
public:
  TFieldsRecordF20(TLowestDBStructure* structure, int32_t slot);
};
class TFieldsRecordF21 final : public TFieldsRecordImpl {
public:
  TFieldsRecordF21(TLowestDBStructure* structure, int32_t slot);
};
class TFieldsRecordF25 final : public TFieldsRecordImpl {
public:
  TFieldsRecordF25(TLowestDBStructure* structure, int32_t slot);
};
class TFieldsRecordIXE final : public TFieldsRecordImpl {
public:
  TFieldsRecordIXE(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$RELATION_FIELDS (getters and setters)

class TRelationFieldsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  // Replaces the whole word. To change one flag, take GetNullFlags, alter the bit and pass the
  // result back, or the flags of the other columns are lost.
  virtual void SetNullFlags(uint32_t flags) = 0;
  [[nodiscard]] virtual std::string GetBaseField() const = 0;
  [[nodiscard]] virtual int16_t GetCollationID() const = 0;
  [[nodiscard]] virtual std::string GetComplexName() const = 0;
  [[nodiscard]] virtual TBlobId GetDefaultSource() const = 0;
  [[nodiscard]] virtual TBlobId GetDefaultValue() const = 0;
  [[nodiscard]] virtual TBlobId GetDescription() const = 0;
  [[nodiscard]] virtual std::string GetEditString() const = 0;
  // The internal number of the column, which stays with it. GetFieldPosition is the order in which
  // columns are shown and can change, so the two must not be swapped when decoding records.
  [[nodiscard]] virtual int16_t GetFieldID() const = 0;
  [[nodiscard]] virtual std::string GetFieldName() const = 0;
  [[nodiscard]] virtual int16_t GetFieldPosition() const = 0;
  // Names the RDB$FIELDS record with the type of this column: look for the record whose
  // TFieldsRecordAnc::GetFieldName gives the same text. Both sides are trimmed, so a plain
  // comparison works.
  [[nodiscard]] virtual std::string GetFieldSource() const = 0;
  // Covers a NOT NULL set on the column itself. One set on the underlying field is in
  // TFieldsRecordAnc::GetNullFlag, so a full answer needs both records.
  [[nodiscard]] virtual int16_t GetNullFlag() const = 0;
  [[nodiscard]] virtual TBlobId GetQueryHeader() const = 0;
  [[nodiscard]] virtual std::string GetQueryName() const = 0;
  [[nodiscard]] virtual std::string GetRelationName() const = 0;
  [[nodiscard]] virtual std::string GetSecurityClass() const = 0;
  [[nodiscard]] virtual int16_t GetSystemFlag() const = 0;
  [[nodiscard]] virtual int16_t GetUpdateFlag() const = 0;
  [[nodiscard]] virtual int16_t GetViewContext() const = 0;
  // Text setters cut by bytes and report nothing. In a 31-byte name column a 40-byte name keeps
  // its first 31 bytes, and the cut can split a multi-byte character.
  virtual void SetBaseField(const std::string& value) = 0;
  // When the layout has no such column the call changes nothing, and GetCollationID goes on
  // returning 0. Read the value back if it matters that it was stored.
  virtual void SetCollationID(int16_t value) = 0;
  virtual void SetComplexName(const std::string& value) = 0;
  // Stores the id alone. The blob it names has to exist already, as nothing is written for it
  // here.
  virtual void SetDefaultSource(const TBlobId& value) = 0;
  virtual void SetDefaultValue(const TBlobId& value) = 0;
  virtual void SetDescription(const TBlobId& value) = 0;
  virtual void SetEditString(const std::string& value) = 0;
  virtual void SetFieldID(int16_t value) = 0;
  virtual void SetFieldName(const std::string& value) = 0;
  virtual void SetFieldPosition(int16_t value) = 0;
  virtual void SetFieldSource(const std::string& value) = 0;
  virtual void SetNullFlag(int16_t value) = 0;
  virtual void SetQueryHeader(const TBlobId& value) = 0;
  virtual void SetQueryName(const std::string& value) = 0;
  // Changes this record only. Index, constraint and RDB$RELATIONS records carry the relation name
  // as text too and keep the old one.
  virtual void SetRelationName(const std::string& value) = 0;
  virtual void SetSecurityClass(const std::string& value) = 0;
  virtual void SetSystemFlag(int16_t value) = 0;
  virtual void SetUpdateFlag(int16_t value) = 0;
  virtual void SetViewContext(int16_t value) = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TRelationFieldsLayout;
// Getters and setters take their column from the same table entry, so a value that was set reads
// back from the same bytes, before Pack as well as after it.
class TRelationFieldsRecordImpl : public TRelationFieldsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  void SetNullFlags(uint32_t flags) override;
  [[nodiscard]] std::string GetBaseField() const override;
  [[nodiscard]] int16_t GetCollationID() const override;
  [[nodiscard]] std::string GetComplexName() const override;
  [[nodiscard]] TBlobId GetDefaultSource() const override;
  [[nodiscard]] TBlobId GetDefaultValue() const override;
  [[nodiscard]] TBlobId GetDescription() const override;
  [[nodiscard]] std::string GetEditString() const override;
  [[nodiscard]] int16_t GetFieldID() const override;
  [[nodiscard]] std::string GetFieldName() const override;
  [[nodiscard]] int16_t GetFieldPosition() const override;
  [[nodiscard]] std::string GetFieldSource() const override;
  [[nodiscard]] int16_t GetNullFlag() const override;
  [[nodiscard]] TBlobId GetQueryHeader() const override;
  [[nodiscard]] std::string GetQueryName() const override;
  [[nodiscard]] std::string GetRelationName() const override;
  [[nodiscard]] std::string GetSecurityClass() const override;
  [[nodiscard]] int16_t GetSystemFlag() const override;
  [[nodiscard]] int16_t GetUpdateFlag() const override;
  [[nodiscard]] int16_t GetViewContext() const override;
  void SetBaseField(const std::string& value) override;
  void SetCollationID(int16_t value) override;
  void SetComplexName(const std::string& value) override;
  void SetDefaultSource(const TBlobId& value) override;
  void SetDefaultValue(const TBlobId& value) override;
  void SetDescription(const TBlobId& value) override;
  void SetEditString(const std::string& value) override;
  void SetFieldID(int16_t value) override;
  void SetFieldName(const std::string& value) override;
  void SetFieldPosition(int16_t value) override;
  void SetFieldSource(const std::string& value) override;
  void SetNullFlag(int16_t value) override;
  void SetQueryHeader(const TBlobId& value) override;
  void SetQueryName(const std::string& value) override;
  void SetRelationName(const std::string& value) override;
  void SetSecurityClass(const std::string& value) override;
  void SetSystemFlag(int16_t value) override;
  void SetUpdateFlag(int16_t value) override;
  void SetViewContext(int16_t value) override;

protected:
  // Binds layout_ to a table that must outlive the record. Reads and writes both follow it, so a
  // wrong table here would make setters overwrite bytes of other columns.
  TRelationFieldsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TRelationFieldsLayout& layout);
  const TRelationFieldsLayout& layout_;
};

class TRelationFieldsRecordF10 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordF10(TLowestDBStructure* structure, int32_t slot);
};
class TRelationFieldsRecordF15 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordF15(TLowestDBStructure* structure, int32_t slot);
};
class TRelationFieldsRecordF20 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordF20(TLowestDBStructure* structure, int32_t slot);
};
class TRelationFieldsRecordF21 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordF21(TLowestDBStructure* structure, int32_t slot);
};
class TRelationFieldsRecordF25 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordF25(TLowestDBStructure* structure, int32_t slot);
};
// The InterBase name columns are 67 bytes wide, so a name that would be cut in the Firebird
// layouts can fit here.
class TRelationFieldsRecordI75 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordI75(TLowestDBStructure* structure, int32_t slot);
};
class TRelationFieldsRecordI2009 final : public TRelationFieldsRecordImpl {
public:
  TRelationFieldsRecordI2009(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$RELATIONS (getters and setters)

class TRelationsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  virtual void SetNullFlags(uint32_t flags) = 0;
  // Eight bytes for a table. A view has eight for each underlying table, so a join of two tables
  // gives 16.
  [[nodiscard]] virtual int16_t GetDbkeyLength() const = 0;
  [[nodiscard]] virtual std::string GetDefaultClass() const = 0;
  [[nodiscard]] virtual TBlobId GetDescription() const = 0;
  [[nodiscard]] virtual TBlobId GetExternalDescription() const = 0;
  [[nodiscard]] virtual std::string GetExternalFile() const = 0;
  // A counter of the relation and not the id of one column: it gives the number for the next
  // column to be added.
  [[nodiscard]] virtual int16_t GetFieldID() const = 0;
  // The current format. Together with GetRelationID it leads to the TFormatsRecord whose
  // descriptor fits newly written rows; older rows may still use lower format numbers.
  [[nodiscard]] virtual int16_t GetFormat() const = 0;
  [[nodiscard]] virtual std::string GetOwnerName() const = 0;
  [[nodiscard]] virtual int16_t GetRelationID() const = 0;
  [[nodiscard]] virtual std::string GetRelationName() const = 0;
  [[nodiscard]] virtual TBlobId GetRuntime() const = 0;
  [[nodiscard]] virtual std::string GetSecurityClass() const = 0;
  [[nodiscard]] virtual int16_t GetSystemFlag() const = 0;
  // A zero id means no view definition is stored, as is the case for a table.
  [[nodiscard]] virtual TBlobId GetViewBlr() const = 0;
  [[nodiscard]] virtual TBlobId GetViewSource() const = 0;
  // 0 table, 1 view, 2 external file, 4 and 5 the two kinds of global temporary relation.
  [[nodiscard]] virtual int16_t GetRelationType() const = 0;
  virtual void SetDbkeyLength(int16_t value) = 0;
  virtual void SetDefaultClass(const std::string& value) = 0;
  virtual void SetDescription(const TBlobId& value) = 0;
  virtual void SetExternalDescription(const TBlobId& value) = 0;
  virtual void SetExternalFile(const std::string& value) = 0;
  virtual void SetFieldID(int16_t value) = 0;
  // Sets the number alone. A TFormatsRecord with this relation id and format must exist, or rows
  // of that format have no descriptor.
  virtual void SetFormat(int16_t value) = 0;
  virtual void SetOwnerName(const std::string& value) = 0;
  // RDB$PAGES and RDB$FORMATS records refer to the relation by this number, so changing it here
  // alone cuts the relation off from its pages and formats.
  virtual void SetRelationID(int16_t value) = 0;
  virtual void SetRelationName(const std::string& value) = 0;
  virtual void SetRuntime(const TBlobId& value) = 0;
  virtual void SetSecurityClass(const std::string& value) = 0;
  virtual void SetSystemFlag(int16_t value) = 0;
  virtual void SetViewBlr(const TBlobId& value) = 0;
  virtual void SetViewSource(const TBlobId& value) = 0;
  // Stored only where the layout has a SMALLINT relation-type column (F21, F25).
  virtual void SetRelationType(int16_t value) = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TRelationsLayout;
// Serves seven layouts. Columns that exist in one layout alone are left out of the shared
// interface and get their getters in the final class, as in TRelationsRecordIXE.
class TRelationsRecordImpl : public TRelationsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  void SetNullFlags(uint32_t flags) override;
  [[nodiscard]] int16_t GetDbkeyLength() const override;
  [[nodiscard]] std::string GetDefaultClass() const override;
  [[nodiscard]] TBlobId GetDescription() const override;
  [[nodiscard]] TBlobId GetExternalDescription() const override;
  [[nodiscard]] std::string GetExternalFile() const override;
  [[nodiscard]] int16_t GetFieldID() const override;
  [[nodiscard]] int16_t GetFormat() const override;
  [[nodiscard]] std::string GetOwnerName() const override;
  [[nodiscard]] int16_t GetRelationID() const override;
  [[nodiscard]] std::string GetRelationName() const override;
  [[nodiscard]] TBlobId GetRuntime() const override;
  [[nodiscard]] std::string GetSecurityClass() const override;
  [[nodiscard]] int16_t GetSystemFlag() const override;
  [[nodiscard]] TBlobId GetViewBlr() const override;
  [[nodiscard]] TBlobId GetViewSource() const override;
  [[nodiscard]] int16_t GetRelationType() const override;
  void SetDbkeyLength(int16_t value) override;
  void SetDefaultClass(const std::string& value) override;
  void SetDescription(const TBlobId& value) override;
  void SetExternalDescription(const TBlobId& value) override;
  void SetExternalFile(const std::string& value) override;
  void SetFieldID(int16_t value) override;
  void SetFormat(int16_t value) override;
  void SetOwnerName(const std::string& value) override;
  void SetRelationID(int16_t value) override;
  void SetRelationName(const std::string& value) override;
  void SetRuntime(const TBlobId& value) override;
  void SetSecurityClass(const std::string& value) override;
  void SetSystemFlag(int16_t value) override;
  void SetViewBlr(const TBlobId& value) override;
  void SetViewSource(const TBlobId& value) override;
  // On a layout without the SMALLINT column the image stays as it was, so GetRelationType gives
  // the same answer before and after the call.
  void SetRelationType(int16_t value) override;

protected:
  // The table passed here decides whether a setter has any effect at all, because an absent column
  // swallows the write.
  TRelationsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TRelationsLayout& layout);
  const TRelationsLayout& layout_;
};

class TRelationsRecordF10 final : public TRelationsRecordImpl {
public:
  TRelationsRecordF10(TLowestDBStructure* structure, int32_t slot);
};
class TRelationsRecordF15 final : public TRelationsRecordImpl {
public:
  TRelationsRecordF15(TLowestDBStructure* structure, int32_t slot);
};
class TRelationsRecordF20 final : public TRelationsRecordImpl {
public:
  TRelationsRecordF20(TLowestDBStructure* structure, int32_t slot);
};
class TRelationsRecordF21 final : public TRelationsRecordImpl {
public:
  TRelationsRecordF21(TLowestDBStructure* structure, int32_t slot);
};
class TRelationsRecordF25 final : public TRelationsRecordImpl {
public:
  TRelationsRecordF25(TLowestDBStructure* structure, int32_t slot);
};
class TRelationsRecordI75 final : public TRelationsRecordImpl {
public:
  TRelationsRecordI75(TLowestDBStructure* structure, int32_t slot);
};
// ODS 15.0: adds the two blocking factors; callers take them as signed 16-bit numbers.
class TRelationsRecordIXE final : public TRelationsRecordImpl {
public:
  TRelationsRecordIXE(TLowestDBStructure* structure, int32_t slot);
  // Not part of TRelationsRecordAnc, so a caller holding the abstract type has to get to this
  // class first. The signed reading turns stored values above 32767 negative: 40000 comes out as
  // -25536.
  [[nodiscard]] int16_t GetDataBlockingFactor() const;
  [[nodiscard]] int16_t GetBlobBlockingFactor() const;
};

// ---------------------------------------------------------------------------------------------
// RDB$INDICES

class TIndicesRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  [[nodiscard]] virtual TBlobId GetDescription() const = 0;
  // Zero for an index on plain columns, whose keys are then described by RDB$INDEX_SEGMENTS
  // records.
  [[nodiscard]] virtual TBlobId GetExpressionBlr() const = 0;
  [[nodiscard]] virtual TBlobId GetExpressionSource() const = 0;
  // Holds the name of the index on the referenced relation, not the name of a constraint. Empty
  // when the index does not serve a foreign key.
  [[nodiscard]] virtual std::string GetForeignKey() const = 0;
  // Numbered within a relation, so it identifies an index only together with GetRelationName.
  [[nodiscard]] virtual int16_t GetIndexID() const = 0;
  // The sense is inverted: zero means the index is in use. A missing or NULL column therefore
  // reads as active.
  [[nodiscard]] virtual int16_t GetIndexInactive() const = 0;
  [[nodiscard]] virtual std::string GetIndexName() const = 0;
  // The direction of the keys: 1 is descending, while zero, and so also a missing column, is
  // ascending.
  [[nodiscard]] virtual int16_t GetIndexType() const = 0;
  [[nodiscard]] virtual std::string GetRelationName() const = 0;
  // The number of RDB$INDEX_SEGMENTS records that belong to this index, useful for checking that
  // all of them were found.
  [[nodiscard]] virtual int16_t GetSegmentCount() const = 0;
  // Selectivity of the index, about one divided by the number of distinct keys: 200 distinct keys
  // give 0.005, and smaller is better. It is a stored figure that can lag behind the data, so do
  // not derive exact counts from it.
  [[nodiscard]] virtual double GetStatistics() const = 0;
  [[nodiscard]] virtual int16_t GetSystemFlag() const = 0;
  [[nodiscard]] virtual int16_t GetUniqueFlag() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TIndicesLayout;
// The one family here with a DOUBLE getter; the other columns are decoded as in the families
// above.
class TIndicesRecordImpl : public TIndicesRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] TBlobId GetDescription() const override;
  [[nodiscard]] TBlobId GetExpressionBlr() const override;
  [[nodiscard]] TBlobId GetExpressionSource() const override;
  [[nodiscard]] std::string GetForeignKey() const override;
  [[nodiscard]] int16_t GetIndexID() const override;
  [[nodiscard]] int16_t GetIndexInactive() const override;
  [[nodiscard]] std::string GetIndexName() const override;
  [[nodiscard]] int16_t GetIndexType() const override;
  [[nodiscard]] std::string GetRelationName() const override;
  [[nodiscard]] int16_t GetSegmentCount() const override;
  [[nodiscard]] double GetStatistics() const override;
  [[nodiscard]] int16_t GetSystemFlag() const override;
  [[nodiscard]] int16_t GetUniqueFlag() const override;

protected:
  TIndicesRecordImpl(TLowestDBStructure* structure, int32_t slot, const TIndicesLayout& layout);
  const TIndicesLayout& layout_;
};

// As in the other families, the class is fixed when the record is made; a record cannot switch to
// another layout later.
class TIndicesRecordFB final : public TIndicesRecordImpl {
public:
  TIndicesRecordFB(TLowestDBStructure* structure, int32_t slot);
};
class TIndicesRecordIB40 final : public TIndicesRecordImpl {
public:
  TIndicesRecordIB40(TLowestDBStructure* structure, int32_t slot);
};
class TIndicesRecordIBXE final : public TIndicesRecordImpl {
public:
  TIndicesRecordIBXE(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$INDEX_SEGMENTS

class TIndexSegmentsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  [[nodiscard]] virtual std::string GetFieldName() const = 0;
  // Zero-based place of the column in the key, so a three-column index has 0, 1 and 2. Sort by
  // this value, because the order in which records are found need not be the key order.
  [[nodiscard]] virtual int16_t GetFieldPosition() const = 0;
  // Matches TIndicesRecordAnc::GetIndexName. The records of one index share this name and differ
  // in their position.
  [[nodiscard]] virtual std::string GetIndexName() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TIndexSegmentsLayout;
class TIndexSegmentsRecordImpl : public TIndexSegmentsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] std::string GetFieldName() const override;
  [[nodiscard]] int16_t GetFieldPosition() const override;
  [[nodiscard]] std::string GetIndexName() const override;

protected:
  TIndexSegmentsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TIndexSegmentsLayout& layout);
  // Both layouts hold name columns of different width, so with the wrong table a name would be cut
  // or run into the next column.
  const TIndexSegmentsLayout& layout_;
};

class TIndexSegmentsRecordFB final : public TIndexSegmentsRecordImpl {
public:
  TIndexSegmentsRecordFB(TLowestDBStructure* structure, int32_t slot);
};
class TIndexSegmentsRecordIB final : public TIndexSegmentsRecordImpl {
public:
  TIndexSegmentsRecordIB(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$GENERATORS

class TGeneratorsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  // Gives the number of the generator, not its current value. The value is kept outside this
  // relation, on the generator pages, and this id is what locates it.
  [[nodiscard]] virtual int16_t GetGeneratorID() const = 0;
  [[nodiscard]] virtual std::string GetGeneratorName() const = 0;
  [[nodiscard]] virtual int16_t GetSystemFlag() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TGeneratorsLayout;
class TGeneratorsRecordImpl : public TGeneratorsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] int16_t GetGeneratorID() const override;
  [[nodiscard]] std::string GetGeneratorName() const override;
  [[nodiscard]] int16_t GetSystemFlag() const override;

protected:
  TGeneratorsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TGeneratorsLayout& layout);
  const TGeneratorsLayout& layout_;
};

class TGeneratorsRecordFB final : public TGeneratorsRecordImpl {
public:
  TGeneratorsRecordFB(TLowestDBStructure* structure, int32_t slot);
};
class TGeneratorsRecordIB final : public TGeneratorsRecordImpl {
public:
  TGeneratorsRecordIB(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$RELATION_CONSTRAINTS

class TRelationConstraintsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  [[nodiscard]] virtual std::string GetConstraintName() const = 0;
  // SQL text such as PRIMARY KEY or FOREIGN KEY, not a code. The blanks that pad it are trimmed,
  // so it can be compared as it is.
  [[nodiscard]] virtual std::string GetConstraintType() const = 0;
  // The text YES or NO and not a number, as with GetInitiallyDeferred; empty when the column is
  // missing.
  [[nodiscard]] virtual std::string GetDeferrable() const = 0;
  // Links to TIndicesRecordAnc::GetIndexName. Constraints that need no index, such as CHECK, have
  // an empty name here, so test for that before searching.
  [[nodiscard]] virtual std::string GetIndexName() const = 0;
  [[nodiscard]] virtual std::string GetInitiallyDeferred() const = 0;
  [[nodiscard]] virtual std::string GetRelationName() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TRelationConstraintsLayout;
class TRelationConstraintsRecordImpl : public TRelationConstraintsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] std::string GetConstraintName() const override;
  [[nodiscard]] std::string GetConstraintType() const override;
  [[nodiscard]] std::string GetDeferrable() const override;
  [[nodiscard]] std::string GetIndexName() const override;
  [[nodiscard]] std::string GetInitiallyDeferred() const override;
  [[nodiscard]] std::string GetRelationName() const override;

protected:
  TRelationConstraintsRecordImpl(TLowestDBStructure* structure, int32_t slot,
                                 const TRelationConstraintsLayout& layout);
  const TRelationConstraintsLayout& layout_;
};

class TRelationConstraintsRecordFB final : public TRelationConstraintsRecordImpl {
public:
  TRelationConstraintsRecordFB(TLowestDBStructure* structure, int32_t slot);
};
class TRelationConstraintsRecordIBXE final : public TRelationConstraintsRecordImpl {
public:
  TRelationConstraintsRecordIBXE(TLowestDBStructure* structure, int32_t slot);
};

// ---------------------------------------------------------------------------------------------
// RDB$REF_CONSTRAINTS

class TRefConstraintsRecordAnc : public TSystemRecord {
public:
  [[nodiscard]] virtual uint32_t GetNullFlags() const = 0;
  // Names the primary key or unique constraint that is referenced. To find the referenced
  // relation, look this name up among the RDB$RELATION_CONSTRAINTS records and take their relation
  // name.
  [[nodiscard]] virtual std::string GetConstNameUq() const = 0;
  // The name of the foreign key itself, which is also the name of its RDB$RELATION_CONSTRAINTS
  // record. Mixing it up with GetConstNameUq reverses the direction of the reference.
  [[nodiscard]] virtual std::string GetConstraintName() const = 0;
  // The action as SQL text, for example CASCADE. An empty result means no rule could be read and
  // is not the name of an action.
  [[nodiscard]] virtual std::string GetDeleteRule() const = 0;
  [[nodiscard]] virtual std::string GetMatchOption() const = 0;
  [[nodiscard]] virtual std::string GetUpdateRule() const = 0;

protected:
  using TSystemRecord::TSystemRecord;
};

struct TRefConstraintsLayout;
class TRefConstraintsRecordImpl : public TRefConstraintsRecordAnc {
public:
  [[nodiscard]] uint32_t GetNullFlags() const override;
  [[nodiscard]] std::string GetConstNameUq() const override;
  [[nodiscard]] std::string GetConstraintName() const override;
  [[nodiscard]] std::string GetDeleteRule() const override;
  [[nodiscard]] std::string GetMatchOption() const override;
  [[nodiscard]] std::string GetUpdateRule() const override;

protected:
  // As in the other families, the table must outlive the record, because the getters go back to it
  // on each call.
  TRefConstraintsRecordImpl(TLowestDBStructure* structure, int32_t slot, const TRefConstraintsLayout& layout);
  const TRefConstraintsLayout& layout_;
};

class TRefConstraintsRecordFB final : public TRefConstraintsRecordImpl {
public:
  TRefConstraintsRecordFB(TLowestDBStructure* structure, int32_t slot);
};
class TRefConstraintsRecordIBXE final : public TRefConstraintsRecordImpl {
public:
  TRefConstraintsRecordIBXE(TLowestDBStructure* structure, int32_t slot);
};

}  // namespace tolvenik
