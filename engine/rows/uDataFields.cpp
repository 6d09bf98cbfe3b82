/*
 * Turns the stored bytes of a record's columns into values that can be shown as text or bound to a
 * query parameter. CreateDataField picks the class from the descriptor's type; ReadValue decodes
 * the bytes and keeps the value, and AsString and SetValue work from what was kept, without the
 * image. The fixed-width classes share ReadFixed for the size message and the bounds check, while
 * the text classes check the image themselves. A successful read normally leaves the field not
 * NULL, so the caller has to settle the row's NULL state around that call. Date correction touches
 * bound values only, not texts.
 */
#include "rows/uDataFields.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "seams/uEngineInterfaces.h"
#include "seams/uFileNames.h"
#include "census/uLowestDBStructure.h"
#include "records/uRecordHeader.h"
#include "base/uZTConvertFn.h"

namespace tolvenik {
namespace {

namespace fs = std::filesystem;

// Stored widths of the fixed-width types.
constexpr size_t kInt16Width = 2;
constexpr size_t kInt32Width = 4;
constexpr size_t kFloatWidth = 4;
constexpr size_t kDoubleWidth = 8;
constexpr size_t kDateWidth = 4;
constexpr size_t kTimeWidth = 4;
constexpr size_t kTimestampDateOffset = 0;
constexpr size_t kTimestampTimeOffset = kTimestampDateOffset + 4;
constexpr size_t kTimestampWidth = 4 + 4;  // day count, time count
constexpr size_t kBooleanWidth = 1;
constexpr size_t kBooleanDescriptorWidth = 2;
// VARCHAR: a 16-bit length word, then the bytes.
constexpr size_t kVaryingLengthOffset = 0;
constexpr size_t kVaryingLengthSize = 2;
constexpr size_t kVaryingTextOffset = kVaryingLengthOffset + kVaryingLengthSize;

const std::string kNullText = "NULL";

// Writes v (0..99) as two digits at p; returns the end.
char* PutTwoDigits(char* p, int64_t v) {
  *p++ = static_cast<char>('0' + v / 10);
  *p++ = static_cast<char>('0' + v % 10);
  return p;
}

// Splits a date-time given as a signed day count (days since 1899-12-30) and an unsigned time
// count into the day and the time of day shown. Before day 0 the time counts away from zero
// (day -1 at 06:00 is -1.25), so it is added to the day's magnitude.
void SplitTimestamp(int64_t day, uint64_t time, int64_t& shownDay, uint64_t& timeOfDay) {
  // The time count is a full 32-bit number and can hold almost five days, so whole days in it are
  // carried into the day shown. The products stay far below the 64-bit limit for a 32-bit day
  // count.
  const auto unitsPerDay = static_cast<uint64_t>(kTimeUnitsPerDay);
  if (day >= 0) {
    // Day 10 with a count of 900000000 holds one day and 36000000 units more, which gives day 11
    // at 01:00.
    const uint64_t total = static_cast<uint64_t>(day) * unitsPerDay + time;
    shownDay = static_cast<int64_t>(total / unitsPerDay);
    timeOfDay = total % unitsPerDay;
  } else {
    // Day -1 with 216000000 units has the magnitude 1080000000, which splits back into day -1 and
    // 06:00. Adding the time to the signed day instead would move it towards zero.
    const uint64_t magnitude = static_cast<uint64_t>(-day) * unitsPerDay + time;
    shownDay = -static_cast<int64_t>(magnitude / unitsPerDay);
    timeOfDay = magnitude % unitsPerDay;
  }
}

// Days since 1899-12-30 as a date-time number, with the time counting away from zero before day 0.
double DateTimeNumber(int64_t day, uint32_t time) {
  // No carry is needed here, because a time count of a day or more simply adds a fraction of 1 or
  // more.
  const double fraction = static_cast<double>(time) / static_cast<double>(kTimeUnitsPerDay);
  return day >= 0 ? static_cast<double>(day) + fraction : static_cast<double>(day) - fraction;
}

std::string WrongSizeMessage(uint16_t length, size_t expected) {
  return "Wrong data-size in record detected (" + std::to_string(length) + ")! Expected " + std::to_string(expected) +
         " bytes. Try to recover.";
}

}  // namespace

// --- free helpers ------------------------------------------------------------------------------

std::string StoredDateToStr(int64_t storedDays) {
  // Civil date from a day count (H. Hinnant's algorithm), days counted from 1970-01-01.
  constexpr int64_t kStoredEpochFromUnix = -40587;  // 1858-11-17 is 40587 days before 1970-01-01
  constexpr int64_t kDaysPerEra = 146097;          // 400 Gregorian years
  // The count is moved to a year that starts in March, so that the leap day comes last and the
  // month lengths follow one formula. Stored day 0 gives z = 678881, era 4, doe 94493, yoe 258,
  // doy 261 and mp 8, which is 1858-11-17.
  int64_t z = storedDays + kStoredEpochFromUnix + 719468;  // days since 0000-03-01
  // Division in C++ rounds towards zero, but the era must round down: z = -1 has to give era -1
  // with doe 146096, not era 0 with a negative doe.
  const int64_t era = (z >= 0 ? z : z - (kDaysPerEra - 1)) / kDaysPerEra;
  const int64_t doe = z - era * kDaysPerEra;                               // [0, 146096]
  // The leap days passed so far are taken out before dividing by 365; without this the last days
  // of a long run of years would fall into the next year.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);             // [0, 365]
  const int64_t mp = (5 * doy + 2) / 153;                                  // [0, 11], March first
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next calendar year.
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);

