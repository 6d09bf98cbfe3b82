#pragma once
// "Found Backuped Metadata": the metadata snapshots that the monitoring agent keeps for the
// databases it watches, each with its seal state, and any folder the user adds by hand.

#include <QDialog>
#include <QString>

#include "uConfig.h"
#include "uSnapshotCatalog.h"

class QPushButton;
class QShowEvent;
class QTreeWidget;

namespace tolvenik::extractor {

class TfmBackupedMD final : public QDialog {
  Q_OBJECT

public:
  // configFile: the agent's configuration file, or empty for the default one (which may not exist).
  // Lists the snapshots of every database the configuration names. sealCheck: how a folder's seal is
  // checked; empty for the real check (SealOfSnapshot).
  TfmBackupedMD(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults,
                SnapshotSealCheck sealCheck = {});
  ~TfmBackupedMD() override;

  // When set, the manual folder choice runs once by itself when the window is first shown.
  void SetOpenOwnOnShow(bool on) { openOwnOnShow_ = on; }
  // The folder of the row chosen with OK (with a trailing "/"); empty until then.
  [[nodiscard]] const QString& ChosenFolder() const { return chosenFolder_; }

  // "Manual select metadata": a folder picker; a chosen folder that exists is added.
  void btOpenOwnClick();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void AddRows(size_t firstRow);
  // Widens the window so that the fitted columns show without scrolling, within the screen.
  void GrowToColumns();
  void UpdateOkState();
  void btOkClick();

  TSnapshotCatalog catalog_;
  QTreeWidget* lvMetadata_ = nullptr;
  QPushButton* btOk_ = nullptr;
  bool openOwnOnShow_ = false;
  bool shownOnce_ = false;
  QString chosenFolder_;
};

// Shows the snapshot picker modally, its manual choice opened at once; the chosen folder, empty on
// Cancel or when no folder was chosen.
[[nodiscard]] QString PickSavedMetadata(QWidget* owner, const QString& configFile, const TAgentConfigDefaults& defaults);

}  // namespace tolvenik::extractor
