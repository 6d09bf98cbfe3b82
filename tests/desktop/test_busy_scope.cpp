// The busy scope every long action runs in, offscreen: what it sets up, that it undoes all of it
// also when the action throws, and that "Terminate" reaches the action's stop flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "uBusyScope.h"
#include "ufmPleaseWait.h"

namespace tolvenik::desktop {
namespace {

using ::testing::ElementsAre;

// main_ and stop_ belong to the fixture, so they outlive the scopes, which are locals of the test
// bodies and hold the addresses of both.
class BusyScopeTest : public ::testing::Test {
protected:
  BusyScopeTest() {
    main_.setWindowTitle(QStringLiteral("Main"));
    main_.setGeometry(200, 150, 800, 600);
    main_.show();
  }
  // The hooks are static state of TBusyScope, and the tests' lambdas refer to vectors local to a
  // test body. Empty hooks keep a later test from calling into a vector that is gone.
  ~BusyScopeTest() override { TBusyScope::SetHooks({}, {}); }

  // Works only while a scope is alive: the current window is dereferenced without a check. An
  // unknown object name gives null.
  static QPushButton* Button(const char* name) {
    return CurrentPleaseWait()->findChild<QPushButton*>(QLatin1String(name));
  }

  QWidget main_;
  TStopFlag stop_{false};
};

TEST_F(BusyScopeTest, UndoesEverythingWhenTheActionThrows) {
  std::vector<std::string> hooks;
  TBusyScope::SetHooks([&] { hooks.push_back("begin"); }, [&] { hooks.push_back("end"); });
  // A QPointer becomes null when its object is destroyed, so the check after the throw tells a
  // freed window from one that is merely hidden.
  QPointer<TfmPleaseWait> window;

  // The expectations sit inside the throwing block because the scope lives only there; unwinding
  // destroys it before the exception is caught, and what follows sees the state after the undo.
  EXPECT_THROW(
      {
        const TBusyScope scope(&main_, {QStringLiteral("Extracting data"), true, true, true, true}, &stop_);
        window = CurrentPleaseWait();
        EXPECT_THAT(hooks, ElementsAre("begin"));
        EXPECT_NE(window, nullptr);
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->parentWidget(), &main_);
        EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_FALSE(main_.isEnabled());
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        throw std::runtime_error("page read failed");
      },
      std::runtime_error);

  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_TRUE(main_.isEnabled());
  EXPECT_EQ(CurrentPleaseWait(), nullptr);
  EXPECT_EQ(window, nullptr);  // freed
  EXPECT_THAT(hooks, ElementsAre("begin", "end"));
}

TEST_F(BusyScopeTest, AScopeInsideAnotherUsesItsWindowAndLeavesItToIt) {
  std::vector<std::string> hooks;
  TBusyScope::SetHooks([&] { hooks.push_back("begin"); }, [&] { hooks.push_back("end"); });
  // Lives to the end of the test body, so its end hook has not run at the last check; hooks is
  // declared earlier and is still alive when it does run.
  const TBusyScope outer(&main_, {QStringLiteral("Extracting data"), true, true, true, false}, &stop_);
  TfmPleaseWait* window = CurrentPleaseWait();
  {
    const TBusyScope inner(&main_, {QStringLiteral("Extracting BLOB data"), false, true, true, false}, &stop_);
    EXPECT_EQ(CurrentPleaseWait(), window);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Extracting BLOB data"));
  }
  EXPECT_EQ(CurrentPleaseWait(), window);
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(main_.isEnabled());  // the outer scope disabled it
  EXPECT_NE(QApplication::overrideCursor(), nullptr);
  // A single "begin" and no "end" although the inner scope has come and gone: a nested scope calls
  // neither hook.
  EXPECT_THAT(hooks, ElementsAre("begin"));
}

TEST_F(BusyScopeTest, AScopeThatKeepsTheCursorNeitherSetsNorRestoresIt) {
  TBusyOptions options{QStringLiteral("Loading and applying metadata"), false, false, false, false};
  options.keepCursor = true;
  {
    // This scope offers no cancel, and it is made without a stop flag.
    const TBusyScope scope(&main_, options, nullptr);
    EXPECT_NE(CurrentPleaseWait(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // Inside an hourglass of someone else's, the hourglass stays that one's to take away.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  { const TBusyScope scope(&main_, options, nullptr); }
  // Qt keeps override cursors as a stack. A scope that popped one would fail here; one that pushed
  // its own and left it would still show a cursor after the single restore below.
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  QApplication::restoreOverrideCursor();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(BusyScopeTest, ShowingClearsTheStopFlagOfAnEarlierAction) {
  // Stands for a terminated earlier action; without the clearing, the next action would see the
  // flag set and stop at once.
  stop_ = true;
  const TBusyScope scope(&main_, {QStringLiteral("Extracting data"), false, true, false, false}, &stop_);
  EXPECT_FALSE(stop_.load());
}

TEST_F(BusyScopeTest, AnUnchangedProgressDoesNotLetWindowMessagesRun) {
  TBusyScope scope(&main_, {QStringLiteral("Extracting data"), true, true, false, false}, &stop_);
  int delivered = 0;
  // A queued call runs only when the event loop handles messages, so delivered counts whether
  // SetProgress let them run.
  const auto post = [&] { QMetaObject::invokeMethod(&main_, [&] { ++delivered; }, Qt::QueuedConnection); };

  post();
  // A new value processes events, so the call posted just before arrives and delivered becomes 1.
  // Repeating 40 below leaves the second call queued and the count at 1.
  scope.SetProgress(40);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(CurrentPleaseWait()->findChild<QProgressBar*>(QStringLiteral("pbWait"))->value(), 40);

  post();
  scope.SetProgress(40);
  EXPECT_EQ(delivered, 1);
  QCoreApplication::processEvents();  // leave nothing queued for later tests
}

// Click goes to btCancel itself; Escape is a key press that has to reach the window by way of
// another button.
enum class Press { Click, Escape };

// One way to press Terminate and the state it meets; stops is the value expected in the stop flag
// afterwards.
struct TerminateCase {
  const char* name;
  Press press;
  bool canCancel;
  bool disableMainWindow;
  bool mainDisabledBefore;  // by someone else, before the please-wait window was made
  bool stops;
};

// The case's name in test listings, in place of its bytes.
void PrintTo(const TerminateCase& c, std::ostream* out) { *out << c.name; }

class BusyScopeTerminateTest : public BusyScopeTest, public ::testing::WithParamInterface<TerminateCase> {};

TEST_P(BusyScopeTerminateTest, SetsTheStopFlagOnlyWhileTerminateIsThere) {
  const TerminateCase& c = GetParam();
  // Must come before the scope is made, since the scope has to put back the state it finds.
  main_.setEnabled(!c.mainDisabledBefore);
  {
    const TBusyScope scope(&main_, {QStringLiteral("Extracting data"), true, c.canCancel, c.disableMainWindow, false},
                           &stop_);
    // Either cause is enough to disable the main window: the scope's own option, or the state set
    // before it.
    EXPECT_EQ(main_.isEnabled(), !c.disableMainWindow && !c.mainDisabledBefore);
    // Qt passes disabling on from parent to child, and a disabled button ignores clicks. The
    // please-wait window therefore has to be enabled by itself even under a disabled main window.
    EXPECT_TRUE(CurrentPleaseWait()->isEnabled());
    if (c.press == Press::Click) {
      QTest::mouseClick(Button("btCancel"), Qt::LeftButton);
    } else {
      // Sent to the other button, which passes Escape on to its window.
      QTest::keyClick(Button("btMinimize"), Qt::Key_Escape);
    }
    EXPECT_EQ(stop_.load(), c.stops);
  }
  // The scope undoes only its own disabling: a window that was disabled before it is still
  // disabled after it.
  EXPECT_EQ(main_.isEnabled(), !c.mainDisabledBefore);
}

// In ClickWhenMadeUnderADisabledMainWindow the scope does not disable main_, yet main_ is expected
// disabled both inside and after it, while the click still sets the flag. The two WithoutCancel
// cases send the same input and expect the flag to stay false.
INSTANTIATE_TEST_SUITE_P(
    Cases, BusyScopeTerminateTest,
    ::testing::Values(TerminateCase{"Click", Press::Click, true, false, false, true},
                      TerminateCase{"Escape", Press::Escape, true, false, false, true},
                      TerminateCase{"ClickWhileTheMainWindowIsDisabled", Press::Click, true, true, false, true},
                      TerminateCase{"EscapeWhileTheMainWindowIsDisabled", Press::Escape, true, true, false, true},
                      TerminateCase{"ClickWhenMadeUnderADisabledMainWindow", Press::Click, true, false, true, true},
                      TerminateCase{"ClickWithoutCancel", Press::Click, false, true, false, false},
                      TerminateCase{"EscapeWithoutCancel", Press::Escape, false, true, false, false}),
    [](const ::testing::TestParamInfo<TerminateCase>& info) { return std::string(info.param.name); });

// Each picture has its own block so that the first scope ends before the second starts; a nested
// scope would reuse the first one's window.
TEST_F(BusyScopeTest, Screenshots) {
  {
    TBusyScope scope(&main_, {QStringLiteral("Extracting data"), true, true, true, false}, &stop_);
    scope.SetProgress(40);
    tolvenik::test::SaveScreenshot(CurrentPleaseWait(), QStringLiteral("please_wait_progress"));
  }
  {
    const TBusyScope scope(&main_, {QStringLiteral("Extracting BLOB data"), false, true, true, false}, &stop_);
    tolvenik::test::SaveScreenshot(CurrentPleaseWait(), QStringLiteral("please_wait_no_progress"));
  }
}

}  // namespace
}  // namespace tolvenik::desktop
