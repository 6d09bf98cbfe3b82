/*
 * Builds the diagnose and repair lists and runs them over one open database. Both go through
 * RunProcedure, which turns an exception into a log line so that the next procedure still gets its
 * turn. Diagnosing happens inside a read-only scope and hands back the number of refused writes.
 * Repairing first asks RepairRefusal, then adds missing pages at the end of the database, runs its
 * list and flushes last.
 */
#include "uProcedureManager.h"

#include <exception>
#include <set>
#include <utility>

#include "Logger.h"
#include "base/uODSVersions.h"
#include "uAllRelationsCheck.h"
#include "uAllRelationsRepair.h"
#include "uProcHeaderCheck.h"
#include "uProcHeaderRepair.h"
#include "uRelationBaseCheck.h"
#include "uRDBProcedureChecking.h"
#include "uReadOnlyRun.h"
#include "uPIPRepair.h"
#include "uPageWriteFailure.h"
#include "uRepairPages.h"
#include "uTIPRepairing.h"

namespace tolvenik::repair {

namespace {

// Run returns true for a failure, so "Ok" is logged on false. The name is declared outside the try
// so the handlers can use it; it is still empty there if GetName itself throws.
void RunProcedure(TAbstractProcedure& procedure) {
  std::string name;
  try {
    name = procedure.GetName();
    TLogger::Info("Running procedure: " + name);
    if (!procedure.Run()) TLogger::Info(name + ": Ok");
  } catch (const std::exception& e) {
    TLogger::Error(name + ": " + e.what());
  } catch (...) {
    TLogger::Error(name + ": an unknown error");
  }
}

}  // namespace

std::string OdsPairText(TODSPair pair) {
  // Tests the flag bit and clears it: 0x800B with minor 2 gives "11.2", and a major without the
  // flag is printed unchanged.
  const uint16_t major = (pair.major & kFirebirdOdsFlag) ? static_cast<uint16_t>(pair.major & ~kFirebirdOdsFlag) : pair.major;
  return std::to_string(major) + "." + std::to_string(pair.minor);
}

void RunProcedureList(const ProcedureList& list, IRepairProgress* progress) {
  // Keeps the progress installed until the whole list has run.
  ScopedRepairProgress scope(progress);
  for (const auto& procedure : list) RunProcedure(*procedure);
}

TProcedureManager::TProcedureManager(TLowestDBStructure& lowest, TRepairDatabase& database)
    : lowest_(lowest), database_(database) {
  // The header check must stay first: for an unknown ODS pair RunDiagnose runs diagnose_.front()
  // alone.
  diagnose_.push_back(std::make_unique<TProcHeaderCheck>(lowest));
  // The callback builds a new TRelationBaseCheck per call and refers to the two structures, not to
  // the manager, so those must outlive the list.
  diagnose_.push_back(std::make_unique<TRDBPageChecking>(
      lowest, database, [&lowest, &database](int64_t relationId) {
        return TRelationBaseCheck(lowest, relationId, database).Run();
      }));
  diagnose_.push_back(std::make_unique<TAllRelationsCheck>(lowest, database));

  repair_.push_back(std::make_unique<THeaderRecovery>(lowest, database));
  repair_.push_back(std::make_unique<TTIPReparing>(lowest, database));
  repair_.push_back(std::make_unique<TAllRelationsRepair>(lowest, database));
  repair_.push_back(std::make_unique<TPIPRepair>(lowest));
}

TProcedureManager::~TProcedureManager() = default;

std::vector<std::string> TProcedureManager::GetDiagnoseNames() const {
  std::vector<std::string> names;
  for (const auto& procedure : diagnose_) names.push_back(procedure->GetName());
  return names;
}

size_t TProcedureManager::RunDiagnose(IRepairProgress* progress) {
  // Set up before the first procedure and in force until the return, so both branches below run
  // with writes refused.
  TReadOnlyRunScope readOnly(lowest_);
  const TODSPair pair = lowest_.GetODSPair();
  if (FindKnownODS(pair)) {
    RunProcedureList(diagnose_, progress);
  } else {
    // The census judges the pages of an unknown pair by rules they need not keep (Firebird 3 and
    // later carry no checksum): RDB$PAGES and the relations would look broken on a sound file.
    ScopedRepairProgress scope(progress);
    RunProcedure(*diagnose_.front());
    TLogger::Error("The ODS pair " + OdsPairText(pair) +
                   " is not one this program knows: RDB$PAGES and the relations are not checked.");
  }
  return readOnly.RefusedWrites();
}

// The pointer must not be null, because RunProcedureList dereferences each entry without a test.
void TProcedureManager::AppendRepairProcedure(std::unique_ptr<TAbstractProcedure> procedure) {
  repair_.push_back(std::move(procedure));
}

std::optional<std::string> RepairRefusal(const TLowestDBStructure& lowest) {
  const uint32_t pageSize = lowest.GetPageSize();
  // The size must be one of the valid values and also be accepted by the open structure; either
  // failure gives the same text.
  if (!IsValidPageSize(pageSize) || !lowest.IsPageSizeValid())
    return "the page size " + std::to_string(pageSize) + " is none of 1024, 2048, 4096, 8192 and 16384";
  const TODSPair pair = lowest.GetODSPair();
  if (!FindKnownODS(pair))
    return "the ODS pair " + OdsPairText(pair) + " is not one this program knows, so its pages cannot be judged";
  return std::nullopt;
}

size_t AddNamedPagesPastTheEnd(TLowestDBStructure& lowest, TRepairDatabase& database) {
  const uint64_t end = lowest.GetPageEnd();
  const uint32_t ppp = PagesPerPip(lowest);
  const uint64_t growthEnd = LastPipCoverageEnd(end, ppp);
  std::set<uint64_t> named;
  try {
    for (const TPagesRecord* record : database.GetPagesRecords()) {
      const int16_t type = record->GetPageType();
      const int64_t page = record->GetPageNumber();
      const bool rebuilt = type == static_cast<int16_t>(PageType::TransactionInventory) ||
                           type == static_cast<int16_t>(PageType::Pointer) ||
                           type == static_cast<int16_t>(PageType::IndexRoot);
      // The signed comparison comes first, so a negative page number drops out before the cast to
      // unsigned could make it huge.
      if (rebuilt && page >= static_cast<int64_t>(end) && static_cast<uint64_t>(page) < growthEnd)
        named.insert(static_cast<uint64_t>(page));
    }
  } catch (const std::exception& e) {
    // Names gathered before the exception are not used: nothing is added to the file.
    TLogger::Error(std::string("RDB$PAGES cannot be read for the pages past the end: ") + e.what());
    return 0;
  }
  // The set has removed duplicates and order, so counting up finds the unbroken run. With end 1000
  // and pages 1000, 1001 and 1003 named, next stops at 1002: two pages are added and 1003 is left
  // out. If page 1000 is not named or is a PIP position, next stays at end and nothing is added.
  uint64_t next = end;
  while (named.count(next) && !IsPipPosition(next, ppp)) ++next;
  if (next == end) return 0;
  TLogger::Info("RDB$PAGES names the pages #" + std::to_string(end) + " to #" + std::to_string(next - 1) +
                " past the end of the database: they are added as empty pages, for the repairs to rebuild.");
  TBuffer empty;
  empty.SetSize(lowest.GetPageSize());
  for (uint64_t page = end; page < next; ++page) {
    try {
      lowest.WritePage(static_cast<uint32_t>(page), empty);
    } catch (const std::exception& e) {
      TLogger::Error(PageNotWrittenText(static_cast<uint32_t>(page), e));
      // Stops here because a later page would no longer be the next one of the file. A failure at
      // page 1001 with end 1000 returns 1, the pages already added.
      return static_cast<size_t>(page - end);
    }
  }
  return static_cast<size_t>(next - end);
}

bool TProcedureManager::RunRepair(IRepairProgress* progress) {
  // Must come before the pages are added, since that step already writes to the file.
  if (const auto refusal = RepairRefusal(lowest_)) {
    TLogger::Error("The repair list does not run: " + *refusal + ". Nothing is written.");
    return false;
  }
  (void)AddNamedPagesPastTheEnd(lowest_, database_);
  RunProcedureList(repair_, progress);
  try {
    // Reached whatever the procedures reported, so the result true means that the list ran and the
    // flush succeeded, not that each repair did; their failures are only in the log.
    lowest_.Flush();
  } catch (const std::exception& e) {
    TLogger::Error(e.what());
    return false;
  }
  return true;
}

}  // namespace tolvenik::repair
