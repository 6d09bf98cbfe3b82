#pragma once
// The server's character sets as the export meets them: their ids, names and iconv names, and the
// conversion of 8-bit text to UTF-8 that never refuses a value (a byte sequence that does not
// convert becomes U+FFFD and the rest of the text follows it).

#include <map>
#include <string>
#include <string_view>

namespace tolvenik {

// The iconv name of a Firebird character set (by name, as a connection or a column names it);
// empty for NONE, OCTETS and names not known here.
[[nodiscard]] std::string CodecOfCharset(const std::string& charsetName);
// The same by the server's character-set id.
[[nodiscard]] std::string CodecOfCharsetId(int charsetId);
// The server's id of a character set name (NONE 0, OCTETS 1, the names above), letter case and
// surrounding blanks ignored; -1 for a name not known here.
[[nodiscard]] int CharsetIdOfName(const std::string& name);

inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD

// Converts 8-bit text to UTF-8, keeping one converter open per codec between calls. An empty codec
// is Windows-1252, and so is a codec this machine lacks. Never throws for the bytes given.
class TUtf8Converter {
public:
  TUtf8Converter() = default;
  ~TUtf8Converter();
  TUtf8Converter(const TUtf8Converter&) = delete;
  TUtf8Converter& operator=(const TUtf8Converter&) = delete;

  // replaced (may be null) tells whether some bytes did not convert; each such byte becomes
  // `replacement` (UTF-8), U+FFFD unless given.
  [[nodiscard]] std::string Convert(std::string_view bytes, const std::string& codec, bool* replaced = nullptr,
                                    std::string_view replacement = kUtf8Replacement);

private:
  // The open converter of a codec (an iconv_t); a codec that does not open maps to Windows-1252's.
  void* ConverterOf(const std::string& codec);

  std::map<std::string, void*> converters_;
};

// ConvertToUtf8 through a converter kept per thread.
[[nodiscard]] std::string ConvertToUtf8(std::string_view bytes, const std::string& codec);

}  // namespace tolvenik
