#include "uExtractorApp.h"

#include <QDir>
#include <QStandardPaths>

#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uAbout.h"
#include "uGuard.h"
#include "uStartup.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

TExtractorApp::TExtractorApp(TMainEnvironment environment) : env_(std::move(environment)) {}

TExtractorApp::~TExtractorApp() {
  // The windows go before the services that point at them.
  focusReturn_.reset();
  fmOpen_.reset();
  fmODSSelector_.reset();
  // The main window's target pages let go of the data module first.
  if (fmMain_) fmMain_->SetDataModule(nullptr);
  dmData_.reset();
  fmMain_.reset();
  services_.reset();
}

bool TExtractorApp::Start() {
  instanceLock_ = HoldInstanceLock();
  // The folder of extracted blob files, made (or checked) at start unless the run has one already.
  if (ExtractedBlobFolder().empty()) InitExtractedBlobFolder();
  SetApplicationTitle(kApplicationTitle);
  QApplication::setApplicationDisplayName(QString());
  // The engine's boxes can show from the first step on (the log's own box among them).
  services_.emplace(nullptr, nullptr, &engineUi_);

  fmMain_ = std::make_unique<TfmMain>(env_);
  // Every box and dialog, with an owner or not, gives the keyboard back when it closes.
  focusReturn_ = std::make_unique<desktop::TModalFocusReturn>(fmMain_.get());
  engineUi_.SetOwner(fmMain_.get());
  SetEngineHost(fmMain_.get());
  if (!fmMain_->FormCreate()) return false;

  dmData_ = std::make_unique<TdmData>();
  fmMain_->SetDataModule(dmData_.get());
  fmODSSelector_ = std::make_unique<desktop::TfmODSSelector>();
  engineUi_.SetOdsSelector(fmODSSelector_.get());
  fmOpen_ = std::make_unique<desktop::TfmOpen>(fmMain_.get());
  fmMain_->SetOpenDialog(fmOpen_.get());
  return true;
}

TMainEnvironment UserEnvironment(SettingsOpener settingsOpener) {
  TMainEnvironment env;
  env.settings = std::move(settingsOpener);
  env.userDataFolder = desktop::FromFileName(GetUserDataFolder());
  env.arguments = QApplication::arguments().mid(1);
  // The support address named in the log is the user's setting; without it the log names none.
  const auto settings = env.settings();
  env.supportEmail = settings->value(QStringLiteral("SupportEMail")).toString().toStdString();
  env.supportWebSite = settings->value(QStringLiteral("SupportWebSite")).toString();
  env.defaultAdminPassword =
      settings->value(QLatin1String(kAdminPasswordValue), QString::fromLatin1(kDefaultAdminPassword)).toString();
  env.agentReportPassword =
      settings->value(QLatin1String(kAgentReportPasswordValue), QString::fromLatin1(kDefaultAgentReportPassword))
          .toString();
  env.copyrightLine =
      settings->value(QStringLiteral("CopyrightLine"), QStringLiteral("OVExtractor ") + BuildYear()).toString();
  return env;
}

TAgentConfigDefaults AgentConfigDefaults(const TMainEnvironment& environment) {
  TAgentConfigDefaults defaults;
  QString desktopFolder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (desktopFolder.isEmpty()) desktopFolder = QDir::homePath();
  defaults.outputRootParent = desktop::ToFileName(desktopFolder);
  defaults.reportPassword = desktop::ToAnsi(environment.agentReportPassword);
  defaults.adminPassword = desktop::ToAnsi(environment.defaultAdminPassword);
  return defaults;
}

int RunExtractor(const TMainEnvironment& environment) {
  int exitCode = 0;
  {
    TExtractorApp extractor(environment);
    if (extractor.Start()) {
      extractor.MainWindow()->show();
      QApplication::exec();
    } else {
      exitCode = 1;
    }
  }
  FreeZTLogger();
  ClearExtractedBlobFolder();
  return exitCode;
}

}  // namespace tolvenik::extractor
