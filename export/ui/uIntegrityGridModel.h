#pragma once
// The grids of the "Destination database" pages: a table model over one row list of the data module
// (a kind's store rows, the external functions) with the grid's fixed columns, a model over the
// target's sequences, and the one delegate that paints every integrity cell.

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <string>
#include <vector>

#include "uData.h"

namespace tolvenik::exportui {

// The raw text of a cell's field (what a copy puts on the clipboard).
inline constexpr int kFieldTextRole = Qt::UserRole + 1;

struct TGridColumn {
  const char* field;
  const char* title;
  bool hidden = false;
};

// A grid over a row list: a TStoreDataSet or a TUdfDataSet. The list may be swapped (the UDF
// page's two views). Store rows answer with their painted look: the text, font, colour and hint.
template <typename DataSet>
class TRowListModel final : public QAbstractTableModel {
public:
  TRowListModel(DataSet* dataSet, std::vector<TGridColumn> columns, QObject* parent = nullptr)
      : QAbstractTableModel(parent), dataSet_(dataSet), columns_(std::move(columns)) {}

  [[nodiscard]] DataSet& Rows() const { return *dataSet_; }
  void SetRows(DataSet* dataSet) {
    beginResetModel();
    dataSet_ = dataSet;
    endResetModel();
  }
  // To be called after the list was read again or closed.
  void Reread() {
    beginResetModel();
    endResetModel();
  }
  [[nodiscard]] const std::vector<TGridColumn>& GridColumns() const { return columns_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() || !dataSet_->IsOpen() ? 0 : dataSet_->RowCount();
  }
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
  }
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= columnCount()) return {};
    return QString::fromLatin1(columns_[static_cast<std::size_t>(section)].title);
  }

private:
  DataSet* dataSet_;
  std::vector<TGridColumn> columns_;
};

using TStoreGridModel = TRowListModel<TStoreDataSet>;
using TUdfGridModel = TRowListModel<TUdfDataSet>;

// The target's sequences: "No", "Sequence Name", "Value", in the order of the index last chosen by
// a column title ("idxItemNo" at start).
class TDstSeqModel final : public QAbstractTableModel {
public:
  explicit TDstSeqModel(const TdmData& data, QObject* parent = nullptr);
  void Reread();
  // "idxItemNo", "idxDstSeqName" or "idxDstSeqValue"; any other name is ignored.
  void SetIndexName(const QString& indexName);
  [[nodiscard]] const QString& IndexName() const { return indexName_; }

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
  void Order();
  const TdmData& data_;
  QString indexName_ = QStringLiteral("idxItemNo");
  std::vector<TDstSeqRow> rows_;
};

// DrawIntegrityCell: fills the cell and writes its text 2 pixels right of and below the top-left
// corner, in the row's font and colour as the model gives them.
class TIntegrityCellDelegate final : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The system's 8-bit texts as the grids show them.
[[nodiscard]] QString GridText(const std::string& text);

}  // namespace tolvenik::exportui
