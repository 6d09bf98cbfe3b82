#pragma once
// The target table browser: the target's user tables in a list, the rows of the selected one in a
// read-only grid (fetched as it scrolls), and a pop-up menu that drops a table, empties it or
// empties every listed table. The frame remembers the database it browses and never owns it.
// Failures of the menu's statements end in the application's error box; the frame stays usable.

#include <QWidget>
#include <string>

#include "uDBExplorer.h"

class QAction;
class QComboBox;
class QListWidget;
class QMenu;
class QTableView;
class QToolButton;

namespace tolvenik {
class TdmData;
class TTargetConnection;
}

namespace tolvenik::extractor {

class TDBExplorerModel;

class TfrDBExplorer final : public QWidget {
  Q_OBJECT

public:
  // data (may be null) is the data module: its table list and, after each refill, its store's rows.
  explicit TfrDBExplorer(TdmData* data, QWidget* parent = nullptr);
  ~TfrDBExplorer() override;

  // Remembers the database when one is given, then refills the list keeping the selected name.
  void SetDatabase(TTargetConnection* database);
  // Opens the table's rows (a page at a time as the grid scrolls); a failure shows "Can't get data
  // from table" and leaves the grid empty.
  void ShowTableData(const std::string& table);
  // The selected name; empty when none.
  [[nodiscard]] std::string GetSelectedTable() const;
  // The name's index in the list, -1 when absent; when present it is selected and its rows shown.
  int SelectTable(const std::string& name);
  // Closes the grid's cursor, rolls back and reconnects the remembered database.
  void Reconnect();
  // The main window's refresh after an export: the shown table's cursor reopened (its rows fetched
  // again as the grid asks); nothing when no table is shown.
  void RefreshContent();
  // Lets go of the shown table's cursor and its transaction (the selection stays): the connection
  // can then be detached.
  void CloseContent();

  // The handlers, as the menu and the controls call them.
  void lbAvTablesClick();
  void imRefreshTableListClick();
  void cbDataCharsetChange();
  void pmTableActionsPopup();
  void miDropSelectedTableClick();
  void miEmptyTableClick();
  void miEmptyAllTablesClick();

  [[nodiscard]] TDBExplorer& Logic() { return logic_; }
  [[nodiscard]] TDBExplorerModel* Model() const { return model_; }
  [[nodiscard]] QMenu* TableActions() const { return pmTableActions_; }
  // The list's names as the database holds them.
  [[nodiscard]] std::vector<std::string> TableNames() const;
  // A name as the list shows it (decoded from the connection's character set).
  [[nodiscard]] QString DisplayName(const std::string& name) const;

signals:
  // A user's click (or activation) on the table list, after the frame's own handler ran: a window
  // holding the frame follows the selection without running that handler again.
  void TableListClicked();

private:
  void FillList(const std::vector<std::string>& names);
  // A text of the target (names, messages holding them) for the screen.
  [[nodiscard]] QString Text(const std::string& bytes) const;
  void ShowContentError(const std::string& table, const std::string& className, const std::string& message);
  // Runs one of the single-table statements after the question; the list refilled in every case.
  void RunTableAction(const std::string& question, const std::string& done, bool drop);
  // The dialect's identifier of name, or a box and false when the dialect cannot write it.
  bool CheckWritable(const std::string& name);

  TDBExplorer logic_;
  TDBExplorerModel* model_ = nullptr;
  QListWidget* lbAvTables_ = nullptr;
  QToolButton* imRefreshTableList_ = nullptr;
  QComboBox* cbDataCharset_ = nullptr;
  QTableView* DBGrid_ = nullptr;
  QMenu* pmTableActions_ = nullptr;
  QAction* miDropSelectedTable_ = nullptr;
  QAction* miEmptyTable_ = nullptr;
  QAction* miEmptyAllTables_ = nullptr;
};

}  // namespace tolvenik::extractor
