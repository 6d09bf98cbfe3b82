#pragma once
// The value of one column of one user row: one TAbstractDataField per column descriptor.
//
// The row (TDataRecord) creates a field per descriptor of the record's format, sets its NULL state
// from the row's NULL bitmap, lets it read its bytes from the decompressed record image (the NULL
// bitmap is part of that image: descriptor offsets count from its first byte), and then asks it
// for its text (data preview) or to bind itself into a query parameter (export).
//
// Stored widths by column type (dtype):
//
//   dtype  class                  value                          read    descriptor says
//   0      TDeletedDataField      nothing (dropped column)       0       -
//   1      TCharDataField         8-bit text                     length  -
//   3      TVCharDataField        8-bit text                     2 + n   - (u16 n, then n bytes)
//   8      TInt16DataField        signed 16-bit                  2       2
//   9      TInt32DataField        signed 32-bit                  4       4
//   11     TFloatDataField        single float                   4       4
//   12     TDoubleDataField       double float                   8       8
//   14     TDateDataField         s32 days since 1858-11-17      4       4
//   15     TTimeDataField         u32 count of 1/10000 s         4       4
//   16     TDateTimeDataField     s32 days, then u32 time        8       8
//   17     TBLOBDataField         blob id (relation, number)     8       8
//   18     TArrayDataField        nothing (always NULL)          0       -
//   19     TInt64DataField        signed 64-bit                  8       8
//   20     TBooleanDataField      one byte                       1       2
//   other  TUnavailableDataField  nothing (always NULL)          0       -
//
// A descriptor length other than the width in the last column is logged ("Wrong data-size ...")
// and the value is read with the type's width all the same.
//
// Texts use fixed formats, independent of the machine's locale: decimal point "."; dates
// yyyy-mm-dd (proleptic Gregorian for any day count; years below 0 as "-yyyy"); times hh:nn:ss
// (24 h, fractions of a second cut off); timestamps "yyyy-mm-dd hh:nn:ss", the time left out when
// it is 00:00:00. Date and time texts are computed from the stored integers, never from a rounded
// floating-point value, so 23:59:59.9999 never shows as the next day.
//
// A date-time number (for binding) is the number of days since 1899-12-30 with the time of day as
// the fraction; a timestamp before that day counts its time away from zero (day -1 at 06:00 is
// -1.25), as the host's date-time type does.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "records/uBlobIBXEExtractor.h"
#include "records/uBlobId.h"
#include "base/uByteReader.h"
#include "system/uFormatBlob.h"
#include "base/uMemStream.h"
#include "seams/uParameterSink.h"

namespace tolvenik {

class TLowestDBStructure;

// Days between 1858-11-17 (day 0 of stored dates) and 1899-12-30 (day 0 of date-time numbers).
inline constexpr int64_t kStoredDateEpochShift = 15018;
// Stored time counts: 1/10000 of a second.
inline constexpr int64_t kTimeUnitsPerSecond = 10000;
inline constexpr int64_t kTimeUnitsPerDay = kTimeUnitsPerSecond * 24 * 60 * 60;  // 864000000

// Raised by TDeletedDataField: a dropped column has no value (callers ask the row first).
class DeletedFieldError : public std::runtime_error {
public:
  explicit DeletedFieldError(const std::string& what) : std::runtime_error(what) {}
};

class TAbstractDataField {
public:
  // The descriptor is copied; the structure (may be null: no date correction) is not owned and
  // only its date-correction switch and bounds are read.
  TAbstractDataField(const TFormatBlobAnc& descriptor, const TLowestDBStructure* structure);
  virtual ~TAbstractDataField() = default;
  TAbstractDataField(const TAbstractDataField&) = delete;
  TAbstractDataField& operator=(const TAbstractDataField&) = delete;

  // Reads the value from the decompressed record image. Never raises: any failure gives false
  // (the row then counts the column unreadable and sets it NULL).
  [[nodiscard]] virtual bool ReadValue(ByteSpan image) = 0;
  // The value as 8-bit text; "NULL" for a NULL value unless the class says otherwise.
  virtual void AsString(std::string& text) = 0;
  // Binds the value into parameter index, then the NULL flag (the base step, which only sets the
  // NULL flag from IsNull).
  virtual void SetValue(int index, IParameterSink& sink);
  // Sets the value to what a new field holds (the NULL flag is not touched): a field read again for
  // another row shows nothing of the row before when that row's value is NULL.
  virtual void ClearValue() {}
  // The class's name, for log lines ("TInt32DataField").
  [[nodiscard]] virtual std::string ClassName() const = 0;
  // Whether this is the field of a dropped column (TDeletedDataField).
  [[nodiscard]] virtual bool IsDeleted() const { return false; }

