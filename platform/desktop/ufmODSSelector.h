#pragma once
// The "Choose ODS" window. It only shows what the engine's logic (seams/ufmODSSelector.h) gives:
// the label, the list and the preselection; OK follows the logic's rule. The program creates one
// window at start and keeps it for every question.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace tolvenik::desktop {

class TfmODSSelector : public QDialog {
  Q_OBJECT

public:
  // FormCreate: the design label and the logic's list with the no-choice entry selected.
  explicit TfmODSSelector(QWidget* parent = nullptr);

  // Shows the given state: a label with CR LF line ends (Windows-1252 bytes), the list entries and
  // the preselected entry (-1 for none).
  void Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex);
  // Prepare, then shows the window modally; the index of the confirmed entry, nothing on Cancel.
  [[nodiscard]] std::optional<int> Choose(const std::string& label, const std::vector<std::string>& entries,
                                          int selectedIndex);

  // The form's controls.
  QLabel* laMessage = nullptr;
  QComboBox* cbODS = nullptr;
  QPushButton* btOK = nullptr;
  QPushButton* btCancel = nullptr;

private:
  void cbODSChange();

  std::vector<std::string> entries_;  // as the logic gave them, for its OK rule
};

}  // namespace tolvenik::desktop
