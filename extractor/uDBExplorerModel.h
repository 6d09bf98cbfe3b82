#pragma once
// The table browser's grid: the rows of the shown table as the cursor gives them, fetched a page at
// a time as the view scrolls. NONE and OCTETS columns are decoded with the character set the user
// picks; other text columns with their own codec (the attachment's character set).

#include <QAbstractTableModel>
#include <functional>
#include <map>
#include <string>

#include "uTextEncodings.h"

namespace tolvenik {
class TTableContent;
}

namespace tolvenik::extractor {

class TDBExplorerModel final : public QAbstractTableModel {
  Q_OBJECT

public:
  // Rows fetched by one step of the view's scrolling.
  static constexpr int kFetchStep = 256;

  explicit TDBExplorerModel(TTableContent& content, QObject* parent = nullptr);

  // Shows what the content holds now (after an open, a close or a refresh).
  void Reset();
  // The codec of NONE and OCTETS columns (an iconv name; Windows-1252 when the machine lacks it).
  void SetUserCodec(const char* codec);
  // Called with the failure's class name and message when fetching rows failed (the cursor is
  // closed then; the rows read stay).
  std::function<void(const std::string& className, const std::string& message)> OnFetchError;

  [[nodiscard]] int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  [[nodiscard]] bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  // The cell's text as shown; empty outside the rows; "<null>" for NULL.
  [[nodiscard]] QString CellText(int row, int column) const;

private:
  TTextDecoder& DecoderFor(const std::string& codec) const;

  TTableContent& content_;
  int shownRows_ = 0;
  mutable TTextDecoder userDecoder_;
  mutable std::map<std::string, TTextDecoder> decoders_;
};

}  // namespace tolvenik::extractor
