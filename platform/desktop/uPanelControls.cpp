#include "uPanelControls.h"

#include <QWidget>

namespace tolvenik::desktop {

namespace {
constexpr const char* kDisabledByPanel = "tolvenikDisabledByPanel";
}

void DisablePanelControls(QWidget* panel) {
  if (panel == nullptr) return;
  panel->setCursor(Qt::ForbiddenCursor);
  for (QWidget* child : panel->findChildren<QWidget*>()) {
    if (!child->isEnabled()) continue;
    child->setCursor(Qt::ForbiddenCursor);
    child->setEnabled(false);
    child->setProperty(kDisabledByPanel, true);
  }
}

void EnablePanelControls(QWidget* panel) {
  if (panel == nullptr) return;
  panel->unsetCursor();
  for (QWidget* child : panel->findChildren<QWidget*>()) {
    if (!child->property(kDisabledByPanel).toBool()) continue;
    child->unsetCursor();
    child->setEnabled(true);
    child->setProperty(kDisabledByPanel, QVariant());
  }
}

}  // namespace tolvenik::desktop
