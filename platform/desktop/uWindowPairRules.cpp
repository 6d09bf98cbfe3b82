#include "uWindowPairRules.h"

namespace tolvenik::desktop {

namespace {

// Marks the rules as acting for the lifetime of one step; steps may nest.
class TActing {
public:
  explicit TActing(bool& flag) : flag_(flag), previous_(flag) { flag_ = true; }
  ~TActing() { flag_ = previous_; }
  TActing(const TActing&) = delete;
  TActing& operator=(const TActing&) = delete;

private:
  bool& flag_;
  bool previous_;
};

}  // namespace

void TWindowPairRules::MinimizeButton() {
  const TActing acting(acting_);
  windows_.Minimize(TPairWindow::PleaseWait);
  windows_.Minimize(TPairWindow::Main);
}

void TWindowPairRules::PleaseWaitStateChanged(bool wasMinimized, bool isMinimized) {
  if (acting_ || wasMinimized == isMinimized) return;
  const TActing acting(acting_);
  if (isMinimized) {
    minimizedBySystem_ = true;
    windows_.Minimize(TPairWindow::Main);
    return;
  }
  RestoreIfMinimized(TPairWindow::Main);
  RestoreIfMinimized(TPairWindow::PleaseWait);
  windows_.BringToFront(TPairWindow::PleaseWait);
}

void TWindowPairRules::MainRestored() {
  if (acting_) return;  // the rules restored the main window themselves and see to this window
  const TActing acting(acting_);
  RestoreIfMinimized(TPairWindow::PleaseWait);
  windows_.BringToFront(TPairWindow::PleaseWait);
}

void TWindowPairRules::Closing() {
  if (!minimizedBySystem_) return;
  const TActing acting(acting_);
  RestoreIfMinimized(TPairWindow::Main);
}

void TWindowPairRules::RestoreIfMinimized(TPairWindow window) {
  if (windows_.IsMinimized(window)) windows_.Restore(window);
}

}  // namespace tolvenik::desktop
