#pragma once
// The display name of a page type in the repair program's messages.

#include <string>

namespace tolvenik::repair {

// 0 "Undefined page", 1 "Database header page", 2 "Page inventory page", 3 "Transaction inventory
// page", 4 "Pointer page", 5 "Data page", 6 "Index root page", 7 "Index (B-tree) page", 8 "Blob data
// page", 9 "Gen-ids", 10 "Write ahead log information"; any other value "Unrecognized page [v]".
[[nodiscard]] std::string PageTypeName(int pageType);

}  // namespace tolvenik::repair
