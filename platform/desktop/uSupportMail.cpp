/*
 * Reads the support address from the extractor's settings and hands a mail link for it to the
 * desktop.
 */
#include "uSupportMail.h"

#include <QDesktopServices>

namespace tolvenik::desktop {

std::unique_ptr<QSettings> OpenExtractorSettings() {
  auto settings = std::make_unique<QSettings>(QStringLiteral("Vantorell"), QStringLiteral("Tolvenik3"));
  settings->beginGroup(QStringLiteral("Extractor"));
  return settings;
}

QString ReadSupportEmail(QSettings& settings) {
  return settings.value(QLatin1String(kSupportEmailValue)).toString().trimmed();
}

QUrl SupportMailUrl(const QString& address, const QString& subject) {
  // "@" is left as it is in the address, while a subject "A & B" becomes "A%20%26%20B", so that
  // its "&" cannot start another field of the link.
  const QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@") + "?subject=" +
                             QUrl::toPercentEncoding(subject);
  return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

bool OpenSupportMail(const QString& address, const QString& subject) {
  if (address.isEmpty()) return false;
  return QDesktopServices::openUrl(SupportMailUrl(address, subject));
}

}  // namespace tolvenik::desktop
