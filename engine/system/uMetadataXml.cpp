/*
 * Turns 8-bit text into UTF-8 for metadata.xml and back. EncodeXmlText sends each byte through
 * ByteToChar and AppendUtf8; DecodeXmlText assembles each UTF-8 sequence into a character and
 * looks up its byte with CharToByte. The two lookups share one Windows-1252 table and one
 * control-byte base, so a change to either changes both directions together.
 */
#include "system/uMetadataXml.h"

#include <array>
#include <cstdint>

namespace tolvenik {
namespace {

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kFirstC1 = 0x80;
constexpr uint8_t kFirstLatin1 = 0xA0;

// Windows-1252 bytes 0x80..0x9F; the undefined ones keep their own code.
constexpr std::array<char32_t, kFirstLatin1 - kFirstC1> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

char32_t ByteToChar(uint8_t b) {
  if (b < kFirstPrintable) return kXmlControlEscapeBase + b;
  if (b >= kFirstC1 && b < kFirstLatin1) return kCp1252High[b - kFirstC1];
  return b;
}

// The byte of a character, or -1 when the rule has none.
int CharToByte(char32_t c) {
  // A raw control character is in no range here, so a plain tab (U+0009) gives -1 while U+E009
  // gives byte 0x09.
  if (c >= kXmlControlEscapeBase && c < kXmlControlEscapeBase + kFirstPrintable)
    return static_cast<int>(c - kXmlControlEscapeBase);
  if (c >= kFirstPrintable && c < kFirstC1) return static_cast<int>(c);
  if (c >= kFirstLatin1 && c <= 0xFF) return static_cast<int>(c);
  // U+0080..U+009F is left out of the direct ranges above: U+0081 is in the table and gives 0x81,
  // U+0080 is not and gives -1.
  for (size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] == c) return static_cast<int>(kFirstC1 + i);
  return -1;
}

// Three bytes are enough, as ByteToChar yields nothing above U+E01F. Byte 0x80 becomes U+20AC and
// is written E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string EncodeXmlText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char ch : bytes) AppendUtf8(out, ByteToChar(static_cast<uint8_t>(ch)));
  return out;
}

std::string DecodeXmlText(std::string_view utf8, bool* lossless) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  const auto fail = [&] {
    out += '?';
    if (lossless) *lossless = false;
  };
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    size_t length = 0;
    char32_t c = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      c = lead & 0x07;
    } else {
      fail();
      ++i;
      continue;
    }
    if (i + length > utf8.size()) {
      fail();
      break;
    }
    bool good = true;
    for (size_t k = 1; k < length; ++k) {
      const auto cont = static_cast<uint8_t>(utf8[i + k]);
      if ((cont & 0xC0) != 0x80) {
        good = false;
        break;
      }
      c = (c << 6) | (cont & 0x3F);
    }
    if (!good) {
      fail();
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
      // lead: E2 41 42 gives '?', 'A' and 'B'.
      ++i;
      continue;
    }
    i += length;
    const int b = CharToByte(c);
    if (b < 0)
      fail();
    else
      out += static_cast<char>(static_cast<uint8_t>(b));
  }
  return out;
}

}  // namespace tolvenik
