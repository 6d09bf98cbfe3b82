#include "uTextSearch.h"

#include <algorithm>

namespace tolvenik::extractor {

namespace {

bool IsWordChar(QChar c) { return c.isLetter() || c.isDigit() || c == QLatin1Char('_'); }

// Whether the match of length at start fits the options' idea of a word.
bool Accepts(const QString& line, qsizetype start, qsizetype length, const TSearchOptions& options) {
  if (!options.wholeWords) return true;
  const qsizetype end = start + length;
  if (start > 0 && IsWordChar(line.at(start - 1))) return false;
  if (end < line.size() && IsWordChar(line.at(end))) return false;
  return true;
}

Qt::CaseSensitivity Sensitivity(const TSearchOptions& options) {
  return options.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

}  // namespace

qsizetype FindInLine(const QString& line, const QString& text, qsizetype from, const TSearchOptions& options) {
  if (text.isEmpty()) return -1;
  for (qsizetype pos = std::max<qsizetype>(from, 0); pos <= line.size() - text.size(); ++pos) {
    pos = line.indexOf(text, pos, Sensitivity(options));
    if (pos < 0) return -1;
    if (Accepts(line, pos, text.size(), options)) return pos;
  }
  return -1;
}

qsizetype FindInLineBackward(const QString& line, const QString& text, qsizetype before,
                             const TSearchOptions& options) {
  if (text.isEmpty() || text.size() > line.size()) return -1;
  // The latest start a match can have; lastIndexOf looks at starts up to and including it.
  for (qsizetype last = std::min(before, line.size() - text.size() + 1) - 1; last >= 0; --last) {
    last = line.lastIndexOf(text, last, Sensitivity(options));
    if (last < 0) return -1;
    if (Accepts(line, last, text.size(), options)) return last;
  }
  return -1;
}

}  // namespace tolvenik::extractor
