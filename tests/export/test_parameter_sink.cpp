// The parameter sink's conversions without a server: scaled numbers from their text, date-time
// numbers to the server's day and time counts, text to UTF-8 and character-set names to ids.
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "uCharsets.h"
#include "uFbParameterSink.h"

namespace tolvenik {
namespace {

TEST(ScaledText, ParsesToAnExactMantissaAndItsDecimals) {
  struct Case {
    const char* text;
    std::int64_t mantissa;
    int decimals;
  };
  // The mantissa holds the digits without the point and the decimals count those after it,
  // trailing zeros included: "70.0" gives 700 with 1, and "-0.05" gives -5 with 2, so the sign
  // survives a zero whole part.
  const Case cases[] = {
      {"0", 0, 0},
      {"-123.45", -12345, 2},
      {"70.0", 700, 1},
      {"-0.05", -5, 2},
      {"12345678901234.5678", 123456789012345678, 4},
      {"-922337203685477.5808", INT64_MIN, 4},
      {"922337203685477.5807", INT64_MAX, 4},
      {"9223372036854775807", INT64_MAX, 0},
      {"-9223372036854775808", INT64_MIN, 0},
      {"0.000000000000000001", 1, 18},
  };
  for (const auto& c : cases) {
    // Both outputs start at 7, a value no case expects, so a parse that returns true without
    // writing them fails even for "0".
    std::int64_t mantissa = 7;
    int decimals = 7;
    ASSERT_TRUE(ParseScaledText(c.text, mantissa, decimals)) << c.text;
    EXPECT_EQ(mantissa, c.mantissa) << c.text;
    EXPECT_EQ(decimals, c.decimals) << c.text;
  }
}

TEST(ScaledText, RefusesWhatIsNotAnExactNumberThatFits) {
  // A point needs digits on both sides, and neither a plus sign, blanks nor an exponent is
  // accepted.
  const char* const bad[] = {
      "",     "-",     ".",      "1.",    ".5",   "1.2.3", "+1",    " 1",  "1 ", "1,5", "1e3", "abc",
      "--1",  "0x10",  "NaN",
      "9223372036854775808",    // one above the highest
      "-9223372036854775809",   // one below the lowest
      "922337203685477.5808",   // the lowest's digits, positive
      "99999999999999999999.9",
  };
  for (const char* text : bad) {
    std::int64_t mantissa = 0;
    int decimals = 0;
    EXPECT_FALSE(ParseScaledText(text, mantissa, decimals)) << '"' << text << '"';
  }
}

TEST(DateTimeNumber, BecomesTheServersDayAndTimeExactly) {
  // Times count ten-thousandths of a second, 864000000 to a day, so the last valid one is one
  // less.
  constexpr ISC_TIME kLastUnit = 863999999;  // 23:59:59.9999
  struct Case {
    const char* name;
    double value;
    ISC_DATE day;
    ISC_TIME time;
  };
  // The whole part counts days from 1899-12-30, the server's day 15018. The fraction's size is the
  // time of day even when the number is negative: -1.25 is day 15017 plus a quarter day, 216000000
  // units. The fraction is rounded to the nearest unit; when that reaches a full day, the time
  // becomes 0 and the day goes up by one, so 2.0 - 1e-12 gives 15020.
  const Case cases[] = {
      {"1899-12-30", 0.0, 15018, 0},
      {"1899-12-30 12:00", 0.5, 15018, 432000000},
      {"1899-12-29 06:00", -1.25, 15017, 216000000},
      {"1899-12-29 18:00", -1.75, 15017, 648000000},
      {"1858-11-17", -15018.0, 0, 0},
      {"0001-01-01", -693593.0, -678575, 0},
      {"2024-02-29 13:14:15.1617", 45351.0 + 476551617.0 / 864000000.0, 60369, 476551617},
      {"9999-12-31 23:59:59.9999", 2958465.0 + kLastUnit / 864000000.0, 2973483, kLastUnit},
      {"1899-12-29 23:59:59.9999", -1.0 - kLastUnit / 864000000.0, 15017, kLastUnit},
      {"time 23:59:59.9999 alone", kLastUnit / 864000000.0, 15018, kLastUnit},
      {"a hair below midnight carries a day", 2.0 - 1e-12, 15020, 0},
      {"a hair below midnight before day 0 carries a day", -1.0 - (1.0 - 1e-12), 15018, 0},
  };
  for (const auto& c : cases) {
    // No case expects day -1 or time 1, so an output left unwritten shows up.
    ISC_DATE day = -1;
    ISC_TIME time = 1;
    DateTimeNumberToServer(c.value, day, time);
    EXPECT_EQ(day, c.day) << c.name;
    EXPECT_EQ(time, c.time) << c.name;
  }
}

TEST(DateTimeNumber, RefusesValuesThatAreNoDate) {
  ISC_DATE day = 0;
  ISC_TIME time = 0;
  for (double value : {1e300, -1e300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_THROW(DateTimeNumberToServer(value, day, time), std::runtime_error) << value;
}

TEST(Utf8Conversion, ConvertsFromTheCodecAndReplacesWhatDoesNotConvert) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string codec;
    std::string utf8;
  };
  // Undecodable bytes become U+FFFD (EF BF BD) and decoding resumes right after: the lone C3 costs
  // one mark and keeps the "(", while the cut-off E2 82 gives one mark per byte. Literals such as
  // "a\x98" "b" are split because the hex escape would otherwise swallow the b.
  const Case cases[] = {
      {"WIN1251", "\xCF\xF0\xE8\xE2\xE5\xF2", "CP1251", "Привет"},
      {"undefined byte of CP1251", "a\x98" "b\xCF", "CP1251", "a\xEF\xBF\xBD" "b\xD0\x9F"},
      {"empty codec is CP1252", "caf\xE9 \x80", "", "café €"},
      {"codec this machine lacks is CP1252", "caf\xE9", "NO-SUCH-CODEC", "café"},
      {"bad UTF-8 keeps the rest", "ab\xC3(\xE2\x82\xAC", "UTF-8", "ab\xEF\xBF\xBD(€"},
      {"truncated at the end", "ab\xE2\x82", "UTF-8", "ab\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"empty", "", "CP1251", ""},
  };
  // One converter serves all cases, so a change of codec or an earlier bad input must not affect
  // the next result.
  TUtf8Converter converter;
  for (const auto& c : cases) {
    EXPECT_EQ(ConvertToUtf8(c.bytes, c.codec), c.utf8) << c.name;
    EXPECT_EQ(converter.Convert(c.bytes, c.codec), c.utf8) << c.name << " (own converter)";
  }
}

TEST(Utf8Conversion, TellsWhetherBytesWereReplacedAndWithWhat) {
  TUtf8Converter converter;
  bool replaced = false;
  EXPECT_EQ(converter.Convert("a\x98" "b", "CP1251", &replaced, "?"), "a?b");
  EXPECT_TRUE(replaced);
  // The flag is still true from the call before, so this also shows that a clean conversion resets
  // it.
  EXPECT_EQ(converter.Convert("\xCF", "CP1251", &replaced), "П");
  EXPECT_FALSE(replaced);
}

TEST(CharsetNames, GiveTheServersIds) {
  struct Case {
    const char* name;
    int id;
  };
  // Case and outer blanks are ignored, inner blanks are not; an unknown or empty name gives -1.
  // "UTF-8" is a codec's name here, not a character set's.
  const Case cases[] = {
      {"NONE", 0},  {"octets", 1},      {"ASCII", 2},  {"UNICODE_FSS", 3}, {"utf8", 4},       {" WIN1251 ", 52},
      {"Win1252", 53}, {"KOI8R", 63},   {"GB18030", 69}, {"", -1},         {"UTF-8", -1},     {"WIN 1251", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(CharsetIdOfName(c.name), c.id) << '"' << c.name << '"';
  EXPECT_EQ(CodecOfCharsetId(CharsetIdOfName("WIN1251")), "CP1251");
}

}  // namespace
}  // namespace tolvenik