  // "-yyyy-mm-dd": the year at least four digits.
  char text[32];
  char* p = text;
  if (year < 0) *p++ = '-';
  char digits[24];
  // The sign is written separately and the digits come from the magnitude, so that the padding
  // counts digits only: year -5 becomes "-0005".
  const uint64_t magnitude = year < 0 ? static_cast<uint64_t>(-year) : static_cast<uint64_t>(year);
  const size_t n = static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, magnitude).ptr - digits);
  for (size_t pad = n; pad < 4; ++pad) *p++ = '0';
  std::memcpy(p, digits, n);
  p += n;
  *p++ = '-';
  p = PutTwoDigits(p, month);
  *p++ = '-';
  p = PutTwoDigits(p, day);
  // Nothing here writes a terminating zero, so the end pointer sets the length of the text.
  return std::string(text, p);
}

std::string StoredTimeToStr(uint64_t timeUnits) {
  // The modulo keeps the hour at 23 or less, so the text fills its 8 characters exactly. The
  // division cuts fractions off: 863999999 gives 86399 seconds, shown as 23:59:59, and 864000000
  // gives 00:00:00.
  const uint64_t seconds = timeUnits % static_cast<uint64_t>(kTimeUnitsPerDay) / kTimeUnitsPerSecond;
  char text[8];
  char* p = PutTwoDigits(text, static_cast<int64_t>(seconds / 3600));
  *p++ = ':';
  p = PutTwoDigits(p, static_cast<int64_t>(seconds / 60 % 60));
  *p++ = ':';
  p = PutTwoDigits(p, static_cast<int64_t>(seconds % 60));
  return std::string(text, p);
}

