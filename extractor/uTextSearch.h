#pragma once
// Finding a text within one decoded line, forward and backward, as the log viewer searches: with or
// without regard to case, anywhere or as a whole word only. Without a window.

#include <QString>

namespace tolvenik::extractor {

struct TSearchOptions {
  bool caseSensitive = false;
  // A match counts only when neither the character before it nor the one after it is a word
  // character (a letter, a digit or "_"); the line's start and end are no word characters.
  bool wholeWords = false;
};

// The first match that starts at or after from (a negative from counts as 0); -1 when there is none
// or text is empty.
[[nodiscard]] qsizetype FindInLine(const QString& line, const QString& text, qsizetype from,
                                   const TSearchOptions& options);

// The last match that starts before before (a match may run on past it; a before beyond the line's
// end counts as its end); -1 when there is none or text is empty.
[[nodiscard]] qsizetype FindInLineBackward(const QString& line, const QString& text, qsizetype before,
                                           const TSearchOptions& options);

}  // namespace tolvenik::extractor
