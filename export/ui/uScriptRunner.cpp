/*
 * Runs a script through isql and reports the outcome. RunIsqlScript leads: it gets a program from
 * LocateIsql, asking the user as long as none is found, builds arguments and environment, and
 * hands them to RunIsqlProcess, which polls the child while window messages are served. The
 * resulting TIsqlRun decides the return code, the log line and the error box, and its output goes
 * through IsqlOutputText to the results window. The caller's hooks surround the run, beforeRun
 * ahead of the start and afterRun once it has ended; a SilentAbort skips everything after the
 * process.
 */
#include "uScriptRunner.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QWidget>

#include "seams/uEngineInterfaces.h"
#include "uPrompts.h"
#include "uTextCodec.h"
#include "uWaitCursor.h"
#include "ufmScriptResults.h"

namespace tolvenik::exportui {
namespace {

// Also the longest that window messages wait between two turns of the loop while isql runs.
constexpr int kWaitStepMs = 500;

QString Quoted(const QString& text) { return QLatin1Char('"') + text + QLatin1Char('"'); }

// Bytes that are not valid UTF-8 become replacement characters.
QString FromBytes(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString Caption() { return desktop::FromAnsi(ApplicationTitle()); }

// Enables the main window again on every way out.
class TDisabledWindow {
public:
  explicit TDisabledWindow(QWidget* window) : window_(window) {
    // A window that was already disabled is left alone and not enabled at the end, so whoever
    // disabled it keeps control.
    if (window_ && window_->isEnabled()) {
      window_->setEnabled(false);
      disabled_ = true;
    }
  }
  ~TDisabledWindow() {
    if (window_ && disabled_) window_->setEnabled(true);
  }
  TDisabledWindow(const TDisabledWindow&) = delete;
  TDisabledWindow& operator=(const TDisabledWindow&) = delete;

private:
  // Messages are served while isql runs, so the window may be destroyed meanwhile; the pointer
  // then turns null and the destructor skips it.
  QPointer<QWidget> window_;
  bool disabled_ = false;
};

}  // namespace

// Searches the file's bytes for the library name, which also matches a versioned name such as
// "libodbc.so.2". A file that cannot be read counts as not ODBC.
bool IsOdbcIsql(const QString& file) {
  QFile program(file);
  if (!program.open(QIODevice::ReadOnly)) return false;
  // Bounds the memory used for a large file to 16 MiB; a name further in is not seen.
  constexpr qint64 kMostRead = 16 * 1024 * 1024;
  return program.read(kMostRead).contains("libodbc.so");
}

QString LocateIsql(const QString& isqlPath) {
  if (isqlPath.isEmpty()) return {};
  if (!isqlPath.contains(QLatin1Char('/'))) {
    const QStringList folders =
        QString::fromLocal8Bit(qgetenv("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString& folder : folders) {
      // One folder per call, so that an ODBC isql in an earlier folder is passed over and the
      // search goes on to the next.
      const QString found = QStandardPaths::findExecutable(isqlPath, {folder});
      if (!found.isEmpty() && !IsOdbcIsql(found)) return found;
    }
    return {};
  }
  const QFileInfo file(isqlPath);
  if (!file.isFile() || !file.isExecutable() || IsOdbcIsql(file.absoluteFilePath())) return {};
  // Absolute, because the process gets another working folder, where a relative path such as
  // "bin/isql" could miss.
  return file.absoluteFilePath();
}

QStringList IsqlArguments(const TScriptTarget& target, const QString& scriptFile) {
  // Dialect 3, no charset, script /tmp/a.sql and database target.fdb give: -s 3 -ch NONE -i
  // /tmp/a.sql target.fdb. Each item is an argument of its own, so blanks in a path need no
  // quotes.
  const std::string charset = target.charset.empty() ? std::string("NONE") : target.charset;
  return {QStringLiteral("-s"), QString::number(target.dialect), QStringLiteral("-ch"), FromBytes(charset),
          QStringLiteral("-i"), scriptFile, FromBytes(target.database)};
}

QProcessEnvironment IsqlEnvironment(const TScriptTarget& target, QProcessEnvironment base) {
  // An inherited role would otherwise reach isql along with the target's user. base is a copy, so
  // this program's own environment stays unchanged.
  base.remove(QStringLiteral("ISC_ROLE"));
  base.insert(QStringLiteral("ISC_USER"), FromBytes(target.user));
  base.insert(QStringLiteral("ISC_PASSWORD"), FromBytes(target.password));
  return base;
}

QString IsqlCommandLine(const QString& program, const QStringList& arguments) {
  // For the log alone, since the process is started from the list. Program /opt/isql with -s and 3
  // reads: "/opt/isql"  "-s" "3".
  QString argumentText;
  for (const QString& argument : arguments) argumentText += QLatin1Char(' ') + Quoted(argument);
  return Quoted(program) + QLatin1Char(' ') + argumentText;
}

TIsqlRun RunIsqlProcess(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                        const QString& workingFolder, const std::function<void()>& processMessages,
                        const std::function<bool()>& terminating) {
  TIsqlRun run;
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessEnvironment(environment);
  process.setWorkingDirectory(workingFolder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(QIODevice::ReadWrite);
  if (!process.waitForStarted(-1)) {
    // exitCode is still 0 here, so callers must test started before they take 0 for success.
    run.startError = process.errorString();
    return run;
  }
  run.started = true;
  // Nothing is ever written to isql: its standard input ends at once.
  process.closeWriteChannel();

  for (;;) {
    const bool finished = process.waitForFinished(kWaitStepMs);
    run.output += process.readAll();
    // waitForFinished also returns false on a process that has already ended, for instance while
    // messages were served, so the state is asked as well.
    if (finished || process.state() == QProcess::NotRunning) break;
    if (processMessages) processMessages();
    if (terminating && terminating()) {
      process.kill();
      // Waits until the killed process is gone, so that none is left running when the exception
      // destroys the QProcess.
      process.waitForFinished(-1);
      throw SilentAbort();
    }
  }
  run.output += process.readAll();
  run.output.replace('\0', QByteArray());
  // After a crash exitCode() has no valid value, so -1 stands in and cannot pass for success.
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  return run;
}

QString IsqlOutputText(const QByteArray& output, const std::string& charset) {
  const QString name = FromBytes(charset).toUpper();
  if (name == QStringLiteral("UTF8") || name == QStringLiteral("UNICODE_FSS")) {
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion happens on assignment to a QString; with auto it would still be pending when
    // hasError is asked.
    QString text = decoder.decode(output);
    if (!decoder.hasError()) return text;
  }
  return desktop::FromAnsi(output.toStdString());
}

int RunIsqlScript(QWidget* owner, const std::optional<TScriptTarget>& target, const QString& isqlPath,
                  const QString& scriptFile, const TScriptRunHooks& hooks) {
  // Checked first, so that no question about isql appears when there is nothing to run.
  if (!target || scriptFile.isEmpty() || !QFileInfo(scriptFile).isFile()) return kScriptNotRun;

  QString path = isqlPath;
  QString program;
  // Ends with a usable program or with the answer No. A picked file goes through LocateIsql too,
  // so picking an ODBC isql brings the question back.
  for (;;) {
    program = LocateIsql(path);
    if (!program.isEmpty()) break;
    if (!desktop::Prompts().AskYesNo(
            nullptr, QStringLiteral("Can't find \"isql.exe\"! Do you want to manually select it?"), Caption())) {
      EngineLog().ExportError("isql.exe not found! Execution of the SQL cancelled!");
      return kScriptNotRun;
    }
    desktop::TFilePickRequest request;
    request.title = QStringLiteral("Point to isql.exe");
    request.filter = QStringLiteral("isql|isql-fb;isql|All files (*)|*");
    request.initialFile = path;
    request.mustExist = true;
    const QString chosen = desktop::Prompts().PickOpenFile(nullptr, request);
    if (chosen.isEmpty()) continue;  // a cancelled picker asks again
    path = chosen;
    if (hooks.storeIsqlPath) hooks.storeIsqlPath(chosen);
  }

  int result = kScriptNotRun;
  QByteArray output;
  {
    const desktop::TWaitCursor hourglass;
    if (hooks.beforeRun) hooks.beforeRun();
    // The script path is made absolute because isql runs in its own program's folder.
    const QStringList arguments = IsqlArguments(*target, QFileInfo(scriptFile).absoluteFilePath());
    const std::function<void()> processMessages =
        hooks.processMessages ? hooks.processMessages : std::function<void()>([] { QCoreApplication::processEvents(); });
    const std::function<bool()> terminating =
        hooks.terminating ? hooks.terminating : std::function<bool()>([] { return QCoreApplication::closingDown(); });
    TIsqlRun run;
    {
      // This inner scope enables the window again before afterRun and the boxes below, and also
      // when SilentAbort passes through.
      const TDisabledWindow disabled(owner);
      run = RunIsqlProcess(program, arguments, IsqlEnvironment(*target), QFileInfo(program).absolutePath(),
                           processMessages, terminating);
    }
    if (!run.started) {
      // Not started (not executable, or gone since it was found): said, never taken for a run.
      result = kScriptFailed;
      EngineLog().ExportError("isql.exe could not be started (" + run.startError.toStdString() +
                              "), command line was:" + std::string(kLineEnd) +
                              IsqlCommandLine(program, arguments).toStdString());
    } else {
      output = run.output;
      if (run.exitCode == 0) {
        result = kScriptSucceeded;
      } else {
        result = kScriptFailed;
        const QString line = QStringLiteral("isql.exe returned an error or warning (return code: ") +
                             QString::number(static_cast<quint32>(run.exitCode)) +
                             QStringLiteral("), command line was:") + QString::fromLatin1(kLineEnd) +
                             IsqlCommandLine(program, arguments);
        EngineLog().ExportError(line.toStdString());
      }
    }
    // Runs after a failed start too, since beforeRun has already been called by then.
    if (hooks.afterRun) hooks.afterRun();
  }

  if (result == kScriptFailed)
    desktop::Prompts().ShowMessage(owner, QStringLiteral("SQL sctipt executed with errors or warnings!"), Caption(),
                                   MessageIcon::Error);
  // Successful runs show their output as well; after a failed start there is none, so the error
  // box stands alone.
  if (!output.isEmpty()) {
    TfmScriptResults results(owner);
    results.SetResult(IsqlOutputText(output, target->charset));
    results.exec();
  }
  return result;
}

}  // namespace tolvenik::exportui
