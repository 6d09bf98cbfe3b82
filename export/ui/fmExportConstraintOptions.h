#pragma once
// "Export option" (TfmExtProc): edits the export options record. The user picks one of the three
// presets, which lock the boxes, or "Manual", which opens them; in the manual choice a reactivate
// box is open only when its kind is deactivated, and a delete/create box only when its kind is both
// deactivated and reactivated.

#include <QDialog>
#include <array>

#include "uExportOptions.h"

class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;

namespace tolvenik::exportui {

// A check box of the dialog: the option it edits, its object name and its caption.
struct TExportOptionBox {
  TExportOption option;
  const char* name;
  const char* caption;
};

// The 20 boxes in the order of the options.
[[nodiscard]] const std::array<TExportOptionBox, kExportOptionCount>& ExportOptionBoxes();

class TfmExtProc final : public QDialog {
  Q_OBJECT

public:
  explicit TfmExtProc(QWidget* owner = nullptr);

  void GetOptions(TExportOptions& options) const;
  // Sets the boxes, then their enabled state.
  void SetOptions(const TExportOptions& options);
  void UpdateOptionState();

  // The radio buttons' clicks: each loads its preset into the boxes ("Manual" starts from "More
  // restored data").
  void rbMoreDataClick();
  void rbMoreIntegrityClick();
  void rbManualClick();
  void rbNotManageClick();

private:
  [[nodiscard]] QCheckBox* Box(TExportOption option) const { return boxes_[static_cast<std::size_t>(option)]; }

  std::array<QCheckBox*, kExportOptionCount> boxes_{};
  QRadioButton* rbMoreData_ = nullptr;
  QRadioButton* rbMoreIntegrity_ = nullptr;
  QRadioButton* rbManual_ = nullptr;
  QRadioButton* rbNotManage_ = nullptr;
  QGroupBox* gbDisableBE_ = nullptr;
  QGroupBox* gbActivateAfterExport_ = nullptr;
  QPushButton* btOk_ = nullptr;
  QPushButton* btCancel_ = nullptr;
};

}  // namespace tolvenik::exportui
