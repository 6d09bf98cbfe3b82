#pragma once
// The export of all relations between the switching off and on again of the target's integrity
// objects, the copy of the source's generator values into the target, and the run of one
// relation's DDL in the target. No widgets: the options dialog and the please-wait window are
// handed in as functions.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "seams/uEngineInterfaces.h"
#include "uExportOptions.h"
#include "uTableExport.h"

namespace tolvenik {

class TdmData;

// Fills the options for the integrity mode: a preset, or (kIntegrityManual) what the dialog returns;
// false when the dialog was cancelled. Other modes leave the options as they were.
using TOptionsDialog = std::function<bool(TExportOptions& options)>;
[[nodiscard]] bool ChooseExportOptions(int mode, TExportOptions& options, const TOptionsDialog& dialog);

// Switches off every kind the options name, in the fixed order: triggers, domains, NOT NULL, CHECK,
// UNIQUE, FOREIGN KEY, indices. Foreign keys go off before unique constraints when both are chosen,
// since a unique constraint that a foreign key references cannot be dropped.
void DeactivateIntegrity(TdmData& data, const TExportOptions& options, bool quoteNames);
// Switches on again what was switched off and chosen to come back, deleting violating rows or making
// indexes in place of foreign keys as the options say.
void ReactivateIntegrity(TdmData& data, const TExportOptions& options, bool quoteNames);

// The window side of the export of all tables.
struct TExportAllHooks {
  std::function<void()> begin;                                 // the please-wait window shown, the main window locked
  std::function<void(const std::string& relationName)> relation;  // the window's caption
  std::function<void(int percent)> progress;
  std::function<void()> end;                                   // the window closed, the main window unlocked
};

inline constexpr const char* kStoreTableName = "VANTORELL$SC$001";

// What an export of all relations came to, for the closing box.
struct TExportAllOutcome {
  int processed = 0;                   // relations exported or tried
  int exported = 0;                    // relations into which at least one row went
  std::int64_t recordsAdded = 0;       // rows inserted into the target
  int relationsWithLostRecords = 0;    // relations with readable records that did not go in
  std::int64_t lostRecords = 0;        // those records
};

// The closing box's text: the tables that received rows, and, where they differ, the tables
// processed and the readable records that did not go in.
[[nodiscard]] std::string ExportAllDoneText(int exported, const TExportAllOutcome& outcome);

// Exports every relation of the list into the table of its own name, between the deactivation and
// the reactivation chosen by the integrity mode. The number of relations into which at least one row
// went; -1 when nothing could start (no source, no target, no relations). A cancelled options dialog
// raises SilentAbort before anything was switched.
int ExportAllTables(TdmData& data, const TExportSource& source, const std::vector<TExportRelation>& relations, int mode,
                    TExportOptions& options, const TOptionsDialog& dialog, const TStopFlag& terminated, bool quoteNames,
                    const std::string& commitGroupText, const TExportAllHooks& hooks,
                    TExportAllOutcome* outcome = nullptr);

// One generator of the source with its value.
struct TGeneratorToSet {
  std::string name;
  std::int64_t value = 0;
};

// Creates each generator the target lacks and sets every one to its value; a generator that fails is
// logged and the next follows. Statements run in client dialect 3, so a dialect-1 target takes values
// beyond 32 bits.
void UpdateGeneratorsInTarget(TdmData& data, const std::vector<TGeneratorToSet>& generators, bool quoteNames,
                              THighestDBStructure* highest);

// Runs one relation's DDL in the target and commits it. A failure is logged with the script, rolled
// back and raised again (the caller logs nothing more).
void ExecuteRelationDDL(TdmData& data, std::int32_t relationId, const std::string& ddl, THighestDBStructure* highest);

}  // namespace tolvenik
