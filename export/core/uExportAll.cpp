/*
 * Runs a whole-database export as a bracket: the chosen integrity kinds go off, each relation's
 * rows are copied, and the same option record decides what comes back on. ExportAllTables drives
 * this and holds back any exception from the copying until ReactivateIntegrity has run, so a
 * failed or stopped export still restores the target. The options must therefore stay unchanged
 * between the two halves. Generator values and single-relation DDL are separate entry points, each
 * with its own transaction on the target connection. Failures of one relation or one generator are
 * logged and the loop goes on, while a DDL failure is logged and raised.
 */
#include "uExportAll.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <functional>

#include "uCharsets.h"
#include "uConstraintItem.h"
#include "uData.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"

namespace tolvenik {

namespace {

using O = TExportOption;
using K = TConstraintKind;

constexpr int kGeneratorDialect = 3;

void Deactivate(TdmData& data, const TExportOptions& options, O option, const char* line, K kind, bool quoteNames) {
  if (!options[option]) return;
  EngineLog().ExportInfo(line);
  data.DeactivateAll(kind, quoteNames);
}

// A kind comes back on only if this run also switched it off. The "More restored data" preset
// leaves DisableUniqueConstraintsBE false, so the unique step is skipped whatever ActivateUnique
// says.
bool Both(const TExportOptions& options, O disable, O activate) { return options[disable] && options[activate]; }

// An index or unique kind: switched on, and when that fails and the option says so, the duplicates
// deleted and switched on once more.
void ReactivateUnique(TdmData& data, const TExportOptions& options, K kind, O deleteOption, const char* line,
                      const char* deleteLine, const char* failedLine, bool quoteNames) {
  EngineLog().ExportInfo(line);
  // An empty allOn counts as success, so rows are deleted only after a definite false.
  bool ok = data.ActivateAll(kind, quoteNames).allOn.value_or(true);
  if (ok || !options[deleteOption]) return;
  EngineLog().ExportWarning(deleteLine);
  data.DeleteAllInconsistentItems(kind, quoteNames);
  // The second try is the last one: if it fails too, an error is logged but nothing is raised, and
  // the kinds that follow still get their turn.
  ok = data.ActivateAll(kind, quoteNames).allOn.value_or(true);
  if (!ok) EngineLog().ExportError(failedLine);
}

// A kind checked over rows: switched on, and the violating rows deleted when the option says so.
// A NOT NULL (or a domain's) that its violators kept off is switched on once they are gone.
void ReactivateChecked(TdmData& data, const TExportOptions& options, K kind, O deleteOption, const char* line,
                       const char* deleteLine, bool quoteNames) {
  EngineLog().ExportInfo(line);
  // No sum means no violating rows, so nothing is deleted.
  const std::int64_t left = data.ActivateAll(kind, quoteNames).sum.value_or(0);
  if (left > 0 && options[deleteOption]) {
    EngineLog().ExportWarning(deleteLine);
    data.DeleteAllInconsistentItems(kind, quoteNames);
    if (kind == K::NotNull || kind == K::Domain) data.ActivateAll(kind, quoteNames);
  }
}

}  // namespace

// Settles the options before anything in the target is touched; false means the caller must not
// start.
bool ChooseExportOptions(int mode, TExportOptions& options, const TOptionsDialog& dialog) {
  switch (mode) {
    case kIntegrityMoreData: SetPresetMoreData(options); return true;
    case kIntegrityMoreIntegrity: SetPresetMoreIntegrity(options); return true;
    case kIntegrityNotManage: SetPresetNotManage(options); return true;
    case kIntegrityManual: {
      // The dialog edits a copy, so a cancelled one leaves the caller's options as they were. A
      // missing dialog counts as cancelled.
      TExportOptions chosen = options;
      if (!dialog || !dialog(chosen)) return false;
      options = chosen;
      return true;
    }
    default: return true;
  }
}

// An exception from one kind leaves the later kinds on; ExportAllTables still calls
// ReactivateIntegrity afterwards.
void DeactivateIntegrity(TdmData& data, const TExportOptions& options, bool quoteNames) {
  Deactivate(data, options, O::DisableTriggers, "Deactivate triggers", K::Trigger, quoteNames);
  Deactivate(data, options, O::DisableDomainsBE, "Deactivate domain constraints", K::Domain, quoteNames);
  Deactivate(data, options, O::DisableNotNullCheckBE, "Deactivate not null constraints", K::NotNull, quoteNames);
  Deactivate(data, options, O::DisableCustomChecksBE, "Deactivate check constraints", K::Check, quoteNames);
  // A unique constraint that a foreign key references cannot be dropped while the key is on.
  Deactivate(data, options, O::DisableFKConstraintsBE, "Deactivate FK", K::ForeignKey, quoteNames);
  Deactivate(data, options, O::DisableUniqueConstraintsBE, "Deactivate unique constraints", K::Unique, quoteNames);
  Deactivate(data, options, O::DisableIndicesBE, "Deactivate indices", K::Index, quoteNames);
}

// The order matters: index, unique, NOT NULL and CHECK steps may delete rows, and they do so
// before foreign keys are tried. Triggers come last, so those switched off for the load stay off
// during all these deletions.
void ReactivateIntegrity(TdmData& data, const TExportOptions& options, bool quoteNames) {
  // Each step runs whatever the one before it did: a failure is logged, and raised once every step ran.
  std::exception_ptr failure;
  const auto step = [&](const std::function<void()>& run) {
    try {
      run();
    } catch (const std::exception& e) {
      EngineLog().ExportError(e.what());
      // Only the first failure is kept for raising; later ones are found in the log alone.
      if (!failure) failure = std::current_exception();
    }
  };
  if (Both(options, O::DisableIndicesBE, O::ActivateIndices))
    step([&] {
      ReactivateUnique(data, options, K::Index, O::DeleteIndexUniqueII, "Activate indices",
                       "Delete inconsistent records for unique indices", "Can't reactivate unique incices...", quoteNames);
    });
  if (Both(options, O::DisableUniqueConstraintsBE, O::ActivateUnique))
    step([&] {
      ReactivateUnique(data, options, K::Unique, O::DeleteUnique, "Activate unique constraints",
                       "Delete inconsistent records for unique constraints", "Can't reactivate unique constraints...",
                       quoteNames);
    });
  if (Both(options, O::DisableNotNullCheckBE, O::ActivateNotNull))
    step([&] {
      ReactivateChecked(data, options, K::NotNull, O::DeleteNULLS, "Activate not null constraints",
                        "Delete inconsistent records for not null constraints", quoteNames);
    });
  if (Both(options, O::DisableCustomChecksBE, O::ActivateChecks))
    step([&] {
      ReactivateChecked(data, options, K::Check, O::DeleteChecks, "Activate check constraints",
                        "Delete inconsistent records for check constraints", quoteNames);
    });
  if (Both(options, O::DisableFKConstraintsBE, O::ActivateFK))
    step([&] {
      EngineLog().ExportInfo("Activate FK constraints");
      const bool ok = data.ActivateAll(K::ForeignKey, quoteNames).allOn.value_or(true);
      // No rows are deleted for foreign keys. When some stay off, the option gives them plain
      // indexes instead.
      if (!ok && options[O::CreateIndicesInsteadFK]) data.CreateTempFKIndexes(quoteNames);
    });
  if (Both(options, O::DisableDomainsBE, O::ActivateDomains))
    step([&] {
      ReactivateChecked(data, options, K::Domain, O::DeleteDomainsII, "Activate domain constraints",
                        "Delete inconsistent records for domain constraints", quoteNames);
    });
  if (Both(options, O::DisableTriggers, O::ActivateTriggers))
    step([&] {
      EngineLog().ExportInfo("Activate triggers");
      data.ActivateAll(K::Trigger, quoteNames);
    });
  if (failure) std::rethrow_exception(failure);
}

// With 10 relations processed and 7 exported, the second line reports 10 processed and 3 without
// rows. When both counts match and no records were lost, only the first and last lines appear.
std::string ExportAllDoneText(int exported, const TExportAllOutcome& outcome) {
  std::string text = "Done!" + kCrLf + " Data for " + std::to_string(exported) + " table(s) has been exported!" + kCrLf;
  if (outcome.processed != outcome.exported)
    text += " " + std::to_string(outcome.processed) + " table(s) has been processed; " +
            std::to_string(outcome.processed - outcome.exported) + " of them received no rows." + kCrLf;
  if (outcome.lostRecords > 0)
    text += " " + std::to_string(outcome.lostRecords) + " readable record(s) of " +
            std::to_string(outcome.relationsWithLostRecords) + " table(s) were not exported!" + kCrLf;
  return text + " See logs for details...";
}

int ExportAllTables(TdmData& data, const TExportSource& source, const std::vector<TExportRelation>& relations, int mode,
                    TExportOptions& options, const TOptionsDialog& dialog, const TStopFlag& terminated, bool quoteNames,
                    const std::string& commitGroupText, const TExportAllHooks& hooks, TExportAllOutcome* outcome) {
  // Cleared before the early return and the abort, so the caller never reads counts from an
  // earlier run.
  if (outcome != nullptr) *outcome = {};
  if (!data.IsConnected() || source.highest == nullptr || relations.empty()) return -1;
  if (!ChooseExportOptions(mode, options, dialog)) throw SilentAbort();

  IEngineLog& log = EngineLog();
  std::string defaultCharset;
  source.highest->GetDefaultCharset(defaultCharset);
  int exported = 0;
  int processed = 0;
  TExportAllOutcome total;
  bool stopped = false;
  std::exception_ptr failure;
  // Whatever is thrown in here is parked in failure, even when deactivation stopped halfway,
  // because the kinds already off must come back on.
  try {
    DeactivateIntegrity(data, options, quoteNames);
    EngineHost().SetStatusText("Extracting of all relations...");
    if (hooks.begin) hooks.begin();
    // Once begin has run, end is called exactly once, on the normal path or in the handler below,
    // so the window cannot stay open.
    try {
      // A double, so that the percentage is not cut by integer division: 3 of 8 gives 37.5, shown
      // as 38 under the default rounding, which takes halves to the even number.
      const double count = static_cast<double>(relations.size());
      for (const TExportRelation& relation : relations) {
        // Skipped before it is counted, so it adds to neither processed nor the progress figure.
        if (relation.name == kStoreTableName) {
          log.ExportWarning("Internal Vantorell table in the source database found. It will be skipped: " + relation.name);
          continue;
        }
        try {
          if (hooks.relation) hooks.relation(relation.name);
          TTableExportOutcome one;
          const int rows = ExportTableData(data, source, relation, relation.name, terminated, 1, quoteNames,
                                           commitGroupText, defaultCharset, &one);
          total.recordsAdded += one.added;
          // Lost records are counted apart from rows: a relation can be exported and still appear
          // here when only some of its records went in.
          if (one.notExported > 0) {
            ++total.relationsWithLostRecords;
            total.lostRecords += one.notExported;
          }
          if (rows > 0) {
            ++exported;
            log.ExportInfo("Extracted " + relation.name);
          }
          ++processed;
          if (hooks.progress) hooks.progress(static_cast<int>(std::nearbyint(processed / count * 100.0)));
        } catch (const std::exception& e) {
          // One relation's error costs only that relation; it is not added to processed, so the
          // percentage then ends below 100.
          log.ExportError(e.what());
        }
        // Looked at after the relation has been counted, and after a failed one too, so the totals
        // cover the work done before the stop.
        if (terminated) {
          stopped = true;
          break;
        }
      }
    } catch (...) {
      if (hooks.end) hooks.end();
      // Goes to the outer handler, which keeps it until the reactivation is over.
      throw;
    }
    if (hooks.end) hooks.end();
  } catch (...) {
    failure = std::current_exception();
  }
  try {
    ReactivateIntegrity(data, options, quoteNames);
  } catch (...) {
    // An error from the export itself takes precedence; one from a reactivation step is already in
    // the log.
    if (!failure) failure = std::current_exception();
  }
  total.processed = processed;
  total.exported = exported;
  // Filled in before the rethrow, so the counts reach the caller even when this function throws.
  if (outcome != nullptr) *outcome = total;
  if (failure) std::rethrow_exception(failure);
  // A stopped run returns its count without the success line or the final status text.
  if (stopped) return exported;
  log.ExportInfo("Successfully exported data (fully or partial) for " + std::to_string(exported) + " table(s)");
  const std::string processedText = std::to_string(processed) + " tables has been processed.";
  if (exported != processed) log.Warning(processedText);
  EngineHost().SetStatusText(processedText);
  return exported;
}

void UpdateGeneratorsInTarget(TdmData& data, const std::vector<TGeneratorToSet>& generators, bool quoteNames,
                              THighestDBStructure* highest) {
  if (!data.IsConnected() || generators.empty()) return;
  TTargetConnection& connection = data.ExportDataBase();
  const TSourceText sourceText(connection, highest);
  // A negative id is raised to 0, which is the server's charset NONE.
  const int connectionCharset = std::max(0, CharsetIdOfName(connection.Params().charset));
  fbclient::TFbTransaction transaction(connection.Attachment());
  // Commits after every statement, so a new generator is committed before its value is set, and a
  // later failure cannot undo earlier generators. The inner block destroys the statement before
  // the commit. When the lookup left the transaction active, the first statement joins it.
  const auto run = [&](const std::string& sql) {
    if (!transaction.IsActive()) transaction.Start();
    {
      fbclient::TFbStatement statement(transaction, sql, kGeneratorDialect);
      statement.Execute();
    }
    transaction.Commit();
  };
  for (const TGeneratorToSet& generator : generators) {
    // Declared outside the try so that the handler can name the generator; it takes on quotes once
    // the lookup is done.
    std::string shown = generator.name;
    try {
      const std::string name = sourceText.ForTarget(generator.name);
      if (!transaction.IsActive()) transaction.Start();
      bool exists = false;
      {
        fbclient::TFbStatement lookup(transaction,
                                      "select RDB$GENERATOR_ID from RDB$GENERATORS where RDB$GENERATOR_NAME = ?",
                                      kGeneratorDialect);
        lookup.SetText(0, name, connectionCharset);
        lookup.Execute();
        exists = lookup.Fetch() && !lookup.IsNull(0);
      }
      const std::optional<std::string> sqlName = NameForStatement(name, quoteNames, connection.Dialect());
      if (quoteNames) shown = "\"" + generator.name + "\"";
      // A name that cannot be written in the target's dialect is thrown, so it is logged like any
      // server error and the loop continues.
      if (!sqlName) throw std::runtime_error(NameRefusal(connection.Dialect()));
      if (!exists) run("CREATE GENERATOR " + *sqlName);
      run("SET GENERATOR " + *sqlName + " TO " + std::to_string(generator.value));
    } catch (const std::exception& e) {
      // Clears the failed transaction so the next generator can start a new one. An error from the
      // rollback itself is dropped, leaving the original one to be logged.
      if (transaction.IsActive()) {
        try {
          transaction.Rollback();
        } catch (const std::exception&) {
        }
      }
      EngineLog().ExportError("Can't update generator " + shown + " to value " + std::to_string(generator.value) + ": " +
                              e.what());
    }
  }
  if (transaction.IsActive()) transaction.Commit();
}

void ExecuteRelationDDL(TdmData& data, std::int32_t relationId, const std::string& ddl, THighestDBStructure* highest) {
  TTargetConnection& connection = data.ExportDataBase();
  const TSourceText sourceText(connection, highest);
  // Optional, so that it can be constructed inside the try and still be seen by the handler: a
  // failure to create it is logged with the script too, and then there is nothing to roll back.
  std::optional<fbclient::TFbTransaction> transaction;
  try {
    transaction.emplace(connection.Attachment());
    {
      // Uses the connection's own dialect, unlike the generator statements with their fixed one.
      fbclient::TFbStatement statement(*transaction, sourceText.ForTarget(ddl), connection.Dialect());
      statement.Execute();
    }
    transaction->Commit();
  } catch (const std::exception& e) {
    // Logs the script as it was passed in, before its conversion for the target.
    EngineLog().ExportError("Error while executing script to create relation RelID=" + std::to_string(relationId) + ": " +
                            e.what() + "\r\n" + "Script:\r\n" + ddl);
    if (transaction && transaction->IsActive()) {
      try {
        transaction->Rollback();
      } catch (const std::exception&) {
      }
    }
    // Raises the DDL's own error, since a failing rollback was swallowed above.
    throw;
  }
}

}  // namespace tolvenik
