/*
 * Builds the modal dialog in which the user edits an export options record. Two tables drive it:
 * the constructor makes the check boxes from kBoxes and files them in boxes_ by option value, then
 * walks kKinds to lay them out and connect them. A click on a mode button fills a fresh record
 * from a preset and hands it to SetOptions, which ticks the boxes and ends in UpdateOptionState;
 * GetOptions copies the ticks back out. Ticks and enabled state are kept apart, so locking a box
 * does not change its value.
 */
#include "fmExportConstraintOptions.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <optional>

namespace tolvenik::exportui {
namespace {

using enum TExportOption;

// Each option needs exactly one entry: GetOptions and SetOptions dereference every slot of boxes_,
// and an option missing here would leave its slot null. Captions repeat because the surrounding
// group box tells the side: "Triggers" stands once under deactivation and once under reactivation.
constexpr std::array<TExportOptionBox, kExportOptionCount> kBoxes = {{
    {DisableDomainsBE, "cbDisableDomainsBE", "Domains"},
    {ActivateDomains, "cbActivateDomains", "Domains"},
    {DeleteDomainsII, "cbDeleteDomainsII", "Delete inconsistent items for domain constraints"},
    {DisableNotNullCheckBE, "cbDisableNotNullCheckBE", "Not null checks"},
    {DisableTriggers, "cbDisableTriggers", "Triggers"},
    {DisableCustomChecksBE, "cbDisableCustomChecksBE", "Check constraints"},
    {DisableUniqueConstraintsBE, "cbDisableUniqueConstraintsBE", "Unique constraints"},
    {DisableFKConstraintsBE, "cbDisableFKConstraintsBE", "Foreign keys"},
    {DisableIndicesBE, "cbDisableIndicesBE", "Indices"},
    {ActivateIndices, "cbActivateIndices", "Indices"},
    {ActivateFK, "cbActivateFK", "Foreign keys"},
    {ActivateUnique, "cbActivateUnique", "Unique constraints"},
    {ActivateChecks, "cbActivateChecks", "Check constraints"},
    {ActivateNotNull, "cbActivateNotNull", "Not null checks"},
    {ActivateTriggers, "cbActivateTriggers", "Triggers"},
    {DeleteNULLS, "cbDeleteNULLS", "Delete records with NULLs"},
    {DeleteChecks, "cbDeleteChecks", "Delete records with failed checks"},
    {DeleteUnique, "cbDeleteUnique", "Delete double not unique records"},
    {CreateIndicesInsteadFK, "cbCreateIndicesInsteadFK", "Create indices instead of FK for inconsistent items"},
    {DeleteIndexUniqueII, "cbDeleteIndexUniqueII", "Delete double not unique records"},
}};

// A kind of integrity object: its switch-off box, its switch-on box and what happens to the rows
// that keep it from switching on. In the order of the dialog's rows.
struct TKind {
  TExportOption disable;
  TExportOption activate;
  // Empty when the kind has no such box, so test it before dereferencing.
  std::optional<TExportOption> cleanup;
};
// A box gets its place and its parent through this table; an option left out would have a box in
// no layout. Seven kinds with two boxes each and six clean-ups give 14 + 6 = 20, the whole of
// kBoxes.
constexpr std::array<TKind, 7> kKinds = {{
    {DisableIndicesBE, ActivateIndices, DeleteIndexUniqueII},
    {DisableFKConstraintsBE, ActivateFK, CreateIndicesInsteadFK},
    {DisableUniqueConstraintsBE, ActivateUnique, DeleteUnique},
    {DisableCustomChecksBE, ActivateChecks, DeleteChecks},
    {DisableNotNullCheckBE, ActivateNotNull, DeleteNULLS},
    {DisableDomainsBE, ActivateDomains, DeleteDomainsII},
    {DisableTriggers, ActivateTriggers, std::nullopt},
}};

// Returns the widget in its own type, so that it can be created, named and stored in one
// expression.
template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(QLatin1String(name));
  return widget;
}

}  // namespace

const std::array<TExportOptionBox, kExportOptionCount>& ExportOptionBoxes() { return kBoxes; }

