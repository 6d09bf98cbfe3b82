#pragma once
// The road a server takes from the header page to a relation's rows, walked over the raw bytes
// without the engine's page classes: the header's first pointer page of RDB$PAGES (relation 0) and
// its chain of next links; the data pages those list; the RDB$PAGES records on them, whose pointer
// page rows (type 4) give each relation's pointer pages by sequence; each relation's pointer pages
// from sequence 0 up to the first sequence RDB$PAGES does not list; and the data pages their entries
// name. A data page is reached when it is a data page of that relation. Every step is bounded; where
// the road breaks, a note says why.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestDamage.h"

namespace tolvenik::test {

struct ServerRoad {
  bool headerRead = false;
  // Relation -> the data pages its road reaches.
  std::map<int32_t, std::set<uint32_t>> dataPages;
  // Relation -> its pointer pages by sequence, as RDB$PAGES lists them (relation 0: its chain).
  std::map<int32_t, std::map<uint32_t, uint32_t>> pointerPages;
  std::vector<std::string> notes;

  [[nodiscard]] size_t DataPageCount() const;
};

[[nodiscard]] ServerRoad WalkServerRoad(const damage::RawFile& raw);

}  // namespace tolvenik::test
