#pragma once
// A panel's controls switched off while a view cannot be used, and exactly those switched on again;
// and a list view's columns fitted to its data or to its window.

class QTreeWidget;
class QWidget;

namespace tolvenik::desktop {

// The panel shows the "not allowed" cursor; every enabled control on it (at any depth) shows that
// cursor too, is disabled and is marked as disabled here.
void DisablePanelControls(QWidget* panel);
// The panel's cursor returns to the default; every control marked by DisablePanelControls gets the
// default cursor back, is enabled and loses the mark. Controls disabled by anything else stay so.
void EnablePanelControls(QWidget* panel);

// How FitListViewColumns sizes the columns.
inline constexpr int kFitNothing = 0;
inline constexpr int kFitToData = 1;
inline constexpr int kFitToWindow = 2;
// Mode kFitNothing does nothing. kFitToWindow gives every column the same width: the inner width
// (the viewport's) divided by the column count, minus 1, and never below 0. Any other mode fits each column to its
// widest text (the caption or any row's text in that column, the widest line of a text on several
// lines) plus 12 pixels, adds 15 to the first column when the list shows check boxes, and caps
// each width at the inner width. A caption never gets less than its header section needs. Nothing
// changes while the list has no rows or no columns.
void FitListViewColumns(QTreeWidget* list, int mode);

}  // namespace tolvenik::desktop
