#include "uRepairController.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>

#include "Logger.h"
#include "file/uGDBFile.h"
#include "seams/uEngineInterfaces.h"
#include "uRepairOpen.h"

namespace tolvenik::repair {

namespace {

// The list's text: each name on its own line.
std::string ListText(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? kCrLf : std::string()) + names[i];
  return text;
}

// Whether the file can be opened for reading while no other process shares it. A folder opens for
// reading on Linux but is no file to read, nor is a pipe or a device; the open does not wait (a pipe
// without a writer would hold it for ever).
bool CanOpenAlone(const std::string& fileName) {
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat status {};
  const bool alone = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return alone;
}

// Nobody is there to answer in batch mode: the open's choices are cancelled, a question is answered
// No, and a box becomes a log line of its level; nothing waits for a user.
class BatchEngineUi final : public IEngineUi {
public:
  explicit BatchEngineUi(IEngineUi& inner) : inner_(inner) {}
  void ShowMessage(const std::string& text, const std::string&, MessageIcon icon) override {
    // A box that the log line itself raises (the log cannot take it) is dropped.
    if (inBox_) return;
    inBox_ = true;
    switch (icon) {
      case MessageIcon::Error: TLogger::Error(text); break;
      case MessageIcon::Warning: TLogger::Warning(text); break;
      default: TLogger::Info(text); break;
    }
    inBox_ = false;
  }
  std::optional<std::string> ChooseOds(const std::string&, const std::vector<std::string>&, int) override {
    return std::nullopt;
  }
  std::optional<std::string> ChoosePageSize(const std::string&, const std::vector<std::string>&, int) override {
    return std::nullopt;
  }
  bool AskYesNo(const std::string&, const std::string&) override { return false; }
  void OpenFolder(const std::string&) override {}
  std::string BrowseForFolder(const std::string&, const std::string&, const std::string&) override { return {}; }
  bool DeleteToTrash(const std::string& path) override { return inner_.DeleteToTrash(path); }

private:
  IEngineUi& inner_;
  bool inBox_ = false;
};

// The hourglass for one scope, the default cursor again on every way out.
class WaitCursor {
public:
  explicit WaitCursor(IRepairMainView& view) : view_(view) { view_.SetWaitCursor(true); }
  ~WaitCursor() { view_.SetWaitCursor(false); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;

private:
  IRepairMainView& view_;
};

}  // namespace

const char* ProcedureListCaption(ProcedureListKind kind) {
  return kind == ProcedureListKind::Diagnose ? "Diagnose procedures" : "Repair procedures";
}

// Every command is off while an action runs; afterwards the commands of the open state come back,
// and a close request that waited is carried out.
class TRepairController::BusyScope {
public:
  explicit BusyScope(TRepairController& owner) : owner_(owner) {
    if (owner_.busyDepth_++ == 0) owner_.view_.SetCommands(TRepairCommands{false, false, false, false, false});
  }
  ~BusyScope() {
    if (--owner_.busyDepth_ != 0) return;
    owner_.view_.SetCommands(owner_.commands_);
    if (owner_.closeRequested_) {
      owner_.closeRequested_ = false;
      owner_.view_.CloseWindow();
    }
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  TRepairController& owner_;
};

TRepairController::TRepairController(IRepairMainView& view, std::string supportEmail, IRepairProgress* progress)
    : view_(view), supportEmail_(std::move(supportEmail)), progress_(progress) {
  view_.SetCommands(commands_);
}

TRepairController::~TRepairController() { ReleaseDatabase(); }

void TRepairController::ReleaseDatabase() {
  // The procedures hold the structures: they go first.
  manager_.reset();
  database_.reset();
  lowest_.reset();
}

void TRepairController::SetDatabaseCommands(bool open) {
  commands_.open = !open;
  commands_.diagnose = open;
  commands_.repair = open;
  commands_.close = open;
  if (!IsBusy()) view_.SetCommands(commands_);
}

std::vector<std::string> TRepairController::ProcedureNames(ProcedureListKind kind) const {
  if (!manager_) return {};
  if (kind == ProcedureListKind::Diagnose) return manager_->GetDiagnoseNames();
  std::vector<std::string> names;
  for (const auto& procedure : manager_->GetRepairList()) names.push_back(procedure->GetName());
  return names;
}

void TRepairController::FillProcedureGrid(ProcedureListKind kind) { view_.ShowProcedureGrid(kind, ProcedureNames(kind)); }

void TRepairController::OpenSteps(const std::vector<std::string>& fileNames) {
  try {
    auto volumes = OpenRepairVolumes(fileNames);
    view_.ProcessMessages();
    TLogger::Info("Analyzing database low-level structures...");
    lowest_ = OpenRepairDatabase(std::move(volumes));
    database_ = std::make_unique<TRepairDatabase>(lowest_.get());
    view_.ProcessMessages();
    manager_ = std::make_unique<TProcedureManager>(*lowest_, *database_);
  } catch (const UnrecognizedDatabaseException&) {
    ReleaseDatabase();
    TLogger::Plain("Unrecognized database found.");
    return;
  } catch (const std::exception& e) {
    ReleaseDatabase();
    // Without a support address the sentence that names it is left out.
    const std::string contact =
        supportEmail_.empty() ? std::string()
                              : " Please contact " + supportEmail_ + " for free investigation of this database.";
    TLogger::Error(
        "Cannot build internal database image. It indicates that IBTolvenik cannot open your database due to some "
        "problems." +
        contact);
    TLogger::DebugQuiet(std::string(" External exception: ") + e.what());
    TLogger::Important("This database is highly corrupted, manual repairing should be used");
    return;
  }
  SetDatabaseCommands(true);
  FillProcedureGrid(ProcedureListKind::Diagnose);
  TLogger::Info(" ====== DATABASE IS READY FOR DIAGNOSING AND REPAIRING. ====");
  TLogger::Info(" ====== Now choose \"Diagnose\" or \"Repair\".         ====");
}

void TRepairController::OpenDatabase(const std::vector<std::string>& fileNames) {
  if (IsBusy()) return;
  BusyScope busy(*this);
  try {
    view_.SetImportantPanelVisible(false);
    ReleaseDatabase();
    SetDatabaseCommands(false);
    TLogger::Clear();
    TLogger::Info("Open database files: " + ListText(fileNames));
    OpenSteps(fileNames);
  } catch (const std::exception& e) {
    ReleaseDatabase();
    SetDatabaseCommands(false);
    TLogger::Plain("Error while trying to open file " + ListText(fileNames) + ". Error is " + e.what());
  }
}

void TRepairController::CloseDatabase() {
  if (!IsOpen() || IsBusy()) return;
  ReleaseDatabase();
  SetDatabaseCommands(false);
  TLogger::Info("Database closed");
  view_.SetWhatNextVisible(false);
}

void TRepairController::RunDiagnose() {
  if (!IsOpen() || IsBusy()) return;
  BusyScope busy(*this);
  DiagnoseList();
}

void TRepairController::RunRepair() {
  if (!IsOpen() || IsBusy()) return;
  BusyScope busy(*this);
  RepairList();
}

void TRepairController::DiagnoseAndRepair() {
  if (!IsOpen() || IsBusy()) return;
  BusyScope busy(*this);
  DiagnoseList();
  RepairList();
}

void TRepairController::DiagnoseList() {
  commands_.diagnose = false;
  FillProcedureGrid(ProcedureListKind::Diagnose);
  view_.SetWhatNextVisible(false);
  TLogger::Info(" ------------------- Starting diagnose");
  {
    WaitCursor wait(view_);
    (void)manager_->RunDiagnose(progress_);
    TLogger::Info(" ------------------- Finished diagnose--------");
  }
}

void TRepairController::RepairList() {
  FillProcedureGrid(ProcedureListKind::Repair);
  view_.SetWhatNextVisible(false);
  if (!view_.ConfirmRepair(kRepairConfirmation)) return;
  TLogger::Info("--!-! -- Starting repair");
  bool completed = false;
  {
    WaitCursor wait(view_);
    completed = manager_->RunRepair(progress_);
  }
  // A list that was refused, or whose writes could not be synced, is no finished repair.
  if (!completed) {
    TLogger::Error("--!-! -- The repair did not complete: see the errors above.");
    return;
  }
  TLogger::Info("--!-! -- Finished repair. Now run standard means - click \"Final steps\" for details");
  view_.SetWhatNextVisible(true);
}

bool TRepairController::RequestClose() {
  if (!IsBusy()) return true;
  closeRequested_ = true;
  return false;
}

std::optional<int> TRepairController::RunBatch(const std::vector<std::string>& arguments) {
  if (arguments.size() != 1 || IsBusy()) return std::nullopt;
  const std::string& fileName = arguments.front();
  if (!CanOpenAlone(fileName)) return 1;
  BatchEngineUi batchUi(EngineUi());
  ScopedEngineServices services(nullptr, nullptr, &batchUi);
  OpenDatabase({fileName});
  if (IsOpen()) RunDiagnose();
  return 0;
}

}  // namespace tolvenik::repair
