/*
 * Turns exceptions into a false result and, except for a silent abort, an error box. RunGuarded
 * does the work; notify sends every event delivery through it, so handlers need no guard of their
 * own.
 */
#include "uGuard.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "uPrompts.h"
#include "uTextCodec.h"

namespace tolvenik::desktop {

QString ExceptionClassName(const std::exception& e) {
  const char* mangled = typeid(e).name();
  int status = -1;
  // The demangler allocates the name with malloc, hence free as the deleter. If it fails, the
  // mangled name is returned instead.
  std::unique_ptr<char, decltype(&std::free)> name(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
  return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

void ShowActionError(QWidget* owner, const QString& message) {
  Prompts().ShowMessage(owner, message, FromAnsi(ApplicationTitle()) + QStringLiteral(" Error!"), MessageIcon::Error);
}

bool RunGuarded(QWidget* owner, const std::function<void()>& action) {
  try {
    action();
    return true;
  } catch (const SilentAbort&) {
    return false;
  } catch (const std::exception& e) {
    ShowActionError(owner, FromAnsi(e.what()));
  } catch (...) {
    ShowActionError(owner, QStringLiteral("Unknown error"));
  }
  return false;
}

TGuardedApplication::TGuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject* receiver, QEvent* event) {
  // Stays false when a handler throws, so the event then counts as not handled.
  bool handled = false;
  RunGuarded(nullptr, [&] { handled = QApplication::notify(receiver, event); });
  return handled;
}

}  // namespace tolvenik::desktop
