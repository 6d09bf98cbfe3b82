#pragma once
// The log window "Diagnose and repair log": every line of the repair log on the "All log" page, the
// error-level lines on the "Important messages" page, and the saving of either list to a file.
// Saving appends a separator and the main window's important lines to the saved list itself, so a
// second save of the same list holds them twice.

#include <QDialog>
#include <QString>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace tolvenik::repair {

inline constexpr const char* kLogSeparator = "=============== !!!!!!!!!!! ==================";
inline constexpr const char* kLogFileFilter = "Log files|*.log|Text files|*.txt|All files|*.*";

class TfmLog final : public QDialog {
  Q_OBJECT

public:
  explicit TfmLog(QWidget* parent = nullptr);

  // The main window's important memo, whose lines every save appends.
  void SetImportantSource(QPlainTextEdit* memo) { importantSource_ = memo; }

  // "Save important" and "Save all": the save dialog, then the list saved; nothing on Cancel.
  void SaveImportant();
  void SaveAll();

  // The form's controls.
  QTabWidget* PageControl1 = nullptr;
  QPlainTextEdit* logMemo = nullptr;   // "All log"
  QPlainTextEdit* memError = nullptr;  // "Important messages"
  QPushButton* btnSaveImportant = nullptr;
  QPushButton* btnSaveAll = nullptr;
  QPushButton* btnCloseLog = nullptr;

private:
  void SaveMemo(QPlainTextEdit* memo, const QString& defaultName);

  QPlainTextEdit* importantSource_ = nullptr;
};

}  // namespace tolvenik::repair
