#pragma once
// The support request window "Request Vantorell support and repair service": what to send when an
// automatic repair was not enough, and a button that hands a mail to the support address to the
// desktop's mail program. Without an address the button is disabled.

#include <QDialog>
#include <QString>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

namespace tolvenik::repair {

inline constexpr const char* kRegisteredUserSubject = "Registered user requests Vantorell support ";
inline constexpr const char* kMenuSupportSubject = "Tolvenik user(4.0) requests Vantorell support ";

// How the texts name the support: the address, or "Vantorell support" without one.
[[nodiscard]] QString SupportName(const QString& supportEmail);
// The window's twelve lines.
[[nodiscard]] QStringList SupportRequestLines(const QString& supportEmail);

class TfmVantorellRequest final : public QDialog {
  Q_OBJECT

public:
  explicit TfmVantorellRequest(const QString& supportEmail, QWidget* parent = nullptr);

  // "Send email to ...": the mail with the registered user's subject.
  void SendEmail();

  // The form's controls.
  QPlainTextEdit* Memo1 = nullptr;
  QPushButton* btnSendEmail = nullptr;
  QPushButton* btnClose = nullptr;

private:
  QString supportEmail_;
};

}  // namespace tolvenik::repair
