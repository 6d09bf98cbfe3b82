/*
 * Shows the generator list in a Qt view as a two-column table, working on its own ordered copy of
 * the rows. A sort stores the chosen order and calls Refresh, which takes a new copy from the
 * list, so changes to the list stay unseen until then. The list is held by reference and must
 * outlive the model.
 */
#include "uSequenceListModel.h"

#include "uTextCodec.h"

namespace tolvenik::extractor {

TSequenceListModel::TSequenceListModel(TSequenceList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {}

void TSequenceListModel::Refresh() {
  // The reset must enclose the replacement, because indexes that views hold would otherwise point
  // at different rows.
  beginResetModel();
  shown_ = list_.Ordered(order_);
  endResetModel();
}

const TSequenceRow* TSequenceListModel::RowAt(int row) const {
  return row >= 0 && static_cast<size_t>(row) < shown_.size() ? &shown_[static_cast<size_t>(row)] : nullptr;
}

int TSequenceListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TSequenceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant TSequenceListModel::data(const QModelIndex& index, int role) const {
  // An invalid index has row -1, for which RowAt gives null.
  const TSequenceRow* row = RowAt(index.row());
  if (row == nullptr) return {};
  if (role == Qt::DisplayRole) return index.column() == 0 ? QVariant(desktop::FromAnsi(row->name)) : QVariant(static_cast<qlonglong>(row->value));
  if (role == Qt::TextAlignmentRole && index.column() == 1) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

QVariant TSequenceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return QAbstractTableModel::headerData(section, orientation, role);
  return section == 0 ? QStringLiteral("Name") : QStringLiteral("Value");
}

void TSequenceListModel::sort(int column, Qt::SortOrder) {
  order_ = SequenceOrderByIndexName(column == 0 ? "idxName" : "idxValue");
  Refresh();
}

}  // namespace tolvenik::extractor
