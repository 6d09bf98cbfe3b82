#include "uFbParameterSink.h"

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include "rows/uDataFields.h"
#include "uFbStatement.h"
#include "uFbValues.h"

namespace tolvenik {

namespace {

constexpr int kCharsetIdMask = 0xFF;  // the low byte of a text parameter's subtype; the collation above
constexpr short kBlobSubTypeText = 1;
constexpr int kCharsetUnicodeFss = 3;
constexpr int kLowestRealCharset = fbclient::kCharsetOctets + 1;  // NONE and OCTETS say nothing of the text

// A charset the column declares that says how its bytes read: not NONE, OCTETS or unknown.
bool IsRealCharset(int charsetId) { return charsetId >= kLowestRealCharset && !CodecOfCharsetId(charsetId).empty(); }

bool IsUtf8Charset(int charsetId) { return charsetId == fbclient::kCharsetUtf8 || charsetId == kCharsetUnicodeFss; }

std::string_view View(ByteSpan bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

}  // namespace

bool ParseScaledText(std::string_view text, std::int64_t& mantissa, int& decimals) {
  size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (negative) ++i;
  // The magnitude is gathered unsigned, so that the lowest 64-bit value fits.
  const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(INT64_MAX);
  std::uint64_t magnitude = 0;
  size_t wholeDigits = 0, fractionDigits = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
    ++(point ? fractionDigits : wholeDigits);
  }
  if (wholeDigits == 0 || (point && fractionDigits == 0)) return false;
  if (fractionDigits > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
  mantissa = negative ? static_cast<std::int64_t>(std::uint64_t{0} - magnitude) : static_cast<std::int64_t>(magnitude);
  decimals = static_cast<int>(fractionDigits);
  return true;
}

void DateTimeNumberToServer(double value, ISC_DATE& day, ISC_TIME& time) {
  // Far beyond 9999-12-31 and before 0001-01-01, yet well inside the day number's range.
  constexpr double kFarthestDay = 1e8;
  if (!std::isfinite(value) || std::fabs(value) > kFarthestDay)
    throw std::runtime_error("Not a date: the date-time number " + std::to_string(value) + " is out of range");
  // The day counts towards zero and the fraction away from it: -1.25 is day -1 at 06:00.
  const double whole = std::trunc(value);
  const double fraction = std::fabs(value - whole);  // exact: both lie in the same range of exponents
  auto dayCount = static_cast<std::int64_t>(whole);
  auto units = static_cast<std::int64_t>(std::llround(fraction * static_cast<double>(kTimeUnitsPerDay)));
  if (units >= kTimeUnitsPerDay) {
    units = 0;
    ++dayCount;
  }
  day = static_cast<ISC_DATE>(dayCount + kStoredDateEpochShift);
  time = static_cast<ISC_TIME>(units);
}

TFbParameterSink::TFbParameterSink(fbclient::TFbStatement& statement, TTextTarget text)
    : statement_(statement), text_(std::move(text)) {}

void TFbParameterSink::SetNull(int index, bool isNull) {
  if (isNull) statement_.SetNull(index);
}

void TFbParameterSink::SetInt16(int index, int16_t value) { statement_.SetInt64(index, value); }
void TFbParameterSink::SetInt32(int index, int32_t value) { statement_.SetInt64(index, value); }
void TFbParameterSink::SetInt64(int index, int64_t value) { statement_.SetInt64(index, value); }
void TFbParameterSink::SetFloat(int index, float value) { statement_.SetFloat(index, value); }
void TFbParameterSink::SetDouble(int index, double value) { statement_.SetDouble(index, value); }
void TFbParameterSink::SetBoolean(int index, uint8_t value) { statement_.SetBoolean(index, value != 0); }

void TFbParameterSink::SetVariantText(int index, const std::string& text) {
  std::int64_t mantissa = 0;
  int decimals = 0;
  if (!ParseScaledText(text, mantissa, decimals))
    throw std::runtime_error("Not an exact number that fits 64 bits: \"" + text + "\"");
  // At its own scale: the server fits it to the column's scale as it would a literal.
  statement_.SetScaledInt64(index, mantissa, -decimals);
}

void TFbParameterSink::SetDate(int index, double value) {
  ISC_DATE day = 0;
  ISC_TIME time = 0;
  DateTimeNumberToServer(value, day, time);
  statement_.SetDate(index, fbclient::DecodeDate(day));
}

void TFbParameterSink::SetTime(int index, double value) {
  ISC_DATE day = 0;
  ISC_TIME time = 0;
  DateTimeNumberToServer(value, day, time);
  statement_.SetTime(index, fbclient::DecodeTime(time));
}

void TFbParameterSink::SetDateTime(int index, double value) {
  ISC_DATE day = 0;
  ISC_TIME time = 0;
  DateTimeNumberToServer(value, day, time);
  statement_.SetTimestamp(index, fbclient::TFbTimestamp{fbclient::DecodeDate(day), fbclient::DecodeTime(time)});
}

void TFbParameterSink::SetUtf8Text(int index, const std::string& utf8, int charsetId) {
  BindText(index, utf8, charsetId, true);
}

void TFbParameterSink::SetAnsiText(int index, const std::string& bytes, int charsetId) {
  BindText(index, bytes, charsetId, false);
}

void TFbParameterSink::SetBlob(int index, ByteSpan contents, int subType, int charsetId) {
  if (subType != kBlobSubTypeText) {
    statement_.SetBlob(index, View(contents));
    return;
  }
  const std::string_view bytes = View(contents);
  BindText(index, bytes, charsetId, IsValidUtf8(bytes));
}

bool TFbParameterSink::TargetTakesRawBytes(int index) const {
  const fbclient::TFbDescriptor& d = statement_.Param(index);
  if (d.type == SQL_BLOB) return d.subtype != kBlobSubTypeText || (d.scale & kCharsetIdMask) == fbclient::kCharsetOctets;
  if (d.type == SQL_TEXT || d.type == SQL_VARYING) return (d.subtype & kCharsetIdMask) == fbclient::kCharsetOctets;
  return false;
}

void TFbParameterSink::BindText(int index, std::string_view bytes, int charsetId, bool decodedAsUtf8) {
  if (TargetTakesRawBytes(index)) {
    if (statement_.Param(index).type == SQL_BLOB)
      statement_.SetBlob(index, bytes);
    else
      statement_.SetText(index, bytes, fbclient::kCharsetOctets);
    return;
  }
  const bool declared = IsRealCharset(charsetId);
  if (!text_.utf8Attachment) {
    statement_.SetText(index, bytes, declared ? charsetId : text_.attachmentCharsetId);
    return;
  }
  // UTF-8 already: a UTF8 column's well-formed bytes, or text without a charset that decoded as UTF-8.
  if ((declared && IsUtf8Charset(charsetId) && IsValidUtf8(bytes)) || (!declared && decodedAsUtf8)) {
    statement_.SetText(index, bytes, fbclient::kCharsetUtf8);
    return;
  }
  // A byte that does not convert becomes "?" for a target column of a narrow charset (which has no
  // U+FFFD: the server would refuse the row), else U+FFFD. A target not known is taken to be in the
  // source column's charset.
  const int target = static_cast<std::size_t>(index) < targetCharsets_.size() ? targetCharsets_[static_cast<std::size_t>(index)] : -1;
  const bool narrowTarget = target >= 0 ? IsRealCharset(target) && !IsUtf8Charset(target)
                                        : declared && !IsUtf8Charset(charsetId);
  const std::string utf8 = converter_.Convert(bytes, declared ? CodecOfCharsetId(charsetId) : text_.sourceCodec,
                                              nullptr, narrowTarget ? "?" : kUtf8Replacement);
  if (utf8 != bytes) ++convertedTexts_;
  // Into a blob parameter SetText writes the bytes as the blob.
  statement_.SetText(index, utf8, fbclient::kCharsetUtf8);
}

}  // namespace tolvenik
