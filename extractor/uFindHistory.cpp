/*
 * Keeps the search history in order by moving the latest text to the front and trimming the end.
 */
#include "uFindHistory.h"

#include <algorithm>

namespace tolvenik::extractor {

void UpdateFindHistory(QStringList& items, const QString& text, int maxItems) {
  if (!text.isEmpty()) {
    items.removeAll(text);
    items.prepend(text);
  }
  const qsizetype keep = std::max(maxItems, 0);
  while (items.size() > keep) items.removeLast();
}

}  // namespace tolvenik::extractor
