#pragma once
// The hourglass over the whole program while a scope runs; restored on every way out.

#include <QApplication>

namespace tolvenik::desktop {

class TWaitCursor {
public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { QApplication::restoreOverrideCursor(); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace tolvenik::desktop
