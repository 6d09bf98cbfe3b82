#pragma once
// The final-steps window "Final steps to complete database repairing": the server's own tools to
// run after a repair (gfix, then a backup and restore with gbak), and the way to the support
// request when they fail.

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tolvenik::repair {

class TfmVantorellRequest;

// The memo's lines.
[[nodiscard]] QStringList FinalStepsLines(const QString& supportEmail);

class TfmFinalSteps final : public QDialog {
  Q_OBJECT

public:
  // request: the support request window that "Request Vantorell Support >>" shows (may be null).
  TfmFinalSteps(const QString& supportEmail, TfmVantorellRequest* request, QWidget* parent = nullptr);

  // The form's controls.
  QPlainTextEdit* Memo1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QPushButton* btnRequestSupport = nullptr;
  QPushButton* btnClose = nullptr;

private:
  QPointer<TfmVantorellRequest> request_;
};

}  // namespace tolvenik::repair
