#include "uFocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>

namespace tolvenik::desktop {

namespace {

bool IsModalWindow(const QObject* object) {
  const auto* widget = qobject_cast<const QWidget*>(object);
  return widget != nullptr && widget->isWindow() && widget->isModal();
}

}  // namespace

TModalFocusReturn::TModalFocusReturn(QWidget* fallback, QObject* parent) : QObject(parent), fallback_(fallback) {
  if (qApp != nullptr) qApp->installEventFilter(this);
}

TModalFocusReturn::~TModalFocusReturn() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool TModalFocusReturn::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && IsModalWindow(watched))
    Shown(static_cast<QWidget*>(watched));
  else if (event->type() == QEvent::Hide && IsModalWindow(watched))
    Hidden(static_cast<QWidget*>(watched));
  return QObject::eventFilter(watched, event);
}

void TModalFocusReturn::Shown(QWidget* window) {
  // The owner's window, else the modal window open before (a box over a dialog), else the window
  // that was active when the box came (the box has not taken the activation yet), else the fallback.
  QWidget* over = window->parentWidget() != nullptr ? window->parentWidget()->window() : nullptr;
  if (over == nullptr && QApplication::activeModalWidget() != window) over = QApplication::activeModalWidget();
  if (over == nullptr) over = QApplication::activeWindow();
  if (over == window || over == nullptr) over = fallback_.data();
  if (over == window) over = nullptr;
  if (!returnTo_.contains(window))
    connect(window, &QObject::destroyed, this, [this, window] { returnTo_.remove(window); });
  returnTo_.insert(window, over);
}

void TModalFocusReturn::Hidden(QWidget* window) {
  const QPointer<QWidget> over = returnTo_.value(window);
  if (over.isNull()) return;
  // Once the box is gone: a modal window opened meanwhile (the next page of a row of dialogs) keeps
  // the keyboard, unless it is the window itself.
  QTimer::singleShot(0, over.data(), [over] {
    if (over.isNull() || !over->isVisible()) return;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != nullptr && modal != over) return;
    if (QApplication::activeWindow() == over) return;
    over->activateWindow();
  });
}

}  // namespace tolvenik::desktop
