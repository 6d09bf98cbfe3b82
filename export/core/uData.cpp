/*
 * Runs every operation on the target database around one shared connection and one constraint
 * manager, and brings the lists read from that connection up to date afterwards. A log-in or
 * creation goes through Finish, which builds the manager; without a manager the integrity
 * operations do no work. Most of them pass a lambda to KeepingPosition or Refreshing, which run it
 * and then call Refresh: close the store's rows, reconnect, reopen them, read the sequences. A
 * failed reconnect ends in Disconnect, which also drops the manager. The status figures and table
 * lists instead use short read-only transactions of their own.
 */
#include "uData.h"

#include <cmath>
#include <exception>
#include <type_traits>

#include "uConstraintSql.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {

std::string TdmData::GetDBFileName() {
  if (!IsConnected()) return {};
  return exportDataBase_.Attachment().Info().file_name;
}

void TdmData::ShowMessage(const std::string& text, MessageIcon icon) {
  if (ui_ != nullptr)
    ui_->ShowMessage(text, ApplicationTitle(), icon, false);
  else
    EngineUi().ShowMessage(text, ApplicationTitle(), icon);
}

bool TdmData::LoginToDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                              bool dontAsk, std::uint64_t odsVersion, const std::string& caption) {
  TTargetRequest request;
  request.mode = TTargetMode::Login;
  request.dialect = dialect;
  request.charset = charset;
  request.odsVersion = odsVersion;
  request.caption = caption;
  return Finish(dialog, request, quoteNames, dontAsk);
}

// Differs from the log-in in the mode, in leaving the request's caption at its default and in
// passing true for dontAsk to the constraint manager.
bool TdmData::CreateDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                             std::uint64_t odsVersion) {
  TTargetRequest request;
  request.mode = TTargetMode::Create;
  request.dialect = dialect;
  request.charset = charset;
  request.odsVersion = odsVersion;
  return Finish(dialog, request, quoteNames, true);
}

// The dialog returns nothing, so success is judged by whether it left the connection connected. An
// existing target is given up before the dialog opens, so cancelling does not bring the old
// connection back.
bool TdmData::Finish(const TTargetDialog& dialog, const TTargetRequest& request, bool& quoteNames, bool dontAsk) {
  Disconnect();
  dialog(exportDataBase_, request);
  if (!IsConnected()) {
    // Repeated although nothing is connected, so that after a cancelled dialog the lists are
    // emptied and OnSequencesFetched is called once more.
    Disconnect();
    return false;
  }
  constrainter_.reset();
  // Must come before the manager is built, because the manager takes the new value. Dialect 1
  // gives false, dialect 3 gives true. The caller's variable keeps this value even when the store
  // turns out not to be ready and the result is false.
  quoteNames = exportDataBase_.Dialect() != 1;
  constrainter_ = std::make_unique<DBConstrainter>(exportDataBase_, dontAsk, quoteNames);
  if (constrainter_->IsNotReady()) {
    Disconnect();
    return false;
  }
  RefreshStoreDataSets();
  return true;
}

// Closing the store's rows and calling OnBeforeDetach come before the reconnect, so that no reader
// still holds a transaction on the old attachment. A failed reconnect is logged and not raised, so
// an operation that already succeeded still returns its result to the caller.
void TdmData::Refresh() {
  if (!IsConnected()) return;
  CloseStoreDataSets();
  if (OnBeforeDetach) OnBeforeDetach();
  try {
    exportDataBase_.Reconnect();
  } catch (const std::exception& e) {
    // The operation before it has done its work; without a connection the target is given up.
    EngineLog().ExportError("Can't connect to the target database again" + kCrLf + GetFIBErrorText(e));
    // Also resets the constraint manager, so a caller must not use a pointer from Constrainter()
    // after a refresh without fetching it again. OnReattached is not called on this path.
    Disconnect();
    return;
  }
  RefreshStoreDataSets();
  if (OnReattached) OnReattached();
}

// The sequences are read whether or not the store is ready, and last, because OnSequencesFetched
// tells listeners that the other lists are already in their final state.
void TdmData::RefreshStoreDataSets() {
  if (StoreReady())
    OpenStoreDataSets();
  else
    CloseStoreDataSets();
  FetchSequences();
}