std::string FloatToStrGeneral(double value) {
  constexpr int kDigits = 15;
  constexpr int kLowestFixedExponent = -4;
  // NaN and the infinities must leave before the conversion, because their texts have no exponent
  // part for the parsing below to find.
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  // Negative zero compares equal to zero and is shown as "0" too.
  if (value == 0) return "0";

  // "-d.dddddddddddddde-XXX": the 15 significant digits rounded once (as printf's %.14e rounds),
  // and the exponent.
  char buf[64];
  // The precision counts the digits after the point, so 14 gives 15 significant digits. 1234.5
  // becomes "1.23450000000000e+03".
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, kDigits - 1).ptr;
  const char* e = std::find(static_cast<const char*>(buf), end, 'e');
  const bool negative = buf[0] == '-';
  char digits[kDigits + 1];
  size_t count = 0;
  // Collects the digits without sign and point; there are exactly 15, which the buffer holds.
  for (const char* p = buf + (negative ? 1 : 0); p < e; ++p)
    if (*p != '.') digits[count++] = *p;
  int exponent = 0;
  // std::from_chars takes a minus sign but refuses a plus sign, so a plus is stepped over.
  std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), end, exponent);
  while (count > 1 && digits[count - 1] == '0') --count;
  // For 1234.5 this is "12345" with exponent 3. It is a view into the digits buffer, so it must
  // not outlive this call.
  const std::string_view d(digits, count);

  std::string out;
  out.reserve(32);
  if (negative) out.push_back('-');
  // The exponent is that of the rounded number, so the choice of notation fits the digits shown:
  // 999999999999999.9 rounds up to exponent 15 and is written as "1E15".
  if (exponent >= kLowestFixedExponent && exponent < kDigits) {
    if (exponent < 0) {
      out.append("0.");
      // An exponent of -3 needs two zeros after the point, so 0.00123 has the digits "123" and
      // comes out as "0.00123".
      out.append(static_cast<size_t>(-exponent - 1), '0');
      out.append(d);
    } else {
      const auto whole = static_cast<size_t>(exponent) + 1;
      // Stripped zeros in front of the point have to come back: 1200 has the digits "12" and four
      // whole places, so two zeros are appended. 1234.5 has five digits for four places and takes
      // the other branch.
      if (count <= whole) {
        out.append(d);
        out.append(whole - count, '0');
      } else {
        out.append(d.substr(0, whole));
        out.push_back('.');
        out.append(d.substr(whole));
      }
    }
  } else {
    out.append(d.substr(0, 1));
    // A single digit stands without a point: 0.00001 gives "1E-5", while 1.5e20 gives "1.5E20".
    if (count > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('E');
    out.append(std::to_string(exponent));
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<uint8_t>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    size_t more = 0;
    uint32_t cp = 0;
    // The smallest code point that needs a sequence of this length; the overlong test below
    // compares against it.
    uint32_t lowest = 0;
    if ((b0 & 0xE0) == 0xC0) {
      more = 1, cp = b0 & 0x1Fu, lowest = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
      more = 2, cp = b0 & 0x0Fu, lowest = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
      more = 3, cp = b0 & 0x07u, lowest = 0x10000;
    } else {
      return false;  // a continuation byte without a lead byte, or a 5/6-byte lead byte
    }
    // The loop condition keeps i below the size, so the subtraction cannot wrap. The test has to
    // come before the loop that reads the following bytes.
    if (more > bytes.size() - i - 1) return false;  // truncated
    for (size_t k = 1; k <= more; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3Fu);
    }
    // The bytes C0 80 decode to 0, which is below 0x80 and would have fitted in one byte.
    if (cp < lowest) return false;                     // overlong
    // ED A0 80 decodes to 0xD800 and is refused here.
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;    // surrogate
    // Four bytes can reach past the last code point: F4 90 80 80 decodes to 0x110000.
    if (cp > 0x10FFFF) return false;
    i += more + 1;
  }
  return true;
}

int CharsetIdOfDescriptor(const TFormatBlobAnc& descriptor) {
  constexpr int kCharsetIdMask = 0xFF;  // the low byte of a text column's sub-type; the collation above
  constexpr uint16_t kBlobSubTypeText = 1;
  switch (descriptor.GetType()) {
    case kDTypeText:
    case kDTypeVarying: return descriptor.GetSubType() & kCharsetIdMask;
    case kDTypeBlob:
      // The cast brings a negative scale back to the byte it was stored as: -3 gives charset 253.
      if (descriptor.GetSubType() == kBlobSubTypeText) return static_cast<uint8_t>(descriptor.GetScale());
      return kUnknownCharset;
    default: return kUnknownCharset;
  }
}

// --- TAbstractDataField -------------------------------------------------------------------------

TAbstractDataField::TAbstractDataField(const TFormatBlobAnc& descriptor, const TLowestDBStructure* structure)
    : descriptor_(descriptor),
      offset_(descriptor.GetOffset()),
      length_(descriptor.GetLength()),
      scale_(descriptor.GetScale()),
      structure_(structure) {}

