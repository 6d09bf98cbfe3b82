#pragma once
// Runs an SQL script file against the connected target database with the server's isql, started
// as a process without a shell, and hands back what the tool printed.
//
// The user name and the password reach isql only through its environment (ISC_USER,
// ISC_PASSWORD): never as an argument, so that no other user sees them in the process list, and
// never in a log line. isql's standard input is closed as soon as it runs; its standard output and
// standard error are read together, in the order written.
//
// The lower functions need no window. RunIsqlScript adds what the user sees: the question when
// isql cannot be found, the hourglass, the disabled main window, the error box and the results
// window (TfmScriptResults).

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace tolvenik::exportui {

// The connection data of the target database, as the data module's target connection holds them.
struct TScriptTarget {
  std::string database;  // as the client connects to it: "127.0.0.1/3050:/data/target.fdb"
  std::string user;
  std::string password;
  std::string role;      // carried with the connection; isql is started without it (see IsqlArguments)
  std::string charset;   // the connection's character set; empty means NONE
  int dialect = 3;       // the connection's SQL dialect
};

// What the caller gives a run.
struct TScriptRunHooks {
  // Runs right before isql starts: the data module lets go of its statements and transactions on
  // the target, so that the script may drop or alter what they held.
  std::function<void()> beforeRun;
  // Runs after isql ended (also when it could not start), once beforeRun ran: the caller's
  // refresh and rescan, since the script may have changed the target's objects.
  std::function<void()> afterRun;
  // A path picked by the user because isql was not found: the caller stores it as the isql path
  // (the main window's edit edPathToISQL, saved as "PATH-isql.exe").
  std::function<void(const QString&)> storeIsqlPath;
  // Lets pending window messages run while isql runs; default: QCoreApplication::processEvents.
  std::function<void()> processMessages;
  // Is the program closing? Then isql is ended and the run aborts silently (SilentAbort).
  // Default: QCoreApplication::closingDown.
  std::function<bool()> terminating;
};

// The result of RunIsqlScript.
inline constexpr int kScriptNotRun = 0;
inline constexpr int kScriptSucceeded = 1;
inline constexpr int kScriptFailed = -1;

// The isql program a path names: a name without a folder is looked up in the folders of PATH, in
// order (exactly that name: the default "isql-fb" never turns into another program called "isql");
// a path with a folder must name an existing executable file. unixODBC's isql (a program that
// links the ODBC library) is never taken. The absolute path, or empty when there is none.
[[nodiscard]] QString LocateIsql(const QString& isqlPath);
// Is the file unixODBC's isql rather than Firebird's (it names the ODBC library)?
[[nodiscard]] bool IsOdbcIsql(const QString& file);

// isql's arguments: -s <dialect> -ch <charset> -i <script> <database>. No user, no password.
[[nodiscard]] QStringList IsqlArguments(const TScriptTarget& target, const QString& scriptFile);

// base plus ISC_USER and ISC_PASSWORD of the target (and no ISC_ROLE left over from base).
[[nodiscard]] QProcessEnvironment IsqlEnvironment(const TScriptTarget& target,
                                                  QProcessEnvironment base = QProcessEnvironment::systemEnvironment());

// The command line as it is logged: the quoted program, then " " and the argument text, each
// argument quoted (so two blanks follow the program). It holds no password.
[[nodiscard]] QString IsqlCommandLine(const QString& program, const QStringList& arguments);

// A finished isql run.
struct TIsqlRun {
  bool started = false;  // false: the process could not be started
  int exitCode = 0;      // meaningful when started; a crash counts as a non-zero code
  QByteArray output;     // standard output and standard error, in the order read; zero bytes dropped
  QString startError;    // why the process could not be started
};

// Runs program with arguments and environment in workingFolder, standard input closed at once,
// output and error read together. Waits in steps of 500 ms; after each step that ends with the
// process still running, processMessages runs (when given) and then terminating is asked (when
// given): on true the process is killed and SilentAbort is raised.
[[nodiscard]] TIsqlRun RunIsqlProcess(const QString& program, const QStringList& arguments,
                                      const QProcessEnvironment& environment, const QString& workingFolder,
                                      const std::function<void()>& processMessages,
                                      const std::function<bool()>& terminating);

// isql's output as text: UTF-8 when the connection's character set is UTF8 or UNICODE_FSS and the
// bytes are valid UTF-8, else the program's 8-bit code page.
[[nodiscard]] QString IsqlOutputText(const QByteArray& output, const std::string& charset);

// Runs scriptFile against target (nullopt: no target connected) with the isql at isqlPath, with
// owner as the main window (disabled while isql runs, owner of the boxes and the results window;
// may be null). Returns kScriptSucceeded when isql ended with exit code 0, kScriptFailed when it
// ended with another code or could not be started (an Export Error line with the reason, and the
// error box), kScriptNotRun when nothing was tried: no target, an empty or missing script, isql not
// found and not picked.
//   isql not found: asks "Can't find "isql.exe"! ..." (no owner); No logs an Export Error line and
//   returns kScriptNotRun; Yes opens a file picker whose file becomes the isql path (storeIsqlPath)
//   and the search repeats.
//   A non-zero exit code: the Export Error line with the code and the command line, the error box
//   "SQL sctipt executed with errors or warnings!".
//   Output not empty: the results window, modal.
// Raises SilentAbort when the program closes while isql runs.
int RunIsqlScript(QWidget* owner, const std::optional<TScriptTarget>& target, const QString& isqlPath,
                  const QString& scriptFile, const TScriptRunHooks& hooks);

}  // namespace tolvenik::exportui
