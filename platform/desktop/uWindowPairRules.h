#pragma once
// How the please-wait window and the main window minimize and restore together. The rules know
// nothing of Qt: they act on the two windows through a small interface, so that tests drive them
// with fake windows.

namespace tolvenik::desktop {

enum class TPairWindow { PleaseWait, Main };

// The two windows as the rules see them.
class IWindowPair {
public:
  virtual ~IWindowPair() = default;
  virtual void Minimize(TPairWindow window) = 0;
  // Undoes a minimize; a maximized window stays maximized.
  virtual void Restore(TPairWindow window) = 0;
  // Raises the window, activates it and gives it the focus.
  virtual void BringToFront(TPairWindow window) = 0;
  [[nodiscard]] virtual bool IsMinimized(TPairWindow window) const = 0;
};

class TWindowPairRules {
public:
  explicit TWindowPairRules(IWindowPair& windows) : windows_(windows) {}

  // The "Minimize" button: the please-wait window, then the main window. The user asked for it
  // inside the program, so the main window is left as it is when the please-wait window closes.
  void MinimizeButton();
  // The please-wait window's minimized state changed. A change the rules did not make themselves
  // came from the title bar: minimized takes the main window along (and is remembered), restored
  // brings both back with the please-wait window in front.
  void PleaseWaitStateChanged(bool wasMinimized, bool isMinimized);
  // The main window was restored: the please-wait window comes back in front of it. The main
  // window reports every restore here, also those the rules make.
  void MainRestored();
  // The please-wait window closes: a main window minimized through the title bar comes back.
  void Closing();

  [[nodiscard]] bool MinimizedBySystem() const { return minimizedBySystem_; }

private:
  void RestoreIfMinimized(TPairWindow window);

  IWindowPair& windows_;
  bool minimizedBySystem_ = false;
  bool acting_ = false;  // the state changes that arrive now are the rules' own
};

}  // namespace tolvenik::desktop
