// The constraint manager's actions on the target: switching one object or every object of a kind off
// and on, counting and deleting the rows that violate them, and the temporary indexes that stand in
// for foreign keys. Each action runs in transactions of its own and writes its outcome into the
// object's store row; a failure at commit (the server checks a re-added key or NOT NULL over the
// existing rows there) is written through a second transaction, so the row still shows it.

#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "seams/uEngineInterfaces.h"
#include "uConstraintItem.h"
#include "uConstraintSql.h"
#include "uDBConstrainter.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// Compared with an item's kind and passed to LoadConstraint. The walks in CreateTempFKIndexes and
// DeleteTempFKIndexes spell the same text out in their conditions, so a change here has to be made
// there too.
constexpr const char* kForeignKeyKind = "FOREIGN KEY";
// Wraps the statements of a deactivation, so that a failure after some of them took effect leaves
// nothing switched when the row is written and committed in the same transaction.
constexpr const char* kSwitchSavepoint = "VANTORELL$SWITCH";

// For log lines and messages only: quotes inside the text are not doubled. Names and values that
// go into SQL pass through constraintsql::Identifier or constraintsql::Literal instead.
std::string Dq(const std::string& text) { return "\"" + text + "\""; }

// "<name>" of "<kind>", as the log lines name an object.
std::string NameOfKind(const std::string& name, const std::string& kind) { return Dq(name) + " of " + Dq(kind); }

void ShowError(const std::string& text) { EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error); }

// The statement lives only for this call, so it is gone before the caller commits or rolls back.
// Committing is left to the caller, which lets several calls succeed or fail together.
void Execute(TFbTransaction& transaction, const std::string& sql, int dialect) {
  TFbStatement statement(transaction, sql, dialect);
  statement.Execute();
}

// A failure whose partial work could not be undone: the transaction must not be committed.
class TUndoFailed : public std::runtime_error {
public:
  // The first failure's text serves both as what() and as Original(), so a handler reports the
  // cause and not the later failure of the undo.
  explicit TUndoFailed(std::string original) : std::runtime_error(original), original_(std::move(original)) {}
  [[nodiscard]] const std::string& Original() const { return original_; }

private:
  std::string original_;
};

// Runs work inside a savepoint of the transaction; a failure undoes what the work did and is raised
// again. When the undo itself fails, TUndoFailed carries the first failure's text.
void RunInSavepoint(TFbTransaction& transaction, int dialect, const std::function<void()>& work) {
  // Set before the try: if the savepoint itself cannot be created, no work has run and there is
  // nothing to undo, so the failure goes straight to the caller.
  Execute(transaction, std::string("SAVEPOINT ") + kSwitchSavepoint, dialect);
  try {
    work();
  } catch (const std::exception& failure) {
    // The text is taken before another statement runs, because it is needed if the rollback below
    // fails as well.
    const std::string text = GetFIBErrorText(failure);
    try {
      Execute(transaction, std::string("ROLLBACK TO SAVEPOINT ") + kSwitchSavepoint, dialect);
    } catch (const std::exception&) {
      throw TUndoFailed(text);
    }
    // Raises the failure of work again, not one from the rollback; the inner handler either was
    // not entered or has left with TUndoFailed.
    throw;
  }
  // After a success the savepoint is dropped and its changes stay pending in the transaction. ONLY
  // limits the release to this savepoint, sparing those set after it.
  Execute(transaction, std::string("RELEASE SAVEPOINT ") + kSwitchSavepoint + " ONLY", dialect);
}

// How many statements the item's deactivation runs; 0 when they cannot even be written (the
// deactivation itself then says why).
std::size_t DeactivationSteps(const TConstraintItem& item, const TSqlProfile& profile) {
  try {
    // The statements are built just to be counted and then thrown away; item.Deactivate does the
    // real work. The caller uses a savepoint from two statements up, so the 0 of a failure leads
    // to the plain call, which raises the error where it gets recorded.
    return constraintsql::DeactivateStatements(item, profile).size();
  } catch (const std::exception&) {
    return 0;
  }
}

