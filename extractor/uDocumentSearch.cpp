/*
 * Walks a document line by line away from a start position, leaving the match within a line to the
 * line search helpers. Only the start line uses the given column. The search does not wrap around:
 * running out of lines leaves found empty and stopped false.
 */
#include "uDocumentSearch.h"

#include <QElapsedTimer>

namespace tolvenik::extractor {

TDocumentSearchResult FindInDocument(const TTextDocument& document, const QString& text, const TTextPos& from,
                                     bool backward, const TSearchOptions& options,
                                     const std::function<bool()>& keepGoing) {
  TDocumentSearchResult result;
  if (text.isEmpty() || document.LineCount() == 0) return result;
  QElapsedTimer clock;
  clock.start();
  const auto goOn = [&] {
    if (clock.elapsed() < 50) return true;
    // Restarted before the callback, so the time spent in it counts toward the next 50 ms.
    clock.restart();
    if (keepGoing && !keepGoing()) {
      result.stopped = true;
      return false;
    }
    return true;
  };
  if (!backward) {
    for (int64_t line = std::max<int64_t>(0, from.line); line < document.LineCount(); ++line) {
      if (!goOn()) return result;
      const qsizetype at = FindInLine(document.LineText(line), text, line == from.line ? from.column : 0, options);
      if (at >= 0) {
        result.found = TTextPos{line, at};
        return result;
      }
    }
    return result;
  }
  // A start line past the end is lowered to the last line, which then differs from from.line and
  // is searched whole.
  for (int64_t line = std::min(from.line, document.LineCount() - 1); line >= 0; --line) {
    if (!goOn()) return result;
    const QString lineText = document.LineText(line);
    const qsizetype at = FindInLineBackward(lineText, text, line == from.line ? from.column : lineText.size() + 1, options);
    if (at >= 0) {
      result.found = TTextPos{line, at};
      return result;
    }
  }
  return result;
}

}  // namespace tolvenik::extractor
