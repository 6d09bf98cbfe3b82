#pragma once
// The support address both programs name, and the mail link to it. The address is a value of the
// extractor's settings (organisation "Vantorell", application "Tolvenik3", group "Extractor", value
// "SupportEMail"); when it is absent or blank, no address is named and nothing is mailed.

#include <QSettings>
#include <QString>
#include <QUrl>
#include <memory>

namespace tolvenik::desktop {

inline constexpr const char* kSupportEmailValue = "SupportEMail";

// The user's settings, opened in the extractor's group.
[[nodiscard]] std::unique_ptr<QSettings> OpenExtractorSettings();
// The trimmed address; empty when there is none.
[[nodiscard]] QString ReadSupportEmail(QSettings& settings);

// "mailto:" the address, with the subject percent-encoded (blanks as %20, a trailing one kept).
[[nodiscard]] QUrl SupportMailUrl(const QString& address, const QString& subject);
// Hands the link to the desktop's mail program (QDesktopServices); false without an address or
// when nothing took it.
bool OpenSupportMail(const QString& address, const QString& subject);

}  // namespace tolvenik::desktop
