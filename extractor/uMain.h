#pragma once
// The extractor's main window: menus, tool bar, the four tabs, the progress bar and the status bar;
// the user's options on the "Config" tab; the engine's host (progress, status, options).

#include <QElapsedTimer>
#include <QMainWindow>
#include <QSet>
#include <QStringList>
#include <functional>
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "seams/uEngineInterfaces.h"
#include "uExportOptions.h"
#include "uExportAll.h"
#include "uTableExport.h"
#include "uExtractorSettings.h"
#include "uPageSummary.h"
#include "uRelationList.h"
#include "uRelationListModel.h"
#include "uSequenceListModel.h"
#include "ufmCreateNewDb.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QMenu;
class QLineEdit;
class QProgressBar;
class QStatusBar;
class QTabWidget;
class QTableView;

namespace tolvenik {
class TdmData;
class THighestDBStructure;
class TLowestDBStructure;
}

namespace tolvenik::desktop {
class TfmOpen;
}

namespace tolvenik::exportui {
class TfrDstDBPages;
}

namespace tolvenik::extractor {

class TfrDataPreview;
class TfrDBExplorer;
class TfrTextViewer;
class TPageSummaryModel;

// What the window needs from its surroundings; the program passes the user's own, tests their own.
struct TMainEnvironment {
  SettingsOpener settings = UserSettings();
  QString userDataFolder;  // ends with "/"; the log goes below it
  QStringList arguments;   // the command line after the program's name
  std::string supportEmail;  // named in the log when an open fails; empty: not named
  QString supportWebSite;    // ends the bad-pages hint of the page summary; empty: not named
  QString copyrightLine;     // the About window's copyright when the version block cannot be read
  QString defaultAdminPassword = QString::fromLatin1(kDefaultAdminPassword);  // prefilled in the target dialog
  QString agentReportPassword = QString::fromLatin1(kDefaultAgentReportPassword);  // the agent's report default
};

class TfmMain final : public QMainWindow, public IEngineHost {
  Q_OBJECT

public:
  explicit TfmMain(TMainEnvironment environment);
  ~TfmMain() override;

  // The window's creation: the log, the settings, the first tab. False when the text log could not
  // be created (its box was shown): the program ends.
  [[nodiscard]] bool FormCreate();
  // Set once the data module exists (it is made after the window).
  void SetDataModule(TdmData* data);
  // Set once the "Open database" window exists (it is made after this window).
  void SetOpenDialog(desktop::TfmOpen* dialog) { fmOpen_ = dialog; }

  void LoadSettings();
  void SaveSettings();

  // The source database. Opening is started for a command-line database once the window shows.
  // The open reports nothing to its caller: success shows in the structures being set.
  void OpenDatabase(const QStringList& files);
  void CloseDatabase();
  // The two open commands ("Open corrupted database", "Open corrupted multi-file database").
  void acOpenSingleFileDBExecute();
  void acOpenMultiFileDBExecute();
  // "Run Script...": a script file picked and run by isql against the target, then the target read
  // again. RunIsqlScript is the run itself (1 done, -1 failed, 0 not run).
  void acRunScriptExecute();
  // "&Wizard...": the extraction wizard's pages and the commands between them (uWizardCommands.cpp).
  void acWizardExecute();
  int RunIsqlScript(const QString& isqlPath, const QString& scriptFile);
  [[nodiscard]] bool IsSourceOpen() const { return lowest_ != nullptr && highest_ != nullptr; }
  [[nodiscard]] bool IsOpening() const { return opening_; }
  [[nodiscard]] THighestDBStructure* HighestStructure() const { return highest_.get(); }
  [[nodiscard]] TLowestDBStructure* LowestStructure() const { return lowest_.get(); }
  [[nodiscard]] const TRelationList& RelationList() const { return relList_; }
  [[nodiscard]] const TSequenceList& SequenceList() const { return seqList_; }
  [[nodiscard]] const QString& FirstFileName() const { return firstFileName_; }
  // The relation list's current row; null while the list is empty.
  [[nodiscard]] const TRelationListRow* CurrentRelation() const;

  // The data preview of the current relation (the "Preview Data" tab).
  void ShowPreview();
  [[nodiscard]] int GetValidStartPage(bool apply);
  void MarkStartPageChanged();
  void cbDataCharsetChange();
  [[nodiscard]] TfrDataPreview* DataPreview() const { return frDataPreview_; }
  [[nodiscard]] bool FormShown() const { return formShown_; }

  void UpdateActionStates();
  void UpdateCaptions();
  // The connected target's database as its connection names it (server part included); empty
  // without a target. The caption shows it.
  [[nodiscard]] std::string TargetPath() const;

