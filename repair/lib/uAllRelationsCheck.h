#pragma once
// TAllRelationsCheck ("Low-level check of all relations"): the third check of the diagnose list.
// Runs a TRelationBaseCheck for every relation that owns RDB$PAGES records (the page map's
// relation-id list, in the order of first occurrence; RDB$PAGES itself is not among them) and
// reports each relation OK or CORRUPT, with advice for the system relations that matter. Nothing
// is written; only the page map's check status changes.
//
// Log lines (TLogger), N the relation's name, R its id:
//   Debug     "Checking " N " (" R ")..."
//   Error     "Relation " N " (" R ") is CORRUPT"   and the advice (Important), when R has one
//   Info      "Relation " N " (" R ") is OK"
//   Error     "Error while checking relation " N " (" R "): " message   (the relation counts CORRUPT;
//             the next relation runs)
//   Error     "All relations check found " n " errors."
//   Error     "No relation to check: RDB$PAGES lists none."   (a failure: nothing was checked)
//   Error     "Error while checking all relations. Error is: " message
// When the header cannot be trusted, one Warning line for the whole run (TRecordTransactionTest).

#include <cstdint>
#include <optional>
#include <string>

#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The advice for a corrupt relation; empty for a relation without one.
[[nodiscard]] std::string CorruptRelationAdvice(int64_t relationId);

class TAllRelationsCheck : public TAbstractProcedure {
public:
  TAllRelationsCheck(TLowestDBStructure& lowest, TRepairDatabase& database);

  [[nodiscard]] std::string GetName() const override { return "Low-level check of all relations"; }
  // True when at least one relation is corrupt or the run failed.
  [[nodiscard]] bool Run() override;

private:
  // Checks each relation of the map; the count of those that are corrupt, or nothing when the map
  // lists none.
  [[nodiscard]] std::optional<int> CheckRelations(const TMemTable& map);

  TRepairDatabase& database_;
};

}  // namespace tolvenik::repair
