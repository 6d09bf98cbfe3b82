/*
 * Presents a TTableContent to a Qt view and turns its raw cell bytes into text. The content owns
 * rows and columns, while the model remembers in shownRows_ how many rows the view has been told
 * about. That count changes only between Qt's begin and end calls, in Reset and fetchMore, so view
 * and model agree even when the content already holds more rows. The content is kept by reference
 * and must outlive the model.
 */
#include "uDBExplorerModel.h"

#include <QColor>
#include <exception>

#include "uDBExplorer.h"
#include "uGuard.h"

namespace tolvenik::extractor {

TDBExplorerModel::TDBExplorerModel(TTableContent& content, QObject* parent)
    : QAbstractTableModel(parent), content_(content), userDecoder_(TTextDecoder::ForCodec("CP1252")) {}

void TDBExplorerModel::Reset() {
  beginResetModel();
  shownRows_ = static_cast<int>(content_.Rows().size());
  endResetModel();
}

// Cells are decoded on request, so announcing the whole grid as changed is enough. An empty grid
// is skipped because it has no first or last index.
void TDBExplorerModel::SetUserCodec(const char* codec) {
  userDecoder_ = TTextDecoder::ForCodec(codec);
  if (rowCount() > 0 && columnCount() > 0) emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

int TDBExplorerModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : shownRows_; }

int TDBExplorerModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(content_.Columns().size());
}

// Decoders are built once per codec name and reused. Inserting into a std::map leaves references
// to its other elements valid, so a returned decoder stays usable.
TTextDecoder& TDBExplorerModel::DecoderFor(const std::string& codec) const {
  auto found = decoders_.find(codec);
  if (found == decoders_.end()) found = decoders_.emplace(codec, TTextDecoder::ForCodec(codec.c_str())).first;
  return found->second;
}

QString TDBExplorerModel::CellText(int row, int column) const {
  // Both counts are checked, because the content may have lost rows while shownRows_ still has the
  // old number, until Reset is called.
  if (row < 0 || row >= shownRows_ || static_cast<std::size_t>(row) >= content_.Rows().size() || column < 0 ||
      column >= columnCount())
    return {};
  const auto& cell = content_.Rows()[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  if (!cell) return QStringLiteral("<null>");
  const TContentColumn& c = content_.Columns()[static_cast<std::size_t>(column)];
  switch (c.encoding) {
    case TCellEncoding::Plain: return QString::fromLatin1(cell->data(), static_cast<qsizetype>(cell->size()));
    case TCellEncoding::UserChosen: return userDecoder_.Decode(cell->data(), cell->size());
    case TCellEncoding::Codec: return DecoderFor(c.codec).Decode(cell->data(), cell->size());
  }
  return {};
}

QVariant TDBExplorerModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return CellText(index.row(), index.column());
  // Gray sets a real NULL apart from a cell whose text happens to be "<null>".
  if (role == Qt::ForegroundRole && !content_.Rows()[static_cast<std::size_t>(index.row())]
                                          [static_cast<std::size_t>(index.column())])
    return QColor(Qt::gray);
  return {};
}

QVariant TDBExplorerModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole) return {};
  // Row headers count from 1, so section 0 shows 1.
  if (orientation == Qt::Vertical) return section + 1;
  if (section < 0 || section >= columnCount()) return {};
  const std::string& title = content_.Columns()[static_cast<std::size_t>(section)].title;
  return DecoderFor("UTF-8").Decode(title.data(), title.size());
}

bool TDBExplorerModel::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && content_.CanFetchMore();
}

void TDBExplorerModel::fetchMore(const QModelIndex& parent) {
  if (parent.isValid()) return;
  std::string className;
  std::string message;
  // The exception is held back so that rows read before the failure still reach the view.
  try {
    content_.FetchMore(kFetchStep);
  } catch (const std::exception& e) {
    className = desktop::ExceptionClassName(e).toStdString();
    message = e.what();
  }
  const int total = static_cast<int>(content_.Rows().size());
  // With 256 rows shown and 300 held, rows 256 to 299 are announced; the last index is inclusive.
  if (total > shownRows_) {
    beginInsertRows(QModelIndex(), shownRows_, total - 1);
    shownRows_ = total;
    endInsertRows();
  }
  // The handler runs last, when the view already knows the new rows.
  if (!message.empty() && OnFetchError) OnFetchError(className, message);
}

}  // namespace tolvenik::extractor
