#pragma once
// The list of earlier search texts under the search-text box: the newest on top, each text once, at
// most a fixed number of them. Without a window: the box shows what this list holds.

#include <QString>
#include <QStringList>

namespace tolvenik::extractor {

inline constexpr int kMaxFindHistory = 20;

// Records a search for text: a text that is not empty goes to the top, leaving any lower place it
// held; then the oldest entries go until at most maxItems remain (none when maxItems is below 1).
// Texts are compared exactly, case included.
void UpdateFindHistory(QStringList& items, const QString& text, int maxItems = kMaxFindHistory);

}  // namespace tolvenik::extractor
