// The please-wait window and the main window minimize and restore together: the rules driven with
// fake windows that report their changes back at once, as the real ones do: the please-wait
// window its state changes, the main window its restores.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "uWindowPairRules.h"

namespace tolvenik::desktop {
namespace {

using ::testing::ElementsAreArray;

// Both setters report back synchronously, so the rules are called again while one of their own
// calls is still running. The tests thus cover their behaviour under re-entry as well as the order
// of calls.
class FakeWindows final : public IWindowPair {
public:
  void Minimize(TPairWindow window) override {
    // The entry is logged before the state changes, because the change calls back into the rules
    // and whatever they do in answer must stand after it in the log.
    log.push_back("minimize " + Name(window));
    SetMinimized(window, true);
  }
  void Restore(TPairWindow window) override {
    log.push_back("restore " + Name(window));
    SetMinimized(window, false);
    // The flag is already false when this report goes out, so a query from inside MainRestored
    // sees the main window as restored.
    if (window == TPairWindow::Main) rules->MainRestored();
  }
  void BringToFront(TPairWindow window) override { log.push_back("front " + Name(window)); }
  bool IsMinimized(TPairWindow window) const override {
    return window == TPairWindow::Main ? mainMinimized : waitMinimized;
  }

  // What the title bar does: the window changes state by itself.
  void TitleBar(bool minimize) { SetMinimized(TPairWindow::PleaseWait, minimize); }

  // Set after construction, because the rules take the windows by reference first. It must be set
  // before the please-wait window changes or the main window is restored, since both use it
  // unchecked.
  TWindowPairRules* rules = nullptr;
  bool mainMinimized = false;
  bool waitMinimized = false;
  std::vector<std::string> log;

private:
  static std::string Name(TPairWindow window) { return window == TPairWindow::Main ? "main" : "wait"; }
  void SetMinimized(TPairWindow window, bool minimized) {
    // A change of the main window is only stored here; Restore reports it, and minimizing it
    // reports nothing.
    if (window == TPairWindow::Main) {
      mainMinimized = minimized;
      return;
    }
    // The old state is read before it is overwritten, since the callback takes both. The new one
    // is stored before the callback, so IsMinimized agrees with what is being reported.
    const bool was = waitMinimized;
    waitMinimized = minimized;
    rules->PleaseWaitStateChanged(was, minimized);
  }
};

enum class Step { TitleBarMinimize, TitleBarRestore, ButtonMinimize, MainRestored, Close };

struct PairCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  std::vector<Step> steps;
  std::vector<std::string> calls;
  // Expected after the last step: it stays true even when a later restore or close has brought the
  // main window back.
  bool minimizedBySystem;
  bool mainMinimizedAtEnd;
};

// The case's name in test listings, in place of its bytes.
void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

class WindowPairRulesTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(WindowPairRulesTest, MovesBothWindows) {
  const PairCase& c = GetParam();
  FakeWindows windows;
  TWindowPairRules rules(windows);
  windows.rules = &rules;
  for (const Step step : c.steps) {
    switch (step) {
      case Step::TitleBarMinimize: windows.TitleBar(true); break;
      case Step::TitleBarRestore: windows.TitleBar(false); break;
      case Step::ButtonMinimize: rules.MinimizeButton(); break;
      case Step::MainRestored:
        // Cleared directly and not through Restore, so that the log holds only calls made by the
        // rules.
        windows.mainMinimized = false;
        rules.MainRestored();
        break;
      case Step::Close: rules.Closing(); break;
    }
  }
  // Compares length and order too, so one repeated or additional call fails the case.
  EXPECT_THAT(windows.log, ElementsAreArray(c.calls));
  EXPECT_EQ(rules.MinimizedBySystem(), c.minimizedBySystem);
  EXPECT_EQ(windows.mainMinimized, c.mainMinimizedAtEnd);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowPairRulesTest,
    ::testing::Values(
        PairCase{"TitleBarMinimizeThenCloseRestoresTheMainWindow",
                 {Step::TitleBarMinimize, Step::Close},
                 {"minimize main", "restore main"},
                 true,
                 false},
        PairCase{"ButtonMinimizeThenCloseLeavesTheMainWindowMinimized",
                 {Step::ButtonMinimize, Step::Close},
                 {"minimize wait", "minimize main"},
                 false,
                 true},
        PairCase{"TitleBarRestoreBringsMainThenPleaseWaitToTheFront",
                 {Step::TitleBarMinimize, Step::TitleBarRestore},
                 {"minimize main", "restore main", "front wait"},
                 true,
                 false},
        PairCase{"TitleBarRestoreAfterButtonMinimizeRestoresBoth",
                 {Step::ButtonMinimize, Step::TitleBarRestore},
                 {"minimize wait", "minimize main", "restore main", "front wait"},
                 false,
                 false},
        PairCase{"MainWindowRestoreBringsThePleaseWaitWindowBack",
                 {Step::ButtonMinimize, Step::MainRestored},
                 {"minimize wait", "minimize main", "restore wait", "front wait"},
                 false,
                 false},
        PairCase{"CloseWithoutMinimizeTouchesNothing", {Step::Close}, {}, false, false}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolvenik::desktop
