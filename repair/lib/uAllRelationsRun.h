#pragma once
// What the check and the repair of all relations share: the frame of the run and the name a
// relation is reported by.
//
// Log lines (TLogger):
//   Error  what " found " n " errors."   (n relations failed)
//   Error  "Error while checking all relations. Error is: " message   (anything raised)

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "census/uLowestDBStructure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The relation's name, or empty when it cannot be read (the relation is then named by its id).
[[nodiscard]] std::string RelationName(TRepairDatabase& database, int64_t relationId);

// Reads RDB$PAGES (the first read fills the page map's relation-id list), then runs the body over
// the map. The body returns how many relations failed, or nothing when the run failed as a whole
// (it logged why). True when the run failed, a relation failed or anything was raised.
[[nodiscard]] bool RunOverAllRelations(TLowestDBStructure& lowest, TRepairDatabase& database, const std::string& what,
                                       const std::function<std::optional<int>(const TMemTable& map)>& body);

}  // namespace tolvenik::repair
