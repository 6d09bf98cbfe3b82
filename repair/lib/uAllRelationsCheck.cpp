/*
 * Checks the relations in the page map's id list one after another and turns the verdicts into log
 * lines and a failure count. Run hands CheckRelations to RunOverAllRelations, which reads
 * RDB$PAGES before the list is used and then makes the final true or false from the count. One
 * transaction test is built per run and passed to each relation's check. An exception from one
 * relation is caught inside the loop, so the rest are still checked.
 */
#include "uAllRelationsCheck.h"

#include <exception>
#include <optional>
#include <utility>

#include "Logger.h"
#include "uAllRelationsRun.h"
#include "uHeaderTrust.h"
#include "uRelationBaseCheck.h"

namespace tolvenik::repair {

namespace {

struct Advice {
  int64_t relationId;
  const char* text;
};

constexpr Advice kAdvice[] = {
    {1, "RDB$DATABASE is corrupt."},
    {2, "RDB$FIELDS is corrupt. Some tables or views cannot be recovered automatically."},
    {3, "RDB$INDICE_SEGMENTS is corrupt. Some indices lost and need to be recreated."},
    {4, "RDB$INDICES is corrupt. Some indices lost and need to be recreated."},
    {5, "RDB$RELATION_FIELDS is corrupt. Some tables cannot be recovered automatically."},
    {6, "RDB$RELATIONS is corrupt. Some tables or views lost and cannot be recovered automatically."},
    {7, "RDB$VIEW_RELATIONS is corrupt. Some views lost and cannot be recovered automatically."},
    {8, "RDB$FORMATS is corrupt. Some tables or views cannot be read. Requires manual repairing."},
    {12, "RDB$TRIGGERS is corrupt. Requires manual repairing."},
    {13,
     "RDB$DEPENDENCIES is corrupt. Pumping to the new database with correct metadata is required after "
     "IBTolvenik steps completed."},
    {20, "RDB$GENERATIRS is corrupt. Requires manual repairing."},
    {26, "RDB$PROCEDURES is corrupt. Requires manual repairing."},
    {27, "RDB$PROCEDURE_PARAMETERS is corrupt. Requires manual repairing."},
};

}  // namespace

// Scans the table from the start and returns the text of the first matching id: 13 gives the
// RDB$DEPENDENCIES advice, while 9 has no entry and gives an empty string, which the caller takes
// as no advice to log.
std::string CorruptRelationAdvice(int64_t relationId) {
  for (const Advice& a : kAdvice)
    if (a.relationId == relationId) return a.text;
  return {};
}

TAllRelationsCheck::TAllRelationsCheck(TLowestDBStructure& lowest, TRepairDatabase& database)
    : TAbstractProcedure(lowest), database_(database) {}

bool TAllRelationsCheck::Run() {
  return RunOverAllRelations(Lowest(), database_, "All relations check",
                             [this](const TMemTable& map) { return CheckRelations(map); });
}

std::optional<int> TAllRelationsCheck::CheckRelations(const TMemTable& map) {
  TRecordTransactionTest transactions(Lowest(), database_);
  if (map.RelationIdCount() == 0) {
    TLogger::Error("No relation to check: RDB$PAGES lists none.");
    return std::nullopt;
  }
  int failures = 0;
  for (size_t i = 0; i < map.RelationIdCount(); ++i) {
    const int32_t relationId = map.GetRelationId(i);
    std::string which = " (" + std::to_string(relationId) + ")";
    // Starts as true so that an exception before the check delivers its verdict leaves the
    // relation counted as corrupt.
    bool corrupt = true;
    try {
      // The id part is built before the try, so an error line can still identify the relation.
      // With a readable name, id 6 becomes "RDB$RELATIONS (6)"; without one it stays " (6)".
      which = RelationName(database_, relationId) + which;
      TLogger::Debug("Checking " + which + "...");
      corrupt = TRelationBaseCheck(Lowest(), relationId, database_, &transactions).Run();
    } catch (const std::exception& e) {
      TLogger::Error("Error while checking relation " + which + ": " + e.what());
    }
    if (corrupt) {
      TLogger::Error("Relation " + which + " is CORRUPT");
      ++failures;
      if (const std::string advice = CorruptRelationAdvice(relationId); !advice.empty()) TLogger::Important(advice);
    } else {
      TLogger::Info("Relation " + which + " is OK");
    }
  }
  return failures;
}

}  // namespace tolvenik::repair
