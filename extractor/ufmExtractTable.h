#pragma once
// The "Please confirm" window of the export of the current table: which relation, how much of its
// data pages (all, from a page on, or the last percent of them), and the target table. The state and
// its rules are TExtractTableState's; the window shows it and passes the user's steps to it.

#include <QDialog>

#include "uExtractTable.h"

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tolvenik::extractor {

class TfmExtractTable final : public QDialog {
  Q_OBJECT

public:
  explicit TfmExtractTable(QWidget* parent = nullptr);

  // The relation and the target table shown, and the relation's number of data pages.
  void SetTableInfo(const QString& relationName, int relationId, const QString& targetTableName, int pageCount);

  // Read after the window closed with one of the two closing buttons.
  [[nodiscard]] int PageCount() const { return state_.PageCount(); }
  [[nodiscard]] int StartPage() const { return state_.StartPage(); }
  [[nodiscard]] bool ExportToManual() const { return state_.ExportToManual(); }
  [[nodiscard]] const TExtractTableState& State() const { return state_; }

  // The form's controls.
  QLabel* laYouAreAbout = nullptr;
  QLabel* laTableName = nullptr;
  QGroupBox* gbExtractMode = nullptr;
  QRadioButton* rbExtractAll = nullptr;
  QRadioButton* rbExtractFromPage = nullptr;
  QLineEdit* edPageNo = nullptr;
  QLabel* laToTheEnd = nullptr;
  QRadioButton* rbExtractLastNp = nullptr;
  QLineEdit* edLastPercent = nullptr;
  QLabel* laPercentOfPages = nullptr;
  QLineEdit* edPageNoRecalc = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btExportToManual = nullptr;
  QPushButton* btCancel = nullptr;

private:
  void ModeClicked(TExtractMode mode);
  void PageNoChanged();
  // Runs for the percentage edit and for the start-page display; never inside itself.
  void LastPercentChanged();
  void CloseWith(bool manual);
  // The state into the controls; the edits' texts without their change handlers.
  void ShowState();

  TExtractTableState state_;
  QButtonGroup* modes_ = nullptr;
  bool inLastPercentChanged_ = false;
};

}  // namespace tolvenik::extractor
