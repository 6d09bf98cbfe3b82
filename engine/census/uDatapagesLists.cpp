/*
 * Groups the data pages by relation as census entries come in: Add appends to lists_, and
 * byRelation_ gives the place of each relation there for the lookups.
 */
#include "census/uDatapagesLists.h"

#include "pages/uBasicPage.h"

namespace tolvenik {

void TDatapagesLists::Add(const TCensusEntry& entry) {
  if (entry.type != static_cast<uint8_t>(PageType::Data) || entry.relation == kNoRelation) return;
  // The map holds positions, not pointers, because lists_ may move its elements as it grows.
  auto [it, inserted] = byRelation_.try_emplace(entry.relation, lists_.size());
  if (inserted) lists_.push_back({entry.relation, {}});
  lists_[it->second].pages.push_back(static_cast<uint32_t>(entry.pageNo));
}

const std::vector<uint32_t>* TDatapagesLists::FindByRelation(int32_t relationId) const {
  const auto it = byRelation_.find(relationId);
  return it == byRelation_.end() ? nullptr : &lists_[it->second].pages;
}

const std::vector<uint32_t>* TDatapagesLists::GetByIndex(size_t index, int32_t& relationId) const {
  if (index >= lists_.size()) {
    relationId = -1;
    return nullptr;
  }
  relationId = lists_[index].relationId;
  return &lists_[index].pages;
}

}  // namespace tolvenik
