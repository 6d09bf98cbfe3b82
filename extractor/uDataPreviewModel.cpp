/*
 * Serves one data page's rows to a Qt table view, keeping the cells as raw bytes and decoding them
 * only when a text is asked for. The titles give the column count and the rows the row count;
 * columns are set first, because setting them empties the rows. Changing the codec leaves the
 * bytes alone and has attached views ask for the texts again.
 */
#include "uDataPreviewModel.h"

#include "uTextCodec.h"
#include "uTextWrap.h"

namespace tolvenik::extractor {

TDataPreviewModel::TDataPreviewModel(QObject* parent)
    : QAbstractTableModel(parent), decoder_(TTextDecoder::ForCodec("CP1252")) {}

void TDataPreviewModel::SetColumns(const QStringList& titles) {
  beginResetModel();
  titles_ = titles;
  rows_.clear();
  endResetModel();
}

void TDataPreviewModel::ClearColumns() { SetColumns({}); }

void TDataPreviewModel::SetRows(std::vector<std::vector<std::string>> rows) {
  // The row count may change, so the swap sits inside a model reset, which makes attached views
  // drop their old indexes.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void TDataPreviewModel::ClearRows() { SetRows({}); }

void TDataPreviewModel::SetCodec(const char* codec) {
  decoder_ = TTextDecoder::ForCodec(codec);
  // The decoder is replaced before this signal, since a view may call data() while it is being
  // delivered.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDataPreviewModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int TDataPreviewModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QString TDataPreviewModel::CellText(int row, int column) const {
  if (row < 0 || column < 0 || static_cast<size_t>(row) >= rows_.size()) return {};
  const std::vector<std::string>& cells = rows_[static_cast<size_t>(row)];
  // A row may be shorter than the titles: with 5 titles and 3 texts, columns 3 and 4 show empty.
  if (static_cast<size_t>(column) >= cells.size()) return {};
  const std::string& bytes = cells[static_cast<size_t>(column)];
  return decoder_.Decode(bytes.data(), bytes.size());
}

QVariant TDataPreviewModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::DisplayRole:
      return CellText(index.row(), index.column());
    case Qt::ToolTipRole:
      if (index.column() == 0) return QStringLiteral(" record # %1 on data page").arg(CellText(index.row(), 0));
      return desktop::WrapText(CellText(index.row(), index.column()), 80);
    default:
      return {};
  }
}

QVariant TDataPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return titles_[section];
  return {};
}

}  // namespace tolvenik::extractor
