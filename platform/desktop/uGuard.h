#pragma once
// No exception crosses the event loop: every window action runs guarded. The user's cancel (the
// silent abort) ends the action quietly; any other failure shows "<application title> Error!".

#include <QApplication>
#include <exception>
#include <functional>

class QWidget;

namespace tolvenik::desktop {

// Runs an action; a failure is shown in a box owned by owner (may be null). True when the action
// ended without an exception.
bool RunGuarded(QWidget* owner, const std::function<void()>& action);

// The class name of an exception as the program spells it ("std::runtime_error").
[[nodiscard]] QString ExceptionClassName(const std::exception& e);

// The box of a failure that ended a window action.
void ShowActionError(QWidget* owner, const QString& message);

// The application: an exception that escapes an event handler ends in the error box, never in
// Qt's event loop.
class TGuardedApplication : public QApplication {
public:
  TGuardedApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tolvenik::desktop