// The flag is passed on when it is false as well. The value classes call this after handing over
// their value, so the NULL state is what the sink is told last.
void TAbstractDataField::SetValue(int index, IParameterSink& sink) { sink.SetNull(index, isNull_); }

bool TAbstractDataField::ReadFixed(ByteSpan image, size_t width, size_t expected, bool sizeWarning, ByteSpan& bytes) {
  // The flag is cleared before any check, and a failed read leaves it so. The caller must mark the
  // field unreadable on false, or it would pass for a present value.
  isNull_ = false;
  const uint16_t length = length_;
  // A wrong length is only logged. An integer field of 4 bytes whose descriptor says 2 still reads
  // 4 bytes, provided that the image holds them.
  if (length != expected) {
    if (sizeWarning)
      EngineLog().Warning(WrongSizeMessage(length, expected));
    else
      EngineLog().Error(WrongSizeMessage(length, expected));
  }
  const size_t offset = offset_;
  if (!Fits(image, offset, width)) return false;
  // This is a view into the image, not a copy, and it is set only on success.
  bytes = image.subspan(offset, width);
  return true;
}

double TAbstractDataField::CorrectDate(double value) const {
  // The value and both bounds are days since 1899-12-30. A value outside the bounds is replaced by
  // the bound as a whole, so a timestamp loses its own time of day.
  if (!structure_ || !structure_->GetDateCorrection()) return value;
  if (value < structure_->GetLowestAllowedDate()) return structure_->GetLowestAllowedDate();
  if (value > structure_->GetHighestAllowedDate()) return structure_->GetHighestAllowedDate();
  return value;
}

// --- TDeletedDataField --------------------------------------------------------------------------

bool TDeletedDataField::ReadValue(ByteSpan) { return true; }

void TDeletedDataField::AsString(std::string& text) {
  // The text is emptied before the throw, so a caller that reuses one string does not keep the
  // previous column's text.
  text.clear();
  throw DeletedFieldError("TDeletedDataField.AsString: Unable to access data for deleted-format field.");
}

void TDeletedDataField::SetValue(int, IParameterSink&) {
  throw DeletedFieldError("TDeletedDataField.SetValue: Unable to access data for deleted-format field.");
}

// --- CHAR and VARCHAR ---------------------------------------------------------------------------

bool TCharDataField::ReadValue(ByteSpan image) {
  // Copying the text can fail for lack of memory. The catch turns that into false, as the
  // interface promises that reading does not raise.
  try {
    isNull_ = false;
    text_.clear();
    const size_t offset = offset_;
    const size_t length = length_;
    if (!Fits(image, offset, length)) return false;
    // The text is copied, so it stays valid when the image is released or reused.
    text_.assign(reinterpret_cast<const char*>(image.data() + offset), length);
    return true;
  } catch (...) {
    return false;
  }
}

bool TVCharDataField::ReadValue(ByteSpan image) {
  try {
    isNull_ = false;
    text_.clear();
    const size_t offset = offset_;
    // The length word has to lie inside the image before it is read; the text behind it gets its
    // own check once n is known.
    if (!Fits(image, offset, kVaryingLengthSize)) return false;
    const size_t n = ReadLe<uint16_t>(image, offset + kVaryingLengthOffset);
    // The descriptor's length counts the length word too.
    const size_t room = length_ > kVaryingLengthSize ? length_ - kVaryingLengthSize : 0;
    // With a descriptor length of 12 the room is 10, so n = 11 is refused, even when the image has
    // enough bytes, because they would belong to whatever follows the column.
    if (n > room) return false;
    if (!Fits(image, offset + kVaryingTextOffset, n)) return false;
    text_.assign(reinterpret_cast<const char*>(image.data() + offset + kVaryingTextOffset), n);
    return true;
  } catch (...) {
    return false;
  }
}

void TCharDataField::AsString(std::string& text) { text = isNull_ ? kNullText : text_; }

