/*
 * Builds the support request window from a fixed text and one address. The same address goes into
 * the text, the button's caption and the mail itself, and an empty one changes all three: the
 * texts fall back to a general name and the button is disabled.
 */
#include "uRequestSupport.h"

#include <algorithm>

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uSupportMail.h"

namespace tolvenik::repair {

QString SupportName(const QString& supportEmail) {
  return supportEmail.isEmpty() ? QStringLiteral("Vantorell support") : supportEmail;
}

// Each entry is one displayed line, broken by hand because the memo does not wrap; empty strings
// make the blank lines. A longer entry widens the window, since the constructor measures the
// lines.
QStringList SupportRequestLines(const QString& supportEmail) {
  return {
      QStringLiteral("A database corruption can be very sophisticated, it has a lot of faces and ways to fix it."),
      QStringLiteral("Tolvenik is an automatic tool which can repair up to 95% prevalent corruptions, but other 5% is a"),
      QStringLiteral("subject of manual repairing."),
      QString(),
      QStringLiteral("If you failed to fix database with Tolvenik (both Tolvenik Direct and Extractor),"),
      QStringLiteral("please send email to ") + SupportName(supportEmail) + QStringLiteral(":"),
      QString(),
      QStringLiteral("a) Short description of problem (error text)"),
      QStringLiteral("b) IBTolvenik diagnostics and (if possible) repair logs. Please zip them!"),
      QStringLiteral("c) interbase.log (firebird.log if you have Firebird) Please zip it!"),
      QString(),
      QStringLiteral("We will answer you as soon as possible!"),
  };
}

TfmVantorellRequest::TfmVantorellRequest(const QString& supportEmail, QWidget* parent)
    : QDialog(parent), supportEmail_(supportEmail) {
  setObjectName(QStringLiteral("fmVantorellRequest"));
  setWindowTitle(QStringLiteral("Request Vantorell support and repair service"));

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  const QStringList lines = SupportRequestLines(supportEmail);
  Memo1->setPlainText(lines.join(QLatin1Char('\n')));
  // The whole text shows without scrolling.
  const QFontMetrics metrics(Memo1->font());
  // The widest line decides the width, measured in the memo's own font, so the size follows the
  // user's font settings.
  int width = 0;
  for (const QString& line : lines) width = std::max(width, metrics.horizontalAdvance(line));
  // One spare line and fixed margins are added to the measured text. With twelve lines, a line
  // spacing of 15 and a widest line of 500, the minimum is 540 by 13 * 15 + 16 = 211.
  Memo1->setMinimumSize(width + 40, metrics.lineSpacing() * (static_cast<int>(lines.size()) + 1) + 16);

  btnSendEmail = new QPushButton(QStringLiteral("Send email to ") + SupportName(supportEmail), this);
  btnSendEmail->setObjectName(QStringLiteral("btnSendEmail"));
  // Without an address the caption still reads as a whole sentence, but the button cannot be
  // clicked.
  btnSendEmail->setEnabled(!supportEmail.isEmpty());
  btnClose = new QPushButton(QStringLiteral("Close"), this);
  btnClose->setObjectName(QStringLiteral("btnClose"));
  // Close is made the default explicitly, so that Enter does not fall to the mail button, which
  // comes first in the row.
  btnClose->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnSendEmail);
  buttons->addStretch();
  buttons->addWidget(btnClose);
  auto* layout = new QVBoxLayout(this);
  // Stretch 1 gives the memo the extra height when the window is enlarged; the button row keeps
  // its own.
  layout->addWidget(Memo1, 1);
  layout->addLayout(buttons);

  connect(btnSendEmail, &QPushButton::clicked, this, &TfmVantorellRequest::SendEmail);
  connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
}

void TfmVantorellRequest::SendEmail() {
  (void)desktop::OpenSupportMail(supportEmail_, QLatin1String(kRegisteredUserSubject));
}

}  // namespace tolvenik::repair
