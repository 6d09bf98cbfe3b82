/*
 * Builds the windows, connects them to the engine and the log, and runs the program. The main
 * window is made first because the others take it as an argument. The destructor ends the log
 * scope and the services before it deletes the windows they were given.
 */
#include "uRepairApp.h"

#include <QApplication>
#include <QTimer>

#include "uAboutBox.h"
#include "uFinalSteps.h"
#include "uLogForm.h"
#include "uMain.h"
#include "uRequestSupport.h"
#include "uSupportMail.h"
#include "uTextCodec.h"
#include "ufmOpen.h"

namespace tolvenik::repair {

TRepairEnvironment UserRepairEnvironment() {
  TRepairEnvironment environment;
  environment.supportEmail = desktop::ReadSupportEmail(*desktop::OpenExtractorSettings());
  // QApplication has taken its own options out of the list already.
  const QStringList arguments = QApplication::arguments().mid(1);
  for (const QString& argument : arguments) environment.arguments.push_back(desktop::ToFileName(argument));
  return environment;
}

TRepairApp::TRepairApp(const TRepairEnvironment& environment) {
  SetApplicationTitle(kStartTitle);
  QApplication::setApplicationDisplayName(QString());
  fmMain_ = std::make_unique<TfmMain>(environment.supportEmail);
  SetApplicationTitle(kRepairTitle);
  fmLog_ = std::make_unique<TfmLog>(fmMain_.get());
  aboutBox_ = std::make_unique<TAboutBox>(fmMain_.get());
  fmOpen_ = std::make_unique<desktop::TfmOpen>(fmMain_.get(), QLatin1String(desktop::kRepairDatabaseFileFilter));
  fmRequest_ = std::make_unique<TfmVantorellRequest>(environment.supportEmail, fmMain_.get());
  fmFinalSteps_ = std::make_unique<TfmFinalSteps>(environment.supportEmail, fmRequest_.get(), fmMain_.get());
  fmMain_->SetWindows({fmLog_.get(), aboutBox_.get(), fmOpen_.get(), fmFinalSteps_.get(), fmRequest_.get()});

  engineUi_.SetOwner(fmMain_.get());
  services_ = std::make_unique<ScopedEngineServices>(&engineLog_, fmMain_.get(), &engineUi_);
  sink_ = std::make_unique<TRepairLogSink>(fmMain_.get(), fmLog_.get());
  sinkScope_ = std::make_unique<ScopedLogSink>(sink_.get());
}

// Defined here, where the window classes are complete; from the header's forward declarations
// alone the unique_ptrs could not delete them.
TRepairApp::~TRepairApp() {
  // The open database is not closed on purpose: it goes with the main window, after the services.
  sinkScope_.reset();
  services_.reset();
  fmFinalSteps_.reset();
  // The request window is also a Qt child of the main window. Deleting it first takes it off the
  // parent's child list, so it is not deleted twice.
  fmRequest_.reset();
  fmOpen_.reset();
  aboutBox_.reset();
  fmLog_.reset();
  fmMain_.reset();
}

int RunRepairProgram(const TRepairEnvironment& environment) {
  TRepairApp app(environment);
  app.Main().show();
  // The test is whether a code is present, not its value, so an exit code of 0 also ends the
  // program here.
  if (const auto code = app.Main().FormShow(environment.arguments)) return *code;
  return QApplication::exec();
}

}  // namespace tolvenik::repair
