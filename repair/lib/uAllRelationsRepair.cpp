/*
 * Repairs RDB$PAGES and then the relations of the page map's id list, counting those that did not
 * fully succeed. Run lets RunOverAllRelations read RDB$PAGES first, since RepairRelations builds
 * its work list from the ids which that read supplies. Each listed relation gets its pointer pages
 * repaired before its own repair, and the two results merge into one failure.
 */
#include "uAllRelationsRepair.h"

#include <exception>
#include <optional>
#include <vector>

#include "Logger.h"
#include "uAllRelationsRun.h"
#include "uHeaderTrust.h"
#include "uPointerPagesRepair.h"
#include "uRelationBaseRepair.h"
#include "uRelationPages.h"

namespace tolvenik::repair {

TAllRelationsRepair::TAllRelationsRepair(TLowestDBStructure& lowest, TRepairDatabase& database)
    : TAbstractProcedure(lowest), database_(database) {}

bool TAllRelationsRepair::Run() {
  return RunOverAllRelations(Lowest(), database_, "Relations repairing",
                             [this](const TMemTable& map) { return RepairRelations(map); });
}

std::optional<int> TAllRelationsRepair::RepairRelations(const TMemTable& map) {
  TLogger::Info(std::to_string(map.RelationIdCount()) + " relations detected.");
  TRecordTransactionTest transactions(Lowest(), database_);
  // RDB$PAGES first: its pointer pages are the header's first one and those the census finds,
  // never rebuilt from its own records; then the relations of the list.
  std::vector<int64_t> relations{kPagesRelationId};
  for (size_t i = 0; i < map.RelationIdCount(); ++i) relations.push_back(map.GetRelationId(i));
  int failures = 0;
  for (const int64_t relationId : relations) {
    bool failed = false;
    std::string name = "RDB$PAGES";
    if (relationId != kPagesRelationId) {
      try {
        failed = TPointerRepair(Lowest(), relationId, database_).Run();
      } catch (const std::exception&) {
        // A raised pointer-page repair only marks the relation as failed; the relation repair
        // below is still tried.
        TLogger::Error("Relations Pointer page repairing shows error.");
        failed = true;
      }
      name = RelationName(database_, relationId);
    }
    const std::string which = name + " (" + std::to_string(relationId) + ")";
    TLogger::Debug("Repairing " + which + "...");
    // This can only set the flag, so a success here does not hide an earlier pointer-page failure.
    // A relation that fails both steps still adds one to the count.
    if (TRelationRepair(Lowest(), relationId, database_, &transactions).Run()) failed = true;
    if (failed) {
      TLogger::Info("Repair of " + which + ": PARTIALLY FAIL");
      ++failures;
    } else {
      TLogger::Info("Repair of " + which + ": OK");
    }
  }
  return failures;
}

}  // namespace tolvenik::repair
