// The main window's commands that write the source's metadata, rdb$formats, generators and blobs
// into files, and the link of external metadata in place of the source's system relations.

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <filesystem>

#include "seams/uFileNames.h"
#include "uBusyScope.h"
#include "uData.h"
#include "uCreateDbLogic.h"
#include "uExtractorApp.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"
#include "uMDExtractor.h"
#include "uMain.h"
#include "uPrompts.h"
#include "uTargetConnection.h"
#include "uTextCodec.h"
#include "ufmBackupedMD.h"
#include "ufmMDSrcSelector.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {

namespace {

QString Title() { return QString::fromStdString(ApplicationTitle()); }

const QString kMetadataPickerCaption = QStringLiteral("Select directory for extracted metadata");
const QString kMetadataWaitCaption = QStringLiteral("Extracting metadata");

// The agent's configuration file beside the program, or empty when there is none.
QString AgentConfigFile() {
  const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("aconfig.ini"));
  return QFileInfo::exists(file) ? file : QString();
}

// folder + "/" + name, without a doubled delimiter; the bare name for no folder.
QString InFolder(const QString& folder, const QString& name) {
  if (folder.isEmpty()) return name;
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

}  // namespace

void TfmMain::ServeExtractionCommands() {
  Serve("acExtractAllMetadata", [this] { acExtractAllMetadataExecute(); });
  Serve("acExtractRDBFormats", [this] { acExtractRDBFormatsExecute(); });
  Serve("acExtractAndUse", [this] { acExtractAndUseExecute(); });
  Serve("acExtractAllBlobs", [this] { acExtractAllBlobsExecute(); });
  Serve("acExtractGenerators", [this] { acExtractGeneratorsExecute(); });
  Serve("acUseExtMetadata", [this] { acUseExtMetadataExecute(); });
}

bool TfmMain::ExtractIntoFolder(const QString& pickerCaption, const QString& waitCaption, bool canTerminate,
                                QString& folderMemory, const std::function<void(const std::string&)>& run) {
  const QString folder = desktop::Prompts().PickFolder(this, pickerCaption, folderMemory);
  if (folder.isEmpty()) return false;
  const std::string path = desktop::ToFileName(folder);
  if (!IsFolderEmpty(path) &&
      desktop::Prompts().Ask(this,
                             QStringLiteral("Destination directory is not empty!\r\nDo you want to extract anyway?"),
                             Title(), MessageIcon::Question, false) != desktop::TAnswer::Yes)
    return false;
  folderMemory = folder;
  const desktop::TBusyScope busy(this, {waitCaption, false, canTerminate, true, false}, &dmData_->Terminated);
  ProcessMessages();
  // Window messages ran: the source may have gone meanwhile.
  if (!IsSourceOpen()) return false;
  run(path);
  return true;
}

void TfmMain::acExtractAllMetadataExecute() {
  if (!IsSourceOpen() || dmData_ == nullptr) return;
  frTextViewer1_->CloseFile();
  const auto finally = qScopeGuard([this] {
    ResetProgress();
    RefreshLogView();
  });
  (void)ExtractIntoFolder(kMetadataPickerCaption, kMetadataWaitCaption, false, lastFolder_,
                          [this](const std::string& folder) { highest_->ExtractAllMetadata(folder, dmData_->Terminated); });
}

void TfmMain::acExtractRDBFormatsExecute() {
  if (!IsSourceOpen() || dmData_ == nullptr) return;
  frTextViewer1_->CloseFile();
  const auto finally = qScopeGuard([this] {
    ResetProgress();
    RefreshLogView();
  });
  int written = 0;
  if (!ExtractIntoFolder(QStringLiteral("Select directory to store rdb$formats"),
                         QStringLiteral("Extracting rdb$formats (metadata)"), false, lastFolder_,
                         [&](const std::string& folder) { written = highest_->ExtractRDBFormats(folder, dmData_->Terminated); }))
    return;
  EngineLog().Info("Extracted " + std::to_string(written) + " blobs of rdb$formats");
}

