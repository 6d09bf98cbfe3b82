/*
 * Supplies the grids with cell contents and paints them. TRowListModel reads its list on demand
 * and answers by role, while TDstSeqModel keeps its own sorted copy of the sequences, refreshed by
 * Reread. The delegate takes text, font and colour from a model's roles and draws the cell itself.
 * Changes to the rows are bracketed by a model reset, so that attached views drop what they knew
 * of the old ones.
 */
#include "uIntegrityGridModel.h"

#include <QFont>
#include <QPainter>
#include <algorithm>
#include <type_traits>

#include "uIntegrityCells.h"
#include "uTextCodec.h"

namespace tolvenik::exportui {

QString GridText(const std::string& text) { return desktop::FromAnsi(text); }

template <typename DataSet>
QVariant TRowListModel<DataSet>::data(const QModelIndex& index, int role) const {
  // rowCount is 0 for a closed list, so this check also keeps a closed list from being read.
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  const std::string field = columns_[static_cast<std::size_t>(index.column())].field;
  const int row = index.row();
  // Answered before the split by list type, so a copy gets the stored value even where a store
  // cell displays a different text.
  if (role == kFieldTextRole) return GridText(StoreValueText(dataSet_->Value(row, field)));
  // The discarded branch is not instantiated, so the calls that need a TStoreDataSet are not
  // compiled for the UDF list.
  if constexpr (std::is_same_v<DataSet, TStoreDataSet>) {
    switch (role) {
      case Qt::DisplayRole: return GridText(IntegrityCellLook(*dataSet_, row, field).text);
      case Qt::ToolTipRole: {
        const std::string hint = IntegrityCellHint(*dataSet_, row, field);
        return hint.empty() ? QVariant() : QVariant(GridText(hint));
      }
      case Qt::FontRole: {
        const TIntegrityCellLook look = IntegrityCellLook(*dataSet_, row, field);
        // With no font given, the view's own stays. Otherwise only italic and bold are set here,
        // and initStyleOption takes family and size from the view.
        if (!look.italic && !look.bold) return {};
        QFont font;
        font.setItalic(look.italic);
        font.setBold(look.bold);
        return font;
      }
      case Qt::ForegroundRole:
        switch (IntegrityCellLook(*dataSet_, row, field).colour) {
          case TCellColour::Red: return QColor(Qt::red);
          case TCellColour::Fuchsia: return QColor(255, 0, 255);
          // No colour leaves the choice to the delegate, which then follows the selection.
          case TCellColour::Normal: return {};
        }
        return {};
      default: return {};
    }
  } else {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    const QString text = GridText(StoreValueText(dataSet_->Value(row, field)));
    if (role == Qt::ToolTipRole && text.isEmpty()) return {};
    return text;
  }
}

// data is defined in this unit, so the list types in use must be instantiated here for other units
// to link.
template class TRowListModel<TStoreDataSet>;
template class TRowListModel<TUdfDataSet>;

namespace {
const char* const kSeqTitles[] = {"No", "Sequence Name", "Value"};
// In column order: the index at position i sorts by the column titled kSeqTitles[i].
const char* const kSeqIndexes[] = {"idxItemNo", "idxDstSeqName", "idxDstSeqValue"};
}  // namespace

// data is kept by reference and read again by Reread, so it must outlive the model.
TDstSeqModel::TDstSeqModel(const TdmData& data, QObject* parent) : QAbstractTableModel(parent), data_(data) { Reread(); }

void TDstSeqModel::Reread() {
  beginResetModel();
  rows_ = data_.Sequences();
  Order();
  endResetModel();
}

void TDstSeqModel::SetIndexName(const QString& indexName) {
  // An unknown name returns before the reset, so the views keep their selection.
  if (std::none_of(std::begin(kSeqIndexes), std::end(kSeqIndexes),
                   [&indexName](const char* name) { return indexName == QLatin1String(name); }))
    return;
  beginResetModel();
  indexName_ = indexName;
  Order();
  endResetModel();
}

// The stable sort works on rows_ as they stand: freshly read after Reread, but in the former
// index's order after SetIndexName.
void TDstSeqModel::Order() {
  // Rows equal in the index's key keep the order they were read in.
  if (indexName_ == QLatin1String("idxDstSeqName"))
    std::stable_sort(rows_.begin(), rows_.end(), [](const TDstSeqRow& a, const TDstSeqRow& b) { return a.name < b.name; });
  else if (indexName_ == QLatin1String("idxDstSeqValue"))
    std::stable_sort(rows_.begin(), rows_.end(), [](const TDstSeqRow& a, const TDstSeqRow& b) { return a.value < b.value; });
  else
    std::stable_sort(rows_.begin(), rows_.end(), [](const TDstSeqRow& a, const TDstSeqRow& b) { return a.itemNo < b.itemNo; });
}

int TDstSeqModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : static_cast<int>(rows_.size()); }
int TDstSeqModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TDstSeqModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return {};
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != kFieldTextRole) return {};
  const TDstSeqRow& row = rows_[static_cast<std::size_t>(index.row())];
  switch (index.column()) {
    case 0: return QString::number(row.itemNo);
    case 1: return GridText(row.name);
    // The bounds check leaves just column 2 for this case.
    default: return QString::number(row.value);
  }
}

QVariant TDstSeqModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= 3) return {};
  return QString::fromLatin1(kSeqTitles[section]);
}

void TIntegrityCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem cell(option);
  initStyleOption(&cell, index);
  const bool selected = (cell.state & QStyle::State_Selected) != 0;
  // The painter is shared with other cells; without save and restore, the pen, font and clip would
  // carry over.
  painter->save();
  painter->fillRect(cell.rect, selected ? cell.palette.highlight() : cell.palette.base());
  const QVariant colour = index.data(Qt::ForegroundRole);
  // A model colour wins over the selection: a red cell stays red on the highlight.
  painter->setPen(colour.isValid() ? colour.value<QColor>()
                                   : cell.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  painter->setFont(cell.font);
  painter->setClipRect(cell.rect);
  // A cell at (100, 50) sized 80 x 20 gets its text in a 78 x 18 box at (102, 52). Longer text is
  // cut at the edge, without an ellipsis.
  painter->drawText(cell.rect.adjusted(2, 2, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, cell.text);
  painter->restore();
}

}  // namespace tolvenik::exportui
