/*
 * Fills the list dialog from a default-constructed logic object and lets the logic decide what
 * counts as a choice; the alias tells apart the two classes of the same name.
 */
#include "ufmODSSelector.h"

#include "seams/ufmODSSelector.h"

namespace tolvenik::desktop {

using Logic = ::tolvenik::TfmODSSelector;

TfmODSSelector::TfmODSSelector(QWidget* parent)
    : TListChoiceDialog(parent, {"fmODSSelector", Logic::kCaption, "cbODS", "btOK", "OK"}) {
  const Logic design;
  Prepare(Logic::kDesignLabel, design.Entries(), design.SelectedIndex());
}

bool TfmODSSelector::IsChoice(const std::vector<std::string>& entries, int index) const {
  return Logic::IsRealChoice(entries, index);
}

}  // namespace tolvenik::desktop
