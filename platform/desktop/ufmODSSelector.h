#pragma once
// The "Choose ODS" window. It only shows what the engine's logic (seams/ufmODSSelector.h) gives:
// the label, the list and the preselection; OK follows the logic's rule. The program creates one
// window at start and keeps it for every question.

#include "uListChoiceDialog.h"

namespace tolvenik::desktop {

class TfmODSSelector final : public TListChoiceDialog {
  Q_OBJECT

public:
  // FormCreate: the design label and the logic's list with the no-choice entry selected.
  explicit TfmODSSelector(QWidget* parent = nullptr);

protected:
  // OK only for a real version, never for "Choose proper version of ODS".
  [[nodiscard]] bool IsChoice(const std::vector<std::string>& entries, int index) const override;
};

}  // namespace tolvenik::desktop
