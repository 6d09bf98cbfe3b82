/*
 * Presents the relation store to a Qt view without copying it: cells are read through the list's
 * Row in its current order, and sorting by a column changes that order in the store itself. Other
 * changes to the store must be enclosed in BeginReset and EndReset, or the view keeps outdated
 * rows.
 */
#include "uRelationListModel.h"

#include <QBrush>
#include <QColor>

#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

// Follows the sequence of the Column enum, not that of TRelationListOrder: Formats comes before
// RelType, and the DDL order has no column.
constexpr std::array<TRelationListOrder, TRelationListModel::ColumnCount> kColumnOrders = {
    TRelationListOrder::RelationID, TRelationListOrder::Name,    TRelationListOrder::FieldsCount,
    TRelationListOrder::PageCount,  TRelationListOrder::Formats, TRelationListOrder::RelType,
};

}  // namespace

TRelationListModel::TRelationListModel(TRelationList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

int TRelationListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(list_.Count());
}

int TRelationListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant TRelationListModel::data(const QModelIndex& index, int role) const {
  // Row throws for a position past the end, so such an index gets an empty value first.
  if (!index.isValid() || static_cast<size_t>(index.row()) >= list_.Count()) return {};
  const TRelationListRow& row = list_.Row(static_cast<size_t>(index.row()));
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case ColId: return row.relationId;
        case ColName: return desktop::FromAnsi(row.name);
        case ColFields: return row.fieldsCount;
        case ColPages: return static_cast<qlonglong>(row.pageCount);
        case ColFormats: return desktop::FromAnsi(row.formats);
        case ColType: return QString::fromStdString(RelationTypeText(row.relType));
        default: return {};
      }
    case Qt::BackgroundRole:
      if (row.formats.find('/') != std::string::npos) return QBrush(QColor(255, 0, 0));
      return {};
    case Qt::ForegroundRole:
      if (row.pageCount < 1) return QBrush(QColor(128, 0, 0));
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == ColName || index.column() == ColType) return {};
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant TRelationListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Row headers and the other roles keep Qt's defaults.
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  static const std::array<const char*, ColumnCount> titles = {"ID", "Name", "Fields", "Pages", "Formats", "Type"};
  if (section < 0 || section >= ColumnCount) return {};
  return QString::fromLatin1(titles[static_cast<size_t>(section)]);
}

// The direction is ignored because the order itself fixes it: Pages puts the largest first on any
// click. Qt uses column -1 for "unsorted", which leaves the order as it is.
void TRelationListModel::sort(int column, Qt::SortOrder) {
  if (column < 0 || column >= ColumnCount) return;
  beginResetModel();
  list_.SetOrder(kColumnOrders[static_cast<size_t>(column)]);
  endResetModel();
}

}  // namespace tolvenik::extractor
