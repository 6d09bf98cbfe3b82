#pragma once
// The data pages of one relation as the census found them, in census order (ascending global page
// number, not by sequence). Entries are page numbers: entry N of the census table is page N.

#include <cstdint>
#include <vector>

namespace tolvenik {

struct TRelDataPages {
  int32_t relationId = 0;
  std::vector<uint32_t> pages;
};

}  // namespace tolvenik
