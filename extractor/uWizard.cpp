#include "uWizard.h"

#include <QScopeGuard>
#include <exception>

#include "seams/uEngineInterfaces.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

TWizardEnd TWizard::Run() {
  state_ = kWizardWelcome;
  previousState_ = kWizardWelcome;
  viewOnly_ = true;
  createdNew_ = false;
  scriptName_.clear();
  while (state_ != kWizardEnd) {
    bool goOn = true;
    switch (state_) {
      case kWizardWelcome: goOn = Welcome(); break;
      case kWizardTargetPage: goOn = TargetPage(); break;
      case kWizardCreateTarget: CreateTarget(); break;
      case kWizardConnectTarget: ConnectTarget(); break;
      case kWizardSourcePage: goOn = SourcePage(); break;
      case kWizardExportPage: goOn = ExportPage(); break;
      default: state_ = kWizardEnd; break;
    }
    if (!goOn) return TWizardEnd::Cancelled;
  }
  return TWizardEnd::Finished;
}

bool TWizard::Welcome() {
  const TWelcomeAnswer answer = pages_.Welcome(commands_.IsSourceOpen() || commands_.IsTargetConnected());
  if (answer.result == TPageResult::Cancel) return false;
  if (answer.result == TPageResult::Back) return true;  // the first page has nowhere to go back to
  if (commands_.IsSourceOpen()) commands_.CloseSource();
  if (commands_.IsTargetConnected()) commands_.DisconnectTarget();
  viewOnly_ = answer.viewOnly;
  state_ = viewOnly_ ? kWizardSourcePage : kWizardTargetPage;
  previousState_ = kWizardWelcome;
  return true;
}

bool TWizard::TargetPage() {
  const TTargetAnswer answer = pages_.Target({commands_.IsTargetConnected(), commands_.ExternalMetadataInUse()});
  switch (answer.result) {
    case TPageResult::Cancel: return false;
    case TPageResult::Back:
      // Only the welcome page leads forward to this one.
      state_ = kWizardWelcome;
      return true;
    case TPageResult::Next: break;
  }
  switch (answer.choice) {
    case TTargetChoice::NewDatabase:
      scriptName_ = answer.script;
      state_ = kWizardCreateTarget;
      break;
    case TTargetChoice::ExistingDatabase: state_ = kWizardConnectTarget; break;
    case TTargetChoice::CurrentConnection: state_ = kWizardSourcePage; break;
  }
  previousState_ = kWizardTargetPage;
  return true;
}

void TWizard::CreateTarget() {
  if (!commands_.CreateTarget()) {
    state_ = previousState_;
    return;
  }
  createdNew_ = true;
  if (commands_.IsTargetConnected()) {
    if (!scriptName_.isEmpty() && commands_.RunScript(scriptName_) == 0) commands_.ShowError(kScriptCanceledText);
    commands_.RereadTarget();
  }
  commands_.BindTargetBrowser();
  state_ = kWizardSourcePage;
  previousState_ = kWizardTargetPage;
}

void TWizard::ConnectTarget() {
  if (!commands_.ConnectTarget()) {
    state_ = previousState_;
    return;
  }
  createdNew_ = false;
  state_ = kWizardSourcePage;
  previousState_ = kWizardTargetPage;
}

bool TWizard::SourcePage() {
  const TSourceAnswer answer = pages_.Source();
  switch (answer.result) {
    case TPageResult::Cancel: return false;
    case TPageResult::Back: state_ = previousState_; return true;
    case TPageResult::Next: break;
  }
  commands_.OpenSource(answer.kind);
  if (!commands_.IsSourceOpen()) return true;  // the source page again
  // A cancelled link goes on: the export then reads the file's own system relations.
  if (answer.useExternalMetadata) LinkExternalMetadata();
  state_ = viewOnly_ ? kWizardEnd : kWizardExportPage;
  return true;
}

void TWizard::LinkExternalMetadata() {
  // A link that fails (the live snapshot, or the views filled after a load) counts as a cancelled
  // one: the wizard goes on with the file's own system relations. A silent abort has been said.
  try {
    (void)commands_.LinkExternalMetadata();
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    commands_.ShowError(desktop::FromAnsi(e.what()));
  }
}

bool TWizard::ExportPage() {
  const TExportAnswer answer = pages_.Export(createdNew_);
  switch (answer.result) {
    case TPageResult::Cancel: return false;
    case TPageResult::Back: state_ = kWizardSourcePage; return true;
    case TPageResult::Next: break;
  }
  if (answer.exportStructure) commands_.ExportStructure();
  if (answer.restoreTables) {
    // The store learns what the export left in the target also when the export breaks off; the
    // error goes on after the rescan.
    const auto rescan = qScopeGuard([this] { commands_.RescanIntegrity(); });
    commands_.ExportAllTables(answer.integrityMode);
  }
  if (answer.restoreGenerators) commands_.UpdateGenerators();
  state_ = kWizardEnd;
  return true;
}

}  // namespace tolvenik::extractor
