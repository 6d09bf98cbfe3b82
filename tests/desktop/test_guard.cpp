// No exception crosses the event loop: the user's cancel ends quietly, any other failure shows the
// application's error box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <stdexcept>

#include "GuiTestSupport.h"
#include "uGuard.h"

namespace tolvenik::desktop {
namespace {

// Sends failures through the guard in two ways: as callables handed to RunGuarded, whose result
// tells whether they ran through, and as an exception thrown by an event handler while Qt delivers
// a posted event. The fixture's prompts record the boxes, so the tests read text and caption from
// there.
class ThrowingObject : public QObject {
protected:
  bool event(QEvent* e) override {
    if (e->type() == QEvent::User) throw std::runtime_error("Page 17 could not be read");
    return QObject::event(e);
  }
};

class GuardTest : public ::testing::Test {
protected:
  void SetUp() override { SetApplicationTitle("Vantorell Tolvenik - Extractor"); }
  test::ScriptedPrompts prompts_;
};

TEST_F(GuardTest, ACancelEndsQuietlyAndAFailureShowsTheErrorBox) {
  EXPECT_TRUE(RunGuarded(nullptr, [] {}));
  EXPECT_FALSE(RunGuarded(nullptr, [] { throw SilentAbort(); }));
  // Checked before the failing call, so the single message counted below comes from that failure
  // alone.
  EXPECT_TRUE(prompts_.messages.empty());

  EXPECT_FALSE(RunGuarded(nullptr, [] { throw std::runtime_error("Can't open database file"); }));
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, "Can't open database file");
  EXPECT_EQ(prompts_.messages[0].caption, "Vantorell Tolvenik - Extractor Error!");
  EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
}

TEST_F(GuardTest, AFailureInAnEventHandlerEndsInTheBoxNotInTheEventLoop) {
  ThrowingObject target;
  // Qt's queue owns the posted event and deletes it; target must live until processEvents has
  // delivered it.
  QCoreApplication::postEvent(&target, new QEvent(QEvent::User));
  QCoreApplication::processEvents();
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, "Page 17 could not be read");
  EXPECT_EQ(prompts_.messages[0].caption, "Vantorell Tolvenik - Extractor Error!");
}

}  // namespace
}  // namespace tolvenik::desktop
