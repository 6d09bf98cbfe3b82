// The main window's "&Wizard...": the wizard's driver over the wizard's pages and the window's own
// commands. The driver calls the commands' handlers, not their actions: a disabled action would do
// nothing (after "<<Go back" from the export page the source is open and its open command disabled).

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QScopeGuard>

#include "uData.h"
#include "uMain.h"
#include "uPrompts.h"
#include "uWizard.h"
#include "ufmWizardPages.h"
#include "ufrDBExplorer.h"

namespace tolvenik::extractor {

namespace {
// One wizard at a time: its pages and the open it runs let window messages run, and "&Wizard..."
// stays enabled.
bool wizardRunning = false;
}  // namespace

void TfmMain::acWizardExecute() {
  if (dmData_ == nullptr || wizardRunning || IsOpening()) return;
  wizardRunning = true;
  const auto running = qScopeGuard([] { wizardRunning = false; });

  // A local class reaches the window's members as this member function does.
  class TMainWizardCommands final : public IWizardCommands {
  public:
    explicit TMainWizardCommands(TfmMain& main) : m_(main) {}

    bool IsSourceOpen() override { return m_.IsSourceOpen(); }
    bool IsTargetConnected() override { return m_.dmData_->IsConnected(); }
    bool ExternalMetadataInUse() override {
      return m_.findChild<QAction*>(QStringLiteral("acUseExtMetadata"))->isChecked();
    }
    void CloseSource() override { m_.CloseDatabase(); }
    void DisconnectTarget() override {
      m_.dmData_->Disconnect();
      m_.BindTargetBrowser();
      m_.UpdateActionStates();
    }
    bool CreateTarget() override { return m_.CreateTargetDatabase(true); }
    bool ConnectTarget() override {
      return m_.ConnectTargetDatabase(true, QStringLiteral("Connection to the target database"));
    }
    int RunScript(const QString& script) override { return m_.RunIsqlScript(m_.edPathToISQL_->text(), script); }
    void RereadTarget() override {
      m_.dmData_->Refresh();
      RescanIntegrity();
      m_.RefreshDstContent();
      m_.UpdateActionStates();
    }
    void BindTargetBrowser() override { m_.BindTargetBrowser(); }
    void OpenSource(TSourceKind kind) override {
      if (kind == TSourceKind::SingleFile)
        m_.acOpenSingleFileDBExecute();
      else
        m_.acOpenMultiFileDBExecute();
    }
    bool LinkExternalMetadata() override { return m_.LinkExternalMetadata(); }
    void ExportStructure() override { m_.acExportStructureExecute(); }
    void ExportAllTables(int integrityMode) override { (void)m_.ExportAllTables(integrityMode); }
    void RescanIntegrity() override {
      if (!m_.dmData_->IsConnected()) return;
      m_.dmData_->RescanAll(m_.cbQuoteNames_->isChecked());
      // The store's views show what the rescan stored.
      m_.dmData_->RefreshStoreDataSets();
    }
    void UpdateGenerators() override { m_.UpdateGeneratorsInTarget(); }
    void ShowError(const QString& text) override {
      desktop::Prompts().ShowMessage(&m_, text, QString::fromStdString(ApplicationTitle()), MessageIcon::Error);
    }

  private:
    TfmMain& m_;
  };

  TMainWizardCommands commands(*this);
  TWizardDialogs pages(this);
  TWizard(pages, commands).Run();
}

}  // namespace tolvenik::extractor
