#pragma once
// The Qt side of the engine's user interface: the engine's boxes and questions go through the
// prompts, its two dialogs are the program's windows, folders open in the desktop's file manager
// and deletes go to the desktop's trash.

#include <QPointer>
#include <QWidget>

#include "seams/uEngineInterfaces.h"
#include "ufmODSSelector.h"

namespace tolvenik::desktop {

class TDesktopEngineUi final : public IEngineUi {
public:
  // odsSelector: the program's one "Choose ODS" window (it stays the program's); without one, each
  // question creates its own. owner: the main window, owner of boxes and of the page-size window.
  explicit TDesktopEngineUi(TfmODSSelector* odsSelector = nullptr, QWidget* owner = nullptr);

  void SetOdsSelector(TfmODSSelector* odsSelector) { odsSelector_ = odsSelector; }
  void SetOwner(QWidget* owner) { owner_ = owner; }
  [[nodiscard]] QWidget* Owner() const { return owner_; }

  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override;
  std::optional<std::string> ChooseOds(const std::string& label, const std::vector<std::string>& entries,
                                       int selectedIndex) override;
  std::optional<std::string> ChoosePageSize(const std::string& label, const std::vector<std::string>& entries,
                                            int selectedIndex) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void OpenFolder(const std::string& path) override;
  // The root folder has no counterpart in the desktop's folder picker and is not used.
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder,
                              const std::string& rootFolder) override;
  // A plain path (file or folder) goes to the trash, or is deleted where the trash refuses it; a
  // symbolic link is removed itself, never its target. A path whose last element holds * or ?
  // removes the regular files of that folder whose names match (no symbolic link, no sub-folder);
  // "*.*" matches every name. True when everything was removed (a pattern that matches nothing in
  // a folder that can be listed counts as done). Nothing is shown.
  bool DeleteToTrash(const std::string& path) override;

private:
  QPointer<TfmODSSelector> odsSelector_;
  QPointer<QWidget> owner_;
};

}  // namespace tolvenik::desktop
