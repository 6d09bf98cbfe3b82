/*
 * Loads an INI text once into nested maps and answers typed reads from them. The constructor and
 * FromText both hand their text to Parse, the one place that fills the maps; after that the object
 * is only read. Each typed read looks its value up through FindValue, which lower-cases the names
 * as Parse did, then converts the raw text on every call. A missing value and one that does not
 * convert both end in the caller's default.
 */
#include "uIniFile.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <limits>

namespace tolvenik::extractor {

namespace {

constexpr const char* kBlanks = " \t";
constexpr const char kUtf8Bom[] = "\xEF\xBB\xBF";
// The array's size includes the closing zero, so 4 - 1 gives the mark's 3 bytes.
constexpr std::size_t kUtf8BomSize = sizeof kUtf8Bom - 1;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return text.substr(first, last - first + 1);
}

// Leaves bytes outside A to Z alone whatever the locale, so names in another alphabet match only
// byte for byte.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiLower(std::string text) {
  for (char& c : text) c = AsciiLower(c);
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const char l = AsciiLower(c);
  if (l >= 'a' && l <= 'f') return l - 'a' + 10;
  return -1;
}

// One to maxDigits decimal digits, the whole text.
std::optional<int> SmallNumber(const std::string& text, std::size_t maxDigits) {
  // The length limit also keeps the sum below from overflowing: callers allow at most 3 digits, so
  // 999 is the largest result.
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

std::string TTimeOfDay::Text() const {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", hour, minute, second, millisecond);
  return buffer;
}

// The sign is taken before the base is chosen, so "-0x10" gives -16.
std::optional<int64_t> ParseIniInteger(const std::string& text) {
  const std::string t = Trim(text);
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  int base = 10;
  if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // Catches an empty text, a lone sign and a bare "0x", all of which leave no digits to read.
  if (i >= t.size()) return std::nullopt;
  // The magnitude is gathered unsigned so that the most negative value fits too.
  constexpr uint64_t kLimit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1;
  uint64_t magnitude = 0;
  for (; i < t.size(); ++i) {
    const int digit = base == 16 ? HexDigit(t[i]) : ((t[i] >= '0' && t[i] <= '9') ? t[i] - '0' : -1);
    if (digit < 0) return std::nullopt;
    // Tests before multiplying, so the product never passes 2^63. After 922337203685477580, a
    // digit 8 gives exactly the limit and is accepted, while a 9 lowers the quotient to
    // 922337203685477579 and is refused.
    if (magnitude > (kLimit - static_cast<uint64_t>(digit)) / static_cast<uint64_t>(base)) return std::nullopt;
    magnitude = magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  // A magnitude of 2^63 does not fit int64_t as a positive number, so it cannot be cast and then
  // negated; the minimum is returned directly.
  if (negative) return magnitude == kLimit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
  if (magnitude == kLimit) return std::nullopt;
  return static_cast<int64_t>(magnitude);
}

// Splits at the colons, then takes the milliseconds off the third part. "7:05:09.250" becomes "7",
// "05", "09" and "250"; "7:05" has no third part and gets 0 for seconds and milliseconds.
std::optional<TTimeOfDay> ParseIniTime(const std::string& text) {
  const std::string t = Trim(text);
  std::string parts[3];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto colon = t.find(':', start);
    // Refuses a fourth part before it would be stored past the end of the array.
    if (count == 3) return std::nullopt;
    parts[count++] = t.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (count < 2) return std::nullopt;
  std::string fraction;
  if (count == 3) {
    const auto dot = parts[2].find('.');
    if (dot != std::string::npos) {
      fraction = parts[2].substr(dot + 1);
      parts[2].resize(dot);
      // A dot with nothing after it must be refused here, as an empty fraction further down means
      // that none was given.
      if (fraction.empty()) return std::nullopt;
    }
  }
  const auto hour = SmallNumber(parts[0], 2);
  const auto minute = SmallNumber(parts[1], 2);
  const auto second = count == 3 ? SmallNumber(parts[2], 2) : std::optional<int>(0);
  const auto millisecond = fraction.empty() ? std::optional<int>(0) : SmallNumber(fraction, 3);
  if (!hour || !minute || !second || !millisecond) return std::nullopt;
  // Milliseconds need no range test: three digits cannot exceed 999.
  if (*hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  return TTimeOfDay{*hour, *minute, *second, *millisecond};
}

TIniFile::TIniFile(const std::string& fileName) {
  // A pipe or a device would block or never end: only a regular file is opened.
  std::error_code error;
  if (!std::filesystem::is_regular_file(fileName, error)) return;
  const auto size = std::filesystem::file_size(fileName, error);
  if (error) return;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return;
  std::string text(static_cast<std::size_t>(std::min<std::uintmax_t>(size, kMaxIniFileSize)), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // Cuts the text to the bytes really read, so a file that shrank or failed midway leaves no zero
  // bytes at the end.
  text.resize(static_cast<std::size_t>(in.gcount()));
  Parse(text);
}

TIniFile TIniFile::FromText(const std::string& text) {
  TIniFile ini;
  ini.Parse(text.substr(0, kMaxIniFileSize));
  return ini;
}

void TIniFile::Parse(const std::string& text) {
  std::size_t pos = text.compare(0, kUtf8BomSize, kUtf8Bom) == 0 ? kUtf8BomSize : 0;
  // Keys of a repeated section go nowhere: the first section of a name is the one read.
  Section* current = nullptr;  // the map's nodes stay put while it grows
  while (pos < text.size()) {
    const auto end = text.find_first_of("\r\n", pos);
    const std::string line = Trim(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    if (end == std::string::npos) {
      pos = text.size();
    } else {
      // CR LF is stepped over as one line end; any other line-end byte counts alone.
      pos = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      const auto close = line.find(']');
      // Without a closing bracket the rest of the line is the name, so "[abc" opens "abc"; text
      // after the bracket is ignored.
      const std::string name = Trim(line.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      const auto [section, added] = sections_.try_emplace(AsciiLower(name));
      // A repeated name gives a null section, and the test further down then skips its keys until
      // the next header.
      current = added ? &section->second : nullptr;
      continue;
    }
    const auto equals = line.find('=');
    if (current == nullptr || equals == std::string::npos) continue;
    std::string key = AsciiLower(Trim(line.substr(0, equals)));
    if (key.empty()) continue;
    // The key is moved only once it is known to be new. Cutting at the first "=" turns "Mode =
    // a=b" into key "mode" with value "a=b".
    if (!current->contains(key)) current->emplace(std::move(key), Trim(line.substr(equals + 1)));
  }
}

const TIniFile::Section* TIniFile::FindSection(const std::string& section) const {
  const auto found = sections_.find(AsciiLower(section));
  return found == sections_.end() ? nullptr : &found->second;
}

// Null means that the key is missing, which callers must tell apart from an empty value: for
// "Key=" ReadString returns the empty text, not the default. The pointer leads into the map and is
// valid only while this object lives.
const std::string* TIniFile::FindValue(const std::string& section, const std::string& key) const {
  const Section* s = FindSection(section);
  if (s == nullptr) return nullptr;
  const auto found = s->find(AsciiLower(key));
  return found == s->end() ? nullptr : &found->second;
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) const {
  const std::string* value = FindValue(section, key);
  return value != nullptr ? *value : defaultValue;
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int defaultValue) const {
  const std::string* value = FindValue(section, key);
  if (value == nullptr) return defaultValue;
  const auto number = ParseIniInteger(*value);
  if (!number) return defaultValue;
  if (*number >= std::numeric_limits<int>::min() && *number <= std::numeric_limits<int>::max())
    return static_cast<int>(*number);
  // A hexadecimal value of 32 bits with the top bit set stands for a negative number.
  const bool hex = value->find_first_of("xX") != std::string::npos;
  // "0xFFFFFFFF" parses to 4294967295 and becomes -1, while the same number in decimal gives the
  // default.
  if (hex && *number > 0 && *number <= static_cast<int64_t>(std::numeric_limits<uint32_t>::max()))
    return static_cast<int>(static_cast<uint32_t>(*number));
  return defaultValue;
}

int64_t TIniFile::ReadInt64(const std::string& section, const std::string& key, int64_t defaultValue) const {
  const std::string* value = FindValue(section, key);
  if (value == nullptr) return defaultValue;
  return ParseIniInteger(*value).value_or(defaultValue);
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue) const {
  // The default travels through ReadInteger as 1 or 0, so it comes back unchanged when the value
  // is missing or not a number.
  return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

TTimeOfDay TIniFile::ReadTime(const std::string& section, const std::string& key,
                              const TTimeOfDay& defaultValue) const {
  const std::string* value = FindValue(section, key);
  if (value == nullptr) return defaultValue;
  return ParseIniTime(*value).value_or(defaultValue);
}

bool TIniFile::SectionExists(const std::string& section) const {
  const Section* s = FindSection(section);
  // Parse stores a section as soon as it meets the header, so one without keys is found here but
  // is still empty.
  return s != nullptr && !s->empty();
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key) const {
  return FindValue(section, key) != nullptr;
}

}  // namespace tolvenik::extractor