// The callback runs after a failed read and without a connection too, so listeners must cope with
// an empty or partial list.
void TdmData::FetchSequences() {
  sequences_.clear();
  ReadSequences();
  if (OnSequencesFetched) OnSequencesFetched();
}

void TdmData::ReadSequences() {
  if (!IsConnected()) return;
  try {
    fbclient::TFbTransaction transaction(exportDataBase_.Attachment(), ReadOnlyTransactionParams());
    const int dialect = exportDataBase_.Dialect();
    fbclient::TFbStatement names(transaction, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS", dialect);
    names.Execute();
    int row = 0;
    while (names.Fetch()) {
      // Counted before the value is read, so a sequence whose value query gives no row leaves a
      // gap: if the second of three is skipped, the item numbers are 1 and 3.
      ++row;
      const std::string name = TCreateDbLogic::Trim(names.GetText(0));
      // The name is the catalogue's, written as an identifier, never as raw text.
      fbclient::TFbStatement value(transaction, "SELECT  GEN_ID(" + IdentifierForDialect(name, dialect) + ", 0) from rdb$database",
                                   dialect);
      value.Execute();
      if (!value.Fetch()) continue;
      const short type = value.Column(0).type;
      // The value is read by the type the server describes. A floating-point one is rounded to the
      // nearest integer instead of cut off, so 41.9999 becomes 42.
      const std::int64_t number = type == SQL_DOUBLE || type == SQL_FLOAT || type == SQL_D_FLOAT
                                      ? static_cast<std::int64_t>(std::llround(value.GetDouble(0)))
                                      : value.GetInt64(0);
      sequences_.push_back({row, name, number});
    }
    transaction.Commit();
  } catch (const std::exception& e) {
    ShowMessage("Error while fetch sequences values" + kCrLf + e.what(), MessageIcon::Information);
  }
}

// The listeners' callback runs only while there is a connection to detach, and before it is
// detached. FetchSequences comes after the disconnect, so ReadSequences returns at once and the
// list stays empty. Calling this without a connection is allowed.
void TdmData::Disconnect() {
  CloseStoreDataSets();
  if (OnBeforeDetach && exportDataBase_.IsConnected()) OnBeforeDetach();
  exportDataBase_.Disconnect();
  FetchSequences();
  constrainter_.reset();
}

TdmData::TdmData() {
  // StoreDataSet indexes this vector by the enum's numeric value, so kAllConstraintKinds must list
  // the kinds in enum order, starting at 0. The vector is not resized later, which keeps
  // references to its elements valid across a refresh.
  for (const TConstraintKind kind : kAllConstraintKinds) storeDataSets_.emplace_back(kind);
}

TStoreDataSet& TdmData::StoreDataSet(TConstraintKind kind) { return storeDataSets_.at(static_cast<std::size_t>(kind)); }

// Each dataset is opened in its own try block, so one that fails is logged and the others still
// open. OnStoreDataSetOpened is called only for kinds that did open.
void TdmData::OpenStoreDataSets() {
  for (TStoreDataSet& dataSet : storeDataSets_) {
    // The stored procedures' view is hidden: their rows are never read.
    if (dataSet.Kind() == TConstraintKind::StProc) continue;
    try {
      dataSet.Open(exportDataBase_);
    } catch (const std::exception& e) {
      EngineLog().ExportError("Can't open the stored constraints of \"" + KindText(dataSet.Kind()) + "\"" + kCrLf +
                              GetFIBErrorText(e));
      continue;
    }
    if (OnStoreDataSetOpened) OnStoreDataSetOpened(dataSet.Kind());
  }
  for (TUdfDataSet* dataSet : {&udfs_, &udfsByModule_}) {
    try {
      dataSet->Open(exportDataBase_);
    } catch (const std::exception& e) {
      EngineLog().ExportError("Can't read the external functions of the target database" + kCrLf + GetFIBErrorText(e));
    }
  }
}

void TdmData::CloseStoreDataSets() {
  for (TStoreDataSet& dataSet : storeDataSets_) dataSet.Close();
  udfs_.Close();
  udfsByModule_.Close();
}

// Copies the current row's key values instead of its row number, since rows may be added, removed
// or reordered by the operation. A failure gives only a warning and an empty position, so the
// operation itself still goes ahead.
TdmData::TPosition TdmData::RememberPosition(TStoreDataSet& dataSet) {
  if (!IsConnected()) return {};
  TPosition position;
  try {
    const int row = dataSet.CurrentRow();
    if (!dataSet.IsOpen() || row < 0) return {};
    for (const std::string& key : TStoreDataSet::KeyFields()) position.push_back(dataSet.Value(row, key));
  } catch (const std::exception& e) {
    ShowPositionWarning("Can't store fields values to reallocate position!" + kCrLf + e.what());
    return {};
  }
  return position;
}

// An empty position means there is nothing to look for. While connected, the position is cleared
// whatever the outcome, so it serves for one restore only.
void TdmData::RestorePosition(TStoreDataSet& dataSet, TPosition& position) {
  if (!IsConnected()) return;
  if (!position.empty() && dataSet.IsOpen()) {
    try {
      dataSet.Locate(position);
    } catch (const std::exception& e) {
      ShowPositionWarning("Can't restore fields values to reallocate position!" + kCrLf + e.what());
    }
  }
  position.clear();
}

void TdmData::ShowPositionWarning(const std::string& text) {
  if (ui_ != nullptr)
    ui_->ShowMessage(text, ApplicationTitle(), MessageIcon::Warning, false);
  else
    EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Warning);
}