void TCharDataField::SetValue(int index, IParameterSink& sink) {
  // The bytes alone decide the call, not the declared charset, which is passed on either way.
  // Plain ASCII counts as UTF-8; empty text and bytes that are not well-formed go through the ANSI
  // call unchanged.
  if (text_.empty() || !IsValidUtf8(text_))
    sink.SetAnsiText(index, text_, CharsetIdOfDescriptor(descriptor_));
  else
    sink.SetUtf8Text(index, text_, CharsetIdOfDescriptor(descriptor_));
  TAbstractDataField::SetValue(index, sink);
}

// --- integers -----------------------------------------------------------------------------------

template <typename T>
bool TIntegerDataField<T>::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    // A wrong descriptor length gives a Warning for 16-bit integers and an Error for the wider
    // ones.
    if (!this->ReadFixed(image, sizeof(T), sizeof(T), sizeof(T) == kInt16Width, bytes)) return false;
    value_ = ReadLe<T>(bytes, 0);
    return true;
  } catch (...) {
    return false;
  }
}

template <typename T>
void TIntegerDataField<T>::AsString(std::string& text) {
  if (this->isNull_) {
    text = kNullText;
    return;
  }
  const int scale = this->scale_;
  // The scale is a power of ten: 12345 with scale -2 stands for 123.45. It is formatted from the
  // integer, so no digit is lost in a floating-point step.
  if (scale != 0) {
    text = ScaledIntToStr(scale, value_);
    return;
  }
  char digits[24];  // the longest 64-bit value with its sign is 20 characters
  const auto end = std::to_chars(digits, digits + sizeof digits, value_).ptr;
  text.assign(digits, static_cast<size_t>(end - digits));
}

template <typename T>
void TIntegerDataField<T>::SetValue(int index, IParameterSink& sink) {
  const int scale = this->scale_;
  if (scale != 0) {
    // Scaled values are bound as text, to stay exact. Unscaled ones use the call that matches
    // their stored width.
    sink.SetVariantText(index, ScaledIntToStr(scale, value_));
  } else if constexpr (sizeof(T) == kInt16Width) {
    sink.SetInt16(index, value_);
  } else if constexpr (sizeof(T) == kInt32Width) {
    sink.SetInt32(index, value_);
  } else {
    sink.SetInt64(index, value_);
  }
  // The value above was bound even for a NULL field, so this call must stay last.
  TAbstractDataField::SetValue(index, sink);
}

// The template bodies are in this source file only, and the header declares these three instances
// extern. Another integer width needs a line in both places.
template class TIntegerDataField<int16_t>;
template class TIntegerDataField<int32_t>;
template class TIntegerDataField<int64_t>;

// --- float and double ---------------------------------------------------------------------------

bool TFloatDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    if (!ReadFixed(image, kFloatWidth, kFloatWidth, false, bytes)) return false;
    value_ = ReadLeFloat(bytes, 0);
    return true;
  } catch (...) {
    return false;
  }
}

void TFloatDataField::AsString(std::string& text) {
  // Widening shows what the float really holds: 0.1 stored as a single float appears as
  // "0.100000001490116".
  text = isNull_ ? kNullText : FloatToStrGeneral(static_cast<double>(value_));
}

void TFloatDataField::SetValue(int index, IParameterSink& sink) {
  sink.SetFloat(index, value_);
  TAbstractDataField::SetValue(index, sink);
}

bool TDoubleDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    if (!ReadFixed(image, kDoubleWidth, kDoubleWidth, false, bytes)) return false;
    value_ = ReadLeDouble(bytes, 0);
    return true;
  } catch (...) {
    return false;
  }
}

void TDoubleDataField::AsString(std::string& text) { text = isNull_ ? kNullText : FloatToStrGeneral(value_); }

void TDoubleDataField::SetValue(int index, IParameterSink& sink) {
  sink.SetDouble(index, value_);
  TAbstractDataField::SetValue(index, sink);
}

// --- date, time, timestamp ----------------------------------------------------------------------

bool TDateDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    if (!ReadFixed(image, kDateWidth, kDateWidth, false, bytes)) return false;
    days_ = ReadLe<int32_t>(bytes, 0);
    return true;
  } catch (...) {
    return false;
  }
}

