#pragma once
// The data pages of every relation, one TRelDataPages per relation in the order in which the census
// first met each relation.

#include <memory>
#include <unordered_map>
#include <vector>

#include "base/uMemTable.h"
#include "census/uRelDataPages.h"

namespace tolvenik {

class TDatapagesLists {
public:
  // Ignored unless the entry is a data page (type 5) of a relation.
  void Add(const TCensusEntry& entry);
  [[nodiscard]] size_t Count() const { return lists_.size(); }
  // The relation's data pages, or nullptr.
  [[nodiscard]] const std::vector<uint32_t>* FindByRelation(int32_t relationId) const;
  // The index-th relation's data pages and its id; nullptr and -1 outside the list.
  [[nodiscard]] const std::vector<uint32_t>* GetByIndex(size_t index, int32_t& relationId) const;

private:
  std::vector<TRelDataPages> lists_;
  std::unordered_map<int32_t, size_t> byRelation_;
};

}  // namespace tolvenik