namespace {

// The kinds whose violating rows can be counted and deleted.
bool Cleans(TConstraintKind kind) { return kind != TConstraintKind::Trigger && kind != TConstraintKind::StProc; }
// The kinds whose counts cover all rows, not only the switched-off ones.
bool CountsAllRows(TConstraintKind kind) { return kind == TConstraintKind::NotNull || kind == TConstraintKind::Check; }

}  // namespace

// The position must be taken before the operation, because Refresh closes the rows it is read
// from. The result is stored before Refresh, which may destroy the manager. An exception from the
// operation leaves at once, without refresh or restore. The operation has to return a value, since
// a void result cannot be stored here.
template <typename Operation>
auto TdmData::KeepingPosition(TConstraintKind kind, Operation operation) -> std::invoke_result_t<Operation, DBConstrainter&> {
  using Result = std::invoke_result_t<Operation, DBConstrainter&>;
  if (!constrainter_) return Result{};
  TStoreDataSet& dataSet = StoreDataSet(kind);
  TPosition position = RememberPosition(dataSet);
  const Result result = operation(*constrainter_);
  Refresh();
  RestorePosition(dataSet, position);
  return result;
}

template <typename Operation>
auto TdmData::Refreshing(Operation operation) -> std::invoke_result_t<Operation, DBConstrainter&> {
  using Result = std::invoke_result_t<Operation, DBConstrainter&>;
  if (!constrainter_) return Result{};
  // A void result cannot be held in a variable across the refresh, so that case gets its own
  // branch, chosen at compile time.
  if constexpr (std::is_void_v<Result>) {
    operation(*constrainter_);
    Refresh();
  } else {
    const Result result = operation(*constrainter_);
    Refresh();
    return result;
  }
}

int TdmData::DeactivateConstraint(TConstraintKind kind, bool quoteNames, const std::string& name) {
  // Without a target nothing is switched off: that is no success.
  if (!constrainter_) return -1;
  return KeepingPosition(kind, [&](DBConstrainter& c) { return c.DeactivateConstraint(quoteNames, KindText(kind), name); });
}

bool TdmData::ActivateConstraint(TConstraintKind kind, bool quoteNames, const std::string& name) {
  return KeepingPosition(kind, [&](DBConstrainter& c) {
    return c.ActivateConstraint(quoteNames, KindText(kind), name, !CountsAllRows(kind));
  });
}

