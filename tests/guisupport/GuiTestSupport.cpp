#include "GuiTestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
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

void ClickButton(QWidget* dialog, const char* name) {
  auto* button = dialog->findChild<QAbstractButton*>(QLatin1String(name));
  ASSERT_NE(button, nullptr) << name;
  button->click();
}

QString SaveScreenshot(QWidget* widget, const QString& name) {
  QDir().mkpath(QStringLiteral(TOLVENIK_SCREENSHOT_DIR));
  const QString path = QStringLiteral(TOLVENIK_SCREENSHOT_DIR) + QLatin1Char('/') + name + QStringLiteral(".png");
  // What a user would see: the layouts that wait in the event queue are done first.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  widget->grab().save(path);
  return path;
}

bool WithModalDialog(const std::function<void()>& call, const std::function<void(QWidget*)>& handler) {
  return WithModalDialogs(call, {handler});
}

bool WithModalDialogs(const std::function<void()>& call, const std::vector<std::function<void(QWidget*)>>& handlers) {
  auto next = std::make_shared<size_t>(0);
  auto unexpected = std::make_shared<size_t>(0);
  auto last = std::make_shared<QPointer<QWidget>>();
  auto poll = std::make_shared<std::function<void()>>();
  // Queued polls hold the poll weakly: once this call returns they find nothing to run.
  const std::weak_ptr<std::function<void()>> weak = poll;
  const auto schedule = [weak](int ms) {
    QTimer::singleShot(ms, [weak] {
      if (auto p = weak.lock()) (*p)();
    });
  };
  // The poll runs for as long as call() runs, however late a dialog comes.
  *poll = [next, unexpected, last, &handlers, schedule] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog && dialog != last->data()) {
      *last = dialog;
      if (*next < handlers.size())
        handlers[(*next)++](dialog);
      else
        ++*unexpected;  // more dialogs than handlers: cancelled, so that nothing waits for a user
      if (auto* open = qobject_cast<QDialog*>(last->data()); open && open->isVisible()) open->reject();
      // A closed dialog may be shown again (a window the program keeps): it counts as new then.
      if (*last && !(*last)->isVisible()) *last = nullptr;
    }
    schedule(10);
  };
  schedule(0);
  call();
  poll.reset();
  return *next == handlers.size() && *unexpected == 0;
}

}  // namespace tolvenik::test
