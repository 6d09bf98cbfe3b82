/*
 * Filters the key presses of a line edit before the edit sees them. The filter object is a child
 * of its edit, so Qt frees it together with the edit.
 */
#include "uDigitsOnly.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tolvenik::desktop {

namespace {

class TDigitsOnly final : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(event);
      const QString text = key->text();
      // Returning true swallows the key: "a" (97) is dropped, while backspace (8) and an arrow key
      // (no text) go on to the edit.
      if (!text.isEmpty() && text.front().unicode() >= 32 &&
          !(text.front() >= QLatin1Char('0') && text.front() <= QLatin1Char('9')))
        return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void AcceptDigitsOnly(QLineEdit* edit) { edit->installEventFilter(new TDigitsOnly(edit)); }

QLineEdit* DigitsOnlyEdit(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  AcceptDigitsOnly(edit);
  return edit;
}

}  // namespace tolvenik::desktop
