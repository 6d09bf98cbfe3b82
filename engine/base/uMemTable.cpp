#include "base/uMemTable.h"

#include <algorithm>

namespace tolvenik {

TCensusEntry& TMemTable::Add(int32_t pageNo, const TCensusEntry& templ) {
  TCensusEntry& e = entries_.emplace_back(templ);
  e.pageNo = pageNo;
  return e;
}

void TMemTable::AddRelationId(int32_t relationId) {
  if (relationId < 1 || relationId > 32767) return;
  // Searched from the end: a relation's records tend to follow one another.
  if (std::find(relationIds_.rbegin(), relationIds_.rend(), relationId) != relationIds_.rend()) return;
  relationIds_.push_back(relationId);
}

}  // namespace tolvenik
