#pragma once
// Small text conversions every part of the system uses: names made safe for the file system,
// hexadecimal character entities, zero-padded numbers, date and time texts of file names,
// durations and scaled (NUMERIC/DECIMAL) integers.
//
// Texts are bytes (8-bit). None of these functions depends on the machine's locale: the decimal
// point is always ".".

#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

namespace tolvenik {

// A broken-down local time, to the millisecond.
struct TSystemTime {
  int year = 0;    // e.g. 2024
  int month = 0;   // 1..12
  int day = 0;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..60
  int milliseconds = 0;
};

// The local time of a point in time.
[[nodiscard]] TSystemTime ToSystemTime(std::chrono::system_clock::time_point time);

// Every byte as "&#x" + two upper-case hexadecimal digits + ";".
[[nodiscard]] std::string StrToHexEntities(const std::string& text);
// The reverse of StrToHexEntities: groups of six characters whose 4th and 5th are hexadecimal
// digits and whose 6th is ";" (the first three are not examined). Any other text comes back
// unchanged.
[[nodiscard]] std::string HexEntitiesToStr(const std::string& text);

// A name usable as a file or folder name: control characters and " / : < > \ | become "_" (and
// bytes of 128 or more when replaceHighBytes is set), blanks are trimmed, an empty or dots-only
// name gets ".!" appended, and the reserved device names (aux, con, prn, nul, lpt, com, comN,
// lptN, also followed by an extension; lower case only) get a "_" in front.
[[nodiscard]] std::string MakeValidFileName(const std::string& name, bool replaceHighBytes);

// Decimal text of value with "0" put in front until it is at least width characters long; a
// negative value keeps its sign after the zeros (-5, 3 gives "0-5").
[[nodiscard]] std::string IntToStrZ(int64_t value, int width);

// yyyy.mm.dd
[[nodiscard]] std::string SystemTimeToDateStr(const TSystemTime& time);
// yyyy.mm.dd of the local date of a point in time.
[[nodiscard]] std::string DateTimeToDateStr(std::chrono::system_clock::time_point time);
// hh.nn.ss.zzz of the local time of a point in time.
[[nodiscard]] std::string DateTimeToTimeStr(std::chrono::system_clock::time_point time);

// The largest |scale| ScaledIntToStr prints. A stored scale is one signed byte, so only damaged
// data goes beyond it.
inline constexpr int kMaxPrintedScale = 255;

// value x 10^scale in decimal, exact for every value. Scale 0: the plain integer. Scale below 0:
// |scale| digits after the point (-2, 12345 gives "123.45"). Scale above 0: the value followed by
// scale zeros, then "." and scale zeros (2, 5 gives "500.00").
// Raises std::out_of_range when |scale| is above kMaxPrintedScale.
[[nodiscard]] std::string ScaledIntToStr(int scale, int64_t value);

// "1h 2m 3s 4ms ": days "d ", hours "h ", minutes "m ", seconds "s ", milliseconds "ms ", each
// only when above 0; "0ms " when all are 0 (also for a negative duration).
[[nodiscard]] std::string DurationToStr(int64_t milliseconds);

// The conversion lock: process-wide, held by the live-database snapshot around its server page
// size query. Nothing else takes it.
[[nodiscard]] std::mutex& ConvertLock();

// The class name of an exception, for log lines: the bare name, without its namespaces
// ("UnrecognizedDatabaseException", "runtime_error").
[[nodiscard]] std::string ExceptionClassName(const std::exception& e);

}  // namespace tolvenik
