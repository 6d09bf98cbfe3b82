#pragma once
// The generators list as the grid shows it: "Name" and "Value", in the order last chosen by a
// click on a column title.

#include <QAbstractTableModel>
#include <vector>

#include "uSequenceList.h"

namespace tolvenik::extractor {

class TSequenceListModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TSequenceListModel(TSequenceList& list, QObject* parent = nullptr);

  // To be called after the list changed.
  void Refresh();
  [[nodiscard]] const TSequenceRow* RowAt(int row) const;

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;

private:
  TSequenceList& list_;
  TSequenceOrder order_ = TSequenceOrder::Natural;
  std::vector<TSequenceRow> shown_;  // the rows in the order shown
};

}  // namespace tolvenik::extractor