// The first column of the statement's row as a whole number: dialect 1 gives 64-bit values as
// double precision.
std::int64_t FirstNumber(TFbStatement& statement) {
  // A missing row and a null both raise, so a caller never takes an absent count or generator
  // value for 0.
  if (!statement.Fetch() || statement.IsNull(0)) throw TConstraintError("The server returned no value for a count or a generator");
  // Rounds to the nearest whole number where a cast would cut: 2.9999999 becomes 3, not 2. That
  // matters when the value becomes part of an index name.
  if (statement.Column(0).type == SQL_DOUBLE || statement.Column(0).type == SQL_FLOAT)
    return static_cast<std::int64_t>(std::llround(statement.GetDouble(0)));
  return statement.GetInt64(0);
}

// The store's selection of a kind, optionally of one status.
std::string KindCondition(const std::string& kind, std::optional<std::uint8_t> status) {
  // The text follows "where " in both statements of WalkStore. The kind goes through Literal,
  // since it comes from the caller and may hold a quote.
  std::string condition = " RDB$CONSTRAINT_TYPE=" + constraintsql::Literal(kind) + " ";
  // to_string promotes the 8-bit status to int, so digits are written and not a character. Without
  // a status the condition matches the kind's rows whatever their state.
  if (status) condition += " and STATUS=" + std::to_string(*status);
  return condition;
}

// The walk over the store rows that match condition (the text after "where "): the count first for
// the progress, then each row loaded into an item and handed to act, in a read-only transaction of
// its own. The progress is reset on every exit; a failure of the walk or of act is raised.
void WalkStore(fbclient::TFbAttachment& attachment, int dialect, const std::string& condition,
               const std::function<void(const TConstraintItem&)>& act) {
  // The cursor needs a transaction apart from those of act, which commits while the walk is still
  // under way. Sharing one would tie the open cursor to the first commit or rollback made by an
  // action.
  TFbTransaction walk(attachment, ReadOnlyTransactionParams());
  try {
    std::int64_t total = 0;
    {
      TFbStatement count(walk, std::string("select count(*) from ") + kStoreTable + " where " + condition, dialect);
      count.Execute();
      total = FirstNumber(count);
    }
    TFbStatement query(walk, std::string("select * from ") + kStoreTable + " where " + condition, dialect);
    query.Execute();
    // One item is loaded anew for each row, so act gets a reference that is valid only during its
    // call and must copy the item to change or keep it.
    TConstraintItem item;
    std::int64_t row = 0;
    while (query.Fetch()) {
      ++row;
      // row has already been raised, so three matching rows report 1, 2 and 3 of 3, before the
      // action on the row begins.
      EngineHost().SetProgress(0, static_cast<double>(total), static_cast<double>(row));
      EngineHost().ProcessMessages();
      item.LoadFromQuery(query);
      // An exception from act ends the walk, and the remaining rows are not visited. Actions that
      // should not stop the others have to catch their own failures, as DeactivateConstraint and
      // ActivateConstraint do.
      act(item);
    }
  } catch (...) {
    EngineHost().ResetProgress();
    EngineHost().ProcessMessages();
    throw;
  }
  EngineHost().ResetProgress();
  EngineHost().ProcessMessages();
  walk.Commit();
}

// The index that enforces the constraint, as the target's catalogue names it now; empty when the
// catalogue has no such constraint.
std::string EnforcingIndex(TFbTransaction& transaction, int dialect, const TConstraintItem& item) {
  // Runs in the caller's transaction, so that it can see a constraint added there and not yet
  // committed. Both the constraint's name and its table have to match.
  TFbStatement query(transaction,
                     "select RDB$INDEX_NAME from RDB$RELATION_CONSTRAINTS where RDB$CONSTRAINT_NAME=" +
                         constraintsql::Literal(item.name) + " and RDB$RELATION_NAME=" + constraintsql::Literal(item.relation),
                     dialect);
  query.Execute();
  if (!query.Fetch() || query.IsNull(0)) return {};
  // Catalogue names are fixed-width and padded with blanks; the padding must go before the name is
  // stored in srcIndName.
  return TrimTrailingBlanks(query.GetText(0));
}

}  // namespace