// The day count is widened to 64 bits before the subtraction, so that counts near the lower 32-bit
// limit do not overflow. Stored day 15019 gives 1.0, which is 1899-12-31.
double TDateDataField::GetDateTime() const { return static_cast<double>(int64_t{days_} - kStoredDateEpochShift); }

void TDateDataField::AsString(std::string& text) { text = isNull_ ? kNullText : StoredDateToStr(days_); }

void TDateDataField::SetValue(int index, IParameterSink& sink) {
  // Only the bound value is corrected. AsString keeps showing the stored day, so the preview and
  // the export can differ for a date outside the bounds.
  sink.SetDate(index, CorrectDate(GetDateTime()));
  TAbstractDataField::SetValue(index, sink);
}

bool TTimeDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    if (!ReadFixed(image, kTimeWidth, kTimeWidth, false, bytes)) return false;
    time_ = ReadLe<uint32_t>(bytes, 0);
    return true;
  } catch (...) {
    return false;
  }
}

double TTimeDataField::GetDateTime() const {
  // Noon is stored as 432000000 and gives 0.5.
  return static_cast<double>(time_) / static_cast<double>(kTimeUnitsPerDay);
}

void TTimeDataField::AsString(std::string& text) { text = isNull_ ? kNullText : StoredTimeToStr(time_); }

void TTimeDataField::SetValue(int index, IParameterSink& sink) {
  sink.SetTime(index, GetDateTime());
  TAbstractDataField::SetValue(index, sink);
}

bool TDateTimeDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    if (!ReadFixed(image, kTimestampWidth, kTimestampWidth, false, bytes)) return false;
    // The day count is signed and the time count unsigned, so dates before 1858-11-17 are negative
    // while the time never is.
    days_ = ReadLe<int32_t>(bytes, kTimestampDateOffset);
    time_ = ReadLe<uint32_t>(bytes, kTimestampTimeOffset);
    return true;
  } catch (...) {
    return false;
  }
}

double TDateTimeDataField::GetDateTime() const { return DateTimeNumber(int64_t{days_} - kStoredDateEpochShift, time_); }

void TDateTimeDataField::AsString(std::string& text) {
  if (isNull_) {
    text = kNullText;
    return;
  }
  int64_t day = 0;
  uint64_t timeOfDay = 0;
  // The split has to count from 1899-12-30, because that is where the time changes direction.
  // Stored day 15017 with 216000000 units becomes day -1 at 06:00.
  SplitTimestamp(int64_t{days_} - kStoredDateEpochShift, time_, day, timeOfDay);
  // Shifted back, since StoredDateToStr counts from 1858-11-17: day -1 becomes 15017 again and
  // shows 1899-12-29.
  text = StoredDateToStr(day + kStoredDateEpochShift);
  // Shown only when hour, minute or second is not zero: fractions of a second alone do not count.
  if (timeOfDay / kTimeUnitsPerSecond != 0) text += " " + StoredTimeToStr(timeOfDay);
}

void TDateTimeDataField::SetValue(int index, IParameterSink& sink) {
  sink.SetDateTime(index, CorrectDate(GetDateTime()));
  TAbstractDataField::SetValue(index, sink);
}

// --- blob ---------------------------------------------------------------------------------------

TBLOBDataField::TBLOBDataField(const TFormatBlobAnc& descriptor, TBlobIBXEExtractor* blobReader,
                               const TLowestDBStructure* structure)
    : TAbstractDataField(descriptor, structure),
      blobReader_(blobReader),
      blobIdLayout_(structure ? BlobIdLayoutFor(structure->GetODSMajor()) : BlobIdLayout::TwoWords) {}

