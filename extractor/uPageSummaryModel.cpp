/*
 * Presents a page summary as a two-level Qt tree: the total row on top and the page kinds as its
 * children. The model keeps the shape fixed and takes cell texts and percentages from summary_
 * whenever a view asks, so Refresh only has to announce changed values. The bar delegate gets a
 * row's kind and percentage through the model's own roles and paints the "%" column from them.
 * NewPageSummaryTree joins model, delegate and view and settles who owns them.
 */
#include "uPageSummaryModel.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QHeaderView>
#include <QPainter>
#include <QTreeView>
#include <algorithm>

namespace tolvenik::extractor {

namespace {

// The internal ids of the indexes: the total row, and its children.
constexpr quintptr kRootId = 0;
// With only two levels the id tells the level, and the row number then tells which child it is.
constexpr quintptr kChildId = 1;

// In pixels; the first is a minimum that NewPageSummaryTree may widen.
constexpr std::array<int, kPageSummaryColumns> kColumnWidths = {204, 70, 100, 80};
constexpr std::array<const char*, kPageSummaryColumns> kColumnTitles = {"Pages", "Count", "%", "mb"};

}  // namespace

TPageSummaryModel::TPageSummaryModel(const TPageSummary& summary, QString supportWebSite, QObject* parent)
    : QAbstractItemModel(parent), summary_(summary), supportWebSite_(std::move(supportWebSite)) {}

// One dataChanged signal covers only cells under the same parent, so the total row and its
// children need one each. No rows come or go, so views keep their selection and expansion.
void TPageSummaryModel::Refresh() {
  const QModelIndex root = index(0, 0);
  emit dataChanged(root, index(0, kPageSummaryColumns - 1));
  emit dataChanged(index(0, 0, root), index(rowCount(root) - 1, kPageSummaryColumns - 1, root));
}

// A child's row is its position in kPageSummaryChildKinds, not its kind: kind 0 is in row 3 and
// kind 8 in row 11. An unknown kind gives an invalid index.
QModelIndex TPageSummaryModel::IndexOfKind(int kind, int column) const {
  if (kind == kPageKindTotal) return index(0, column);
  const auto at = std::find(kPageSummaryChildKinds.begin(), kPageSummaryChildKinds.end(), kind);
  if (at == kPageSummaryChildKinds.end()) return {};
  return index(static_cast<int>(at - kPageSummaryChildKinds.begin()), column, index(0, 0));
}

QModelIndex TPageSummaryModel::index(int row, int column, const QModelIndex& parent) const {
  // hasIndex checks against rowCount and columnCount, so no index is made for a cell outside the
  // tree.
  if (!hasIndex(row, column, parent)) return {};
  return createIndex(row, column, parent.isValid() ? kChildId : kRootId);
}

QModelIndex TPageSummaryModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kRootId) return {};
  // The parent is given in column 0, the only column for which rowCount reports children.
  return createIndex(0, 0, kRootId);
}

int TPageSummaryModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return 1;
  if (parent.internalId() == kRootId && parent.column() == 0) return static_cast<int>(kPageSummaryChildKinds.size());
  return 0;
}

int TPageSummaryModel::columnCount(const QModelIndex&) const { return kPageSummaryColumns; }

// Needs a valid index: an invalid one also carries id 0 and would pass for the total row. data()
// rules that out first.
int TPageSummaryModel::KindOf(const QModelIndex& index) {
  if (index.internalId() == kRootId) return kPageKindTotal;
  return kPageSummaryChildKinds[static_cast<size_t>(index.row())];
}

QVariant TPageSummaryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const int kind = KindOf(index);
  switch (role) {
    case Qt::DisplayRole: return QString::fromStdString(summary_.CellText(kind, index.column()));
    case Qt::ToolTipRole: return PageSummaryHint(kind, supportWebSite_);
    case Qt::TextAlignmentRole:
      if (index.column() == kColPages) return {};
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
      // Bad pages found: the count shows on red.
      if (index.column() == kColCount && kind == kPageKindBad && summary_.Count(kind) >= 1) return QBrush(Qt::red);
      return {};
    // These two roles serve the bar delegate, which needs numbers rather than display text.
    case KindRole: return kind;
    case PercentRole: return summary_.Percent(kind);
    default: return {};
  }
}

QVariant TPageSummaryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kPageSummaryColumns)
    return QAbstractItemModel::headerData(section, orientation, role);
  if (role == Qt::DisplayRole) return QString::fromLatin1(kColumnTitles[static_cast<size_t>(section)]);
  if (role == Qt::TextAlignmentRole && section != kColPages) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

void TPageSummaryBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QStyle* style = opt.widget != nullptr ? opt.widget->style() : QApplication::style();
  // The text's place is worked out while opt still holds the text. Clearing it afterwards lets the
  // style draw the background without text, so that the bar can go between the two.
  const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
  const QString text = opt.text;
  opt.text.clear();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);  // background and selection

  const QRect cell = option.rect;
  const int width = PageSummaryBarWidth(cell.width(), index.data(TPageSummaryModel::PercentRole).toInt());
  if (width > 0 && cell.height() > 2) {
    // QRect::right() is the last pixel inside the cell, hence the + 1. In a cell covering 204 to
    // 303, a bar 38 wide covers 266 to 303. One pixel stays free above and below.
    const QRect bar(cell.right() - width + 1, cell.top() + 1, width, cell.height() - 2);
    painter->fillRect(bar, QColor::fromRgb(PageSummaryBarColour(index.data(TPageSummaryModel::KindRole).toInt())));
  }
  // The view uses the same painter for other cells, so the pen and font changes must not outlast
  // this one.
  painter->save();
  painter->setPen(opt.palette.color(opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(opt.font);
  painter->drawText(textRect, static_cast<int>(opt.displayAlignment), text);
  painter->restore();
}

QTreeView* NewPageSummaryTree(TPageSummaryModel* model, QWidget* parent) {
  auto* tree = new QTreeView(parent);
  // A view does not own its model: one without an owner is handed to the tree, one with an owner
  // keeps it. The qualified call asks for the QObject owner, not for the parent of an index.
  if (model->QObject::parent() == nullptr) model->setParent(tree);
  tree->setModel(model);
  // The view does not own a column's delegate either, so the tree is passed as its parent.
  tree->setItemDelegateForColumn(kColPercent, new TPageSummaryBarDelegate(tree));
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tree->header()->setStretchLastSection(false);
  tree->header()->setSectionsMovable(false);
  for (int column = 0; column < kPageSummaryColumns; ++column)
    tree->setColumnWidth(column, kColumnWidths[static_cast<size_t>(column)]);
  // Must precede the measuring below, which takes in the children's captions only while they are
  // expanded.
  tree->expandAll();
  // The first column as wide as its longest text: the texts are fixed, one measure at creation does.
  tree->resizeColumnToContents(kColPages);
  // Measuring may also narrow the column, so the preset width serves as the lower limit: 180
  // becomes 204, while 230 stays.
  tree->setColumnWidth(kColPages, std::max(tree->columnWidth(kColPages), kColumnWidths[kColPages]));
  return tree;
}

}  // namespace tolvenik::extractor
