#include "ufmBackupedMD.h"

namespace tolvenik::extractor {

TfmBackupedMD::TfmBackupedMD(QWidget* owner, const QString& /*configFile*/, const TAgentConfigDefaults& /*defaults*/)
    : QDialog(owner) {
  setObjectName(QStringLiteral("fmBackupedMD"));
  setWindowTitle(QStringLiteral("Found Backuped Metadata"));
}

TfmBackupedMD::~TfmBackupedMD() = default;

QString PickSavedMetadata(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults) {
  TfmBackupedMD picker(owner, configFile, defaults);
  picker.SetOpenOwnOnShow(true);
  if (picker.exec() != QDialog::Accepted) return {};
  return picker.ChosenFolder();
}

}  // namespace tolvenik::extractor
