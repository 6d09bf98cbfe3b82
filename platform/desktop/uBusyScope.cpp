/*
 * Puts up the wait state of a long action in the constructor and takes it down in the destructor.
 * Nested scopes share one window through CurrentPleaseWait: the scope that finds none creates and
 * registers it, an inner one borrows it. Each flag records a change made by this very scope, and
 * the destructor undoes only what is flagged.
 */
#include "uBusyScope.h"

#include <QApplication>
#include <QWidget>
#include <utility>

#include "uGuard.h"
#include "ufmPleaseWait.h"

namespace tolvenik::desktop {

namespace {

struct THooks {
  std::function<void()> onBegin;
  std::function<void()> onEnd;
};

THooks& Hooks() {
  static THooks hooks;
  return hooks;
}

}  // namespace

void TBusyScope::SetHooks(std::function<void()> onBegin, std::function<void()> onEnd) {
  Hooks() = {std::move(onBegin), std::move(onEnd)};
}

TBusyScope::TBusyScope(QWidget* mainWindow, const TBusyOptions& options, TStopFlag* stopFlag)
    : mainWindow_(mainWindow) {
  window_ = CurrentPleaseWait();
  if (window_ == nullptr) {
    // The hook runs first: when it fails there is nothing yet to undo.
    if (Hooks().onBegin) Hooks().onBegin();
    window_ = new TfmPleaseWait(mainWindow, stopFlag);
    ownsWindow_ = true;
    SetCurrentPleaseWait(window_);
  }
  if (!options.keepCursor) {
    // Qt stacks override cursors, so each one set here needs exactly one restore.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    overrodeCursor_ = true;
  }
  // A window already disabled, say by an outer scope, stays unflagged, so an inner scope's end
  // does not enable it early.
  if (options.disableMainWindow && mainWindow != nullptr && mainWindow->isEnabled()) {
    mainWindow->setEnabled(false);
    disabledMainWindow_ = true;
  }
  // Changing a flag hides a visible window, so this comes before the Show calls.
  if (options.stayOnTop && !window_->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    window_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  if (options.withProgress) {
    window_->ShowWithProgress(options.caption, options.canCancel);
  } else {
    window_->ShowWithoutProgress(options.caption, options.canCancel);
  }
}

TBusyScope::~TBusyScope() {
  // The main window takes input again before the please-wait window goes, so that the system
  // hands the activation back to it.
  if (disabledMainWindow_ && mainWindow_ != nullptr) mainWindow_->setEnabled(true);
  if (ownsWindow_) {
    if (window_ != nullptr) {
      window_->close();
      delete window_.data();
    }
    SetCurrentPleaseWait(nullptr);
  }
  if (overrodeCursor_) QApplication::restoreOverrideCursor();
  // Guarded because an exception leaving a destructor would end the program.
  if (ownsWindow_ && Hooks().onEnd) RunGuarded(mainWindow_, Hooks().onEnd);
}

void TBusyScope::SetProgress(int percent) {
  if (window_ != nullptr) window_->SetProgress(percent);
}

}  // namespace tolvenik::desktop
