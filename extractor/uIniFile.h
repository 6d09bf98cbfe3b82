#pragma once
// A read-only INI file with the rules of the Windows profile functions, for the files a Windows
// program wrote (the monitoring agent's aconfig.ini):
//
//   - "[name]" starts a section; lines before the first section and lines without "=" are ignored;
//     a line whose first non-blank character is ";" is a comment.
//   - Section and key names are trimmed and matched ignoring ASCII letter case.
//   - A value is the text after the first "=" of its line, trimmed of blanks (spaces and tabs) at
//     both ends, and otherwise raw: no quotes removed, no escapes, backslashes kept.
//   - When a key appears twice in a section the first one counts; when a section name appears twice
//     the first section counts (the profile functions look no further than the first match).
//   - CR LF, LF and lone CR line ends; a UTF-8 byte-order mark at the start is skipped. Texts stay
//     the file's bytes.
//   - A missing or unreadable file, or a name that is no regular file (a folder, a pipe), reads as
//     empty and is never opened; only the first kMaxIniFileSize bytes are read.
//
// Sections and keys are indexed by their lower-cased names, so that a file of many sections or keys
// loads and reads in time proportional to its size.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tolvenik::extractor {

inline constexpr std::size_t kMaxIniFileSize = 16u * 1024u * 1024u;

// A time of day as hh:nn:ss.zzz.
struct TTimeOfDay {
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  auto operator<=>(const TTimeOfDay&) const = default;
  // "hh:nn:ss.zzz"
  [[nodiscard]] std::string Text() const;
};

// An integer as the profile readers take it: optional blanks, an optional sign, then decimal
// digits or "0x" and hexadecimal digits, and nothing else. Empty when the text is none or the
// number does not fit.
[[nodiscard]] std::optional<int64_t> ParseIniInteger(const std::string& text);
// "hh:nn", "hh:nn:ss" or "hh:nn:ss.zzz" (one or two digits for each of hh, nn, ss; one to three
// for zzz), blanks around allowed; empty when the text is none or a part is out of range.
[[nodiscard]] std::optional<TTimeOfDay> ParseIniTime(const std::string& text);

class TIniFile {
public:
  explicit TIniFile(const std::string& fileName);
  // The same rules over a text held in memory.
  [[nodiscard]] static TIniFile FromText(const std::string& text);

  [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                       const std::string& defaultValue) const;
  // A 32-bit integer; the default when the key is missing or its value is not such a number.
  // Hexadecimal values up to 0xFFFFFFFF wrap into the negative range, as on Windows.
  [[nodiscard]] int ReadInteger(const std::string& section, const std::string& key, int defaultValue) const;
  [[nodiscard]] int64_t ReadInt64(const std::string& section, const std::string& key, int64_t defaultValue) const;
  // An integer other than 0 is true; the default when the value is not a number ("true" is none).
  [[nodiscard]] bool ReadBool(const std::string& section, const std::string& key, bool defaultValue) const;
  [[nodiscard]] TTimeOfDay ReadTime(const std::string& section, const std::string& key,
                                    const TTimeOfDay& defaultValue) const;

  // True when the section holds at least one key: an empty section counts as missing, as it does
  // for the section test of the Windows ini class.
  [[nodiscard]] bool SectionExists(const std::string& section) const;
  [[nodiscard]] bool ValueExists(const std::string& section, const std::string& key) const;

private:
  // A section's values by lower-cased key name; the first key of a name is the one kept.
  using Section = std::unordered_map<std::string, std::string>;

  TIniFile() = default;
  void Parse(const std::string& text);
  [[nodiscard]] const Section* FindSection(const std::string& section) const;
  [[nodiscard]] const std::string* FindValue(const std::string& section, const std::string& key) const;

  // By lower-cased section name; the first section of a name is the one kept.
  std::unordered_map<std::string, Section> sections_;
};

}  // namespace tolvenik::extractor
