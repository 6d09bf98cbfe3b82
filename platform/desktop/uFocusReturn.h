#pragma once
// The keyboard goes back to the window that a modal box or dialog was shown over once it closed,
// so that the menus' Alt+letter accelerators and the keys work at once without a click first. Window
// managers do this for a box with an owner, but not always, and never for a box without one.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace tolvenik::desktop {

class TModalFocusReturn final : public QObject {
public:
  // fallback: the window that gets the keyboard back when a box without owner was shown while no
  // window was active (the program's main window). Watches every window of the application.
  explicit TModalFocusReturn(QWidget* fallback, QObject* parent = nullptr);
  ~TModalFocusReturn() override;
  TModalFocusReturn(const TModalFocusReturn&) = delete;
  TModalFocusReturn& operator=(const TModalFocusReturn&) = delete;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Shown(QWidget* window);
  void Hidden(QWidget* window);

  QPointer<QWidget> fallback_;
  // For each open modal window, the window it was shown over.
  QHash<QWidget*, QPointer<QWidget>> returnTo_;
};

}  // namespace tolvenik::desktop
