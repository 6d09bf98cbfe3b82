#pragma once
// The target database dialog (TfmCreateDB): logs in to an existing database or creates a new one
// over a connection its creator owns. The window holds the controls; TCreateDbLogic does the work.

#include <QDialog>
#include <QString>

#include "uCreateDbLogic.h"
#include "uData.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tolvenik {

// The dialog's boxes and questions through the program's prompts (desktop::Prompts()); owned boxes
// are owned by owner.
class TPromptsTargetUi final : public ITargetUi {
public:
  explicit TPromptsTargetUi(QWidget* owner) : owner_(owner) {}
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon, bool owned) override;
  bool AskYesNo(const std::string& text, const std::string& caption) override;
  void SetBusy(bool on) override;

private:
  QWidget* owner_;
};

class TfmCreateDB final : public QDialog {
  Q_OBJECT

public:
  // programFolder holds "LIBS/"; defaultPassword is the configured administrator password.
  TfmCreateDB(QWidget* owner, TTargetConnection& connection, const TTargetRequest& request,
              const QString& programFolder, const QString& defaultPassword);

  [[nodiscard]] TCreateDbLogic& Logic() { return logic_; }

  void btConnectClick();
  void cbLocalhostClick();
  void edDBPathChange();
  void sbSelectLibraryClick();
  void btDBPathClick();

private:
  void ReadForm();
  void ShowForm();

  TCreateDbLogic logic_;
  QCheckBox* cbLocalhost_ = nullptr;
  QLabel* laProtocol_ = nullptr;
  QComboBox* cbProtocols_ = nullptr;
  QLineEdit* edServerName_ = nullptr;
  QLineEdit* edDBPath_ = nullptr;
  QLineEdit* edLibrary_ = nullptr;
  QLineEdit* edUserName_ = nullptr;
  QLineEdit* edPassword_ = nullptr;
  QLineEdit* edRole_ = nullptr;
  QComboBox* cbSQLDialect_ = nullptr;
  QComboBox* cbCharacterSet_ = nullptr;
  QLabel* laPageSize_ = nullptr;
  QComboBox* cbPageSize_ = nullptr;
  QComboBox* cbSetFW_ = nullptr;
  QPushButton* btConnect_ = nullptr;
};

// The dialog as the data module shows it: modal over owner, freed afterwards.
[[nodiscard]] TTargetDialog TargetDialog(QWidget* owner, const QString& defaultPassword);

}  // namespace tolvenik
