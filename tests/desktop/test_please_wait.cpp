// The please-wait window itself, offscreen: what it shows with and without the bar, and how it
// minimizes and restores together with the real main window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>
#include <ostream>

#include "GuiTestSupport.h"
#include "ufmPleaseWait.h"

namespace tolvenik::desktop {
namespace {

// Drives the wait window over a real, shown main window, with a stop flag that both the fixture
// and the window can reach. The parameterised test shows it in four variants and reads texts,
// geometry and buttons from child widgets looked up by object name. The other tests minimize and
// restore from either side and check that the partner follows, MinimizedBySystem telling the title
// bar's box from the window's own button.
class PleaseWaitFixture {
protected:
  PleaseWaitFixture() {
    main_.setWindowTitle(QStringLiteral("Main"));
    main_.setGeometry(200, 150, 800, 600);
    main_.show();
    window_ = std::make_unique<TfmPleaseWait>(&main_, &stop_);
  }

  QLabel* Label() const { return window_->findChild<QLabel*>(QStringLiteral("laPleaseWait")); }
  QProgressBar* Bar() const { return window_->findChild<QProgressBar*>(QStringLiteral("pbWait")); }
  QPushButton* Button(const char* name) const { return window_->findChild<QPushButton*>(QLatin1String(name)); }

  QWidget main_;
  TStopFlag stop_{true};  // left set by an earlier action
  // Declared last and so destroyed first: it was given pointers to main_ and stop_, which must
  // outlive it.
  std::unique_ptr<TfmPleaseWait> window_;
};

struct ShowCase {
  const char* name;
  bool withProgress;
  bool canCancel;
  int pointSize;
};

// The case's name in test listings, in place of its bytes.
void PrintTo(const ShowCase& c, std::ostream* out) { *out << c.name; }

// The fixture is no Test itself, so it can be combined with TestWithParam here and with plain Test
// below.
class PleaseWaitShowTest : public PleaseWaitFixture, public ::testing::TestWithParam<ShowCase> {};

TEST_P(PleaseWaitShowTest, ShowsTheWaitAsAsked) {
  const ShowCase& c = GetParam();
  EXPECT_EQ(window_->objectName(), QStringLiteral("fmPleaseWait"));
  EXPECT_EQ(Label()->text(), QStringLiteral("Please wait!"));
  // isHidden and not isVisible: before the window is shown each child is invisible, so only
  // isHidden proves that the bar itself was hidden.
  EXPECT_TRUE(Bar()->isHidden());
  EXPECT_FALSE(window_->MinimizedBySystem());

  const QString caption = QStringLiteral("Extracting data");
  if (c.withProgress) {
    window_->ShowWithProgress(caption, c.canCancel);
  } else {
    window_->ShowWithoutProgress(caption, c.canCancel);
  }

  EXPECT_TRUE(window_->isVisible());
  // The flag starts out true, so this proves that showing the window clears a stop left from
  // before; otherwise the new action would look cancelled at once.
  EXPECT_FALSE(stop_.load());
  EXPECT_EQ(window_->windowTitle(), caption);
  EXPECT_EQ(Label()->text(), QStringLiteral("Please wait..."));
  EXPECT_EQ(Label()->font().pointSize(), c.pointSize);
  EXPECT_EQ(Bar()->isVisible(), c.withProgress);
  EXPECT_EQ(Bar()->value(), 0);
  EXPECT_EQ(Bar()->minimum(), 0);
  EXPECT_EQ(Bar()->maximum(), 100);
  // With the bar the text ends one pixel above it, without it down to the bar's bottom.
  const int labelEnd = Label()->y() + Label()->height();
  EXPECT_EQ(labelEnd, c.withProgress ? Bar()->y() - 1 : Bar()->y() + Bar()->height());
  EXPECT_EQ(Button("btCancel")->isVisible(), c.canCancel);
  EXPECT_EQ(Button("btCancel")->isEnabled(), c.canCancel);
  EXPECT_TRUE(Button("btMinimize")->isVisible());

  // Nothing is clipped: the text fits its label, the captions their buttons.
  const QRect textBox = Label()->fontMetrics().boundingRect(Label()->text());
  EXPECT_LE(textBox.width(), Label()->width());
  EXPECT_LE(textBox.height(), Label()->height());
  for (const char* name : {"btCancel", "btMinimize"}) {
    EXPECT_LE(Button(name)->sizeHint().width(), Button(name)->width()) << name;
  }
  // Centred over the main window.
  EXPECT_LE((window_->frameGeometry().center() - main_.frameGeometry().center()).manhattanLength(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, PleaseWaitShowTest,
                         ::testing::Values(ShowCase{"ProgressWithTerminate", true, true, 10},
                                           ShowCase{"ProgressOnly", true, false, 10},
                                           ShowCase{"TextWithTerminate", false, true, 12},
                                           ShowCase{"TextOnly", false, false, 12}),
                         [](const ::testing::TestParamInfo<ShowCase>& info) { return std::string(info.param.name); });

class PleaseWaitTest : public PleaseWaitFixture, public ::testing::Test {};

TEST_F(PleaseWaitTest, TitleBarMinimizeTakesTheMainWindowAlongAndClosingBringsItBack) {
  window_->ShowWithoutProgress(QStringLiteral("Extracting data"), true);

  window_->setWindowState(Qt::WindowMinimized);  // what the title bar's box does
  // No events are processed in between, so the main window has to follow within the state change
  // itself.
  EXPECT_TRUE(main_.isMinimized());
  EXPECT_TRUE(window_->MinimizedBySystem());

  window_->setWindowState(Qt::WindowNoState);
  EXPECT_FALSE(main_.isMinimized());
  EXPECT_FALSE(window_->isMinimized());

  window_->setWindowState(Qt::WindowMinimized);
  // Closing is to be tried from the minimized state; without it the last check would pass
  // trivially.
  ASSERT_TRUE(main_.isMinimized());
  window_->close();
  EXPECT_FALSE(main_.isMinimized());
}

TEST_F(PleaseWaitTest, MinimizeButtonMinimizesBothAndTheMainWindowsRestoreBringsItBack) {
  window_->ShowWithoutProgress(QStringLiteral("Extracting data"), false);
  // RestorePleaseWaitWithOwner takes no argument, so the window must be registered as the current
  // one first.
  SetCurrentPleaseWait(window_.get());

  QTest::mouseClick(Button("btMinimize"), Qt::LeftButton);
  EXPECT_TRUE(window_->isMinimized());
  EXPECT_TRUE(main_.isMinimized());
  EXPECT_FALSE(window_->MinimizedBySystem());

  main_.setWindowState(Qt::WindowNoState);
  RestorePleaseWaitWithOwner();
  EXPECT_FALSE(window_->isMinimized());
  EXPECT_TRUE(window_->isVisible());

  window_->close();
  EXPECT_FALSE(main_.isMinimized());
  // Unregisters the window before the fixture destroys it. The checks above are all EXPECT, so a
  // failed one does not skip this line.
  SetCurrentPleaseWait(nullptr);
}

}  // namespace
}  // namespace tolvenik::desktop
