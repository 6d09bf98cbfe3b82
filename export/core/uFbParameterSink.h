#pragma once
// TFbParameterSink: binds the field values of a source row into the parameters of a statement
// prepared on the target.
//
// Numbers, Booleans and NULL go to the client as they are; a scaled number arrives as its text and
// is bound as an exact mantissa and scale. Date-time numbers (days since 1899-12-30, the time of
// day as the fraction, counting away from zero before that day) become the server's day and time
// counts exactly, rounded to the nearest 1/10000 s.
//
// Text (CHAR, VARCHAR and text blobs):
//   target parameter in OCTETS      the bytes as they are
//   UTF8 attachment                 UTF-8: bytes of a UTF8 column (or of a column without a charset
//                                   that decoded as UTF-8) pass; any other text is converted from
//                                   the column's charset, else the database's, else Windows-1252.
//                                   A byte that does not convert becomes U+FFFD: no value is refused
//                                   for its bytes. A byte that the narrow charset a column declares
//                                   does not define becomes "?" instead: U+FFFD has no place in a
//                                   target column of that charset, and the server would refuse it.
//   other attachments               the bytes as they are, declared in the column's charset (the
//                                   server transliterates), else in the attachment's
// Binary blobs go as they are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <ibase.h>

#include "seams/uParameterSink.h"
#include "uCharsets.h"

namespace tolvenik {

namespace fbclient {
class TFbStatement;
}

// What the text of the target connection and of the source database is.
struct TTextTarget {
  bool utf8Attachment = false;  // the connection's charset is UTF8 (or UNICODE_FSS)
  int attachmentCharsetId = 0;  // the connection's charset id (0 NONE)
  std::string sourceCodec;      // iconv name of the source database's default charset; empty: CP1252
};

class TFbParameterSink final : public IParameterSink {
public:
  // The statement must outlive the sink.
  TFbParameterSink(fbclient::TFbStatement& statement, TTextTarget text);

  void SetNull(int index, bool isNull) override;
  void SetInt16(int index, int16_t value) override;
  void SetInt32(int index, int32_t value) override;
  void SetInt64(int index, int64_t value) override;
  void SetFloat(int index, float value) override;
  void SetDouble(int index, double value) override;
  // Throws std::runtime_error for a text that is not a decimal number or whose digits overflow.
  void SetVariantText(int index, const std::string& text) override;
  void SetDate(int index, double value) override;
  void SetTime(int index, double value) override;
  void SetDateTime(int index, double value) override;
  void SetUtf8Text(int index, const std::string& utf8, int charsetId) override;
  void SetAnsiText(int index, const std::string& bytes, int charsetId) override;
  void SetBoolean(int index, uint8_t value) override;
  void SetBlob(int index, ByteSpan contents, int subType, int charsetId) override;

  // The character set of each parameter's target column (by parameter index; -1 or missing: not
  // known). A byte that does not convert goes into a column of a narrow character set as "?".
  void SetTargetCharsets(std::vector<int> charsets) { targetCharsets_ = std::move(charsets); }
  // How many texts were converted to UTF-8 (and changed by it) since the sink was made.
  [[nodiscard]] std::int64_t ConvertedTexts() const { return convertedTexts_; }

private:
  // Binds text bytes; decodedAsUtf8 tells whether the engine found them well-formed UTF-8.
  void BindText(int index, std::string_view bytes, int charsetId, bool decodedAsUtf8);
  // Whether the target parameter takes its bytes as they are (OCTETS, or a blob that is not text).
  [[nodiscard]] bool TargetTakesRawBytes(int index) const;

  fbclient::TFbStatement& statement_;
  TTextTarget text_;
  TUtf8Converter converter_;
  std::int64_t convertedTexts_ = 0;
  std::vector<int> targetCharsets_;
};

// A decimal number's text ("-123.45", "70.0", "-922337203685477.5808": an optional "-", digits,
// optionally "." and digits; no blanks, no exponent, no locale) as an exact 64-bit mantissa and the
// count of digits after the point. False when the text is not such a number or overflows.
[[nodiscard]] bool ParseScaledText(std::string_view text, std::int64_t& mantissa, int& decimals);

// A date-time number as the server's day number (days since 1858-11-17) and time of day (1/10000 s),
// rounded to the nearest 1/10000 s; a time that rounds to a whole day is midnight of the next day.
// Throws std::runtime_error for a value that is not finite or whose day count does not fit.
void DateTimeNumberToServer(double value, ISC_DATE& day, ISC_TIME& time);

}  // namespace tolvenik