std::int64_t TdmData::DeleteInconsistentItems(TConstraintKind kind, bool quoteNames, const std::string& name) {
  if (!Cleans(kind)) return 0;
  return KeepingPosition(kind, [&](DBConstrainter& c) {
    const std::int64_t deleted = c.DeleteInconsistentItems(quoteNames, KindText(kind), name);
    // The stored counts of NOT NULL and CHECK are renewed inside the operation, so the refresh
    // that follows reads the new figures. The caller still gets the number of deleted rows, not
    // the recount.
    if (CountsAllRows(kind)) c.CountAllInconsistentItems(quoteNames, KindText(kind), false);
    return deleted;
  });
}

std::int64_t TdmData::CountInconsistentItems(TConstraintKind kind, bool quoteNames, const std::string& name) {
  if (!Cleans(kind)) return 0;
  return KeepingPosition(kind,
                         [&](DBConstrainter& c) { return c.CountInconsistentItems(quoteNames, KindText(kind), name); });
}

std::int64_t TdmData::DeleteAllInconsistentItems(TConstraintKind kind, bool quoteNames) {
  if (!Cleans(kind)) return 0;
  return KeepingPosition(kind, [&](DBConstrainter& c) {
    const std::int64_t deleted = c.DeleteAllInconsistentItems(quoteNames, KindText(kind), !CountsAllRows(kind));
    if (CountsAllRows(kind)) c.CountAllInconsistentItems(quoteNames, KindText(kind), false);
    return deleted;
  });
}

void TdmData::CountAllInconsistentItems(TConstraintKind kind, bool quoteNames) {
  if (!Cleans(kind)) return;
  // True for FOREIGN KEY, UNIQUE and INDEX; false for NOT NULL, CHECK and DOMAIN. DOMAIN is named
  // separately because CountsAllRows does not include it.
  const bool onlyDeactivated = !CountsAllRows(kind) && kind != TConstraintKind::Domain;
  Refreshing([&](DBConstrainter& c) { c.CountAllInconsistentItems(quoteNames, KindText(kind), onlyDeactivated); });
}

void TdmData::DeactivateAll(TConstraintKind kind, bool quoteNames) {
  Refreshing([&](DBConstrainter& c) { c.DeactivateAll(quoteNames, KindText(kind)); });
}

// For NOT NULL, CHECK and DOMAIN the manager's yes-or-no answer is dropped and a fresh count,
// taken after the activation, is returned. Without a manager both fields stay empty, just as for
// TRIGGER and STPROC, so callers must test a field before reading it.
TdmData::TActivateAllResult TdmData::ActivateAll(TConstraintKind kind, bool quoteNames) {
  return Refreshing([&](DBConstrainter& c) {
    TActivateAllResult result;
    const bool allOn = c.ActivateAll(quoteNames, KindText(kind));
    switch (kind) {
      case TConstraintKind::NotNull:
      case TConstraintKind::Check:
      case TConstraintKind::Domain: result.sum = c.CountAllInconsistentItems(quoteNames, KindText(kind), false); break;
      case TConstraintKind::ForeignKey:
      case TConstraintKind::Unique:
      case TConstraintKind::Index: result.allOn = allOn; break;
      default: break;
    }
    return result;
  });
}

void TdmData::RescanKind(TConstraintKind kind, bool /*quoteNames*/) {
  Refreshing([&](DBConstrainter& c) { c.Rescan(kind); });
}

void TdmData::CreateTempFKIndex(bool quoteNames, const std::string& name) {
  KeepingPosition(TConstraintKind::ForeignKey, [&](DBConstrainter& c) {
    c.CreateTempFKIndex(quoteNames, name);
    // A dummy value, because KeepingPosition needs a result to store.
    return 0;
  });
}

void TdmData::DeleteTempFKIndex(bool quoteNames, const std::string& name) {
  KeepingPosition(TConstraintKind::ForeignKey, [&](DBConstrainter& c) {
    c.DeleteTempFKIndex(quoteNames, name);
    return 0;
  });
}

void TdmData::CreateTempFKIndexes(bool quoteNames) {
  Refreshing([&](DBConstrainter& c) { c.CreateTempFKIndexes(quoteNames); });
}

void TdmData::DeleteTempFKIndexes(bool quoteNames) {
  Refreshing([&](DBConstrainter& c) { c.DeleteTempFKIndexes(quoteNames); });
}

