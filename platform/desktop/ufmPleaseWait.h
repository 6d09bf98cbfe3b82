#pragma once
// The please-wait window of a long action: a small modeless window over the main window with a
// text, an optional progress bar, "Terminate" (which sets the action's stop flag) and "Minimize".
// It minimizes and restores together with the main window (uWindowPairRules.h).

#include <QWidget>
#include <memory>

#include "seams/uEngineInterfaces.h"
#include "uWindowPairRules.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tolvenik::desktop {

class TfmPleaseWait final : public QWidget {
  Q_OBJECT

public:
  // owner: the main window (may be null); the window is its own top-level window owned by it.
  // stopFlag: what "Terminate" sets; may be null (nothing to stop).
  TfmPleaseWait(QWidget* owner, TStopFlag* stopFlag);
  ~TfmPleaseWait() override;
  TfmPleaseWait(const TfmPleaseWait&) = delete;
  TfmPleaseWait& operator=(const TfmPleaseWait&) = delete;

  // Clears the stop flag, shows the bar at 0 under "Please wait..." and shows the window with the
  // caption; "Terminate" is there (and enabled) exactly when canCancel.
  void ShowWithProgress(const QString& caption, bool canCancel);
  // The same without the bar; the text takes its place in a larger font.
  void ShowWithoutProgress(const QString& caption, bool canCancel);
  // Moves the bar (clamped into 0..100) and lets pending window messages run; a value equal to the
  // bar's position does nothing.
  void SetProgress(int percent);
  // The main window was restored: this window comes back in front of it.
  void OwnerRestored();

  // Minimized through the title bar (the main window went along and comes back on closing).
  [[nodiscard]] bool MinimizedBySystem() const { return rules_.MinimizedBySystem(); }

protected:
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  class TQtWindowPair;

  void Prepare(const QString& caption, bool canCancel, bool withProgress);
  void Terminate();
  void KeepEnabled();

  TStopFlag* stopFlag_;
  QLabel* laPleaseWait_;
  QProgressBar* pbWait_;
  QPushButton* btCancel_;
  QPushButton* btMinimize_;
  std::unique_ptr<TQtWindowPair> pair_;
  TWindowPairRules rules_;
};

// The window of the long action that runs now; null when none runs.
[[nodiscard]] TfmPleaseWait* CurrentPleaseWait();
void SetCurrentPleaseWait(TfmPleaseWait* window);

// For the main window's restore: the current please-wait window, if any, comes back in front.
void RestorePleaseWaitWithOwner();

}  // namespace tolvenik::desktop
