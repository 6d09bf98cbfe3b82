#include "base/uMemTable.h"

namespace tolvenik {

TCensusEntry& TMemTable::Add(int32_t pageNo, const TCensusEntry& templ) {
  TCensusEntry& e = entries_.emplace_back(templ);
  e.pageNo = pageNo;
  return e;
}

}  // namespace tolvenik
