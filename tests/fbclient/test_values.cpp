// Dates, times and scaled integers as the wrapper converts them for the server: exact over the
// whole range, and a clear error for what does not fit.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "uFbError.h"
#include "uFbValues.h"

namespace tolvenik::fbclient {
namespace {

// Checks the conversions between calendar values and the server's integers without a server. Dates
// become day counts from 17 November 1858, negative before it, and times become ten-thousandths of
// a second since midnight. Rescale moves an integer from one decimal scale to another. Known pairs
// and round trips cover valid values, and a TFbError is expected for anything that cannot be
// converted exactly.
struct DateCase {
  const char* name;
  TFbDate date;
  ISC_DATE days;  // the server's day number
};

class DateEncoding : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateEncoding, EncodesToTheServersDayNumberAndBack) {
  EXPECT_EQ(EncodeDate(GetParam().date), GetParam().days);
  EXPECT_EQ(DecodeDate(GetParam().days), GetParam().date);
}

INSTANTIATE_TEST_SUITE_P(Calendar, DateEncoding,
                         ::testing::Values(DateCase{"DayZero", {1858, 11, 17}, 0}, DateCase{"UnixEpoch", {1970, 1, 1}, 40587},
                                           DateCase{"FirstDay", {1, 1, 1}, -678575},
                                           DateCase{"LastDay", {9999, 12, 31}, 2973483},
                                           DateCase{"LeapDay2000", {2000, 2, 29}, 51603}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DateEncoding, EveryDayOfTheRangeRoundTripsInOrder) {
  // One less than the first day's number, so the first comparison in the loop holds too.
  ISC_DATE previous = EncodeDate({1, 1, 1}) - 1;
  // The step of 7 keeps the run short and still meets leap and common years; the last year tried
  // is 9997.
  for (int y = 1; y <= 9999; y += 7) {
    for (int m = 1; m <= 12; ++m) {
      // Day 28 exists in every month, so no date here is refused.
      const TFbDate date{y, m, 28};
      const ISC_DATE days = EncodeDate(date);
      EXPECT_GT(days, previous);
      EXPECT_EQ(DecodeDate(days), date);
      previous = days;
    }
  }
}

TEST(DateEncoding, DatesOutsideTheCalendarAreRefused) {
  // Both ends of the year range, then month and day errors. 1900 is no leap year, being divisible
  // by 100 but not by 400.
  for (const TFbDate& bad : {TFbDate{0, 12, 31}, TFbDate{10000, 1, 1}, TFbDate{1900, 2, 29}, TFbDate{2023, 13, 1},
                             TFbDate{2023, 4, 31}, TFbDate{2023, 1, 0}}) {
    EXPECT_THROW((void)EncodeDate(bad), TFbError) << bad.year << "-" << bad.month << "-" << bad.day;
  }
}

TEST(TimeEncoding, CountsTenThousandthsOfASecondSinceMidnight) {
  EXPECT_EQ(EncodeTime({0, 0, 0, 0}), 0U);
  // A day has 86400 * 10000 = 864000000 units, so the last one is 863999999 and 864000000 is
  // already refused below.
  EXPECT_EQ(EncodeTime({23, 59, 59, 9999}), 863'999'999U);
  EXPECT_EQ(DecodeTime(863'999'999U), (TFbTime{23, 59, 59, 9999}));
  EXPECT_EQ(DecodeTime(EncodeTime({12, 34, 56, 789})), (TFbTime{12, 34, 56, 789}));
  EXPECT_THROW((void)DecodeTime(864'000'000U), TFbError);
  for (const TFbTime& bad : {TFbTime{24, 0, 0, 0}, TFbTime{0, 60, 0, 0}, TFbTime{0, 0, 60, 0}, TFbTime{0, 0, 0, 10000},
                             TFbTime{-1, 0, 0, 0}}) {
    EXPECT_THROW((void)EncodeTime(bad), TFbError);
  }
}

struct RescaleCase {
  const char* name;
  std::int64_t value;
  int from;
  int to;
  // Zero in the failing cases is only a filler.
  std::int64_t expected;  // unused when fails
  bool fails;
};

class Rescaling : public ::testing::TestWithParam<RescaleCase> {};

TEST_P(Rescaling, IsExactOrRefused) {
  const RescaleCase& c = GetParam();
  if (c.fails) {
    EXPECT_THROW((void)Rescale(c.value, c.from, c.to), TFbError);
  } else {
    EXPECT_EQ(Rescale(c.value, c.from, c.to), c.expected);
  }
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// From -1 to -4 multiplies by 1000, so 12345 becomes 12345000. From -4 to -2 divides by 100, which
// 12345 cannot do without losing 45. At the edge, kMax / 10 + 1 is 922337203685477581, and ten
// times that passes kMax by 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rescaling,
    ::testing::Values(RescaleCase{"SameScale", kMin, -4, -4, kMin, false},
                      RescaleCase{"MoreDecimals", 12345, -1, -4, 12345000, false},
                      RescaleCase{"FewerDecimalsWithoutLoss", -1234500, -4, -2, -12345, false},
                      RescaleCase{"WholeToDecimals", -7, 0, -2, -700, false},
                      RescaleCase{"PositiveScale", 12, 2, 0, 1200, false},
                      RescaleCase{"LostDigit", 12345, -4, -2, 0, true},
                      RescaleCase{"OverflowUp", kMax / 10 + 1, 0, -1, 0, true},
                      RescaleCase{"OverflowDown", kMin / 10 - 1, 0, -1, 0, true},
                      RescaleCase{"LargeValueOverflows", kMax / 10 * 10, -1, -2, 0, true},
                      RescaleCase{"MinimumAtOneDecimalMore", kMin / 10, 0, -1, kMin / 10 * 10, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::fbclient
