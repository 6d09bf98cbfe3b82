#pragma once
// The "Set Page size" window. It only shows what the engine's logic (seams/uPageSize.h) gives: the
// label, the list and the preselection. It is created for each question, owned by the main window,
// and freed afterwards.

#include "uListChoiceDialog.h"

namespace tolvenik::desktop {

class TfrmPageSize final : public TListChoiceDialog {
  Q_OBJECT

public:
  // FormCreate: the logic's list, the first entry selected.
  explicit TfrmPageSize(QWidget* owner = nullptr);
};

}  // namespace tolvenik::desktop