TfmExtProc::TfmExtProc(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmExtProc"));
  setWindowTitle(QStringLiteral("Export option"));
  setModal(true);

  // The boxes start without a parent; adding them to a group box's layout below makes that group
  // box their owner.
  for (const TExportOptionBox& box : kBoxes) {
    QCheckBox* check = Named(new QCheckBox(QString::fromLatin1(box.caption)), box.name);
    check->setChecked(true);
    boxes_[static_cast<std::size_t>(box.option)] = check;
  }
  Box(DeleteDomainsII)->setChecked(false);
  Box(DeleteDomainsII)->setEnabled(false);

  auto* modeGroup = Named(new QGroupBox(QStringLiteral("Select which is better for you")), "rgExportMode");
  auto* modeLayout = new QVBoxLayout(modeGroup);
  rbMoreData_ = Named(new QRadioButton(QStringLiteral("More restored data")), "rbMoreData");
  rbMoreIntegrity_ = Named(new QRadioButton(QStringLiteral("More data integrity")), "rbMoreIntegrity");
  rbManual_ = Named(new QRadioButton(QStringLiteral("Manual")), "rbManual");
  rbNotManage_ = Named(new QRadioButton(QStringLiteral("Not Manage (for fast export to new created clean database)")),
                       "rbNotManage");
  // setChecked emits no clicked signal, so this loads no preset: the ticks set above stand until a
  // mode button is clicked or SetOptions is called.
  rbMoreData_->setChecked(true);
  for (QRadioButton* radio : {rbMoreData_, rbMoreIntegrity_, rbManual_, rbNotManage_}) modeLayout->addWidget(radio);
  // clicked also comes when the chosen button is clicked again, so a second click on "Manual"
  // loads its starting values once more.
  connect(rbMoreData_, &QRadioButton::clicked, this, &TfmExtProc::rbMoreDataClick);
  connect(rbMoreIntegrity_, &QRadioButton::clicked, this, &TfmExtProc::rbMoreIntegrityClick);
  connect(rbManual_, &QRadioButton::clicked, this, &TfmExtProc::rbManualClick);
  connect(rbNotManage_, &QRadioButton::clicked, this, &TfmExtProc::rbNotManageClick);

  // One row per kind in both groups, so that a kind's boxes stand on one line: its switch-off box on
  // the left, its switch-on box and its clean-up box on the right.
  gbDisableBE_ =
      Named(new QGroupBox(QStringLiteral("Deactivate before start export in target database ")), "gbDisableBE");
  gbActivateAfterExport_ = Named(new QGroupBox(QStringLiteral("After export reactivate")), "gbActivateAfterExport");
  auto* disableLayout = new QVBoxLayout(gbDisableBE_);
  auto* activateLayout = new QGridLayout(gbActivateAfterExport_);
  activateLayout->setColumnStretch(1, 1);
  int row = 0;
  for (const TKind& kind : kKinds) {
    disableLayout->addWidget(Box(kind.disable));
    activateLayout->addWidget(Box(kind.activate), row, 0);
    if (kind.cleanup) activateLayout->addWidget(Box(*kind.cleanup), row, 1);
    ++row;
    // Ticks set by SetOptions do not arrive here, since setChecked emits no clicked; that is why
    // SetOptions updates the state itself.
    connect(Box(kind.disable), &QCheckBox::clicked, this, &TfmExtProc::UpdateOptionState);
    // Switching triggers on again frees nothing else.
    if (kind.cleanup) connect(Box(kind.activate), &QCheckBox::clicked, this, &TfmExtProc::UpdateOptionState);
  }
  disableLayout->addStretch(1);
  // row is 7 by now, one past the last kind: this empty row takes the spare height and keeps the
  // boxes at the top.
  activateLayout->setRowStretch(row, 1);
  // A disabled group box closes its children whatever their own state, which suits the preset mode
  // chosen at the start.
  gbDisableBE_->setEnabled(false);
  gbActivateAfterExport_->setEnabled(false);
  auto* groups = new QHBoxLayout;
  groups->addWidget(gbDisableBE_);
  groups->addWidget(gbActivateAfterExport_, 1);

  btOk_ = Named(new QPushButton(QStringLiteral("Ok")), "btOk");
  btOk_->setDefault(true);
  btCancel_ = Named(new QPushButton(QStringLiteral("Cancel")), "btCancel");
  connect(btOk_, &QPushButton::clicked, this, &QDialog::accept);
  connect(btCancel_, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btOk_);
  buttons->addWidget(btCancel_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(modeGroup);
  layout->addLayout(groups);
  layout->addLayout(buttons);
  // A dialog border: the size the contents need, not resizable.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// A greyed box counts like an open one: with DisableTriggers off and ActivateTriggers on, the
// record gets false and true.
void TfmExtProc::GetOptions(TExportOptions& options) const {
  for (std::size_t i = 0; i < kExportOptionCount; ++i) options.values[i] = boxes_[i]->isChecked();
}

// The mode buttons stay as they are: a record loaded while "More restored data" is chosen shows
// its ticks with the boxes locked.
void TfmExtProc::SetOptions(const TExportOptions& options) {
  for (std::size_t i = 0; i < kExportOptionCount; ++i) boxes_[i]->setChecked(options.values[i]);
  UpdateOptionState();
}

void TfmExtProc::UpdateOptionState() {
  const bool manual = rbManual_->isChecked();
  gbDisableBE_->setEnabled(manual);
  gbActivateAfterExport_->setEnabled(manual);
  // With "Manual" chosen, DisableIndicesBE ticked and ActivateIndices not, ActivateIndices is open
  // and DeleteIndexUniqueII closed. Unticking DisableIndicesBE closes both but leaves their ticks.
  for (const TKind& kind : kKinds) {
    const bool disabled = Box(kind.disable)->isChecked();
    Box(kind.disable)->setEnabled(manual);
    Box(kind.activate)->setEnabled(manual && disabled);
    if (kind.cleanup) Box(*kind.cleanup)->setEnabled(manual && disabled && Box(kind.activate)->isChecked());
  }
}

// The radio button is already checked when clicked arrives, so UpdateOptionState finds rbManual_
// off and locks the boxes.
void TfmExtProc::rbMoreDataClick() {
  TExportOptions options;
  SetPresetMoreData(options);
  SetOptions(options);
}

void TfmExtProc::rbMoreIntegrityClick() {
  TExportOptions options;
  SetPresetMoreIntegrity(options);
  SetOptions(options);
}

// Replaces earlier manual ticks; UpdateOptionState now finds rbManual_ checked and opens what the
// loaded ticks permit.
void TfmExtProc::rbManualClick() {
  TExportOptions options;
  SetPresetMoreData(options);
  SetOptions(options);
}

void TfmExtProc::rbNotManageClick() {
  TExportOptions options;
  SetPresetNotManage(options);
  SetOptions(options);
}

}  // namespace tolvenik::exportui
