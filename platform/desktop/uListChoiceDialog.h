#pragma once
// A window that asks for one entry of a list: a label above a drop-down list that takes no typed
// text, and a confirm and a Cancel button. It shows what the engine's dialog logic gives (label,
// entries, preselection); the engine's dialogs are built on it.

#include <QDialog>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace tolvenik::desktop {

struct TListChoiceNames {
  const char* window;        // object name of the window
  const char* caption;       // window caption
  const char* list;          // object name of the drop-down list
  const char* confirm;       // object name of the confirm button
  const char* confirmText;   // its caption
};

class TListChoiceDialog : public QDialog {
  Q_OBJECT

public:
  // Shows the given state: a label with CR LF line ends (Windows-1252 bytes), the list entries and
  // the preselected entry (-1 for none).
  void Prepare(const std::string& label, const std::vector<std::string>& entries, int selectedIndex);
  // Prepare, then shows the window modally; the index of the confirmed entry, nothing on Cancel.
  [[nodiscard]] std::optional<int> Choose(const std::string& label, const std::vector<std::string>& entries,
                                          int selectedIndex);

  // The form's controls.
  QLabel* laMessage = nullptr;
  QComboBox* list = nullptr;
  QPushButton* btConfirm = nullptr;
  QPushButton* btCancel = nullptr;

protected:
  TListChoiceDialog(QWidget* parent, const TListChoiceNames& names);
  // Whether an entry counts as a choice: any entry unless a dialog says otherwise. The confirm
  // button is enabled exactly for a choice.
  [[nodiscard]] virtual bool IsChoice(const std::vector<std::string>& entries, int index) const;
  void UpdateConfirm();

private:
  std::vector<std::string> entries_;  // as the logic gave them, for its rule
};

}  // namespace tolvenik::desktop
