/*
 * Turns a page type number into message text through a table indexed by that number, so the order
 * of the entries is the numbering.
 */
#include "uPageTypeName.h"

#include <array>

namespace tolvenik::repair {

std::string PageTypeName(int pageType) {
  static constexpr std::array<const char*, 11> kNames = {
      "Undefined page", "Database header page", "Page inventory page", "Transaction inventory page",
      "Pointer page",   "Data page",            "Index root page",     "Index (B-tree) page",
      "Blob data page", "Gen-ids",              "Write ahead log information"};
  // Negative values and those from 11 up fall through to the numbered text.
  if (pageType >= 0 && static_cast<size_t>(pageType) < kNames.size()) return kNames[static_cast<size_t>(pageType)];
  return "Unrecognized page [" + std::to_string(pageType) + "]";
}

}  // namespace tolvenik::repair
