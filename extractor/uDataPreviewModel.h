#pragma once
// The preview grid's rows: the texts of one data page, kept as the engine's bytes and decoded with
// the character set the user picked. Column 0 is the row number ("Rec #"), the others the
// relation's fields; a row shows nothing past its own texts.

#include <QAbstractTableModel>
#include <QStringList>
#include <string>
#include <vector>

#include "uTextEncodings.h"

namespace tolvenik::extractor {

class TDataPreviewModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  explicit TDataPreviewModel(QObject* parent = nullptr);

  // The column titles (also their hints); clears the rows.
  void SetColumns(const QStringList& titles);
  void ClearColumns();
  void SetRows(std::vector<std::vector<std::string>> rows);
  void ClearRows();
  // The codec the cells are decoded with (an iconv name; Windows-1252 when the machine lacks it).
  void SetCodec(const char* codec);

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The cell's text as shown; empty outside the rows or past a row's texts.
  [[nodiscard]] QString CellText(int row, int column) const;

private:
  QStringList titles_;
  std::vector<std::vector<std::string>> rows_;
  mutable TTextDecoder decoder_;
};

}  // namespace tolvenik::extractor