  [[nodiscard]] bool IsNull() const { return isNull_; }
  // Setting the NULL flag also clears the unreadable mark.
  void SetNull(bool isNull) {
    isNull_ = isNull;
    unreadable_ = false;
  }
  // A value the bitmap says is there but that could not be read: NULL, and marked as unreadable.
  void MarkUnreadable() {
    isNull_ = true;
    unreadable_ = true;
  }
  [[nodiscard]] bool IsUnreadable() const { return unreadable_; }
  [[nodiscard]] const TFormatBlobAnc& Descriptor() const { return descriptor_; }

protected:
  // The fixed-width reading steps: IsNull := false, the size message when the descriptor's length
  // is not `expected` (a Warning line when sizeWarning, else an Error line), and the `width` bytes at
  // the descriptor's offset; false when the image is too short.
  [[nodiscard]] bool ReadFixed(ByteSpan image, size_t width, size_t expected, bool sizeWarning, ByteSpan& bytes);
  // The date-correction rule of the structure (none without one).
  [[nodiscard]] double CorrectDate(double value) const;

  TFormatBlobAnc descriptor_;
  // The descriptor's offset, length and scale, read once: every row asks for them.
  size_t offset_;
  uint16_t length_;
  int scale_;
  const TLowestDBStructure* structure_;
  bool isNull_ = true;
  bool unreadable_ = false;
};

// dtype 0: a column of a dropped format entry.
class TDeletedDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;                // raises DeletedFieldError
  void SetValue(int index, IParameterSink& sink) override;  // raises DeletedFieldError
  [[nodiscard]] std::string ClassName() const override { return "TDeletedDataField"; }
  [[nodiscard]] bool IsDeleted() const override { return true; }
};

// dtype 1: fixed-length text, trailing blanks kept.
class TCharDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { text_.clear(); }
  [[nodiscard]] std::string ClassName() const override { return "TCharDataField"; }
  [[nodiscard]] const std::string& GetText() const { return text_; }

protected:
  std::string text_;
};

// dtype 3: a u16 length n, then n bytes. n may not exceed the descriptor's length less the 2-byte
// length word.
class TVCharDataField : public TCharDataField {
public:
  using TCharDataField::TCharDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  [[nodiscard]] std::string ClassName() const override { return "TVCharDataField"; }
};

// Integers (dtype 8, 9, 19): exact text of value x 10^scale; scale != 0 binds that text.
template <typename T>
class TIntegerDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { value_ = 0; }
  [[nodiscard]] T GetValue() const { return value_; }

protected:
  T value_ = 0;
};

extern template class TIntegerDataField<int16_t>;
extern template class TIntegerDataField<int32_t>;
extern template class TIntegerDataField<int64_t>;

class TInt16DataField : public TIntegerDataField<int16_t> {
public:
  using TIntegerDataField::TIntegerDataField;
  [[nodiscard]] std::string ClassName() const override { return "TInt16DataField"; }
};

class TInt32DataField : public TIntegerDataField<int32_t> {
public:
  using TIntegerDataField::TIntegerDataField;
  [[nodiscard]] std::string ClassName() const override { return "TInt32DataField"; }
};

class TInt64DataField : public TIntegerDataField<int64_t> {
public:
  using TIntegerDataField::TIntegerDataField;
  [[nodiscard]] std::string ClassName() const override { return "TInt64DataField"; }
};

// dtype 11: shown widened to double, general format, 15 significant digits.
class TFloatDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { value_ = 0; }
  [[nodiscard]] std::string ClassName() const override { return "TFloatDataField"; }
  [[nodiscard]] float GetValue() const { return value_; }

private:
  float value_ = 0;
};

// dtype 12.
class TDoubleDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { value_ = 0; }
  [[nodiscard]] std::string ClassName() const override { return "TDoubleDataField"; }
  [[nodiscard]] double GetValue() const { return value_; }

private:
  double value_ = 0;
};

// dtype 14: text yyyy-mm-dd; bound after the date correction.
class TDateDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { days_ = 0; }
  [[nodiscard]] std::string ClassName() const override { return "TDateDataField"; }
  [[nodiscard]] int32_t GetDayCount() const { return days_; }  // as stored: days since 1858-11-17
  [[nodiscard]] double GetDateTime() const;                    // days since 1899-12-30

private:
  int32_t days_ = 0;
};

// dtype 15: text hh:nn:ss; bound without correction.
class TTimeDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { time_ = 0; }
  [[nodiscard]] std::string ClassName() const override { return "TTimeDataField"; }
  [[nodiscard]] uint32_t GetTimeCount() const { return time_; }  // as stored: 1/10000 s
  [[nodiscard]] double GetDateTime() const;                      // the fraction of a day

private:
  uint32_t time_ = 0;
};

