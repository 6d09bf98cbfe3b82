#pragma once
// The extraction wizard's driver: a state machine that shows its pages one after the other, runs
// the main window's commands between them and lets the user go back. Without widgets: the pages and
// the commands come in through two interfaces (the program's dialogs and main window, or a test's
// fakes).
//
// States: 0 welcome; 101 target page; 102 create the target; 103 connect the target; 1 source page;
// 201 export page; 1000 the end.
//
//   welcome --view--> source --> end
//   welcome --extract--> target --new--> create --> source --> export --> end
//                               --existing--> connect --^
//                               --current connection--> source
//   a failed create or connect: the target page again; a failed open: the source page again;
//   "<<Go back": source -> the page before it, export -> source, target -> welcome;
//   "Cancel" on any page: the end, nothing undone.

#include <QString>

namespace tolvenik::extractor {

// How a page closed: "Next>>", "<<Go back" or "Cancel".
enum class TPageResult { Next, Back, Cancel };

enum class TTargetChoice { NewDatabase, ExistingDatabase, CurrentConnection };
enum class TSourceKind { SingleFile, MultiVolume };

struct TWelcomeAnswer {
  TPageResult result = TPageResult::Cancel;
  bool viewOnly = true;  // "View data of corrupted database"
};

struct TTargetPageSetup {
  bool targetConnected = false;        // "Use current connection" shown and selected
  bool externalMetadataInUse = false;  // no warning about the codepage and the dialect on "Next>>"
};

struct TTargetAnswer {
  TPageResult result = TPageResult::Cancel;
  TTargetChoice choice = TTargetChoice::NewDatabase;
  QString script;  // the script to run on a new database; empty: none
};

struct TSourceAnswer {
  TPageResult result = TPageResult::Cancel;
  TSourceKind kind = TSourceKind::SingleFile;
  bool useExternalMetadata = true;
};

struct TExportAnswer {
  TPageResult result = TPageResult::Cancel;
  bool exportStructure = false;  // copies of the relations made in the target first
  bool restoreTables = true;
  int integrityMode = 0;  // kIntegrityMoreData, kIntegrityMoreIntegrity or kIntegrityNotManage
  bool restoreGenerators = true;
};

// The four pages, each shown modally until the user closes it.
class IWizardPages {
public:
  virtual ~IWizardPages() = default;
  // closingNote: the page says that the open source and the connected target will be closed.
  virtual TWelcomeAnswer Welcome(bool closingNote) = 0;
  virtual TTargetAnswer Target(const TTargetPageSetup& setup) = 0;
  virtual TSourceAnswer Source() = 0;
  // createdNew: "Try to create copies of releations..." is checked at first.
  virtual TExportAnswer Export(bool createdNew) = 0;
};

// The main window's commands that the wizard runs. Each does what its menu command does (without
// that command's own questions where the wizard answers them), whatever its action's state.
class IWizardCommands {
public:
  virtual ~IWizardCommands() = default;
  [[nodiscard]] virtual bool IsSourceOpen() = 0;
  [[nodiscard]] virtual bool IsTargetConnected() = 0;
  [[nodiscard]] virtual bool ExternalMetadataInUse() = 0;
  virtual void CloseSource() = 0;
  virtual void DisconnectTarget() = 0;
  // The target dialog; false when it failed or the user cancelled it.
  [[nodiscard]] virtual bool CreateTarget() = 0;
  [[nodiscard]] virtual bool ConnectTarget() = 0;
  // The script run by isql against the target: 1 done, -1 failed, 0 not run.
  virtual int RunScript(const QString& script) = 0;
  // The target's objects read again, the constraint store rescanned, the table browser refreshed.
  virtual void RereadTarget() = 0;
  // The table browser shows the target's tables.
  virtual void BindTargetBrowser() = 0;
  // An open command; the open reports nothing: success shows in IsSourceOpen.
  virtual void OpenSource(TSourceKind kind) = 0;
  // The external-metadata link; false when the user cancelled it. Raises SilentAbort or another
  // exception when it failed (the driver goes on as after a cancel).
  virtual bool LinkExternalMetadata() = 0;
  virtual void ExportStructure() = 0;
  virtual void ExportAllTables(int integrityMode) = 0;
  // The integrity objects of the target rescanned into the constraint store.
  virtual void RescanIntegrity() = 0;
  virtual void UpdateGenerators() = 0;
  // An error box owned by the main window.
  virtual void ShowError(const QString& text) = 0;
};

inline constexpr int kWizardWelcome = 0;
inline constexpr int kWizardTargetPage = 101;
inline constexpr int kWizardCreateTarget = 102;
inline constexpr int kWizardConnectTarget = 103;
inline constexpr int kWizardSourcePage = 1;
inline constexpr int kWizardExportPage = 201;
inline constexpr int kWizardEnd = 1000;

inline const QString kScriptCanceledText = QStringLiteral("Execution of SQL script was canceled!");

enum class TWizardEnd { Finished, Cancelled };

// One run of the wizard.
class TWizard {
public:
  TWizard(IWizardPages& pages, IWizardCommands& commands) : pages_(pages), commands_(commands) {}

  // Runs from the welcome page until the end or a "Cancel".
  TWizardEnd Run();

  [[nodiscard]] bool ViewOnly() const { return viewOnly_; }
  [[nodiscard]] bool CreatedNew() const { return createdNew_; }

private:
  // Each step runs one state and sets the next; false when the user cancelled.
  bool Welcome();
  bool TargetPage();
  void CreateTarget();
  void ConnectTarget();
  bool SourcePage();
  // The external-metadata link; a failed link goes on as a cancelled one.
  void LinkExternalMetadata();
  bool ExportPage();

  IWizardPages& pages_;
  IWizardCommands& commands_;
  int state_ = kWizardWelcome;
  int previousState_ = kWizardWelcome;  // where "<<Go back" on the source page and a failed create or connect lead
  bool viewOnly_ = true;
  bool createdNew_ = false;
  QString scriptName_;
};

}  // namespace tolvenik::extractor