void TdmData::RescanAll(bool quoteNames) {
  if (constrainter_) constrainter_->RescanAll(quoteNames);
}

// Returns the first column of the first row. No row and NULL both give 0, which matters for a sum,
// as SQL returns NULL when no row matches. Failures are neither logged nor shown; -1 is their only
// sign.
std::int64_t TdmData::StoreFigure(const std::string& sql) {
  if (!IsConnected()) return 0;
  try {
    fbclient::TFbTransaction transaction(exportDataBase_.Attachment(), ReadOnlyTransactionParams());
    std::int64_t figure = 0;
    {
      fbclient::TFbStatement query(transaction, sql, exportDataBase_.Dialect());
      query.Execute();
      if (query.Fetch() && !query.IsNull(0)) figure = query.GetInt64(0);
    }
    transaction.Commit();
    return figure;
  } catch (const std::exception&) {
    return -1;
  }
}

// Counts the store's rows with STATUS 0, while CountDeactivated takes STATUS 2. A row with another
// status appears in neither, so the two need not add up to the number of objects.
std::int64_t TdmData::CountActive(TConstraintKind kind) {
  return StoreFigure("select count(*) from VANTORELL$SC$001 where STATUS=0  and RDB$CONSTRAINT_TYPE=" +
                     constraintsql::Literal(KindText(kind)));
}

std::int64_t TdmData::CountDeactivated(TConstraintKind kind) {
  return StoreFigure("select count(*) from VANTORELL$SC$001 where STATUS=2  and RDB$CONSTRAINT_TYPE=" +
                     constraintsql::Literal(KindText(kind)));
}

// Negative entries are left out so that they cannot lower the sum: 3, -1 and 4 give 7. This also
// keeps a real sum from being mistaken for the -1 of a failure.
std::int64_t TdmData::SumInconsistentItems(TConstraintKind kind) {
  return StoreFigure("select sum(INCONSISTENTITEMS) from VANTORELL$SC$001 where RDB$CONSTRAINT_TYPE=" +
                     constraintsql::Literal(KindText(kind)) + " and INCONSISTENTITEMS>=0");
}

// The two figures come from separate transactions, so a change between them can show. Without a
// connection the text is "0/0"; when both queries fail it is "-1/-1".
std::string TdmData::CountsText(TConstraintKind kind) {
  return std::to_string(CountActive(kind)) + "/" + std::to_string(CountDeactivated(kind));
}

// Works on the connection passed in, which need not be the module's own. Errors are raised to the
// caller, unlike in the status figures. The names are gathered in a local vector and moved to list
// only after the commit, so a failure while reading leaves the caller's list as it was.
void TdmData::GetTableList(TTargetConnection& database, std::vector<std::string>& list, bool withSystem) {
  if (!database.IsConnected()) database.Reconnect();
  const char* sql = withSystem
                        ? "Select RDB$RELATION_NAME from RDB$RELATIONS  where RDB$VIEW_BLR is NULL ORDER BY "
                          "RDB$RELATION_NAME"
                        : "Select RDB$RELATION_NAME from RDB$RELATIONS  where (RDB$VIEW_BLR is NULL) and "
                          "((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0))   and RDB$RELATION_NAME<>'VANTORELL$SC$001'  "
                          "ORDER BY RDB$RELATION_NAME";
  std::vector<std::string> names;
  fbclient::TFbTransaction transaction(database.Attachment(), ReadOnlyTransactionParams());
  {
    fbclient::TFbStatement query(transaction, sql, database.Dialect());
    query.Execute();
    while (query.Fetch()) {
      if (query.IsNull(0)) continue;
      // The catalogue pads names with blanks to a fixed width. Only trailing ones are removed, as
      // a quoted identifier may begin with a blank that belongs to the name.
      std::string name = TrimTrailingBlanks(query.GetText(0));
      if (!name.empty()) names.push_back(std::move(name));
    }
  }
  transaction.Commit();
  list = std::move(names);
}

std::string QuoteNamesChangedText(bool quote) {
  return std::string("To maintain compliance with destination database the quotation mark was changed to new value: \"") +
         (quote ? "Quote" : "Do not quote") + "\"";
}

}  // namespace tolvenik
