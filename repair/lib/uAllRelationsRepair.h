#pragma once
// TAllRelationsRepair ("Repair of all relations"): first RDB$PAGES itself (relation 0, never in the
// page map's relation-id list), by the relation repair alone: its pointer pages are the header's
// first pointer page and those the census finds, and no RDB$PAGES record lists them, so none is
// rebuilt. Then per relation of the relation-id list (filled by the first read of RDB$PAGES), in
// list order, the pointer-page repair and then the relation repair. A failure in one relation
// never stops the next.
//
// One test of record transactions serves the whole run: when the header page cannot be trusted,
// no record is removed for its transaction and one Warning line says so.
//
// Log lines (TLogger):
//   Info  n " relations detected."   (n: the relations of the list, RDB$PAGES not counted)
//   Error "Relations Pointer page repairing shows error."   (the pointer-page repair raised)
//   Debug "Repairing " name " (" R ")..."
//   Info  "Repair of " name " (" R "): PARTIALLY FAIL"   (the relation repair or its pointer-page
//         repair failed: one failure)
//   Info  "Repair of " name " (" R "): OK"
//   Error "Relations repairing found " n " errors."
//   Error "Error while checking all relations. Error is: " message

#include <optional>
#include <string>

#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

class TAllRelationsRepair : public TAbstractProcedure {
public:
  TAllRelationsRepair(TLowestDBStructure& lowest, TRepairDatabase& database);

  [[nodiscard]] std::string GetName() const override { return "Repair of all relations"; }
  // True when the repair of at least one relation failed or the run failed.
  [[nodiscard]] bool Run() override;

private:
  // Repairs each relation of the map; the count of those that failed.
  [[nodiscard]] std::optional<int> RepairRelations(const TMemTable& map);

  TRepairDatabase& database_;
};

}  // namespace tolvenik::repair
