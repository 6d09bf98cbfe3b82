#include "uAllRelationsRepair.h"

#include <exception>

#include "Logger.h"
#include "uHeaderTrust.h"
#include "uPointerPagesRepair.h"
#include "uRelationBaseRepair.h"

namespace tolvenik::repair {

TAllRelationsRepair::TAllRelationsRepair(TLowestDBStructure& lowest, TRepairDatabase& database)
    : TAbstractProcedure(lowest), database_(database) {}

bool TAllRelationsRepair::Run() {
  try {
    (void)database_.GetPagesRecords();  // fills the relation-id list on the first read
    const TMemTable& map = Lowest().PageMap();
    TLogger::Info(std::to_string(map.RelationIdCount()) + " relations detected.");
    TRecordTransactionTest transactions(Lowest(), database_);
    int failures = 0;
    for (size_t i = 0; i < map.RelationIdCount(); ++i) {
      const int32_t relationId = map.GetRelationId(i);
      bool failed = false;
      try {
        failed = TPointerRepair(Lowest(), relationId, database_).Run();
      } catch (const std::exception&) {
        TLogger::Error("Relations Pointer page repairing shows error.");
        failed = true;
      }
      std::string name;
      try {
        int32_t recordsPerPage = 0;
        database_.GetRelationsHelper().GetRelationInfo(relationId, recordsPerPage, name);
      } catch (const std::exception&) {
        name.clear();  // a relation whose name cannot be read is named by its id
      }
      const std::string which = name + " (" + std::to_string(relationId) + ")";
      TLogger::Debug("Repairing " + which + "...");
      if (TRelationRepair(Lowest(), relationId, database_, &transactions).Run()) failed = true;
      if (failed) {
        TLogger::Info("Repair of " + which + ": PARTIALLY FAIL");
        ++failures;
      } else {
        TLogger::Info("Repair of " + which + ": OK");
      }
    }
    if (failures > 0) {
      TLogger::Error("Relations repairing found " + std::to_string(failures) + " errors.");
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    TLogger::Error(std::string("Error while checking all relations. Error is: ") + e.what());
    return true;
  }
}

}  // namespace tolvenik::repair
