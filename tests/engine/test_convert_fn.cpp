/*
 * Pins the text conversions of base/uZTConvertFn.h to exact strings: file names, hexadecimal
 * entities, zero-padded integers, durations, scaled integers, and dates and times. Where a
 * conversion has many cases, a table of inputs and expected strings drives one loop or one
 * parameterized test, so a new case is a new row. The tests share no state and can run in any
 * order. Points in time are built from local calendar fields, so the expected texts do not depend
 * on the machine's time zone.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <limits>
#include <stdexcept>
#include <string>

#include "base/uZTConvertFn.h"

using namespace tolvenik;

namespace {

struct FileNameCase {
  const char* name;
  // Decides what happens to bytes above 0x7F: "caf\xe9" keeps its last byte with false and becomes
  // "caf_" with true.
  bool replaceHighBytes;
  const char* expected;
};

class MakeValidFileNameTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(MakeValidFileNameTest, GivesAUsableName) {
  const FileNameCase& c = GetParam();
  EXPECT_EQ(MakeValidFileName(c.name, c.replaceHighBytes), c.expected) << "name: \"" << c.name << "\"";
}

// A reserved name is recognised by the part before the dot, so "con.txt" gains an underscore while
// "console" and "com12" do not, and upper-case "CON" is left alone. Only blanks are trimmed: in "
// \tname \r\n" the leading blank goes, but the tab, CR and LF each become "_", which also shields
// the inner blank.
INSTANTIATE_TEST_SUITE_P(
    Names, MakeValidFileNameTest,
    ::testing::Values(FileNameCase{"con", false, "_con"}, FileNameCase{"_con", false, "_con"},
                      FileNameCase{"aux", false, "_aux"}, FileNameCase{"con.txt", false, "_con.txt"},
                      FileNameCase{"con.", false, "_con."}, FileNameCase{"console", false, "console"},
                      FileNameCase{"com", false, "_com"}, FileNameCase{"com1", false, "_com1"},
                      FileNameCase{"lpt9", false, "_lpt9"}, FileNameCase{"com1.txt", false, "_com1.txt"},
                      FileNameCase{"com12", false, "com12"}, FileNameCase{"comX.txt", false, "comX.txt"},
                      FileNameCase{"COM1", false, "COM1"}, FileNameCase{"CON", false, "CON"},
                      FileNameCase{"...", false, "....!"}, FileNameCase{"", false, ".!"},
                      FileNameCase{"   ", false, ".!"}, FileNameCase{"a:b|c", false, "a_b_c"},
                      FileNameCase{"\"x/y\\z<1>\"", false, "_x_y_z_1__"}, FileNameCase{"a*b?c", false, "a*b?c"},
                      FileNameCase{" \tname \r\n", false, "_name __"}, FileNameCase{"  name  ", false, "name"},
                      FileNameCase{"x#0y", false, "x_0y"}, FileNameCase{"caf\xe9", false, "caf\xe9"},
                      FileNameCase{"caf\xe9", true, "caf_"}));

TEST(HexEntities, RoundTripOfEveryByte) {
  std::string all;
  // The counter is an int because a one-byte counter could not reach 256 and the loop would not
  // end.
  for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
  const std::string encoded = StrToHexEntities(all);
  EXPECT_EQ(encoded.size(), 256u * 6);
  EXPECT_EQ(encoded.substr(0, 12), "&#x00;&#x01;");
  EXPECT_EQ(encoded.substr(encoded.size() - 6), "&#xFF;");
  EXPECT_EQ(HexEntitiesToStr(encoded), all);
  EXPECT_EQ(StrToHexEntities("Az"), "&#x41;&#x7A;");
  EXPECT_EQ(StrToHexEntities(""), "");
  EXPECT_EQ(HexEntitiesToStr(""), "");
}

// Decoding is all or nothing: "&#x41;&#x4" starts with a valid group, yet the whole text comes
// back as it was.
TEST(HexEntities, TextThatIsNotEntitiesComesBackUnchanged) {
  const char* const texts[] = {
      "abcdefg",       // 7 characters
      "&#x4G;",        // not a hexadecimal digit
      "&#x41:",        // no ";"
      "&#x41;&#x4",    // not a multiple of six
  };
  for (const char* text : texts) EXPECT_EQ(HexEntitiesToStr(text), text);
  // The first three characters of a group are not examined; lower-case digits are digits.
  EXPECT_EQ(HexEntitiesToStr("xyz41;&#x6a;"), "Aj");
}

TEST(IntToStrZ, PadsWithZerosInFront) {
  struct Case {
    int64_t value;
    int width;
    const char* expected;
  };
  // The minus sign counts towards the width and the zeros go in front of it, so -5 at width 3
  // gives "0-5". A width that is too small, zero or negative never shortens the number.
  const Case cases[] = {
      {7, 2, "07"},    {123, 2, "123"}, {0, 3, "000"}, {-5, 3, "0-5"}, {-5, 2, "-5"},
      {42, 0, "42"},   {42, -3, "42"},  {std::numeric_limits<int64_t>::min(), 21, "0-9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(IntToStrZ(c.value, c.width), c.expected) << c.value << ", " << c.width;
}

TEST(DurationToStr, ShowsOnlyThePartsAboveZero) {
  struct Case {
    int64_t ms;
    const char* expected;
  };
  const Case cases[] = {
      {3723004, "1h 2m 3s 4ms "},
      {60000, "1m "},
      {0, "0ms "},
      {999, "999ms "},
      {86400000LL * 3 + 5, "3d 5ms "},
      {-1500, "0ms "},
  };
  for (const Case& c : cases) EXPECT_EQ(DurationToStr(c.ms), c.expected) << c.ms;
}

TEST(ScaledIntToStr, IsExactForEveryValueAndScale) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    int scale;
    int64_t value;
    const char* expected;
  };
  // A positive scale adds that many zeros before the point and again after it: 5 at scale 2 gives
  // "500.00". The kMin rows matter because its magnitude does not fit in int64_t.
  const Case cases[] = {
      {0, 12345, "12345"},
      {0, kMin, "-9223372036854775808"},
      {-2, 12345, "123.45"},
      {-2, -12345, "-123.45"},
      {-2, 5, "0.05"},
      {-2, -5, "-0.05"},
      {-2, 0, "0.00"},
      {-1, 10, "1.0"},
      {-4, 9007199254740993, "900719925474.0993"},  // beyond the 53 bits of a double
      {-18, kMax, "9.223372036854775807"},
      {-18, kMin, "-9.223372036854775808"},
      {-18, 1, "0.000000000000000001"},
      {-19, kMax, "0.9223372036854775807"},
      {-20, -1, "-0.00000000000000000001"},
      {2, 5, "500.00"},
      {2, 0, "0.00"},
      {1, -7, "-70.0"},
      {3, kMax, "9223372036854775807000.000"},
      {3, kMin, "-9223372036854775808000.000"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ScaledIntToStr(c.scale, c.value), c.expected) << "scale " << c.scale << ", value " << c.value;
}

TEST(ScaledIntToStr, RefusesAScaleNoDescriptorCanHold) {
  // The 2 stands for the leading "0.", just as 1 at scale -2 gives the four characters of "0.01".
  EXPECT_EQ(ScaledIntToStr(-kMaxPrintedScale, 1).size(), static_cast<size_t>(kMaxPrintedScale) + 2);
  EXPECT_THROW((void)ScaledIntToStr(kMaxPrintedScale + 1, 1), std::out_of_range);
  EXPECT_THROW((void)ScaledIntToStr(std::numeric_limits<int>::min(), 1), std::out_of_range);
}

// A local date and time built field by field, as the clock would give it.
std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute, int second,
                                                int ms) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // Lets mktime work out daylight saving itself; a fixed 0 would move summer dates by an hour.
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

TEST(DateTimeTexts, AreZeroPaddedWithDots) {
  const auto t = LocalTime(2024, 3, 5, 7, 8, 9, 45);
  EXPECT_EQ(DateTimeToDateStr(t), "2024.03.05");
  EXPECT_EQ(DateTimeToTimeStr(t), "07.08.09.045");
  EXPECT_EQ(DateTimeToTimeStr(LocalTime(2024, 12, 31, 23, 59, 58, 999)), "23.59.58.999");

  TSystemTime st;
  st.year = 987;
  st.month = 11;
  st.day = 1;
  EXPECT_EQ(SystemTimeToDateStr(st), "0987.11.01");
}

}  // namespace
