#pragma once
// The repair program: its windows, made in their order at start, and the services the engine and
// the repair log write to. Tests make one and drive its windows without the message loop.

#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "uDesktopEngineUi.h"
#include "uRepairLogSink.h"
#include "uZtLogger.h"

namespace tolvenik::desktop {
class TfmOpen;
}

namespace tolvenik::repair {

class TAboutBox;
class TfmFinalSteps;
class TfmLog;
class TfmMain;
class TfmVantorellRequest;

inline constexpr const char* kStartTitle = "IBTolvenik Direct 4.0";

struct TRepairEnvironment {
  QString supportEmail;                // empty: no address, the mail commands are disabled
  std::vector<std::string> arguments;  // after the program's name and Qt's own options
};

// The user's environment: the support address from the extractor's settings, the program's arguments.
[[nodiscard]] TRepairEnvironment UserRepairEnvironment();

class TRepairApp {
public:
  explicit TRepairApp(const TRepairEnvironment& environment);
  ~TRepairApp();
  TRepairApp(const TRepairApp&) = delete;
  TRepairApp& operator=(const TRepairApp&) = delete;

  [[nodiscard]] TfmMain& Main() { return *fmMain_; }
  [[nodiscard]] TfmLog& Log() { return *fmLog_; }
  [[nodiscard]] TAboutBox& About() { return *aboutBox_; }
  [[nodiscard]] desktop::TfmOpen& Open() { return *fmOpen_; }
  [[nodiscard]] TfmFinalSteps& FinalSteps() { return *fmFinalSteps_; }
  [[nodiscard]] TfmVantorellRequest& Request() { return *fmRequest_; }

private:
  TZtLogger engineLog_;
  desktop::TDesktopEngineUi engineUi_;
  std::unique_ptr<TfmMain> fmMain_;
  std::unique_ptr<TfmLog> fmLog_;
  std::unique_ptr<TAboutBox> aboutBox_;
  std::unique_ptr<desktop::TfmOpen> fmOpen_;
  std::unique_ptr<TfmVantorellRequest> fmRequest_;
  std::unique_ptr<TfmFinalSteps> fmFinalSteps_;
  std::unique_ptr<TRepairLogSink> sink_;
  std::unique_ptr<ScopedEngineServices> services_;
  std::unique_ptr<ScopedLogSink> sinkScope_;
};

// Shows the main window, runs batch mode when the arguments ask for it, else the message loop.
[[nodiscard]] int RunRepairProgram(const TRepairEnvironment& environment);

}  // namespace tolvenik::repair
