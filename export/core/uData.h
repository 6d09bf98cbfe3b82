#pragma once
// The target-database data module: the connection to the database the salvaged structure and
// data are exported into, its list of sequences, the log-in and creation through the target
// dialog, and the stop flag of the long actions. No widgets: the dialog is handed in as a function
// and messages go through ITargetUi.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <string>
#include <vector>

#include "seams/uEngineInterfaces.h"
#include "uCreateDbLogic.h"
#include "uDBConstrainter.h"
#include "uStoreDataSets.h"
#include "uTargetConnection.h"
#include "uUdfDataSets.h"

namespace tolvenik {

// One sequence of the target: its row number, name and value.
struct TDstSeqRow {
  int itemNo = 0;
  std::string name;
  std::int64_t value = 0;
};

// Shows the target dialog modally over the connection; what it leaves connected counts.
using TTargetDialog = std::function<void(TTargetConnection& connection, const TTargetRequest& request)>;

class TdmData {
public:
  TdmData();
  TdmData(const TdmData&) = delete;
  TdmData& operator=(const TdmData&) = delete;

  // Set by the please-wait window's "Terminate"; long actions poll it between items.
  TStopFlag Terminated{false};

  // True while a target database is connected.
  [[nodiscard]] bool IsConnected() const { return exportDataBase_.IsConnected(); }
  [[nodiscard]] TTargetConnection& ExportDataBase() { return exportDataBase_; }
  // The connected database's file name as the server reports it; empty when not connected.
  [[nodiscard]] std::string GetDBFileName();

  // Where messages of the module go (the program's prompts); null: the engine's user interface.
  void SetUi(ITargetUi* ui) { ui_ = ui; }
  // The constraint manager exists and its store is ready.
  [[nodiscard]] bool StoreReady() const { return constrainter_ != nullptr && !constrainter_->IsNotReady(); }
  // The constraint manager while a target is connected; null otherwise.
  [[nodiscard]] DBConstrainter* Constrainter() { return constrainter_.get(); }

  // The store's rows per kind (dsNulls, dsChecks, ...); opened by every refresh while the store is
  // ready, except STPROC's.
  [[nodiscard]] TStoreDataSet& StoreDataSet(TConstraintKind kind);
  void OpenStoreDataSets();
  void CloseStoreDataSets();
  // Called before the target connection is detached (a refresh, a disconnect, a new log-in), so
  // that nothing of the views holds a transaction on it; and after a refresh attached it again.
  std::function<void()> OnBeforeDetach;
  std::function<void()> OnReattached;
  // Called after a kind's rows were read (the views' status bars).
  std::function<void(TConstraintKind kind)> OnStoreDataSetOpened;
  // The target's external functions (dsUDFs, dsUDFsMO), opened and closed with the store's rows.
  [[nodiscard]] TUdfDataSet& UdfDataSet(TUdfView view) { return view == TUdfView::All ? udfs_ : udfsByModule_; }
  // Called after the sequences were read again: the last step of every refresh and disconnect, when
  // every list of the target is as it will stay.
  std::function<void()> OnSequencesFetched;

  // A row position kept across a reconnect: the key values of the current row; empty for none.
  using TPosition = std::vector<TStoreValue>;
  [[nodiscard]] TPosition RememberPosition(TStoreDataSet& dataSet);
  void RestorePosition(TStoreDataSet& dataSet, TPosition& position);

