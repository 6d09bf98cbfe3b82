#pragma once
// A panel's controls switched off while a view cannot be used, and exactly those switched on again.

class QWidget;

namespace tolvenik::desktop {

// The panel shows the "not allowed" cursor; every enabled control on it (at any depth) shows that
// cursor too, is disabled and is marked as disabled here.
void DisablePanelControls(QWidget* panel);
// The panel's cursor returns to the default; every control marked by DisablePanelControls gets the
// default cursor back, is enabled and loses the mark. Controls disabled by anything else stay so.
void EnablePanelControls(QWidget* panel);

}  // namespace tolvenik::desktop
