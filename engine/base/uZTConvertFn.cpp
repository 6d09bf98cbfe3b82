/*
 * Turns names, numbers, times and exceptions into text using fixed character rules instead of
 * locale-aware formatting. The date and time texts go through ToSystemTime, which splits a time
 * point into local fields, and then IntToStrZ, which pads each field. Names are made usable by a
 * chain of replacements in which each step works on the result of the one before. Apart from the
 * process-wide mutex, the functions share no changing state of their own.
 */
#include "base/uZTConvertFn.h"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include <array>
#include <ctime>
#include <stdexcept>
#include <string_view>

namespace tolvenik {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// "&#x41;": three characters not examined, two hexadecimal digits, ";".
constexpr size_t kEntityLength = 6;
constexpr size_t kEntityHighDigit = 3;
constexpr size_t kEntityLowDigit = 4;
constexpr size_t kEntityEnd = 5;

constexpr int64_t kMsPerSecond = 1000;
constexpr int64_t kMsPerMinute = 60 * kMsPerSecond;
constexpr int64_t kMsPerHour = 60 * kMsPerMinute;
constexpr int64_t kMsPerDay = 24 * kMsPerHour;

// The -1 for a non-digit is what lets HexEntitiesToStr reject a group.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The cast keeps bytes of 128 and above from counting as blanks where char is signed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimBlanks(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  // For an all-blank text first has met last, so the result is empty.
  return text.substr(first, last - first);
}

bool IsForbiddenInFileName(unsigned char c, bool replaceHighBytes) {
  constexpr std::string_view kForbidden = "\"/:<>\\|";
  if (c < ' ') return true;
  if (replaceHighBytes && c >= 128) return true;
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The decimal digits of |value|, exact also for INT64_MIN.
std::string MagnitudeDigits(int64_t value) {
  // Negating in unsigned arithmetic wraps instead of overflowing, so INT64_MIN gives
  // 9223372036854775808, which int64_t cannot hold.
  const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  return std::to_string(magnitude);
}

}  // namespace

TSystemTime ToSystemTime(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Rounding down, not toward zero, keeps the milliseconds in 0..999 before 1970 too: -1 ms
  // becomes second -1 plus 999 ms.
  const auto seconds = floor<std::chrono::seconds>(time);
  const auto ms = duration_cast<milliseconds>(time - seconds).count();
  const std::time_t t = system_clock::to_time_t(seconds);
  std::tm local{};
  localtime_r(&t, &local);
  TSystemTime out;
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  out.milliseconds = static_cast<int>(ms);
  return out;
}

std::string StrToHexEntities(const std::string& text) {
  std::string out;
  out.reserve(text.size() * kEntityLength);
  for (const char ch : text) {
    // Unsigned, so that the shift below gives a table index of 0..15 for high bytes as well: 0xE9
    // becomes "&#xE9;".
    const auto c = static_cast<unsigned char>(ch);
    out += "&#x";
    out += kHexDigits[c >> 4];
    out += kHexDigits[c & 0x0f];
    out += ';';
  }
  return out;
}

std::string HexEntitiesToStr(const std::string& text) {
  if (text.size() % kEntityLength != 0) return text;
  std::string out;
  out.reserve(text.size() / kEntityLength);
  for (size_t group = 0; group < text.size(); group += kEntityLength) {
    const int high = HexValue(text[group + kEntityHighDigit]);
    const int low = HexValue(text[group + kEntityLowDigit]);
    // One bad group returns the whole input, dropping what was already decoded, so the caller
    // never gets a half-converted text.
    if (high < 0 || low < 0 || text[group + kEntityEnd] != ';') return text;
    out += static_cast<char>(high * 16 + low);
  }
  return out;
}

std::string MakeValidFileName(const std::string& name, bool replaceHighBytes) {
  std::string result = name;
  for (char& c : result)
    if (IsForbiddenInFileName(static_cast<unsigned char>(c), replaceHighBytes)) c = '_';

  // Control characters are already "_" by now, so this removes only spaces at the ends.
  result = TrimBlanks(result);
  // Only the "#" is replaced, so "a#0" becomes "a_0".
  for (size_t pos = result.find("#0"); pos != std::string::npos; pos = result.find("#0", pos + 2))
    result[pos] = '_';

  // Also true for an empty name, so the result is never empty from here on; ".." becomes "...!".
  if (result.find_first_not_of('.') == std::string::npos) result += ".!";

  // Device names of the system: exact, lower case only.
  static constexpr std::array<std::string_view, 6> kDevices = {"aux", "con", "prn", "nul", "lpt", "com"};
  constexpr size_t kDeviceLength = 3;
  for (const auto device : kDevices) {
    const bool bare = result.size() == kDeviceLength && result == device;
    const bool withExtension = result.size() > kDeviceLength && result.compare(0, kDeviceLength, device) == 0 &&
                               result[kDeviceLength] == '.';
    // Only the whole name or the part before a dot right after it counts: "con" and "con.txt" get
    // the prefix, "console" does not.
    if (bare || withExtension) {
      result.insert(0, 1, '_');
      break;
    }
  }

  // Numbered ports: com1, lpt9, also with an extension (com1.txt).
  if (result.compare(0, kDeviceLength, "lpt") == 0 || result.compare(0, kDeviceLength, "com") == 0) {
    const size_t digitAt = kDeviceLength;
    const size_t dotAt = kDeviceLength + 1;
    const bool numbered = result.size() > digitAt && IsDigit(result[digitAt]);
    // A name prefixed above starts with "_" and cannot get here. The length test comes first, so
    // dotAt is read only when that character exists: "com1" and "com1.txt" match, "com10" does
    // not.
    if (numbered && (result.size() == dotAt || result[dotAt] == '.')) result.insert(0, 1, '_');
  }
  return result;
}

