#pragma once
// The "Export Table Data" window: the target's tables in the table browser, the one picked for the
// rows to go into, and "Append to table" after a confirmation. The caller reads the picked name
// once the window closed with OK.

#include <QDialog>
#include <string>

class QGroupBox;
class QLabel;
class QPushButton;

namespace tolvenik {
class TdmData;
class TTargetConnection;
}  // namespace tolvenik

namespace tolvenik::extractor {

class TfrDBExplorer;

class TfmExportData final : public QDialog {
  Q_OBJECT

public:
  // data (may be null) is the data module the browser reads its table list with; the browser is
  // bound to database (never owned).
  TfmExportData(QWidget* owner, TdmData* data, TTargetConnection* database);

  // The browser's click on its list (the table's rows shown), then the label and the button follow
  // the browser's selection.
  void frDBExplorer1lbAvTablesClick();
  // Selects the table in the browser; false when it is not listed (the label and the button stay).
  bool SelectTable(const std::string& name);
  // The table the label shows, as the database holds the name; empty when none.
  [[nodiscard]] std::string SelectedTableName() const { return selectedTable_; }

  // "Append to table": closes with OK once the user confirms; "Cancel" closes with cancel.
  void btOkClick();
  void btCancelClick();

  // The form's controls.
  QGroupBox* gbAvailableTables = nullptr;
  TfrDBExplorer* frDBExplorer1 = nullptr;
  QLabel* laSelectedTableName = nullptr;
  QPushButton* btOk = nullptr;
  QPushButton* btCancel = nullptr;

protected:
  void done(int result) override;

private:
  // The label and the button after the browser's selection.
  void ShowSelectedTable();

  std::string selectedTable_;
};

}  // namespace tolvenik::extractor