  // The target database: log in or create through the target dialog; false when cancelled or
  // failed. The wizard passes dontAsk / silent.
  bool ConnectTargetDatabase(bool dontAsk, const QString& caption);
  bool CreateTargetDatabase(bool silent);
  // Replaces the modal target dialog (tests drive the target logic without it).
  void SetTargetDialog(TTargetDialog dialog) { targetDialog_ = std::move(dialog); }
  // The pages of the "Destination database" tab and their table browser; null without a data
  // module.
  [[nodiscard]] exportui::TfrDstDBPages* DstDBPages() const { return frDstDBPages_; }
  [[nodiscard]] TfrDBExplorer* DBExplorer() const { return frDBExplorer_; }
  // The browser reads the rows of its shown table again (the exports call it when they end).
  void RefreshDstContent();
  // When the "Log" tab is the active page: the log viewer reads its file again and moves to the end.
  void RefreshLogView();
  [[nodiscard]] TfrTextViewer* LogViewer() const { return frTextViewer1_; }

  // The exports into the target: the current relation, all relations (after the structure, if
  // asked), the structure, the generators; and the run of the shown DDL.
  void acExtractCurrentExecute();
  void acExtractAllExecute();
  void acExportStructureExecute();
  void acUpdateGeneratorsExecute();
  void UpdateGeneratorsInTarget();
  // All relations between the integrity bracket of the mode; the number of relations that took rows,
  // -1 when nothing could start.
  int ExportAllTables(int mode, TExportAllOutcome* outcome = nullptr);
  // Why the structure export makes no table for the relation (its DDL as the list holds it).
  std::string NoTableReason(const TRelationListRow& row, const std::string* ddl);
  // The current relation into the destination table from the start page on (see ExportTableData).
  int ExportTableData(const std::string& destination, int startPage);
  void ExecuteShownDDL(bool silent);

  // The source's metadata, rdb$formats, generators and blobs written to files, and external
  // metadata linked in place of the source's system relations (uMainExtract.cpp).
  void acExtractAllMetadataExecute();
  void acExtractRDBFormatsExecute();
  void acExtractAndUseExecute();
  void acExtractAllBlobsExecute();
  void acExtractGeneratorsExecute();
  // Drops the external metadata in use, else links them.
  void acUseExtMetadataExecute();
  // The source selector until metadata were loaded and applied (true) or the user cancelled (false).
  bool LinkExternalMetadata();
  // Replaces the snapshot picker (tests choose the folder without it); an empty function restores it.
  void SetSavedMetadataPicker(std::function<QString()> picker) { savedMetadataPicker_ = std::move(picker); }
  // Where the metadata pickers and the generator script's dialog start, and the blob folder picker.
  [[nodiscard]] const QString& LastFolder() const { return lastFolder_; }
  [[nodiscard]] const QString& LastBlobFolder() const { return lastBlobFolder_; }
  [[nodiscard]] const TExportOptions& ExportOptions() const { return exportOptions_; }

  // Options the views and the engine read.
  [[nodiscard]] TConfigValues ConfigValues() const;
  void SetConfigValues(const TConfigValues& values);
  [[nodiscard]] uint8_t GetRecordKindFilterByte() const;
  [[nodiscard]] QString StatusPanelText(int panel) const;

  // IEngineHost.
  void ResetProgress() override;
  void SetProgress(double min, double max, double position) override;
  void ProcessMessages() override;
  void SetStatusText(const std::string& text) override;
  int GetManualMaxPageSlotCount() override;
  bool GetLogNullingFields() override;
  bool GetUse32BitGenerators() override;
  int GetRecordKindFilter() override;
  void SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) override;
  void LogPageSummary(int totalPages) override;

  // The "Pages Summary" tree: made once with the window; its counts come from the census and go
  // back to 0 when the database closes.
  void InitPageSummary();
  void ClearPageCounts();
  [[nodiscard]] const TPageSummary& PageSummary() const { return pageSummary_; }

  static constexpr int kStatusPanels = 7;
  static constexpr int kStatusTextPanel = 6;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  // The table browser follows the target: its tables while connected, nothing otherwise.
  void BindTargetBrowser();
  void BuildActions();
  void BuildMenus();
  void BuildToolBar();
  void BuildBody();
  QWidget* BuildDatabaseTab();
  QWidget* BuildConfigTab();
  void BuildStatusBar();
  QAction* Action(const char* name, const QString& caption);
  void FormShow();
  void FormClose();
  void PickIsqlPath();

  void FillIndicesList();
  void FillRelationList();
  void FillSequencesList();
  void CopySequence(TSequenceCopy what);

