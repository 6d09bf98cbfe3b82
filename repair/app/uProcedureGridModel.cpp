/*
 * Serves one caption and a list of names to Qt table views as a flat, read-only grid. SetList
 * swaps both together, and the views then pull them back through the count, data and header calls.
 */
#include "uProcedureGridModel.h"

namespace tolvenik::repair {

TProcedureGridModel::TProcedureGridModel(QObject* parent)
    : QAbstractTableModel(parent), caption_(QStringLiteral("Diagnose or repair procedures")) {}

void TProcedureGridModel::SetList(const QString& caption, const QStringList& names) {
  // The reset makes attached views drop their old indexes and read the row count and header again;
  // the caption is part of that header.
  beginResetModel();
  caption_ = caption;
  names_ = names;
  endResetModel();
}

int TProcedureGridModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(names_.size());
}

int TProcedureGridModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumnCount; }

QVariant TProcedureGridModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= names_.size()) return {};
  return index.column() == kNameColumn ? QVariant(names_[index.row()]) : QVariant(QString());
}

QVariant TProcedureGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  switch (section) {
    case kNameColumn: return caption_;
    case kStatusColumn: return QStringLiteral("Status");
    case kResultsColumn: return QStringLiteral("Results");
    default: return QString();
  }
}

}  // namespace tolvenik::repair
