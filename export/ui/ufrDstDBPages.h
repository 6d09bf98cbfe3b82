#pragma once
// The pages of the main window's "Destination database" tab (pcDstDB): the table browser's page
// (filled by the main window), one page per kind of integrity object of the target, the target's
// external functions and its sequences. The pages show the data module's row lists and run its
// integrity entry points; each operation runs in the busy scope with the pages' commands off, so
// no second operation starts on the same attachment.

#include <QWidget>
#include <array>
#include <functional>
#include <vector>

#include "uData.h"
#include "uIntegrityCells.h"
#include "uIntegrityGridModel.h"

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTabWidget;
class QTableView;

namespace tolvenik::exportui {

// What a kind's "all objects" actions do.
enum class TKindOperation { DeactivateAll, ActivateAll, CountAll, DeleteAll, Rescan, CreateIndexes, DeleteIndexes };

class TfrDstDBPages final : public QWidget {
  Q_OBJECT

public:
  // quoteNames gives the state of the main window's "Quote Names" at the time of each operation.
  // The pages take the data module's OnStoreDataSetOpened and OnSequencesFetched (calling what was
  // set there before) and give them back when they end.
  TfrDstDBPages(TdmData& data, std::function<bool()> quoteNames, QWidget* parent = nullptr);
  ~TfrDstDBPages() override;

  [[nodiscard]] QTabWidget* PageControl() const { return pcDstDB_; }
  // "Existing tables" (tsDstDBTables): an empty vertical layout for the table browser.
  [[nodiscard]] QWidget* TablesPage() const { return tsDstDBTables_; }
  // Every grid and status bar read again from the data module's lists as they are.
  void RefreshAll();
  // True while an operation of the pages runs.
  [[nodiscard]] bool IsBusy() const { return busy_; }

  // CopyGridCell: the selected cell's field text to the clipboard, when the grid has rows.
  void CopyGridCell(QTableView* grid);

  // What an operation of the pages is about to run (tests watch the busy state through it).
  std::function<void()> OnOperationStarts;

private:
  struct TKindPage {
    TConstraintKind kind;
    QTableView* grid = nullptr;
    TStoreGridModel* model = nullptr;
    QStatusBar* statusBar = nullptr;
    std::array<QLabel*, 5> panels{};
    QMenu* popup = nullptr;
    std::array<QAction*, kIntegrityCommandCount> items{};
    int sortColumn = -1;
    bool sortDescending = false;
  };

  void BuildKindPage(TConstraintKind kind);
  void BuildUdfPage();
  void BuildSequencesPage();
  QAction* NewAction(QWidget* owner, const char* name, const QString& caption);
  void ConnectCurrentRow(QTableView* grid, const std::function<void(int)>& setRow);
  // Runs reread (the grid's model is reset) and puts the grid back on the list's current row and
  // the column it stood in, without moving the list.
  void Reread(QTableView* grid, const std::function<void()>& reread, int row);
  TKindPage& Page(TConstraintKind kind);

  void DataSetOpened(TConstraintKind kind);
  void UpdateStatusBar(TKindPage& page);
  void BuildPopup(TKindPage& page);
  void RunKindOperation(TConstraintKind kind, TKindOperation operation);
  void RunRowCommand(TConstraintKind kind, int command);
  void SortByTitle(TKindPage& page, int column);
  void SortUdfsByTitle(int column);
  void ShowUdfs(TUdfView view);

  // Runs work in the busy scope with the pages' commands off; the box of its text (when not empty)
  // is shown after the scope ended. Does nothing while another operation runs.
  void Run(const QString& caption, const std::function<QString()>& work);
  void SetCommandsEnabled(bool enabled);
  void ShowDone(const QString& text);

  TdmData& data_;
  std::function<bool()> quoteNames_;
  std::function<void(TConstraintKind)> previousOpened_;
  std::function<void()> previousFetched_;
  QTabWidget* pcDstDB_ = nullptr;
  QWidget* tsDstDBTables_ = nullptr;
  std::vector<TKindPage> pages_;
  QTableView* dbgUDFs_ = nullptr;
  TUdfGridModel* udfModel_ = nullptr;
  QTableView* dbgDstSeq_ = nullptr;
  TDstSeqModel* seqModel_ = nullptr;
  std::vector<QAction*> commands_;
  bool busy_ = false;
  bool syncing_ = false;
  int udfSortColumn_ = -1;
  bool udfSortDescending_ = false;
};

}  // namespace tolvenik::exportui
