/*
 * Settles which database to open and where the log goes, takes a lock file for the run and deletes
 * extracted blob files. The functions share no state. The caller must keep the object from
 * HoldInstanceLock, since destroying it releases the lock.
 */
#include "uStartup.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <chrono>

#include "base/uZTConvertFn.h"
#include "seams/uFileNames.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

std::optional<QString> CommandLineDatabase(const QStringList& arguments) {
  if (arguments.size() != 1) return std::nullopt;
  const QFileInfo file(arguments.front());
  if (!file.exists() || !file.isFile()) return std::nullopt;
  return arguments.front();
}

QString ExtractorLogFileName(const QString& userDataFolder, const QDateTime& now) {
  // One time point feeds both the folder and the file name, so they agree even around midnight.
  const auto timePoint = std::chrono::system_clock::time_point(std::chrono::milliseconds(now.toMSecsSinceEpoch()));
  QString folder = userDataFolder;
  if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
  return folder + QStringLiteral("Extractor Logs/") + QString::fromStdString(DateTimeToDateStr(timePoint)) +
         QLatin1Char('/') + QString::fromStdString(DateTimeToTimeStr(timePoint)) + QStringLiteral(".LOG");
}

std::unique_ptr<QLockFile> HoldInstanceLock() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  auto lock = std::make_unique<QLockFile>(folder + QStringLiteral("/OrvistaneExtractorMutex.lock"));
  // Zero turns off expiry by age; with Qt's default, a lock older than 30 seconds could count as
  // stale.
  lock->setStaleLockTime(0);
  lock->tryLock(0);  // held by a running instance: this one runs all the same
  return lock;
}

bool DeleteExtractedBlobFiles(const QString& folder) {
  if (folder.isEmpty()) return false;
  // A folder that is no longer a private one of this user is left alone.
  std::string path = desktop::ToFileName(folder);
  if (!IsPrivateFolder(path)) return false;
  // Without the slash, "/tmp/x" would become "/tmp/xBLOB*" and match entries beside the folder.
  if (path.back() != '/') path += '/';
  return DeleteFolder(path + "BLOB*");
}

}  // namespace tolvenik::extractor