// dtype 16: text "yyyy-mm-dd hh:nn:ss" (the time left out at 00:00:00); bound after the date
// correction.
class TDateTimeDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override {
    days_ = 0;
    time_ = 0;
  }
  [[nodiscard]] std::string ClassName() const override { return "TDateTimeDataField"; }
  [[nodiscard]] int32_t GetDayCount() const { return days_; }
  [[nodiscard]] uint32_t GetTimeCount() const { return time_; }
  [[nodiscard]] double GetDateTime() const;

private:
  int32_t days_ = 0;
  uint32_t time_ = 0;
};

// dtype 17: the blob id; the blob reader (not owned, may be null: every blob is then missing)
// reads the contents when the value is read. The text saves the contents to the extracted-blob
// folder, every time it is asked for.
class TBLOBDataField : public TAbstractDataField {
public:
  TBLOBDataField(const TFormatBlobAnc& descriptor, TBlobIBXEExtractor* blobReader, const TLowestDBStructure* structure);
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override;
  [[nodiscard]] std::string ClassName() const override { return "TBLOBDataField"; }

  [[nodiscard]] const TBlobId& GetBlobId() const { return blobId_; }
  [[nodiscard]] const TMemStream& GetContents() const { return contents_; }
  [[nodiscard]] const TBlobHeaderBytes& GetHeader() const { return header_; }
  [[nodiscard]] uint32_t GetLeadPage() const;
  // The file the text saves to: folder + "BLOB<relation>-<lead page>-<number>.BLOB"; the folder is
  // the run's extracted-blob folder, or the default one when the run has not set it.
  [[nodiscard]] std::string FileName() const;

private:
  TBlobIBXEExtractor* blobReader_;
  BlobIdLayout blobIdLayout_;
  TMemStream contents_;
  TBlobId blobId_;
  TBlobHeaderBytes header_{};
};

// dtype 18: arrays are not read; always NULL, whatever the NULL bitmap says.
class TArrayDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;  // always "Array is NOT Supported yet"
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { hadValue_ = false; }
  [[nodiscard]] std::string ClassName() const override { return "TArrayDataField"; }
  // Whether the record held a value (by its NULL bitmap) that is not read and counts as NULL.
  [[nodiscard]] bool HadValue() const { return hadValue_; }

private:
  bool hadValue_ = false;
};

// dtype 20: one byte read; the descriptor is expected to say 2 bytes.
class TBooleanDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  void ClearValue() override { value_ = 0; }
  [[nodiscard]] std::string ClassName() const override { return "TBooleanDataField"; }
  [[nodiscard]] uint8_t GetByte() const { return value_; }

private:
  uint8_t value_ = 0;
};

// Any other dtype: no value; the text is "NULL" and logs an Error line every time.
class TUnavailableDataField : public TAbstractDataField {
public:
  using TAbstractDataField::TAbstractDataField;
  [[nodiscard]] bool ReadValue(ByteSpan image) override;
  void AsString(std::string& text) override;
  void SetValue(int index, IParameterSink& sink) override;
  [[nodiscard]] std::string ClassName() const override { return "TUnavailableDataField"; }
};

// The field object for a descriptor, chosen by its dtype (table above); the blob reader is handed
// to blob fields only.
[[nodiscard]] std::unique_ptr<TAbstractDataField> CreateDataField(const TFormatBlobAnc& descriptor,
                                                                  TBlobIBXEExtractor* blobReader,
                                                                  const TLowestDBStructure* lowest);

// Texts of stored date and time counts (exposed for the tests and the other views).
// yyyy-mm-dd of a stored day count (days since 1858-11-17), proleptic Gregorian, any count.
[[nodiscard]] std::string StoredDateToStr(int64_t storedDays);
// hh:nn:ss of a count of 1/10000 s, taken modulo one day.
[[nodiscard]] std::string StoredTimeToStr(uint64_t timeUnits);
// The general number format: up to 15 significant digits, fixed notation for 1E-4 <= |v| < 1E15,
// else d.dddE[-]x; "INF", "-INF", "NAN" for the special values.
[[nodiscard]] std::string FloatToStrGeneral(double value);
// Whether the bytes are well-formed UTF-8: no malformed, truncated or overlong sequence, no
// surrogate (U+D800..U+DFFF) and nothing above U+10FFFF; four-byte sequences are accepted.
[[nodiscard]] bool IsValidUtf8(std::string_view bytes);

// The charset id a column's descriptor declares. CHAR and VARCHAR: the low byte of the sub-type
// (the high byte is the collation). A text blob (sub-type 1): the scale taken as an unsigned byte.
// Any other column: kUnknownCharset.
[[nodiscard]] int CharsetIdOfDescriptor(const TFormatBlobAnc& descriptor);

}  // namespace tolvenik
