#pragma once
// Values as the client wrapper binds and reads them: calendar dates and times of day with their
// exact conversions to the server's day and time counts, and exact scaled integers.

#include <ibase.h>

#include <cstdint>

namespace tolvenik::fbclient {

// A calendar date of the proleptic Gregorian calendar, 0001-01-01 to 9999-12-31.
struct TFbDate {
  int year = 1;
  int month = 1;
  int day = 1;
  friend bool operator==(const TFbDate&, const TFbDate&) = default;
};

// A time of day; fractions are 1/10000 s (the server's resolution).
struct TFbTime {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int fractions = 0;
  friend bool operator==(const TFbTime&, const TFbTime&) = default;
};

struct TFbTimestamp {
  TFbDate date;
  TFbTime time;
  friend bool operator==(const TFbTimestamp&, const TFbTimestamp&) = default;
};

// The server's day number (days since 1858-11-17). Throws TFbError for a date out of range or not
// in the calendar.
ISC_DATE EncodeDate(const TFbDate& date);
TFbDate DecodeDate(ISC_DATE days);
// The server's time count (1/10000 s since midnight). Throws TFbError for a field out of range.
ISC_TIME EncodeTime(const TFbTime& time);
// Throws TFbError for a count of a day or more (a value the server never gives).
TFbTime DecodeTime(ISC_TIME count);

// value * 10^from_scale expressed at to_scale (scales as the server writes them: -4 is four
// decimals). Throws TFbError when the result overflows 64 bits or digits would be lost.
std::int64_t Rescale(std::int64_t value, int from_scale, int to_scale);

}  // namespace tolvenik::fbclient
