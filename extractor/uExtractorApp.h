#pragma once
// The program block of the extractor: the application objects in their order of creation, and the
// run of the event loop.
//
//   fmMain         the main window (its creation starts the text log and reads the settings)
//   dmData         the target-database data module
//   fmODSSelector  the "Choose ODS" window, kept for the whole run
//   fmOpen         the "Open database" window, kept so its list of files stays between openings
//
// The engine's log, host and user interface are installed for as long as the objects live.

#include <QLockFile>
#include <memory>
#include <optional>

#include "uConfig.h"
#include "uData.h"
#include "uDesktopEngineUi.h"
#include "uFocusReturn.h"
#include "uMain.h"
#include "ufmODSSelector.h"
#include "ufmOpen.h"

namespace tolvenik::extractor {

class TExtractorApp {
public:
  explicit TExtractorApp(TMainEnvironment environment);
  ~TExtractorApp();
  TExtractorApp(const TExtractorApp&) = delete;
  TExtractorApp& operator=(const TExtractorApp&) = delete;

  // Creates the objects in their order. False when the main window's creation failed (the text log
  // could not be made; its box was shown): the program ends with exit code 1.
  [[nodiscard]] bool Start();

  [[nodiscard]] TfmMain* MainWindow() const { return fmMain_.get(); }
  [[nodiscard]] TdmData* DataModule() const { return dmData_.get(); }
  [[nodiscard]] desktop::TfmODSSelector* OdsSelector() const { return fmODSSelector_.get(); }
  [[nodiscard]] desktop::TfmOpen* OpenDialog() const { return fmOpen_.get(); }

private:
  TMainEnvironment env_;
  std::unique_ptr<QLockFile> instanceLock_;
  desktop::TDesktopEngineUi engineUi_;
  std::optional<ScopedEngineServices> services_;
  std::unique_ptr<TfmMain> fmMain_;
  std::unique_ptr<TdmData> dmData_;
  std::unique_ptr<desktop::TfmODSSelector> fmODSSelector_;
  std::unique_ptr<desktop::TfmOpen> fmOpen_;
  std::unique_ptr<desktop::TModalFocusReturn> focusReturn_;
};

// The surroundings of a real run: the user's settings (settings: where they are read; tests give a
// file of their own), data folder and command line.
[[nodiscard]] TMainEnvironment UserEnvironment(SettingsOpener settings = UserSettings());

// The monitoring agent's configuration defaults of this run: the user's desktop folder (the home
// folder when the system names no desktop) and the two passwords of the settings.
[[nodiscard]] TAgentConfigDefaults AgentConfigDefaults(const TMainEnvironment& environment);

// The program block, once the application exists: builds the application objects, runs the event
// loop, gives the exit code (1 when the start failed).
int RunExtractor(const TMainEnvironment& environment);

}  // namespace tolvenik::extractor
