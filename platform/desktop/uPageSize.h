#pragma once
// The "Set Page size" window. It only shows what the engine's logic (seams/uPageSize.h) gives: the
// label, the list and the preselection. It is created for each question, owned by the main window,
// and freed afterwards.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace tolvenik::desktop {

class TfrmPageSize : public QDialog {
  Q_OBJECT

public:
  // FormCreate: the logic's list, the first entry selected.
  explicit TfrmPageSize(QWidget* owner = nullptr);

  // Shows the given state: a label with CR LF line ends (Windows-1252 bytes), the list entries and
  // the preselected entry (-1 for none).
  void Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex);
  // Prepare, then shows the window modally; the index of the entry confirmed with "Open", nothing
  // on Cancel.
  [[nodiscard]] std::optional<int> Choose(const std::string& label, const std::vector<std::string>& entries,
                                          int selectedIndex);

  // The form's controls.
  QLabel* laMessage = nullptr;
  QComboBox* cbPageSize = nullptr;
  QPushButton* btOpen = nullptr;
  QPushButton* btCancel = nullptr;
};

}  // namespace tolvenik::desktop
