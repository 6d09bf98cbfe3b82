#pragma once
// The four pages of the extraction wizard: each a small modal window captioned "Extractor process
// wizard!" with "Cancel", "Next>>" and (but on the first page) "<<Go back", which closes with a
// result of its own. TWizardDialogs shows them to the wizard's driver (uWizard.h).

#include <QDialog>

#include "uWizard.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QVBoxLayout;

namespace tolvenik::extractor {

// The frame of a page: its title line, its body and the buttons.
class TfmWizardPage : public QDialog {
  Q_OBJECT

public:
  // The result of exec() after "<<Go back" (Accepted after "Next>>", Rejected after "Cancel").
  static constexpr int kGoBack = 2;
  [[nodiscard]] static TPageResult ResultOf(int execResult);

  QLabel* laTitle = nullptr;
  QPushButton* btBack = nullptr;  // null on the first page
  QPushButton* btNext = nullptr;
  QPushButton* btCancel = nullptr;

protected:
  TfmWizardPage(QWidget* parent, const char* name, const QString& title, bool canGoBack);
  // The page's controls go here, between the title and the buttons.
  QVBoxLayout* Body() const { return body_; }
  // "Next>>": closes with OK unless a page holds it back.
  virtual void btNextClick() { accept(); }

private:
  QVBoxLayout* body_ = nullptr;
};

// The welcome page: view the damaged database or extract its data.
class TfmWPSelectExtractProcess final : public TfmWizardPage {
  Q_OBJECT

public:
  // closingNote: a source is open or a target connected, and "Next>>" closes them.
  TfmWPSelectExtractProcess(QWidget* parent, bool closingNote);
  [[nodiscard]] bool ViewOnly() const;

  QGroupBox* gbWhatToDo = nullptr;
  QRadioButton* rbViewCorruptedDB = nullptr;
  QRadioButton* rbExtractCorruptedDB = nullptr;
};

// The target page: a new database (optionally with a script run on it), an existing one, or the
// current connection.
class TfmWPSelectDSTDb1 final : public TfmWizardPage {
  Q_OBJECT

public:
  explicit TfmWPSelectDSTDb1(QWidget* parent);
  // The target's state: "Use current connection" shown and selected while one is connected, else
  // hidden, and "Create new database" selected.
  void SetUp(const TTargetPageSetup& setup);
  [[nodiscard]] TTargetChoice Choice() const;
  // The script name while the box is checked, else empty.
  [[nodiscard]] QString Script() const;

  void rbNewDBClick();
  void rbExistingDBClick();
  void rbCurrentConnectionClick();
  void cbExecuteSQLClick();
  void btExecuteSQLClick();

  QLabel* laNote = nullptr;
  QGroupBox* gbTarget = nullptr;
  QRadioButton* rbNewDB = nullptr;
  QRadioButton* rbExistingDB = nullptr;
  QRadioButton* rbCurrentConnection = nullptr;
  QCheckBox* cbExecuteSQL = nullptr;
  QLineEdit* edExecuteSQL = nullptr;
  QPushButton* btExecuteSQL = nullptr;

protected:
  // Warns about the codepage and the dialect unless external metadata are in use, then closes.
  void btNextClick() override;

private:
  // The script controls off and the note shown: the existing database and the current connection.
  void NoScript();

  bool externalMetadataInUse_ = false;
};

// The source page: a single file or several volumes, and the external-metadata link.
class TfmWPSelectSRCDb1 final : public TfmWizardPage {
  Q_OBJECT

public:
  explicit TfmWPSelectSRCDb1(QWidget* parent);
  [[nodiscard]] TSourceKind Kind() const;

  QRadioButton* rbSinglevolume = nullptr;
  QRadioButton* rbMultivolume = nullptr;
  QCheckBox* cbUseExternalMetadata = nullptr;
};

// The export page: how to treat the target's integrity and which steps to run.
class TfmwpExportStep1 final : public TfmWizardPage {
  Q_OBJECT

public:
  // createdNew: the copies of the relations are made at first.
  TfmwpExportStep1(QWidget* parent, bool createdNew);
  // kIntegrityMoreData, kIntegrityMoreIntegrity or kIntegrityNotManage (never the options dialog).
  [[nodiscard]] int IntegrityMode() const;

  QGroupBox* gbConfirm = nullptr;
  QRadioButton* rbMaxData = nullptr;
  QRadioButton* rbMaxIntegrity = nullptr;
  QRadioButton* rbDoNotManage = nullptr;
  QCheckBox* cbExportStructureToNewDB = nullptr;
  QCheckBox* cbRestoreData = nullptr;
  QCheckBox* cbRestoreGenerators = nullptr;
};

// The pages as modal windows owned by the given window, each made when shown and freed when closed.
class TWizardDialogs final : public IWizardPages {
public:
  explicit TWizardDialogs(QWidget* owner) : owner_(owner) {}
  TWelcomeAnswer Welcome(bool closingNote) override;
  TTargetAnswer Target(const TTargetPageSetup& setup) override;
  TSourceAnswer Source() override;
  TExportAnswer Export(bool createdNew) override;

private:
  QWidget* owner_;
};

}  // namespace tolvenik::extractor
