/*
 * Wraps each line of a text separately, filling it greedily word by word, and joins the results
 * again.
 */
#include "uTextWrap.h"

#include <QStringList>

namespace tolvenik::desktop {

namespace {

QString WrapLine(const QString& line, int columns) {
  QString out;
  int lineLength = 0;
  bool first = true;
  for (const QString& word : line.split(QLatin1Char(' '))) {
    const int size = static_cast<int>(word.size());
    if (first) {
      out += word;
      lineLength = size;
      first = false;
    } else if (lineLength > 0 && lineLength + 1 + size > columns) {
      // With 10 columns "hello world foo" breaks before "world", as 5 + 1 + 5 is 11; "foo" then
      // fits, as 5 + 1 + 3 is 9.
      out += QLatin1Char('\n') + word;
      lineLength = size;
    } else {
      out += QLatin1Char(' ') + word;
      lineLength += 1 + size;
    }
  }
  return out;
}

}  // namespace

QString WrapText(const QString& text, int columns) {
  if (columns < 1) return text;
  QString normalized = text;
  // A CR left at the end of a line would count towards its last word's length.
  normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = normalized.split(QLatin1Char('\n'));
  for (QString& line : lines) line = WrapLine(line, columns);
  return lines.join(QLatin1Char('\n'));
}

}  // namespace tolvenik::desktop
