#pragma once
// The logic of the "Set Page size" dialog: its list, its label and the preselection.

#include <string>
#include <vector>

namespace tolvenik {

class TfrmPageSize {
public:
  static constexpr const char* kCaption = "Set Page size";

  TfrmPageSize();  // FormCreate: "1024" to "16384", the first selected

  void Prepare(uint32_t size, bool askFlag);
  // Shows the dialog; the chosen page size, or 0 when the user did not press "Open".
  [[nodiscard]] uint32_t Execute();

  [[nodiscard]] const std::vector<std::string>& Entries() const { return entries_; }
  [[nodiscard]] int SelectedIndex() const { return selectedIndex_; }
  [[nodiscard]] const std::string& Label() const { return label_; }

private:
  std::vector<std::string> entries_;
  int selectedIndex_ = 0;
  std::string label_;
};

}  // namespace tolvenik
