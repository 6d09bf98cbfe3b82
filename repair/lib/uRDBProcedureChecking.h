#pragma once
// TRDBPageChecking, "Checking of RDB$Pages consistency": the second check of the diagnose list. It
// checks the pages of relation 0 (RDB$PAGES) itself, then every RDB$PAGES record against the page
// it names; it only reads. Run is true when any error was counted.
//
// RDB$PAGES record (TPagesRecord): P the page number, r the relation id, s the page sequence, t
// the page type; texts end with the record suffix " pageType = " t " pageSequence = " s
// " relationID = " r. Per record, in list order (each error counted once):
//   P = 0, or P bad (IsBadPage)      Error  "Bad record in RDB$pages - page #0" / "Error in RDB$pages -
//                                           wrong (missing?) page #" P, suffix; nothing more
//   record format not 0              Error  "Bad format of RDB$PAGES page#" D " record#" slot " f= " f
//   t 3 (TIP)                        DebugQuiet "Next TIP# is " link; a bad link: Error "Possible
//                                           error in next TIP page" (not counted)
//   t 4 (pointer page), page's relation at offset 26 not r
//                                    Error  "Rel# is confused in RDB$Pages page #" P " - expected " r
//                                           " found " relation
//   t other than 3, 4, 6, 9, 11, 12  Error  "Unrecognized page type."
//   known type = t                   DebugQuiet "CHECK OK for page #" P, suffix
//   known type not t                 Error  "Wrong page type in RDB$Pages page #" P " - expected " t
//                                           " found " type
//   an exception on the record       Error  "Error while checking system page #" P, suffix,
//                                           " Error is: " message
// An exception from the relation check is an Error line "RDB$Pages' own pages cannot be checked: "
// message and counts as failed; the records are checked still. No readable record at all is an
// error too ("RDB$Pages has no readable record."). With errors:
// Info "RDB$Pages checking: found " n " errors".

#include <cstdint>
#include <functional>
#include <string>

#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The check of one relation's own pages; true when the relation failed.
using RelationPagesCheck = std::function<bool(int64_t relationId)>;

class TRDBPageChecking : public TAbstractProcedure {
public:
  // The structures are not owned. relationCheck checks relation 0's pages (the procedure manager
  // gives TRelationBaseCheck); it is required (std::invalid_argument without one).
  TRDBPageChecking(TLowestDBStructure& lowest, TRepairDatabase& database, RelationPagesCheck relationCheck);

  [[nodiscard]] std::string GetName() const override { return "Checking of RDB$Pages consistency"; }
  [[nodiscard]] bool Run() override;

private:
  // One record; the errors it adds.
  [[nodiscard]] int CheckRecord(const TPagesRecord& record);

  TRepairDatabase& database_;
  RelationPagesCheck relationCheck_;
};

}  // namespace tolvenik::repair