void TfmMain::acExtractAndUseExecute() {
  if (!IsSourceOpen() || dmData_ == nullptr) return;
  frTextViewer1_->CloseFile();
  const auto finally = qScopeGuard([this] {
    ResetProgress();
    RefreshLogView();
  });
  bool extracted = false;
  std::string written;
  if (!ExtractIntoFolder(kMetadataPickerCaption, kMetadataWaitCaption, false, lastFolder_, [&](const std::string& folder) {
        written = folder;
        extracted = highest_->ExtractAllMetadata(folder, dmData_->Terminated);
      }))
    return;
  // Refused (external metadata are in use) or stopped: the folder is no metadata to load.
  if (!extracted) return;
  ProcessMessages();
  if (!IsSourceOpen()) return;  // closed while window messages ran
  // Quiet: the user has just written these files from this very database.
  if (!highest_->LoadExternalMetadata(written, true))
    desktop::Prompts().ShowMessage(this, QStringLiteral("An error occured while loading metadata!"),
                                   QStringLiteral("Loading metadata"), MessageIcon::Information);
  FillRelationList();
  FillDDLGUI();
  UpdateActionStates();
}

void TfmMain::acExtractAllBlobsExecute() {
  if (!IsSourceOpen() || dmData_ == nullptr) return;
  frTextViewer1_->CloseFile();
  const auto finally = qScopeGuard([this] {
    ResetProgress();
    RefreshLogView();
  });
  if (!ExtractIntoFolder(QStringLiteral("Select directory for extrating BLOBs"), QStringLiteral("Extracting BLOB data"),
                         true, lastBlobFolder_, [this](const std::string& folder) {
                           // The engine's last status goes, also when the extraction fails.
                           const auto clearStatus = qScopeGuard([this] { SetStatusText({}); });
                           (void)highest_->ExtractAllBlobsTo(folder, dmData_->Terminated);
                         }))
    return;
}

void TfmMain::acExtractGeneratorsExecute() {
  if (!IsSourceOpen() || dmData_ == nullptr) return;
  frTextViewer1_->CloseFile();
  const auto finally = qScopeGuard([this] {
    ResetProgress();
    RefreshLogView();
  });
  desktop::TFilePickRequest request;
  request.title = QStringLiteral("Select file to store sql-script of generators");
  request.filter = QStringLiteral("SQL files|*.sql|Text files|*.txt|All files|*.*");
  request.defaultExtension = QStringLiteral(".sql");
  request.initialFile = InFolder(lastFolder_, QStringLiteral("generators.sql"));
  request.mustExist = false;
  const QString file = desktop::Prompts().PickSaveFile(this, request);
  if (file.isEmpty()) return;
  lastFolder_ = QFileInfo(file).absolutePath();
  int written = 0;
  {
    const desktop::TBusyScope busy(this, {QStringLiteral("Extracting sql script for generators"), false, false, true, false},
                                   &dmData_->Terminated);
    ProcessMessages();
    if (!IsSourceOpen()) return;  // closed while window messages ran
    written = highest_->ExtractGeneratorsScript(std::filesystem::path(desktop::ToFileName(file)), dmData_->Terminated,
                                                cbQuoteNames_->isChecked());
  }
  EngineLog().Info("Extracted " + std::to_string(written) + " non system generator(s)");
}

// ---------------------------------------------------------------------------------------------
// External metadata

void TfmMain::acUseExtMetadataExecute() {
  if (!IsSourceOpen()) return;
  // The action checks itself when triggered: it shows again whether external metadata are in use.
  const auto finally = qScopeGuard([this] {
    if (auto* action = findChild<QAction*>(QStringLiteral("acUseExtMetadata")))
      action->setChecked(IsSourceOpen() && highest_->GetExternalMetadata() != nullptr);
    ResetProgress();
    RefreshLogView();
  });
  frTextViewer1_->CloseFile();
  bool done = false;
  if (highest_->GetExternalMetadata() != nullptr) {
    highest_->ClearExternalMetadata();
    FillRelationList();
    FillDDLGUI();
    UpdateActionStates();
    done = true;
  } else {
    done = LinkExternalMetadata();
  }
  if (done) SetStatusText("Done.");
}

QString TfmMain::PickSavedMetadataFolder() {
  if (savedMetadataPicker_) return savedMetadataPicker_();
  return PickSavedMetadata(this, AgentConfigFile(), AgentConfigDefaults(env_));
}

