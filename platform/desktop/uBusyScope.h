#pragma once
// The one frame of every long action: while a busy scope lives the please-wait window shows, the
// cursor is the hourglass (unless asked to stay) and, if asked, the main window is disabled. Everything is undone when the
// scope ends, also when the action ends with an exception.

#include <QPointer>
#include <QString>
#include <functional>

#include "seams/uEngineInterfaces.h"

class QWidget;

namespace tolvenik::desktop {

class TfmPleaseWait;

struct TBusyOptions {
  QString caption;                 // the please-wait window's caption
  bool withProgress = false;       // a progress bar (SetProgress) or the text alone
  bool canCancel = false;          // "Terminate" sets the stop flag
  bool disableMainWindow = false;  // the main window takes no input while the action runs
  bool stayOnTop = false;          // the please-wait window stays above other windows
  // The cursor is left as it is: an action that asks questions or shows boxes while it runs keeps
  // the arrow over them.
  bool keepCursor = false;
};

class TBusyScope {
public:
  // mainWindow may be null; stopFlag may be null (nothing to stop). A scope inside another one
  // uses the outer scope's window and leaves it to the outer scope.
  TBusyScope(QWidget* mainWindow, const TBusyOptions& options, TStopFlag* stopFlag);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

  // The bar's position, 0..100 (see TfmPleaseWait::SetProgress).
  void SetProgress(int percent);

  // What runs before the outermost long action starts and after it ended: a log viewer lets go of
  // its file and reads it again. Empty functions remove the hooks.
  static void SetHooks(std::function<void()> onBegin, std::function<void()> onEnd);

private:
  QPointer<QWidget> mainWindow_;
  QPointer<TfmPleaseWait> window_;
  bool ownsWindow_ = false;
  bool disabledMainWindow_ = false;
  bool overrodeCursor_ = false;
};

}  // namespace tolvenik::desktop
