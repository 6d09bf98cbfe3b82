#pragma once
// Finding a text in a whole text document, line by line from a place, forward or backward. A long
// search lets the caller keep its window alive and stop it.

#include <QString>
#include <functional>
#include <optional>

#include "uTextDocument.h"
#include "uTextSearch.h"
#include "uTextView.h"

namespace tolvenik::extractor {

struct TDocumentSearchResult {
  std::optional<TTextPos> found;  // where the text starts
  bool stopped = false;           // the caller's keepGoing said no
};

// Forward: the first match at or after from. Backward: the last match that starts before from.
// keepGoing is asked between lines now and then (about every 50 ms); false stops the search.
[[nodiscard]] TDocumentSearchResult FindInDocument(const TTextDocument& document, const QString& text,
                                                   const TTextPos& from, bool backward,
                                                   const TSearchOptions& options,
                                                   const std::function<bool()>& keepGoing);

}  // namespace tolvenik::extractor
