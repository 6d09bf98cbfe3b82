#pragma once
// The repair program's main window: the toolbar and menus, the procedure grid, the log memo, the
// "Current:" line, the important panel, the two progress bars and the what-next panel. It holds the
// controls and forwards every command to TRepairController, which tells it what to show.
//
// It is also the program's engine host (the census progress on the bottom bar) and the procedures'
// progress (the pointer-page bar and the "Processing PP#" label).

#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "seams/uEngineInterfaces.h"
#include "uRepairController.h"
#include "uRepairProgress.h"

class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableView;
class QWidget;

namespace tolvenik::desktop {
class TfmOpen;
}

namespace tolvenik::repair {

class TAboutBox;
class TfmFinalSteps;
class TfmLog;
class TfmVantorellRequest;
class TProcedureGridModel;

inline constexpr const char* kOpenDialogFilter = "All known databases|*.gdb; *.ib; *.fdb|All files|*.*";

// The other windows the main window shows; each may be null.
struct TRepairWindows {
  TfmLog* log = nullptr;
  TAboutBox* about = nullptr;
  desktop::TfmOpen* open = nullptr;
  TfmFinalSteps* finalSteps = nullptr;
  TfmVantorellRequest* request = nullptr;
};

class TfmMain final : public QMainWindow,
                      public IRepairMainView,
                      public IEngineHost,
                      public IRepairProgress {
  Q_OBJECT

public:
  explicit TfmMain(const QString& supportEmail, QWidget* parent = nullptr);
  ~TfmMain() override;

  void SetWindows(const TRepairWindows& windows);
  [[nodiscard]] TRepairController& Controller() { return *controller_; }
  [[nodiscard]] TProcedureGridModel& GridModel() { return *gridModel_; }

  // Batch mode on the program's arguments (see TRepairController::RunBatch): the exit code, or
  // nothing when the window stays.
  [[nodiscard]] std::optional<int> FormShow(const std::vector<std::string>& arguments);

  // The commands.
  void OpenSingleFileDatabase();
  void OpenMultiFileDatabase();
  void ShowLog();
  void ShowSupportRequest();
  void RequestVantorellSupport();
  void ShowFinalSteps();
  void ShowAbout();

  // IRepairMainView
  void SetCommands(const TRepairCommands& commands) override;
  void ShowProcedureGrid(ProcedureListKind kind, const std::vector<std::string>& names) override;
  void SetImportantPanelVisible(bool visible) override;
  void SetWhatNextVisible(bool visible) override;
  void SetWaitCursor(bool wait) override;
  bool ConfirmRepair(const std::string& text) override;
  void ProcessMessages() override;
  void CloseWindow() override;

  // IEngineHost: the census progress on the bottom bar; the user options are all off.
  void ResetProgress() override;
  void SetProgress(double min, double max, double position) override;
  void SetStatusText(const std::string&) override {}
  int GetManualMaxPageSlotCount() override { return 0; }
  bool GetLogNullingFields() override { return false; }
  bool GetUse32BitGenerators() override { return false; }
  int GetRecordKindFilter() override { return kRecordKindNormal; }
  void SetPageTypeCounts(const PageTypeCounts&, int) override {}
  void LogPageSummary(int) override {}

  // IRepairProgress: the pointer-page bar and its label.
  void SetMaximum(uint64_t maximum) override;
  void SetPosition(uint64_t position) override;
  void SetCurrentText(const std::string& text) override;

  // The toolbar.
  QAction* tbOpenSingle = nullptr;
  QAction* tbDiagnose = nullptr;
  QAction* tbRepair = nullptr;
  QAction* tbCloseDatabase = nullptr;
  QAction* tbreport = nullptr;
  QAction* ToolButton2 = nullptr;  // Contact us
  QAction* ToolButton1 = nullptr;  // Exit
  // The menus.
  QAction* OpenSinglefiledatabase1 = nullptr;
  QAction* Opendatabase1 = nullptr;
  QAction* Diagnose1 = nullptr;
  QAction* diagnoseandrepair = nullptr;
  QAction* Closedatabase1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* DebugLog = nullptr;
  QAction* RequestVantorellSupport1 = nullptr;
  QAction* About1 = nullptr;
  // The controls.
  QTableView* sgProcList = nullptr;
  QWidget* panImportntRep = nullptr;
  QPlainTextEdit* memoEstimation = nullptr;
  QLineEdit* edCurrLog = nullptr;
  QLabel* lblCurrent = nullptr;
  QProgressBar* pbTable = nullptr;
  QPlainTextEdit* memoLog = nullptr;
  QWidget* panWhatNext = nullptr;
  QPushButton* Button1 = nullptr;  // "Final steps  >>"
  QProgressBar* ProgressBar1 = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void BuildActions();
  void BuildControls();
  void Guarded(void (TRepairController::*command)());

  QString supportEmail_;
  TRepairWindows windows_;
  TProcedureGridModel* gridModel_ = nullptr;
  uint64_t tableMaximum_ = 0;
  bool waitCursor_ = false;
  std::unique_ptr<TRepairController> controller_;
};

}  // namespace tolvenik::repair
