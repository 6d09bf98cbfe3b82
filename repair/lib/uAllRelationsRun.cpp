/*
 * Gives the check and the repair of all relations a common frame: it loads RDB$PAGES, calls the
 * given body on the page map, and reduces the body's count or an exception to one failure flag.
 */
#include "uAllRelationsRun.h"

#include <exception>

#include "Logger.h"

namespace tolvenik::repair {

std::string RelationName(TRepairDatabase& database, int64_t relationId) {
  std::string name;
  try {
    int32_t recordsPerPage = 0;
    database.GetRelationsHelper().GetRelationInfo(static_cast<int32_t>(relationId), recordsPerPage, name);
  } catch (const std::exception&) {
    // Drops whatever the call may have put into the name before it raised, so callers see either a
    // full name or none.
    name.clear();
  }
  return name;
}

bool RunOverAllRelations(TLowestDBStructure& lowest, TRepairDatabase& database, const std::string& what,
                         const std::function<std::optional<int>(const TMemTable& map)>& body) {
  try {
    (void)database.GetPagesRecords();
    const std::optional<int> failures = body(lowest.PageMap());
    if (!failures) return true;
    if (*failures > 0) {
      TLogger::Error(what + " found " + std::to_string(*failures) + " errors.");
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    TLogger::Error(std::string("Error while checking all relations. Error is: ") + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
