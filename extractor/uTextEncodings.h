#pragma once
// The text encodings of the log viewer: the list the user picks from (its index is the encoding
// number), whether this machine can decode each entry, and the decoding of a line's bytes into
// display text. Nothing here needs a window.

#include <QString>
#include <array>
#include <cstddef>

namespace tolvenik::extractor {

struct TTextEncoding {
  const char* caption;  // as the list shows it
  const char* codec;    // the iconv name; an entry whose codec this machine lacks is unavailable
  bool utf16;           // decoded two bytes to a character, without iconv
};

inline constexpr int kTextEncodingCount = 74;
inline constexpr int kUtf16LeEncoding = 72;
inline constexpr int kUtf16BeEncoding = 73;

[[nodiscard]] const std::array<TTextEncoding, kTextEncodingCount>& TextEncodings();

// Whether this machine has the entry's codec; asked once per entry, then remembered. False for an
// index outside the list.
[[nodiscard]] bool IsEncodingAvailable(int index);

// Decodes lines (or chunks of a file) in one encoding, keeping its converter open between calls;
// each call starts from the converter's initial state. A byte that does not decode becomes U+FFFD
// and the rest of the text follows it. An unavailable or unknown entry decodes as Windows-1252.
class TTextDecoder {
public:
  explicit TTextDecoder(int index);
  // A decoder of the named iconv codec; Windows-1252 when this machine lacks it. `opened` (may be
  // null) tells whether the named codec itself opened.
  [[nodiscard]] static TTextDecoder ForCodec(const char* codec, bool* opened = nullptr);
  ~TTextDecoder();
  TTextDecoder(const TTextDecoder&) = delete;
  TTextDecoder& operator=(const TTextDecoder&) = delete;
  TTextDecoder(TTextDecoder&& other) noexcept;
  TTextDecoder& operator=(TTextDecoder&& other) noexcept;

  [[nodiscard]] QString Decode(const char* bytes, size_t size);

private:
  TTextDecoder() = default;
  void Close();

  void* converter_ = nullptr;  // an iconv_t; null for the UTF-16 entries or when nothing opened
  bool utf16_ = false;
  bool bigEndian_ = false;
};

// The "RTF/UTF8" view: UTF-8, each byte of a malformed sequence shown as U+FFFD.
[[nodiscard]] QString DecodeUtf8Text(const char* bytes, size_t size);

// The UTF-16 entries: each two bytes are one character, so character i stands for bytes 2i and
// 2i + 1 and the text has (size + 1) / 2 characters. A lone surrogate and an odd trailing byte
// become U+FFFD.
[[nodiscard]] QString DecodeUtf16Units(const char* bytes, size_t size, bool bigEndian);

}  // namespace tolvenik::extractor
