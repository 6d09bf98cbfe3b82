#include "uProcedureManager.h"

#include <exception>

#include "Logger.h"
#include "uAllRelationsCheck.h"
#include "uProcHeaderCheck.h"
#include "uRelationBaseCheck.h"
#include "uRDBProcedureChecking.h"
#include "uReadOnlyRun.h"

namespace tolvenik::repair {

void RunProcedureList(const ProcedureList& list, IRepairProgress* progress) {
  ScopedRepairProgress scope(progress);
  for (const auto& procedure : list) {
    std::string name;
    try {
      name = procedure->GetName();
      TLogger::Info("Running procedure: " + name);
      if (!procedure->Run()) TLogger::Info(name + ": Ok");
    } catch (const std::exception& e) {
      TLogger::Error(name + ": " + e.what());
    } catch (...) {
      TLogger::Error(name + ": an unknown error");
    }
  }
}

TProcedureManager::TProcedureManager(TLowestDBStructure& lowest, TRepairDatabase& database) : lowest_(lowest) {
  diagnose_.push_back(std::make_unique<TProcHeaderCheck>(lowest));
  diagnose_.push_back(std::make_unique<TRDBPageChecking>(
      lowest, database, [&lowest, &database](int64_t relationId) {
        return TRelationBaseCheck(lowest, relationId, database).Run();
      }));
  diagnose_.push_back(std::make_unique<TAllRelationsCheck>(lowest, database));
}

TProcedureManager::~TProcedureManager() = default;

std::vector<std::string> TProcedureManager::GetDiagnoseNames() const {
  std::vector<std::string> names;
  for (const auto& procedure : diagnose_) names.push_back(procedure->GetName());
  return names;
}

size_t TProcedureManager::RunDiagnose(IRepairProgress* progress) {
  TReadOnlyRunScope readOnly(lowest_);
  RunProcedureList(diagnose_, progress);
  return readOnly.RefusedWrites();
}

bool TProcedureManager::RunRepair(IRepairProgress* progress) {
  RunProcedureList(repair_, progress);
  try {
    lowest_.Flush();
  } catch (const std::exception& e) {
    TLogger::Error(e.what());
    return false;
  }
  return true;
}

}  // namespace tolvenik::repair
