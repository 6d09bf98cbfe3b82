#pragma once
// The relation list as the grid shows it: the columns "ID", "Name", "Fields", "Pages", "Formats"
// and "Type" over the row store, read on demand. A relation whose format count differs from its
// format number ("3/2") has a red background; one without data pages maroon text. A click on a
// column title orders the store by that column's index.

#include <QAbstractTableModel>

#include "uRelationList.h"

namespace tolvenik::extractor {

class TRelationListModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  enum Column { ColId, ColName, ColFields, ColPages, ColFormats, ColType, ColumnCount };

  explicit TRelationListModel(TRelationList& list, QObject* parent = nullptr);

  // Call around changes of the store.
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

private:
  TRelationList& list_;
};

}  // namespace tolvenik::extractor
