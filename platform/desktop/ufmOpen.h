#pragma once
// The "Open database" window: the files of one database (its volumes) collected in a list, each
// added through a file picker. The program makes one window at start and keeps it, so the list
// stays as the user left it from one opening to the next.

#include <QDialog>
#include <QString>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tolvenik::desktop {

// The picker's filter and default extension for database files.
inline constexpr const char* kDatabaseFileFilter =
    "InterBase or Firebird databases|*.gdb; *.ib; *.fdb; *.gd*;*.delta|All files|*.*";
inline constexpr const char* kDatabaseFileExtension = "*.gdb";
// The repair program's filter: its databases, without the extractor's delta files.
inline constexpr const char* kRepairDatabaseFileFilter =
    "InterBase or Firebird databases|*.gdb; *.ib; *.fdb; *.gd*|All files|*.*";

class TfmOpen final : public QDialog {
  Q_OBJECT

public:
  // fileFilter: the picker's filter of "Add file".
  explicit TfmOpen(QWidget* parent = nullptr, QString fileFilter = QLatin1String(kDatabaseFileFilter));

  // The entries in list order, as file-system names.
  [[nodiscard]] std::vector<std::string> GetFileList() const;

  // Add file: asks for a file through the prompts and appends it; nothing on Cancel.
  void AddFile();
  // Delete: removes the selected entry; nothing without a selection.
  void DeleteSelected();
  // Clear all: empties the list.
  void ClearAll();

  // The form's controls.
  QLabel* laDBFiles = nullptr;
  QListWidget* lbDBFiles = nullptr;
  QPushButton* btnAdd = nullptr;
  QPushButton* btnDelete = nullptr;
  QPushButton* Button3 = nullptr;  // Clear all
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;

private:
  QString fileFilter_;
};

}  // namespace tolvenik::desktop