  // The integrity entry points: each runs the manager's operation, reconnects the target so the
  // views show the committed state, and (for one object or a delete-all) puts the kind's rows back
  // on the row they stood on. Kinds without the operation do nothing and give 0 / false; without a
  // target a deactivation gives -1.
  int DeactivateConstraint(TConstraintKind kind, bool quoteNames, const std::string& name);
  bool ActivateConstraint(TConstraintKind kind, bool quoteNames, const std::string& name);
  std::int64_t DeleteInconsistentItems(TConstraintKind kind, bool quoteNames, const std::string& name);
  std::int64_t CountInconsistentItems(TConstraintKind kind, bool quoteNames, const std::string& name);
  std::int64_t DeleteAllInconsistentItems(TConstraintKind kind, bool quoteNames);
  void CountAllInconsistentItems(TConstraintKind kind, bool quoteNames);
  void DeactivateAll(TConstraintKind kind, bool quoteNames);
  // NOT NULL, CHECK, DOMAIN: the sum of the violating rows still counted (sum set); FOREIGN KEY,
  // UNIQUE, INDEX: whether every object switched on (allOn set); TRIGGER, STPROC: neither.
  struct TActivateAllResult {
    std::optional<std::int64_t> sum;
    std::optional<bool> allOn;
  };
  TActivateAllResult ActivateAll(TConstraintKind kind, bool quoteNames);
  void RescanKind(TConstraintKind kind, bool quoteNames);
  void CreateTempFKIndex(bool quoteNames, const std::string& name);
  void DeleteTempFKIndex(bool quoteNames, const std::string& name);
  void CreateTempFKIndexes(bool quoteNames);
  void DeleteTempFKIndexes(bool quoteNames);
  // The full rescan; nothing is refreshed.
  void RescanAll(bool quoteNames);

  // The status bars' figures, each in a read-only transaction of its own: 0 when not connected,
  // -1 on any failure.
  [[nodiscard]] std::int64_t CountActive(TConstraintKind kind);
  [[nodiscard]] std::int64_t CountDeactivated(TConstraintKind kind);
  [[nodiscard]] std::int64_t SumInconsistentItems(TConstraintKind kind);
  // The active and the deactivated count as a status bar shows them: "3/2".
  [[nodiscard]] std::string CountsText(TConstraintKind kind);

  // The target's table names (views never), in name order; without system tables the store is left
  // out too. Connects the database first when it is not connected.
  void GetTableList(TTargetConnection& database, std::vector<std::string>& list, bool withSystem);

  // Disconnects, shows the dialog (log in or create) and, when it left a connection, sets quoteNames
  // to whether the connection's dialect is not 1 and readies the store. False when cancelled or
  // failed (then nothing stays connected).
  bool LoginToDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                       bool dontAsk, std::uint64_t odsVersion, const std::string& caption);
  bool CreateDatabase(const TTargetDialog& dialog, int dialect, const std::string& charset, bool& quoteNames,
                      std::uint64_t odsVersion);

  // When connected: disconnects and connects again with the same parameters, then refreshes the
  // store's datasets and the sequences.
  void Refresh();
  void RefreshStoreDataSets();
  // Refills the sequence list from the target (empty when not connected). A failure is shown; the
  // rows read before it stay.
  void FetchSequences();
  [[nodiscard]] const std::vector<TDstSeqRow>& Sequences() const { return sequences_; }
  // Closes the store, disconnects, empties the sequence list and ends the constraint manager.
  void Disconnect();

private:
  bool Finish(const TTargetDialog& dialog, const TTargetRequest& request, bool& quoteNames, bool dontAsk);
  void ShowMessage(const std::string& text, MessageIcon icon);
  void ShowPositionWarning(const std::string& text);
  std::int64_t StoreFigure(const std::string& sql);
  void ReadSequences();
  // Runs the operation on the manager, refreshes and puts the kind's rows back on their row.
  template <typename Operation>
  auto KeepingPosition(TConstraintKind kind, Operation operation) -> std::invoke_result_t<Operation, DBConstrainter&>;
  // Runs the operation on the manager and refreshes.
  template <typename Operation>
  auto Refreshing(Operation operation) -> std::invoke_result_t<Operation, DBConstrainter&>;

  TTargetConnection exportDataBase_;
  ITargetUi* ui_ = nullptr;
  std::unique_ptr<DBConstrainter> constrainter_;
  std::vector<TStoreDataSet> storeDataSets_;
  std::vector<TDstSeqRow> sequences_;
  TUdfDataSet udfs_{TUdfView::All};
  TUdfDataSet udfsByModule_{TUdfView::ByModule};
};

// The log line and message when a connection changed the "Quote Names" choice: quote is the new
// value.
[[nodiscard]] std::string QuoteNamesChangedText(bool quote);

}  // namespace tolvenik
