#pragma once
// "Found Backuped Metadata": the metadata snapshots that the monitoring agent keeps for the
// databases it watches, each with its seal state, and any folder the user adds by hand.

#include <QDialog>
#include <QString>

#include "uConfig.h"

namespace tolvenik::extractor {

class TfmBackupedMD final : public QDialog {
  Q_OBJECT

public:
  // configFile: the agent's configuration file, or empty for the default one (which may not exist).
  TfmBackupedMD(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults);
  ~TfmBackupedMD() override;

  // When set, the manual folder choice runs once by itself when the window is first shown.
  void SetOpenOwnOnShow(bool on) { openOwnOnShow_ = on; }
  // The folder of the row chosen with OK (with a trailing "/"); empty until then.
  [[nodiscard]] const QString& ChosenFolder() const { return chosenFolder_; }

private:
  bool openOwnOnShow_ = false;
  QString chosenFolder_;
};

// Shows the snapshot picker modally, its manual choice opened at once; the chosen folder, empty on
// Cancel or when no folder was chosen.
[[nodiscard]] QString PickSavedMetadata(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults);

}  // namespace tolvenik::extractor