// Returns 0 when the object was switched off or has no store row, and -1 on a failure. A failure
// of the switch itself goes to the log and the store row; the message box appears only when the
// row could not be written.
int DBConstrainter::DeactivateConstraint(bool quoteNames, const std::string& kind, const std::string& name) {
  EngineLog().ExportInfo("Deactivating constraint " + NameOfKind(name, kind));
  int result = 0;
  try {
    const int dialect = profile_.dialect;
    // Declared outside the block of the first transaction, because the second one writes the same
    // item after the first is gone.
    std::unique_ptr<TConstraintItem> item;
    std::uint8_t remembered = kStatusActive;
    {
      TFbTransaction transaction(connection_.Attachment());
      item = LoadConstraint(transaction, kind, name);
      if (!item) {
        EngineHost().SetStatusText("");
        return 0;
      }
      // Kept for the case where the statements succeed but the commit does not: by then the item
      // already says deactivated, while the target is unchanged.
      remembered = item->status;
      // -1 marks the number of violating rows as unknown. An earlier count says nothing about the
      // data once the constraint stops being enforced.
      item->inconsistentItems = -1;
      item->integErrorMessage.clear();
      EngineHost().SetStatusText("Deactivate constraint for " + item->NameText(quoteNames));
      // Stays true when nothing took effect or the savepoint took it back, so the transaction may
      // still be committed to save the error text. Only TUndoFailed clears it.
      bool undone = true;
      try {
        // Several statements (a domain's two parts) switch all or nothing; one is atomic itself,
        // and needs no savepoint, which the oldest servers do not know.
        if (DeactivationSteps(*item, Profile()) > 1)
          RunInSavepoint(transaction, dialect, [&] { item->Deactivate(transaction, Profile(), quoteNames); });
        else
          item->Deactivate(transaction, Profile(), quoteNames);
        // Reached only if no statement failed, so after a failure the row keeps its former status
        // beside the error text.
        item->status = kStatusDeactivated;
      } catch (const TUndoFailed& failure) {
        result = -1;
        undone = false;
        item->integErrorMessage = "Failed to deactivate: " + failure.Original();
        EngineLog().ExportError("Can't deactivate constraint " + NameOfKind(name, kind) + kCrLf + failure.Original());
      } catch (const std::exception& failure) {
        const std::string text = GetFIBErrorText(failure);
        result = -1;
        item->integErrorMessage = "Failed to deactivate: " + text;
        EngineLog().ExportError("Can't deactivate constraint " + NameOfKind(name, kind) + kCrLf + text);
      }
      // Work that could not be undone is rolled back whole with the first transaction; the row is
      // written through the second.
      if (undone) {
        // The row is written in the transaction that holds the switch, so the stored status and
        // the target's real state become permanent together or not at all.
        UpdateConstraint(transaction, *item);
        try {
          transaction.Commit();
          EngineHost().SetStatusText("");
          // Can be -1 here: a failed switch whose error text was saved also commits normally, and
          // needs no second transaction.
          return result;
        } catch (const std::exception& failure) {
          // The wrapper has rolled the first transaction back; the row is written again below.
          const std::string text = GetFIBErrorText(failure);
          result = -1;
          // The rollback undid the switch too, so the item must return to its old status before it
          // is written again.
          item->status = remembered;
          // Appended, because the item may already hold the text of a failed switch when the
          // commit fails as well.
          item->AppendIntegErrorMessage("Failed to deactivate: " + text);
          EngineLog().ExportError("Can't deactivate constraint " + NameOfKind(name, kind) + kCrLf + text);
        }
      }
    }
    // Opened only after the block above has ended the first transaction, whose uncommitted change
    // to the same store row would otherwise conflict with this update. Reached after a failed
    // commit or an undo that failed.
    TFbTransaction second(connection_.Attachment());
    UpdateConstraint(second, *item);
    second.Commit();
  } catch (const std::exception& failure) {
    result = -1;
    const std::string text = "Can't update constraint " + NameOfKind(name, kind) + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
  EngineHost().SetStatusText("");
  return result;
}

// The result tells whether the object was activated and its row written, and is true as well when
// there is no store row. A count that fails afterwards does not turn it false, as long as its
// error text can be saved.
bool DBConstrainter::ActivateConstraint(bool quoteNames, const std::string& kind, const std::string& name,
                                        bool skipCount) {
  EngineLog().ExportInfo("Activating constraint " + NameOfKind(name, kind));
  bool result = true;
  try {
    const int dialect = profile_.dialect;
    std::unique_ptr<TConstraintItem> item;
    bool failed = false;
    {
      TFbTransaction transaction(connection_.Attachment());
      item = LoadConstraint(transaction, kind, name);
      if (!item) {
        EngineHost().SetStatusText("");
        return true;
      }
      const std::uint8_t remembered = item->status;
      // srcIndName may be replaced after a foreign key is added again, so it has to be restored
      // along with the status if the commit then fails.
      const std::string rememberedIndex = item->srcIndName;
      item->integErrorMessage.clear();
      item->countErrorMessage.clear();
      EngineHost().SetStatusText("Activate constraint for " + item->NameText(quoteNames));
      // Shared by a failed statement and a failed commit. In both cases the first transaction's
      // work is lost, so the item is set back to what the target still holds before the second
      // transaction writes it.
      const auto fail = [&](const std::exception& failure) {
        const std::string text = GetFIBErrorText(failure);
        failed = true;
        result = false;
        item->status = remembered;
        item->srcIndName = rememberedIndex;
        item->integErrorMessage = "Failed to activate: " + text;
        item->inconsistentItems = -1;
        EngineLog().ExportError("Can't activate constraint " + NameOfKind(name, kind) + kCrLf + text);
      };
      try {
        item->Activate(transaction, Profile(), quoteNames);
        item->status = kStatusActive;
        // A foreign key added again may be enforced by an index of another name than the stored one.
        if (item->kind == kForeignKeyKind) {
          const std::string index = EnforcingIndex(transaction, dialect, *item);
          // An empty answer means the catalogue gave no index, and the stored name is kept.
          if (!index.empty()) item->srcIndName = index;
        }
      } catch (const std::exception& failure) {
        fail(failure);
      }
      // After a failed activation this transaction is left uncommitted and ends with the block.
      // That discards whatever part of the activation had run, so no savepoint is needed here.
      if (!failed) {
        try {
          UpdateConstraint(transaction, *item);
          transaction.Commit();
        } catch (const std::exception& failure) {
          fail(failure);
        }
      }
    }
    // Only failures come this way; a success has already stored its row together with the
    // activation.
    if (failed) {
      TFbTransaction second(connection_.Attachment());
      UpdateConstraint(second, *item);
      second.Commit();
    }
    // The count also follows a failed activation, where it shows how many rows stand in the way.
    // ActivateAll skips it and so avoids one such query per object.
    if (!skipCount) {
      item->inconsistentItems = -1;
      try {
        // A transaction of its own keeps a failing count from undoing an activation that is
        // already committed.
        TFbTransaction counting(connection_.Attachment());
        item->CountInconsistent(counting, Profile(), quoteNames);
        UpdateConstraint(counting, *item);
        counting.Commit();
      } catch (const std::exception& failure) {
        const std::string text = GetFIBErrorText(failure);
        item->countErrorMessage = text;
        item->inconsistentItems = -1;
        EngineLog().ExportError("Can't count inconsistent items on activate constraint " + NameOfKind(name, kind) +
                                kCrLf + text);
        // The counting transaction was destroyed when the exception left the try block, so this
        // update does not meet a pending change of the same row. The row is saved with -1 and the
        // error text.
        TFbTransaction second(connection_.Attachment());
        UpdateConstraint(second, *item);
        second.Commit();
      }
    }
  } catch (const std::exception& failure) {
    result = false;
    EngineLog().ExportError("Can't update constraint. " + NameOfKind(name, kind) + kCrLf + GetFIBErrorText(failure));
  }
  EngineHost().SetStatusText("");
  return result;
}

std::int64_t DBConstrainter::DeleteInconsistentItems(bool quoteNames, const std::string& kind, const std::string& name) {
  EngineLog().ExportWarning("Deleting inconsistent items for constraint " + NameOfKind(name, kind));
  std::int64_t result = 0;
  try {
    TFbTransaction transaction(connection_.Attachment());
    std::unique_ptr<TConstraintItem> item = LoadConstraint(transaction, kind, name);
    if (!item) return 0;
    EngineHost().SetStatusText("Delete inconsistent items for " + item->NameText(quoteNames));
    const std::int64_t deleted = item->DeleteInconsistent(transaction, Profile(), quoteNames);
    // Makes the deletion permanent but keeps the transaction open for the row update below. If
    // that update fails, the rows stay deleted and the result still reports them.
    transaction.CommitRetaining();
    result = deleted;  // only rows whose deletion was committed
    // The violating rows are gone, so zero is stored without counting again.
    item->inconsistentItems = 0;
    item->countErrorMessage.clear();
    UpdateConstraint(transaction, *item);
    item.reset();
    EngineHost().SetStatusText("");
    transaction.Commit();
    EngineLog().ExportWarning("Deleted and commited " + std::to_string(result) + " inconsistent items for constraint " +
                              NameOfKind(name, kind));
  } catch (const std::exception& failure) {
    const std::string text = "Can't remove inconsistent items for  " + NameOfKind(name, kind) +
                             "! Probably not all constraint/triggers are disabled in the destination database.";
    EngineLog().ExportError(text + kCrLf + GetFIBErrorText(failure));
    ShowError(text + " Check it and try again!");
    EngineHost().SetStatusText("");
  }
  return result;
}

std::int64_t DBConstrainter::CountInconsistentItems(bool quoteNames, const std::string& kind, const std::string& name) {
  std::int64_t result = 0;
  try {
    TFbTransaction transaction(connection_.Attachment());
    std::unique_ptr<TConstraintItem> item = LoadConstraint(transaction, kind, name);
    if (!item) return 0;
    // CountInconsistent also leaves the figure in the item, where CountAllInconsistentItems reads
    // it, so the update below stores it along with the rest of the row.
    result = item->CountInconsistent(transaction, Profile(), quoteNames);
    UpdateConstraint(transaction, *item);
    transaction.Commit();
  } catch (const std::exception& failure) {
    const std::string text = "Can't update constraint " + NameOfKind(name, kind) + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
  return result;
}

void DBConstrainter::DeactivateAll(bool quoteNames, const std::string& kind) {
  EngineLog().ExportInfo("Deactivating all constraints of " + Dq(kind));
  try {
    // Objects already off are not touched. The return code is dropped because DeactivateConstraint
    // records its own failures, and one object that fails does not keep the next from being
    // switched.
    WalkStore(connection_.Attachment(), profile_.dialect, KindCondition(kind, kStatusActive),
              [&](const TConstraintItem& item) { DeactivateConstraint(quoteNames, kind, item.name); });
  } catch (const std::exception& failure) {
    const std::string text = "Can't deactivate all constraints for " + kind + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
}

bool DBConstrainter::ActivateAll(bool quoteNames, const std::string& kind) {
  EngineLog().ExportInfo("Activating all constraints of " + Dq(kind));
  bool result = true;
  try {
    WalkStore(connection_.Attachment(), profile_.dialect, KindCondition(kind, kStatusDeactivated),
              [&](const TConstraintItem& item) {
                // One failure makes the whole result false, yet the walk goes on to the remaining
                // objects.
                if (!ActivateConstraint(quoteNames, kind, item.name, true)) result = false;
              });
  } catch (const std::exception& failure) {
    result = false;
    const std::string text = "Can't activate all constraints for " + kind + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
  return result;
}

std::int64_t DBConstrainter::DeleteAllInconsistentItems(bool quoteNames, const std::string& kind, bool onlyDeactivated) {
  EngineLog().ExportWarning("Deleting all inconsistent items for constraints of " + Dq(kind));
  std::int64_t total = 0;
  try {
    const std::optional<std::uint8_t> status =
        onlyDeactivated ? std::optional<std::uint8_t>(kStatusDeactivated) : std::nullopt;
    // Optional so that the transaction can be replaced in the middle of the walk: after a failure
    // the next object needs a fresh one.
    std::optional<TFbTransaction> deletion;
    deletion.emplace(connection_.Attachment());
    WalkStore(connection_.Attachment(), profile_.dialect, KindCondition(kind, status),
              [&](const TConstraintItem& row) {
                // The walk hands out a const item that it loads again for the next row, so the
                // outcome is written into a copy.
                TConstraintItem item = row;
                EngineHost().SetStatusText("Sent query to delete inconsistent items for " + item.NameText(quoteNames));
                try {
                  const std::int64_t deleted = item.DeleteInconsistent(*deletion, Profile(), quoteNames);
                  // Committed per object, before the sum grows. If three objects delete 5 rows,
                  // fail, and delete 3 rows, the total is 8 and the failure undoes neither of the
                  // others.
                  deletion->CommitRetaining();
                  total += deleted;
                  item.inconsistentItems = 0;
                  item.integErrorMessage.clear();
                  item.countErrorMessage.clear();
                } catch (const std::exception& failure) {
                  const std::string text = GetFIBErrorText(failure);
                  // The failure may already have ended the transaction, for instance at the
                  // commit, so it is rolled back only while active. The old object is destroyed
                  // before the new one starts.
                  if (deletion->IsActive()) deletion->Rollback();
                  deletion.reset();
                  deletion.emplace(connection_.Attachment());
                  item.inconsistentItems = -1;
                  item.integErrorMessage = "Failed to cleanup: " + text;
                  item.countErrorMessage.clear();
                  EngineLog().ExportError("Can't delete inconsistent items for " + item.NameText(quoteNames) + " of " +
                                          Dq(kind) + kCrLf + text);
                }
                // Serves both outcomes. After a failure, deletion is already the new transaction,
                // so the error text is not lost with the rollback.
                UpdateConstraint(*deletion, item);
                deletion->CommitRetaining();
              });
    deletion->Commit();
    EngineLog().ExportWarning("Deleted and commited " + std::to_string(total) + " inconsistent items for constraints of " +
                              Dq(kind));
    EngineHost().SetStatusText("");
  } catch (const std::exception& failure) {
    const std::string text =
        "Can't remove inconsistent items! Probably not all constraint/triggers are disabled in the destination database. "
        "Or loop dependences exists.";
    EngineLog().ExportError(text + ": " + GetFIBErrorText(failure));
    ShowError(text + kCrLf + " Try to disable all constraints and remove inconsistent item for all items!");
    EngineHost().SetStatusText("");
  }
  return total;
}

std::int64_t DBConstrainter::CountAllInconsistentItems(bool quoteNames, const std::string& kind, bool onlyDeactivated) {
  std::int64_t sum = 0;
  try {
    const std::optional<std::uint8_t> status =
        onlyDeactivated ? std::optional<std::uint8_t>(kStatusDeactivated) : std::nullopt;
    // One transaction spans the whole walk. If a count or an update raises, the walk stops and
    // none of the figures written so far are stored.
    TFbTransaction counting(connection_.Attachment());
    WalkStore(connection_.Attachment(), profile_.dialect, KindCondition(kind, status),
              [&](const TConstraintItem& row) {
                TConstraintItem item = row;
                item.CountInconsistent(counting, Profile(), quoteNames);
                // Unknown counts of -1 must not lower the sum: 4, -1 and 6 give 10.
                if (item.inconsistentItems > 0) sum += item.inconsistentItems;
                UpdateConstraint(counting, item);
              });
    counting.Commit();
  } catch (const std::exception& failure) {
    const std::string text = "Can't count inconsistent items for " + kind + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
  return sum;
}

void DBConstrainter::CreateTempFKIndex(bool quoteNames, const std::string& name) {
  EngineLog().ExportInfo("Creating index for FK " + Dq(name));
  try {
    const int dialect = profile_.dialect;
    TFbTransaction transaction(connection_.Attachment());
    std::unique_ptr<TConstraintItem> item = LoadConstraint(transaction, kForeignKeyKind, name);
    // A reference means the key already has its temporary index, so a repeated call makes no
    // second one.
    if (!item || item->indexRef) return;
    EngineHost().SetStatusText("Create index instead of FK for " + item->NameText(quoteNames));
    // Both names are built before the generator moves: a name the dialect cannot write fails here.
    const std::string on = " on " + constraintsql::Identifier(item->relation, Profile().dialect) + " (" +
                           constraintsql::FieldsList(item->source, Profile().dialect) + ")";
    std::int64_t number = 0;
    {
      // Generators stand outside transaction control: a number taken here is not given back if the
      // index then fails. That leaves gaps but keeps a later call from drawing the same number.
      // RDB$DATABASE has a single row, so the generator moves once.
      TFbStatement generator(transaction, std::string("select GEN_ID(") + kStoreGenerator + ",1) from RDB$DATABASE",
                             dialect);
      generator.Execute();
      number = FirstNumber(generator);
    }
    // The name is the prefix followed by the number, so only the number is stored.
    // DeleteTempFKIndex builds the name again from both, and a changed prefix would no longer find
    // indexes made earlier.
    Execute(transaction, std::string("CREATE INDEX ") + kTempFkIndexPrefix + std::to_string(number) + on, dialect);
    // The index and its reference are committed together, so the store does not point to an index
    // whose creation was rolled back.
    item->indexRef = number;
    UpdateConstraint(transaction, *item);
    transaction.Commit();
    EngineHost().SetStatusText("");
  } catch (const std::exception& failure) {
    const std::string text = "Can't create index for FK of " + Dq(name) + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
    EngineHost().SetStatusText("");
  }
}

void DBConstrainter::DeleteTempFKIndex(bool quoteNames, const std::string& name) {
  EngineLog().ExportInfo("Deleting temporary index for FK " + Dq(name));
  try {
    TFbTransaction transaction(connection_.Attachment());
    std::unique_ptr<TConstraintItem> item = LoadConstraint(transaction, kForeignKeyKind, name);
    // Without a stored reference there is no index to name, and the call ends without touching the
    // target.
    if (!item || !item->indexRef) return;
    EngineHost().SetStatusText("Remove temporary index for missing FK for " + item->NameText(quoteNames));
    Execute(transaction, std::string("DROP INDEX ") + kTempFkIndexPrefix + std::to_string(*item->indexRef),
            profile_.dialect);
    // Cleared only after the drop was accepted. On a failure the stored reference survives, and
    // the drop can be tried again.
    item->indexRef.reset();
    UpdateConstraint(transaction, *item);
    transaction.Commit();
    EngineHost().SetStatusText("");
  } catch (const std::exception& failure) {
    const std::string text = "Can't delete temporary index for FK of " + Dq(name) + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
    EngineHost().SetStatusText("");
  }
}

void DBConstrainter::CreateTempFKIndexes(bool quoteNames) {
  EngineLog().ExportInfo("Create temporary indexes for Foreign Keys");
  try {
    // Rows that already have an index are filtered out here, and CreateTempFKIndex checks again in
    // its own transaction. It also catches its own failures, so one key without an index does not
    // stop the walk.
    WalkStore(connection_.Attachment(), profile_.dialect,
              " RDB$CONSTRAINT_TYPE='FOREIGN KEY'  and STATUS=2 and INDEXREF is null",
              [&](const TConstraintItem& item) { CreateTempFKIndex(quoteNames, item.name); });
  } catch (const std::exception& failure) {
    const std::string text = "Can't create emulated idexes for FKs" + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
}

void DBConstrainter::DeleteTempFKIndexes(bool quoteNames) {
  EngineLog().ExportInfo("Deleting all temporary indexes for Foreign Keys");
  try {
    // Status plays no part here, so the temporary index of a foreign key that is active again is
    // dropped as well.
    WalkStore(connection_.Attachment(), profile_.dialect,
              " RDB$CONSTRAINT_TYPE='FOREIGN KEY'  and INDEXREF is not null",
              [&](const TConstraintItem& item) { DeleteTempFKIndex(quoteNames, item.name); });
  } catch (const std::exception& failure) {
    const std::string text = "Can't remove emulated idexes for FKs" + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    ShowError(text);
  }
}

}  // namespace tolvenik