bool TBLOBDataField::ReadValue(ByteSpan image) {
  try {
    // Emptied before anything can fail, so a short image or an empty blob id leaves no contents of
    // the row before.
    contents_.Clear();
    ByteSpan bytes;
    if (!ReadFixed(image, kBlobIdSize, kBlobIdSize, false, bytes)) return false;
    // The layout was chosen once in the constructor, from the structure's ODS major version, or as
    // TwoWords without a structure.
    blobId_ = ReadBlobId(bytes, 0, blobIdLayout_);
    // The blob id 0:0 is how older servers stored "no blob" without setting the NULL bit: the value
    // is NULL, not damaged.
    if (blobId_.IsEmpty()) {
      // ReadFixed has just cleared the flag, so it is set again here. Returning true keeps the
      // column from being counted as unreadable.
      isNull_ = true;
      return true;
    }
    // Without a reader, the read ends in the same warning and the same false as a blob that is not
    // found.
    if (blobReader_ && blobReader_->GetBlob(blobId_.relationId, blobId_.blobNumber, contents_)) {
      header_ = blobReader_->GetLastHeader();
      return true;
    }
    EngineLog().Warning("Can't find data for blob id=" + std::to_string(blobId_.blobNumber) +
                        " and relation=" + std::to_string(blobId_.relationId));
    // Drops whatever the reader may have put in before it gave up, so a partial blob is not taken
    // for a whole one.
    contents_.Clear();
    return false;
  } catch (...) {
    contents_.Clear();
    return false;
  }
}

void TBLOBDataField::ClearValue() {
  // A field read for row after row keeps the memory of a small blob, not of the largest one seen.
  constexpr size_t kKeptCapacity = 64 * 1024;
  // Swapping in a new stream gives up a large buffer; a blob of up to 64 KB leaves its buffer for
  // the next row.
  if (contents_.Vector().capacity() > kKeptCapacity)
    contents_ = TMemStream();
  else
    contents_.Clear();
  blobId_ = TBlobId{};
  header_ = TBlobHeaderBytes{};
}

uint32_t TBLOBDataField::GetLeadPage() const {
  // The header is all zero until a blob has been read, which gives lead page 0.
  return ReadLe<uint32_t>(ByteSpan(header_.data(), header_.size()), kBlhLeadPageOffset);
}

std::string TBLOBDataField::FileName() const {
  // Blob files go only into the run's private folder; without one the standard folder is set up
  // (and checked) now.
  if (ExtractedBlobFolder().empty() && !InitExtractedBlobFolder())
    throw std::runtime_error("The folder for blob files \"" + GetExtractedBlobFolder() +
                             "\" is not a private folder of this user; the blob is not saved.");
  // Fetched after the check above, because the folder may have been set up only there.
  const fs::path folder = ExtractedBlobFolder();
  // Relation 128, lead page 512 and blob number 7 give "BLOB128-512-7.BLOB". The lead page comes
  // from the header, so the name is complete only after a successful read.
  const std::string name = "BLOB" + std::to_string(blobId_.relationId) + "-" + std::to_string(GetLeadPage()) + "-" +
                           std::to_string(blobId_.blobNumber) + ".BLOB";
  return (folder / name).string();
}

void TBLOBDataField::AsString(std::string& text) {
  if (isNull_) {
    text = kNullText;
    return;
  }
  // FileName can raise too, so it is called inside the try. A failure becomes the column's text,
  // and the other columns can still be shown.
  try {
    const std::string file = FileName();
    std::error_code ec;
    fs::create_directories(fs::path(file).parent_path(), ec);  // a failure shows when the file is written
    // The name depends only on the blob, so asking for the text again overwrites the same file
    // instead of adding one.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file \"" + file + "\". " + std::strerror(errno));
    const ByteSpan bytes = contents_.Bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing writes out what is still buffered, so the stream has to be tested after it; a full
    // disk may show only here.
    out.close();
    if (!out) throw std::runtime_error("Cannot write file \"" + file + "\". " + std::strerror(errno));
    text = "BLOB [Saved to \"" + file + "\"]";
  } catch (const std::exception& e) {
    text = std::string("Error saving blob: ") + e.what();
  }
}

void TBLOBDataField::SetValue(int index, IParameterSink& sink) {
  // The base step is not used: the sink gets either NULL or the blob. A blob of zero length that
  // is not NULL is still bound as a blob.
  if (isNull_)
    sink.SetNull(index, true);
  else
    sink.SetBlob(index, contents_.Bytes(), descriptor_.GetSubType(), CharsetIdOfDescriptor(descriptor_));
}

