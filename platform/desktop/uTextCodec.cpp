/*
 * Converts between Windows-1252 bytes and QString one character at a time, using a small table for
 * bytes 0x80 to 0x9F and the code itself elsewhere. Encoding searches the decoder for a match, so
 * both directions share one table. File names bypass it and go through QFile.
 */
#include "uTextCodec.h"

#include <QFile>
#include <array>

namespace tolvenik::desktop {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 marks the five undefined ones (kept as their own code).
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

char16_t Decode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    const char16_t mapped = kHigh[byte - 0x80];
    return mapped ? mapped : char16_t(byte);
  }
  return char16_t(byte);
}

}  // namespace

QString FromAnsi(const std::string& bytes) {
  QString text(static_cast<qsizetype>(bytes.size()), Qt::Uninitialized);
  QChar* out = text.data();
  for (size_t i = 0; i < bytes.size(); ++i) out[i] = QChar(Decode(static_cast<unsigned char>(bytes[i])));
  return text;
}

QString FromAnsiLines(const std::string& bytes) {
  QString text = FromAnsi(bytes);
  // CR LF goes first; replacing lone CRs before it would turn each pair into two line breaks.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

std::string ToAnsi(const QString& text) {
  std::string bytes;
  bytes.reserve(static_cast<size_t>(text.size()));
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // These codes equal their bytes. The range between goes through the search: U+20AC is found at
    // 0x80, whereas U+0080 has no byte and becomes "?".
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      bytes.push_back(static_cast<char>(u));
      continue;
    }
    char found = '?';
    for (unsigned b = 0x80; b <= 0x9F; ++b)
      if (Decode(static_cast<unsigned char>(b)) == u) {
        found = static_cast<char>(b);
        break;
      }
    bytes.push_back(found);
  }
  return bytes;
}

QString FromFileName(const std::string& name) { return QFile::decodeName(QByteArray::fromStdString(name)); }

std::string ToFileName(const QString& name) { return QFile::encodeName(name).toStdString(); }

}  // namespace tolvenik::desktop