std::string IntToStrZ(int64_t value, int width) {
  std::string text = std::to_string(value);
  if (width > 0 && text.size() < static_cast<size_t>(width))
    text.insert(0, static_cast<size_t>(width) - text.size(), '0');
  return text;
}

std::string SystemTimeToDateStr(const TSystemTime& time) {
  return IntToStrZ(time.year, 4) + "." + IntToStrZ(time.month, 2) + "." + IntToStrZ(time.day, 2);
}

std::string DateTimeToDateStr(std::chrono::system_clock::time_point time) {
  return SystemTimeToDateStr(ToSystemTime(time));
}

std::string DateTimeToTimeStr(std::chrono::system_clock::time_point time) {
  const TSystemTime t = ToSystemTime(time);
  return IntToStrZ(t.hour, 2) + "." + IntToStrZ(t.minute, 2) + "." + IntToStrZ(t.second, 2) + "." +
         IntToStrZ(t.milliseconds, 3);
}

std::string ScaledIntToStr(int scale, int64_t value) {
  if (scale == 0) return std::to_string(value);
  if (scale < -kMaxPrintedScale || scale > kMaxPrintedScale)
    throw std::out_of_range("Scale " + std::to_string(scale) + " is out of range");

  // The sign is kept apart so that padding zeros go between it and the digits.
  const std::string sign = value < 0 ? "-" : "";
  std::string digits = MagnitudeDigits(value);
  if (scale > 0) {
    // The value times 10^scale is an integer: its digits, scale zeros, then as many after the point.
    const auto zeros = static_cast<size_t>(scale);
    // Zero gets no extra zeros: scale 2 gives "0.00", not "000.00".
    if (value != 0) digits.append(zeros, '0');
    return sign + digits + "." + std::string(zeros, '0');
  }
  const auto fraction = static_cast<size_t>(-scale);
  // Pads until one digit is left before the point. For scale -3 and value -5, "5" grows to "0005",
  // the point goes in at index 1, and the result is "-0.005".
  if (digits.size() <= fraction) digits.insert(0, fraction + 1 - digits.size(), '0');
  digits.insert(digits.size() - fraction, 1, '.');
  return sign + digits;
}

std::string DurationToStr(int64_t milliseconds) {
  struct Part {
    int64_t value;
    const char* suffix;
  };
  // Each remainder strips the larger units before the division: 90061001 gives "1d 1h 1m 1s 1ms ".
  // A negative duration leaves no part above 0.
  const Part parts[] = {
      {milliseconds / kMsPerDay, "d "},
      {milliseconds % kMsPerDay / kMsPerHour, "h "},
      {milliseconds % kMsPerHour / kMsPerMinute, "m "},
      {milliseconds % kMsPerMinute / kMsPerSecond, "s "},
      {milliseconds % kMsPerSecond, "ms "},
  };
  std::string out;
  for (const Part& p : parts)
    if (p.value > 0) out += std::to_string(p.value) + p.suffix;
  return out.empty() ? "0ms " : out;
}

std::mutex& ConvertLock() {
  // Created on the first call, which the language makes safe between threads.
  static std::mutex lock;
  return lock;
}

std::string ExceptionClassName(const std::exception& e) {
  // The type is polymorphic, so typeid names the class actually thrown, not std::exception.
  const char* mangled = typeid(e).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && demangled) ? demangled : mangled;
  // The demangler allocates its result with malloc, so it is freed here after the copy; free
  // accepts the null of a failed call.
  std::free(demangled);
  // The bare class name: the namespaces before it are dropped (those inside template arguments stay).
  const size_t scopeEnd = name.rfind("::", name.find('<'));
  // Searching back from the first "<" turns "a::B<c::D>" into "B<c::D>"; without a "<" the search
  // covers the whole name.
  return scopeEnd == std::string::npos ? name : name.substr(scopeEnd + 2);
}

}  // namespace tolvenik