QString TfmMain::TakeLiveSnapshot() {
  // The connection lives for this pass only: every way out frees it (an open transaction is rolled
  // back first).
  TTargetConnection connection;
  TTargetRequest request;
  request.mode = TTargetMode::Login;
  request.dialect = 3;
  request.charset = "NONE";
  request.skipUdfCheck = true;
  request.odsVersion = SourceOdsVersion();  // the dialog proposes the client library of that version
  const TTargetDialog dialog = targetDialog_ ? targetDialog_ : TargetDialog(this, env_.defaultAdminPassword);
  dialog(connection, request);
  if (!connection.IsConnected()) return {};
  const QString chosen = desktop::Prompts().PickFolder(this, QStringLiteral("Select directory for metadata"), lastFolder_);
  if (chosen.isEmpty()) return {};
  // The next snapshot is proposed beside this one, not inside it.
  lastFolder_ = chosen;
  fbclient::TFbTransaction transaction(connection.Attachment(), ReadOnlyTransactionParams());
  const std::string folder = MakeSnapshotFolder(desktop::ToFileName(chosen));
  // The connection string names the database; the password never goes into the folder.
  TDBMDExtractor extractor(folder, connection.Params().database, SnapshotSourceOf(connection, transaction));
  extractor.SetErrorBox([](const std::string& text) {
    desktop::Prompts().ShowMessage(nullptr, desktop::FromAnsi(text), QString(), MessageIcon::Error);
  });
  std::string metadataFile;
  extractor.Extract(metadataFile);
  if (transaction.IsActive()) transaction.Commit();
  return desktop::FromFileName(folder);
}

bool TfmMain::LinkExternalMetadata() {
  if (!IsSourceOpen()) return false;
  // Every way out leaves the commands as the state is.
  const auto finally = qScopeGuard([this] { UpdateActionStates(); });
  desktop::Prompts().ShowMessage(this,
                                 QStringLiteral("Attention!\r\n"
                                                "The linked metadata and the corrupted database \r\n"
                                                "has to be of the same generation!\r\n\r\n"
                                                "Note that the restoration from backup will do cleanup \r\n"
                                                "and will produce the new (incorrect) version of the metadata!"),
                                 Title(), MessageIcon::Warning);
  bool loadFailed = false;
  for (;;) {
    int source = TfmMDSrcSelector::kSourceSavedFiles;
    {
      TfmMDSrcSelector selector(this);
      if (selector.exec() != QDialog::Accepted) {
        // The structure stayed on what it was on; after a failed load the views show that again.
        if (loadFailed && IsSourceOpen()) {
          FillRelationList();
          FillDDLGUI();
        }
        return false;
      }
      source = selector.Source();
    }
    if (!IsSourceOpen()) return false;  // closed while the selector was shown
    // A live database's snapshot is the user's own of a moment ago: it is loaded without the
    // confirmation of what the folder holds.
    const bool live = source == TfmMDSrcSelector::kSourceDatabase;
    QString folder;
    if (live) {
      folder = TakeLiveSnapshot();
    } else {
      folder = PickSavedMetadataFolder();
      if (!folder.isEmpty()) lastFolder_ = folder;
    }
    if (folder.isEmpty()) continue;
    if (!IsSourceOpen()) return false;

    const std::string text = "Loading and applying metadata from \"" + desktop::ToFileName(folder) + "\"";
    bool loaded = false;
    {
      // The main window takes no input while the structure changes under it. The engine may ask
      // and show boxes while it loads: they are made afresh (so usable over the disabled window)
      // and keep the arrow cursor.
      desktop::TBusyOptions options{QStringLiteral("Loading and applying metadata"), false, false, true, false};
      options.keepCursor = true;
      const desktop::TBusyScope busy(this, options, nullptr);
      EngineLog().Info(text);
      SetStatusText(text);
      // Window messages ran: the source may have gone meanwhile.
      if (!IsSourceOpen()) return false;
      loaded = highest_->LoadExternalMetadata(desktop::ToFileName(folder), live);
    }
    if (!loaded) {
      loadFailed = true;
      continue;
    }
    EngineLog().Info("Metadata loading complete. Applying...");
    SetStatusText("Metadata loading complete. Applying...");
    if (!IsSourceOpen()) return false;
    FillRelationList();
    FillDDLGUI();
    return true;
  }
}

}  // namespace tolvenik::extractor