  void FillDDLGUI();
  // "Execute" runs the shown DDL: enabled while a target is connected and the view holds a DDL.
  void UpdateRunDdlButton();
  // The relation list's rows as the export takes them, in the list's order.
  [[nodiscard]] std::vector<TExportRelation> ExportRelations() const;
  [[nodiscard]] TExportSource ExportSource();
  void RelationRowChanged();
  void ViewStructure();
  void UpdateRelationsStatus(const TRelationListSummary& summary);
  // Connects a command to its handler (run guarded) and lets the action states enable it.
  void Serve(const char* name, const std::function<void()>& handler);
  bool ConnectOrCreateTarget(bool create, bool quiet, const QString& caption);
  void ServeExtractionCommands();
  // The frame of the folder extractions: the folder asked for (and, when not empty, whether to write
  // into it anyway), remembered in folderMemory, then run(folder) under the please-wait window.
  // False when the user ended the command before run.
  bool ExtractIntoFolder(const QString& pickerCaption, const QString& waitCaption, bool canTerminate,
                         QString& folderMemory, const std::function<void(const std::string&)>& run);
  [[nodiscard]] QString PickSavedMetadataFolder();
  // The live database's branch of the link: the log-in, the parent folder, the snapshot taken into
  // a new time-stamped folder under it. The snapshot folder, or empty when the user backed out.
  [[nodiscard]] QString TakeLiveSnapshot();
  // The open source's ODS as the target dialog takes it: major << 32 | minor.
  [[nodiscard]] std::uint64_t SourceOdsVersion() const;

  TMainEnvironment env_;
  TdmData* dmData_ = nullptr;
  TPromptsTargetUi targetUi_{nullptr};
  TTargetDialog targetDialog_;
  desktop::TfmOpen* fmOpen_ = nullptr;
  std::unique_ptr<TLowestDBStructure> lowest_;
  std::unique_ptr<THighestDBStructure> highest_;
  // While the open runs (the census lets window messages run) the window is not closed and no other
  // open or close starts: the engine is never freed under itself.
  bool opening_ = false;
  bool closeAfterOpen_ = false;
  QSet<QString> served_;  // commands with a handler here
  TRelationList relList_;
  TSequenceList seqList_;
  TSequenceListModel* seqModel_ = nullptr;
  QTableView* dbgSeqs_ = nullptr;
  TRelationListModel* relModel_ = nullptr;
  QTableView* dbgRelList_ = nullptr;
  QStatusBar* sbRelations_ = nullptr;
  QMenu* relPopup_ = nullptr;
  std::array<QLabel*, 4> relationPanels_{};
  QString lastFolder_;    // where the file pickers start
  QString lastBlobFolder_;  // where the blob folder picker starts
  std::function<QString()> savedMetadataPicker_;  // empty: the snapshot picker
  static constexpr qint64 kStatusPumpMs = 40;
  QElapsedTimer statusPump_;  // since the status text last let window messages run
  QString firstFileName_;
  bool suppressQuoteNamesClick_ = false;
  bool quietRowChange_ = false;  // the list sets its first row itself
  bool formShown_ = false;
  TPageSummary pageSummary_;
  TExportOptions exportOptions_;
  TPageSummaryModel* pageSummaryModel_ = nullptr;

  QTabWidget* pageControl_ = nullptr;
  QProgressBar* progressBar_ = nullptr;
  QStatusBar* statusBar_ = nullptr;
  std::array<QLabel*, kStatusPanels> panels_{};

  QCheckBox* cbShowAllRels_ = nullptr;
  QCheckBox* cbQuoteNames_ = nullptr;
  QCheckBox* cb32bitGens_ = nullptr;
  QComboBox* cbDataCharset_ = nullptr;
  QTabWidget* pcDataPreview_ = nullptr;
  TfrTextViewer* frTextViewer1_ = nullptr;
  TfrDataPreview* frDataPreview_ = nullptr;
  exportui::TfrDstDBPages* frDstDBPages_ = nullptr;
  TfrDBExplorer* frDBExplorer_ = nullptr;

  QLineEdit* edCommitCnt_ = nullptr;
  QLineEdit* edPathToISQL_ = nullptr;
  QCheckBox* cbOldVersions_ = nullptr;
  QCheckBox* cbDeleted_ = nullptr;
  QCheckBox* cbNormal_ = nullptr;
  QCheckBox* cbManualSetMaxPageSlotCount_ = nullptr;
  QLineEdit* edManualSetMaxPageSlotCount_ = nullptr;
  QCheckBox* cbInvokeDialogOnDBOpen_ = nullptr;
  QCheckBox* cbLogNullingFields_ = nullptr;
  QCheckBox* cbAllowSelectDstDBBeforeSrc_ = nullptr;
  QCheckBox* cbCorrectWrongDateTime_ = nullptr;
  QDateEdit* edMinDT_ = nullptr;
  QDateEdit* edMaxDT_ = nullptr;
};

}  // namespace tolvenik::extractor
