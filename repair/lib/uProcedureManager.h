#pragma once
// TProcedureManager: the two fixed lists of procedures that the main window runs over an open
// database, built when it is created and owned until it is freed:
//   diagnose list: "Header page check", "Checking of RDB$Pages consistency" (relation 0's own pages
//                  by TRelationBaseCheck), "Low-level check of all relations"
//   repair list:   "Header page recovery", "Index Root Pages and Transaction Inventory Pages
//                  repairing", "Repair of all relations", "Page inventory pages repair"; every volume
//                  is synced when it ends
// The procedures hold the two structures without owning them; the structures outlive the manager.
// Each list can be run any number of times over the same objects.
//
// RunProcedureList runs a list without a display: per procedure an Info line "Running procedure: "
// and its name, then Run; when Run is false an Info line with the name and ": Ok"; when it is true
// nothing more; an exception from Run is logged as an Error line and the next procedure runs.
//
// When the database's ODS pair is not one of the pairs the engine knows (kKnownODSPairs; Firebird 3
// and 4 among them), the census cannot judge its pages: RunDiagnose runs the header check only and
// logs one Error line in place of the two others:
//   "The ODS pair " M "." m " is not one this program knows: RDB$PAGES and the relations are not checked."
// with M the ODS major without Firebird's flag 0x8000 and m the minor.
//
// RunRepair refuses to start, with one Error line and nothing written, when the page size is none
// of 1024, 2048, 4096, 8192 and 16384 (a size the user kept at open: pages would be cut wrongly) or
// the ODS pair is not a known one (the pages cannot be judged: Firebird 3 and 4 pages carry no
// checksum, so every page would count as bad and be overwritten):
//   "The repair list does not run: " RepairRefusal ". Nothing is written."

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uODSVersions.h"
#include "census/uLowestDBStructure.h"
#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"
#include "uRepairProgress.h"

namespace tolvenik::repair {

using ProcedureList = std::vector<std::unique_ptr<TAbstractProcedure>>;

// The pair as "major.minor", the major without Firebird's flag 0x8000 (0x800C, 0 gives "12.0").
[[nodiscard]] std::string OdsPairText(TODSPair pair);

// Why the repair list may not run over the database; nothing when it may:
//   "the page size " N " is none of 1024, 2048, 4096, 8192 and 16384"
//   "the ODS pair " M.m " is not one this program knows, so its pages cannot be judged"
[[nodiscard]] std::optional<std::string> RepairRefusal(const TLowestDBStructure& lowest);

// Runs the procedures in order with the progress installed (nullptr: none). Nothing leaves it.
void RunProcedureList(const ProcedureList& list, IRepairProgress* progress = nullptr);

// A database cut short: RDB$PAGES may name TIPs, pointer pages and index roots past its end, which
// the repairs rebuild. The file may only grow by its next page, and the procedures meet those pages
// in their own order, so before the repair list runs the run of such pages that starts at the page
// count (up to a gap, a PIP position, or the end of what the last PIP covers) is added at once as
// zeroed pages, which count as bad and are rebuilt by the procedures; a second run then finds them
// in place. Info line "RDB$PAGES names the pages #" A " to #" B " past the end of the database: they
// are added as empty pages, for the repairs to rebuild."; a page that cannot be added: the Error
// line of PageNotWrittenText, and the pages after it are not added. Returns the pages added.
size_t AddNamedPagesPastTheEnd(TLowestDBStructure& lowest, TRepairDatabase& database);

class TProcedureManager {
public:
  TProcedureManager(TLowestDBStructure& lowest, TRepairDatabase& database);
  ~TProcedureManager();
  TProcedureManager(const TProcedureManager&) = delete;
  TProcedureManager& operator=(const TProcedureManager&) = delete;

  // The names of the diagnose list, in run order. The list itself is not handed out: it runs only
  // through RunDiagnose, with every page write refused.
  [[nodiscard]] std::vector<std::string> GetDiagnoseNames() const;
  [[nodiscard]] const ProcedureList& GetRepairList() const { return repair_; }
  // Adds a procedure at the end of the repair list (the manager owns it from then on).
  void AppendRepairProcedure(std::unique_ptr<TAbstractProcedure> procedure);

  // Runs the diagnose list with every page write refused; returns the writes that were refused
  // (0 when the list kept to reading).
  [[nodiscard]] size_t RunDiagnose(IRepairProgress* progress = nullptr);
  // Runs the repair list, then forces what it wrote to every volume's disk; a volume that cannot be
  // synced is an Error line. Returns false when the list was refused (RepairRefusal) or the sync
  // failed.
  bool RunRepair(IRepairProgress* progress = nullptr);

private:
  TLowestDBStructure& lowest_;
  TRepairDatabase& database_;
  ProcedureList diagnose_;
  ProcedureList repair_;
};

}  // namespace tolvenik::repair
