#pragma once
// The logic of the "Choose ODS" dialog: its list, its label, the preselection and the OK rule.
// The window itself only shows this state; the engine asks through IEngineUi.

#include <string>
#include <vector>

#include "base/uODSVersions.h"

namespace tolvenik {

class TfmODSSelector {
public:
  static constexpr const char* kCaption = "Choose ODS";
  static constexpr const char* kDesignLabel =
      "Unsupported ODS version found!\r\nChoose desired ODS version from list below\r\n\r\n";

  TfmODSSelector();  // FormCreate: the thirteen labels, then the no-choice entry, selected

  // Message label and preselection for the pair read from the file.
  void Prepare(uint16_t minor, uint16_t major);
  // Shows the dialog and returns the chosen pair; Cancel raises SilentAbort. A chosen text that
  // matches no label gives (0, 0).
  [[nodiscard]] TODSPair Execute(uint16_t minor, uint16_t major);
  void cbODSChange();  // OK is enabled exactly for a real choice
  // The OK rule on any list: an entry is selected and it is not the no-choice entry.
  [[nodiscard]] static bool IsRealChoice(const std::vector<std::string>& entries, int index);

  void Select(int index) { selectedIndex_ = index; cbODSChange(); }
  [[nodiscard]] const std::vector<std::string>& Entries() const { return entries_; }
  [[nodiscard]] int SelectedIndex() const { return selectedIndex_; }
  [[nodiscard]] const std::string& Label() const { return label_; }
  [[nodiscard]] bool OkEnabled() const { return okEnabled_; }

private:
  std::vector<std::string> entries_;
  int selectedIndex_ = -1;
  std::string label_ = kDesignLabel;
  bool okEnabled_ = false;
};

}  // namespace tolvenik
