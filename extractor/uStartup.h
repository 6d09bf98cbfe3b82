#pragma once
// Start-up rules of the extractor that need no window: which command line opens a database, where
// the run's text log goes, the lock that stands for the program's named mutex, and the deletion of
// the extracted blob files on close.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLockFile;

namespace tolvenik::extractor {

inline constexpr const char* kApplicationTitle = "Vantorell Tolvenik - Extractor";
inline constexpr const char* kMainWindowCaption = "Vantorell FBTolvenik 4.0 - Extractor";

// The database named on the command line (the arguments after the program's name): exactly one
// argument that names an existing file; anything else opens nothing.
[[nodiscard]] std::optional<QString> CommandLineDatabase(const QStringList& arguments);

// The run's text log: <user data folder>Extractor Logs/<yyyy.mm.dd>/<hh.nn.ss.zzz>.LOG.
[[nodiscard]] QString ExtractorLogFileName(const QString& userDataFolder, const QDateTime& now);

// The lock that stands for the named mutex "OrvistaneExtractorMutex": held for the whole run in
// the runtime folder. It refuses nothing: a second instance runs normally.
[[nodiscard]] std::unique_ptr<QLockFile> HoldInstanceLock();

// Deletes the blob files extracted into folder on close: regular files named "BLOB..." only, never
// a link or a folder, to the trash where the system allows, silently. Nothing is deleted when the
// folder is not a private folder of this user. True when all went.
bool DeleteExtractedBlobFiles(const QString& folder);

}  // namespace tolvenik::extractor
