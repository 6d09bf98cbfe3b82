#pragma once
// The "Pages Summary" tree of the main window: the model over the summary (one root, the total,
// with the other rows as its children), the delegate that draws the bars of the "%" column, and the
// tree view made of both.

#include <QAbstractItemModel>
#include <QStyledItemDelegate>

#include "uPageSummary.h"

class QTreeView;

namespace tolvenik::extractor {

class TPageSummaryModel final : public QAbstractItemModel {
  Q_OBJECT

public:
  // The kind of a row (int) and its rounded percentage (int).
  static constexpr int KindRole = Qt::UserRole;
  static constexpr int PercentRole = Qt::UserRole + 1;

  TPageSummaryModel(const TPageSummary& summary, QString supportWebSite, QObject* parent = nullptr);

  // To be called after the counts changed: every cell is drawn again.
  void Refresh();
  // The index of a row's first cell.
  [[nodiscard]] QModelIndex IndexOfKind(int kind, int column = kColPages) const;

  [[nodiscard]] QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  [[nodiscard]] QModelIndex parent(const QModelIndex& child) const override;
  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  [[nodiscard]] static int KindOf(const QModelIndex& index);

  const TPageSummary& summary_;
  QString supportWebSite_;
};

// Draws a cell of the "%" column: the row's bar, right-aligned and one pixel inside the cell's top
// and bottom, with the percentage over it.
class TPageSummaryBarDelegate final : public QStyledItemDelegate {
  Q_OBJECT

public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The tree over the model: the column widths, fully expanded, the first column as wide as its longest
// text (at least its default width).
[[nodiscard]] QTreeView* NewPageSummaryTree(TPageSummaryModel* model, QWidget* parent = nullptr);

}  // namespace tolvenik::extractor
