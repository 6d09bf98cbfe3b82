#pragma once
// TRepairController: what the repair program's main window does, without the window. It owns the
// open database (the low-level structure, the reader above it and the procedure manager), runs the
// diagnose and repair lists, closes the database and runs batch mode. The window holds controls and
// forwards its commands here; the controller tells it what to show through IRepairMainView.
//
// Commands (TRepairCommands) follow the open state: with no database only "Open" (and Exit) work;
// with one open, "Open" is disabled and diagnose, repair and close are enabled, except that a
// diagnose run disables "Diagnose" until the next open. While an open or a list runs every command
// is disabled, Exit included, and a close request waits until the run has ended.
//
// Log lines of the open (TLogger):
//   Info   "Open database files: " and the names, one a line
//   Info   "Analyzing database low-level structures..."
//   Info   " ====== DATABASE IS READY FOR DIAGNOSING AND REPAIRING. ===="
//   Info   " ====== Now choose \"Diagnose\" or \"Repair\".         ===="
// and when it fails, nothing open afterwards:
//   a file that is no database:  Plain "Unrecognized database found."
//   any other failure:           Error "Cannot build internal database image. ..." (naming the
//                                support address when there is one), DebugQuiet " External
//                                exception: " and the message, Important "This database is highly
//                                corrupted, manual repairing should be used"
// Log lines of a repair run after the user's OK: Info "--!-! -- Starting repair", the list, then
// Info "--!-! -- Finished repair. Now run standard means - click \"Final steps\" for details" and
// the "Final steps" panel shown; when the list was refused or its writes could not be synced
// (TProcedureManager::RunRepair false) instead Error "--!-! -- The repair did not complete: see the
// errors above." and the panel stays hidden.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "census/uLowestDBStructure.h"
#include "uProcedureManager.h"
#include "uRepairDatabase.h"
#include "uRepairProgress.h"

namespace tolvenik::repair {

// The main window's commands that can be used.
struct TRepairCommands {
  bool open = true;       // "Open" button, "Open Single-file database", "&Open multi-file database"
  bool diagnose = false;  // "Diagnose" button, "&Diagnose"
  bool repair = false;    // "Repair" button, "Diagnose and &Repair"
  bool close = false;     // "Close" button, "&Close database"
  bool exit = true;       // "Exit" button, "E&xit"
  bool operator==(const TRepairCommands&) const = default;
};

// The list a grid shows.
enum class ProcedureListKind { Diagnose, Repair };

// The texts of the controller that the windows and tests share.
inline constexpr const char* kRepairTitle = "Vantorell Tolvenik 4.0 Direct";
inline constexpr const char* kRepairConfirmation =
    "Please make the backup copy of your database before repair!\r"
    "If you have no backup copy of database, choose Cancel and make it!\r"
    "If you already have backup, choose Ok to repair this database.";
[[nodiscard]] const char* ProcedureListCaption(ProcedureListKind kind);

// What the controller shows through the main window.
class IRepairMainView {
public:
  virtual ~IRepairMainView() = default;
  virtual void SetCommands(const TRepairCommands& commands) = 0;
  // The grid: the list's caption in the header and one row per name; status and results empty.
  virtual void ShowProcedureGrid(ProcedureListKind kind, const std::vector<std::string>& names) = 0;
  virtual void SetImportantPanelVisible(bool visible) = 0;
  // The panel with "Final steps", shown after a repair run.
  virtual void SetWhatNextVisible(bool visible) = 0;
  virtual void SetWaitCursor(bool wait) = 0;
  // The question before the repair list (OK and Cancel); true for OK.
  virtual bool ConfirmRepair(const std::string& text) = 0;
  virtual void ProcessMessages() = 0;
  // Closes the main window: a close request carried out after the run it waited for.
  virtual void CloseWindow() = 0;
};

class TRepairController {
public:
  // supportEmail may be empty (no address is named). progress: where procedures report (may be null).
  TRepairController(IRepairMainView& view, std::string supportEmail, IRepairProgress* progress = nullptr);
  ~TRepairController();
  TRepairController(const TRepairController&) = delete;
  TRepairController& operator=(const TRepairController&) = delete;

  // Every command is refused while an open or a list runs (a command that arrives then, say through
  // a pending click, would pull the database from under the running list).
  // Opens the volumes in order; a database still open is released first.
  void OpenDatabase(const std::vector<std::string>& fileNames);
  // Releases the open database and its procedures; nothing without one.
  void CloseDatabase();
  // Both do nothing without an open database. The repair list runs only after the user's OK.
  void RunDiagnose();
  void RunRepair();
  void DiagnoseAndRepair();

  // The window asks to close: true when it may close now; while a run goes on false, and the window
  // is closed (IRepairMainView::CloseWindow) when the run has ended.
  [[nodiscard]] bool RequestClose();

  // Batch mode: with exactly one argument (the program's own name and Qt's options taken off), opens
  // and diagnoses that file and gives the exit code: 1 when the file cannot be opened for reading
  // alone or is no regular file (a folder, a pipe, a device), else 0 whatever the open and the
  // diagnosis found. Questions of the open (page size, ODS) are answered Cancel, other questions No,
  // and a box the run would show is a log line instead; nothing is repaired. Without exactly one
  // argument: nothing, no code.
  [[nodiscard]] std::optional<int> RunBatch(const std::vector<std::string>& arguments);

  [[nodiscard]] bool IsOpen() const { return manager_ != nullptr; }
  [[nodiscard]] bool IsBusy() const { return busyDepth_ > 0; }
  [[nodiscard]] const TRepairCommands& Commands() const { return commands_; }
  [[nodiscard]] const std::string& SupportEmail() const { return supportEmail_; }
  // The names of a list of the open database, in run order; empty without one.
  [[nodiscard]] std::vector<std::string> ProcedureNames(ProcedureListKind kind) const;

private:
  class BusyScope;
  void FillProcedureGrid(ProcedureListKind kind);
  // The lists' runs inside a busy scope.
  void DiagnoseList();
  void RepairList();
  void ReleaseDatabase();
  void SetDatabaseCommands(bool open);
  void OpenSteps(const std::vector<std::string>& fileNames);

  IRepairMainView& view_;
  std::string supportEmail_;
  IRepairProgress* progress_;
  TRepairCommands commands_;
  int busyDepth_ = 0;
  bool closeRequested_ = false;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<TRepairDatabase> database_;
  std::unique_ptr<TProcedureManager> manager_;
};

}  // namespace tolvenik::repair
