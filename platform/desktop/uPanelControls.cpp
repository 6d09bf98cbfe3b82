#include "uPanelControls.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <algorithm>
#include <vector>

namespace tolvenik::desktop {

namespace {
constexpr const char* kDisabledByPanel = "tolvenikDisabledByPanel";
constexpr int kTextMargin = 12;    // pixels beside the widest text of a column
constexpr int kCheckBoxWidth = 15;  // pixels of the check boxes in the first column

// The widest line of a text, in pixels.
int TextWidth(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) widest = std::max(widest, metrics.horizontalAdvance(line));
  return widest;
}
}  // namespace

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

void FitListViewColumns(QTreeWidget* list, int mode) {
  if (list == nullptr || mode == kFitNothing) return;
  const int columns = list->columnCount();
  if (columns == 0 || list->topLevelItemCount() == 0) return;
  // A list not laid out yet may have no inner width: no width set is ever below 0.
  const int inner = std::max(0, list->viewport()->width());
  if (mode == kFitToWindow) {
    for (int c = 0; c < columns; ++c) list->setColumnWidth(c, std::max(0, inner / columns - 1));
    return;
  }
  std::vector<int> widths(static_cast<size_t>(columns), 0);
  bool checkBoxes = false;
  const QHeaderView* header = list->header();
  const QFontMetrics headerMetrics(header->font());
  // The header's own margins (and a sort arrow) may need more than the margin given here.
  const int headerMargin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  const int sortArrow =
      header->isSortIndicatorShown() ? header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) : 0;
  for (int c = 0; c < columns; ++c) {
    const int text = TextWidth(headerMetrics, list->headerItem()->text(c));
    const int extra = std::max(kTextMargin, 2 * headerMargin + (sortArrow > 0 ? sortArrow + headerMargin : 0));
    widths[static_cast<size_t>(c)] = text + extra;
  }
  for (QTreeWidgetItemIterator it(list); *it != nullptr; ++it) {
    const QTreeWidgetItem* item = *it;
    if (item->data(0, Qt::CheckStateRole).isValid()) checkBoxes = true;
    for (int c = 0; c < columns; ++c) {
      const int width = TextWidth(QFontMetrics(item->font(c)), item->text(c)) + kTextMargin;
      widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], width);
    }
  }
  if (checkBoxes) widths[0] += kCheckBoxWidth;
  if (list->rootIsDecorated()) widths[0] += list->indentation();
  for (int c = 0; c < columns; ++c) list->setColumnWidth(c, std::min(widths[static_cast<size_t>(c)], inner));
}

}  // namespace tolvenik::desktop
