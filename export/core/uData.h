#pragma once
// The target-database data module: the connection to the database the salvaged structure and
// data are exported into, its list of sequences, the log-in and creation through the target
// dialog, and the stop flag of the long actions. No widgets: the dialog is handed in as a function
// and messages go through ITargetUi.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "seams/uEngineInterfaces.h"
#include "uCreateDbLogic.h"
#include "uTargetConnection.h"

namespace tolvenik {

// One sequence of the target: its row number, name and value.
struct TDstSeqRow {
  int itemNo = 0;
  std::string name;
  std::int64_t value = 0;
};

// The seam of the constraint manager and its store datasets (made elsewhere): ready() makes sure
// the store exists and rescans the target (asking first unless dontAsk) and says whether it is
// ready; open and close handle the store's datasets; release ends the manager. Without hooks the
// store counts as ready and nothing is opened.
struct TStoreHooks {
  std::function<bool(TTargetConnection& connection, bool dontAsk, bool quoteNames)> ready;
  std::function<void()> open;
  std::function<void()> close;
  std::function<void()> release;
};

// Shows the target dialog modally over the connection; what it leaves connected counts.
using TTargetDialog = std::function<void(TTargetConnection& connection, const TTargetRequest& request)>;

class TdmData {
public:
  TdmData() = default;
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
  void SetStoreHooks(TStoreHooks hooks) { hooks_ = std::move(hooks); }
  // The constraint manager exists and its store is ready.
  [[nodiscard]] bool StoreReady() const { return storeReady_; }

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

  TTargetConnection exportDataBase_;
  ITargetUi* ui_ = nullptr;
  TStoreHooks hooks_;
  bool storeReady_ = false;
  std::vector<TDstSeqRow> sequences_;
};

// The log line and message when a connection changed the "Quote Names" choice: quote is the new
// value.
[[nodiscard]] std::string QuoteNamesChangedText(bool quote);

}  // namespace tolvenik