// --- array, Boolean, unknown types --------------------------------------------------------------

bool TArrayDataField::ReadValue(ByteSpan) {
  // The flag records only that this method was called, so it is right only if the row skips the
  // call for columns its bitmap marks NULL.
  hadValue_ = true;
  isNull_ = true;
  // True, although nothing was read: the column counts as NULL, not as unreadable.
  return true;
}

void TArrayDataField::AsString(std::string& text) { text = "Array is NOT Supported yet"; }

void TArrayDataField::SetValue(int index, IParameterSink& sink) { sink.SetNull(index, true); }

bool TBooleanDataField::ReadValue(ByteSpan image) {
  try {
    ByteSpan bytes;
    // One byte is fetched although the descriptor is compared with 2, so a length of 1 gives a
    // warning and the value is still read.
    if (!ReadFixed(image, kBooleanWidth, kBooleanDescriptorWidth, true, bytes)) return false;
    value_ = bytes[0];
    return true;
  } catch (...) {
    return false;
  }
}

void TBooleanDataField::AsString(std::string& text) {
  // Any byte other than 0 shows as "true". SetValue hands the byte itself to the sink.
  text = isNull_ ? kNullText : (value_ != 0 ? "true" : "false");
}

void TBooleanDataField::SetValue(int index, IParameterSink& sink) {
  sink.SetBoolean(index, value_);
  TAbstractDataField::SetValue(index, sink);
}

bool TUnavailableDataField::ReadValue(ByteSpan) {
  isNull_ = true;
  // Unlike an array, a column of unknown type is reported as not readable.
  return false;
}

void TUnavailableDataField::AsString(std::string& text) {
  text = kNullText;
  EngineLog().Error(
      "TUnavailableDataField.AsString: Unable to access data for unknown format field. It will be set to NULL");
}

// Binding gives NULL without a log line; only AsString logs.
void TUnavailableDataField::SetValue(int index, IParameterSink& sink) { sink.SetNull(index, true); }

// --- factory ------------------------------------------------------------------------------------

std::unique_ptr<TAbstractDataField> CreateDataField(const TFormatBlobAnc& descriptor, TBlobIBXEExtractor* blobReader,
                                                    const TLowestDBStructure* lowest) {
  // The fields keep the pointers they are given, so the structure and the blob reader must outlive
  // them. The result is never null: an unknown type gets a field as well.
  switch (descriptor.GetType()) {
    case kDTypeDropped: return std::make_unique<TDeletedDataField>(descriptor, lowest);
    case kDTypeText: return std::make_unique<TCharDataField>(descriptor, lowest);
    case kDTypeVarying: return std::make_unique<TVCharDataField>(descriptor, lowest);
    case kDTypeShort: return std::make_unique<TInt16DataField>(descriptor, lowest);
    case kDTypeLong: return std::make_unique<TInt32DataField>(descriptor, lowest);
    case kDTypeReal: return std::make_unique<TFloatDataField>(descriptor, lowest);
    case kDTypeDouble: return std::make_unique<TDoubleDataField>(descriptor, lowest);
    case kDTypeDate: return std::make_unique<TDateDataField>(descriptor, lowest);
    case kDTypeTime: return std::make_unique<TTimeDataField>(descriptor, lowest);
    case kDTypeTimestamp: return std::make_unique<TDateTimeDataField>(descriptor, lowest);
    case kDTypeBlob: return std::make_unique<TBLOBDataField>(descriptor, blobReader, lowest);
    case kDTypeArray: return std::make_unique<TArrayDataField>(descriptor, lowest);
    case kDTypeInt64: return std::make_unique<TInt64DataField>(descriptor, lowest);
    case kDTypeBoolean: return std::make_unique<TBooleanDataField>(descriptor, lowest);
    default: return std::make_unique<TUnavailableDataField>(descriptor, lowest);
  }
}

}  // namespace tolvenik
