/*
 * Loads the list dialog with the entries and preselection of a fresh logic object, so it is filled
 * before Choose.
 */
#include "uPageSize.h"

#include "seams/uPageSize.h"

namespace tolvenik::desktop {

using Logic = ::tolvenik::TfrmPageSize;

TfrmPageSize::TfrmPageSize(QWidget* owner)
    : TListChoiceDialog(owner, {"frmPageSize", Logic::kCaption, "cbPageSize", "btOpen", "Open"}) {
  const Logic design;
  Prepare({}, design.Entries(), design.SelectedIndex());
}

}  // namespace tolvenik::desktop
