#include "GuiTestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace tolvenik::test {

QString SaveScreenshot(QWidget* widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TOLVENIK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TOLVENIK_SCREENSHOT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png");
  // What a user would see: the layouts that wait in the event queue are done first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget->grab().save(path);
  return path;
}

bool WithModalDialog(const std::function<void()>& call, const std::function<void(QWidget*)>& handler, int timeoutMs) {
  return WithModalDialogs(call, {handler}, timeoutMs);
}

bool WithModalDialogs(const std::function<void()>& call, const std::vector<std::function<void(QWidget*)>>& handlers,
                      int timeoutMs) {
  auto next = std::make_shared<size_t>(0);
  auto last = std::make_shared<QPointer<QWidget>>();
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto poll = std::make_shared<std::function<void()>>();
  // Queued polls hold the poll weakly: once this call returns they find nothing to run.
  const std::weak_ptr<std::function<void()>> weak = poll;
  const auto schedule = [weak](int ms) {
    QTimer::singleShot(ms, [weak] {
      if (auto p = weak.lock()) (*p)();
    });
  };
  *poll = [next, last, clock, &handlers, timeoutMs, schedule] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog && dialog != last->data()) {
      *last = dialog;
      handlers[(*next)++](dialog);
      if (auto* open = qobject_cast<QDialog*>(last->data()); open && open->isVisible()) open->reject();
      // A closed dialog may be shown again (a window the program keeps): it counts as new then.
      if (*last && !(*last)->isVisible()) *last = nullptr;
      clock->restart();
    }
    if (*next < handlers.size() && clock->elapsed() < timeoutMs) schedule(10);
  };
  if (!handlers.empty()) schedule(0);
  call();
  poll.reset();
  return *next == handlers.size();
}

}  // namespace tolvenik::test
