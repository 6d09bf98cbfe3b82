/*
 * Converts dates, times of day and scaled integers exactly, without rounding. Dates pass through a
 * day count from 1970 that is then shifted to the server's epoch, and a time is a single sum of
 * its fields in 1/10000 s. Encoding checks the fields before any arithmetic. Encoding and
 * rescaling refuse what they cannot represent with a TFbError that quotes the offending values.
 * The functions keep no state between calls.
 */
#include "uFbValues.h"

#include <string>

#include "uFbError.h"

namespace tolvenik::fbclient {
namespace {

// Days from 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's civil algorithms).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so the leap day falls last: January and February belong to the
  // year before.
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01: y 1969, era 4, yoe 369, doy 306, doe 135080, and 4 * 146097 + 135080 - 719468
  // = 0.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

TFbDate CivilFromDays(std::int64_t z) {
  z += 719468;
  // Division truncates toward zero, so a negative z is moved down first to get the floor, which
  // keeps doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return TFbDate{static_cast<int>(y + (m <= 2 ? 1 : 0)), static_cast<int>(m), static_cast<int>(d)};
}

constexpr std::int64_t kDaysBefore1970 = 40587;  // 1858-11-17 to 1970-01-01
constexpr ISC_TIME kTimeUnitsPerDay = 864'000'000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

std::string DateText(const TFbDate& d) {
  return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

}  // namespace

ISC_DATE EncodeDate(const TFbDate& date) {
  // The month is tested before DaysInMonth, which uses it as an array index.
  if (date.year < 1 || date.year > 9999 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > DaysInMonth(date.year, date.month))
    throw TFbError("Not a date from 0001-01-01 to 9999-12-31: " + DateText(date));
  return static_cast<ISC_DATE>(DaysFromCivil(date.year, static_cast<unsigned>(date.month), static_cast<unsigned>(date.day)) +
                               kDaysBefore1970);
}

TFbDate DecodeDate(ISC_DATE days) { return CivilFromDays(static_cast<std::int64_t>(days) - kDaysBefore1970); }

ISC_TIME EncodeTime(const TFbTime& time) {
  if (time.hours < 0 || time.hours > 23 || time.minutes < 0 || time.minutes > 59 || time.seconds < 0 ||
      time.seconds > 59 || time.fractions < 0 || time.fractions > 9999)
    throw TFbError("Not a time of day: " + std::to_string(time.hours) + ":" + std::to_string(time.minutes) + ":" +
                   std::to_string(time.seconds) + "." + std::to_string(time.fractions));
  // 13:45:30.5000 gives 49530 * 10000 + 5000 = 495305000; the largest result, 863999999, fits an
  // int.
  return static_cast<ISC_TIME>(((time.hours * 60 + time.minutes) * 60 + time.seconds) * 10000 + time.fractions);
}

TFbTime DecodeTime(ISC_TIME count) {
  if (count >= kTimeUnitsPerDay) throw TFbError("The server gave a time of day beyond 24 hours: " + std::to_string(count));
  const auto total = static_cast<int>(count);
  return TFbTime{total / 36'000'000, total / 600'000 % 60, total / 10'000 % 60, total % 10'000};
}

std::int64_t Rescale(std::int64_t value, int from_scale, int to_scale) {
  // Quotes value and not result, which the loops may already have changed.
  auto fail = [&](const char* what) {
    return TFbError(std::string(what) + ": " + std::to_string(value) + " at scale " + std::to_string(from_scale) +
                    " to scale " + std::to_string(to_scale));
  };
  std::int64_t result = value;
  if (to_scale < from_scale) {
    // 1234 from scale -2 to -4 is multiplied twice, to 123400.
    for (int i = to_scale; i < from_scale; ++i)
      if (__builtin_mul_overflow(result, std::int64_t{10}, &result)) throw fail("Numeric overflow");
  } else {
    for (int i = from_scale; i < to_scale; ++i) {
      // 123450 from scale -4 to -2 drops one zero, then fails at 12345 because its last digit is
      // 5.
      if (result % 10 != 0) throw fail("Digits would be lost");
      result /= 10;
    }
  }
  return result;
}

}  // namespace tolvenik::fbclient
