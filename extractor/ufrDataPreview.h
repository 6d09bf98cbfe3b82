#pragma once
// The "Preview Data" page of the main window: the decoded rows of one data page of the current
// relation, the navigation from data page to data page, the character set the cells are read in
// and the grid's font.

#include <QStringList>
#include <QWidget>
#include <functional>

#include "uRelationList.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeView;

namespace tolvenik {
class THighestDBStructure;
}

namespace tolvenik::extractor {

class TDataPreviewModel;

// What the preview reads, asked each time it runs.
struct TPreviewSource {
  THighestDBStructure* structure = nullptr;  // null while no source is open
  const TRelationListRow* row = nullptr;     // the current relation; null while the list is empty
  int odsMajor = 0;
  int recordKindFilter = 0;
};

class TfrDataPreview final : public QWidget {
  Q_OBJECT

public:
  explicit TfrDataPreview(QWidget* parent = nullptr);

  void SetSource(std::function<TPreviewSource()> source) { source_ = std::move(source); }
  void SetStatusText(std::function<void(const QString&)> status) { status_ = std::move(status); }

  // The "Preview" button: the rows of the start page, or "Data is unavailable..." for a relation
  // that is not previewed. Nothing while no source is open or the list is empty.
  void ShowPreview();
  // The start page the edit stands for (see ValidStartPage); with apply the edit shows it, without
  // running its change handler.
  int GetValidStartPage(bool apply);
  // The edit's text turns red until the next preview.
  void MarkStartPageChanged();
  // Decodes the cells with the character set the box names and fits the columns to them.
  void cbDataCharsetChange();

  // The grid's columns: "Rec #", then the titles given. Clears the rows.
  void SetColumns(const QStringList& fieldTitles);
  // No columns, no rows, no page information; the panels usable again.
  void Clear();
  void SetStartPageText(const QString& text);

  [[nodiscard]] QComboBox* CharsetBox() const { return cbDataCharset_; }
  [[nodiscard]] TDataPreviewModel* Model() const { return model_; }

private:
  void StartPageEdited();
  // The grid in place of the "unavailable" label, the panels usable.
  void ShowGrid();
  void GoTo(int page);
  void PickFont();
  void FitColumns();
  [[nodiscard]] TPreviewSource Source() const;

  std::function<TPreviewSource()> source_;
  std::function<void(const QString&)> status_;
  TDataPreviewModel* model_ = nullptr;
  QTreeView* vstDataPreview_ = nullptr;
  QWidget* paDPParams_ = nullptr;
  QWidget* paDPParamsBottom_ = nullptr;
  QLineEdit* edDPStartPage_ = nullptr;
  QPushButton* btPreviewSrcData_ = nullptr;
  QLabel* laDPInfo_ = nullptr;
  QLabel* laDataUnavailable_ = nullptr;
  QComboBox* cbDataCharset_ = nullptr;
};

}  // namespace tolvenik::extractor
