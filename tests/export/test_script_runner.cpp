// The script runner: isql's arguments and environment, the search for isql, and whole runs. The
// suites without a server run a stand-in isql (a small shell script that reports how it was
// started); the "Server" suites run the server's isql against a database of their own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "seams/uZtLogger2.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uScriptRunner.h"
#include "ufmScriptResults.h"

namespace tolvenik::exportui {
namespace {

using test::RecordingLog;
using test::ScriptedPrompts;

// The tests compare the box's text with this character for character, so the wording here and in
// the runner must change together.
const QString kErrorBox = QStringLiteral("SQL sctipt executed with errors or warnings!");
const QString kCantFind = QStringLiteral("Can't find \"isql.exe\"! Do you want to manually select it?");
const std::string kNotFoundLine = "isql.exe not found! Execution of the SQL cancelled!";

// Binary mode keeps NUL bytes and line ends as given. An existing file is overwritten, and the
// stream closes on return, which matters for scripts: Linux refuses to start an executable that is
// still open for writing.
void WriteFile(const QString& path, const std::string& text) {
  std::ofstream out(path.toStdString(), std::ios::binary);
  out << text;
}

// Reads to the end of the stream instead of asking for a size, because files under /proc report a
// size of 0. A file that cannot be opened gives an empty string, so a process that ended a moment
// ago simply matches nothing.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What one run showed: the result, the modal results window's text (if one opened).
struct TRunSeen {
  int result = 0;
  // Stays false, with both texts empty, when the run ends without a results window.
  bool window = false;
  QString windowText;
  QString windowTitle;
};

// Runs RunIsqlScript; a results window that opens is read and closed with its "Ok".
TRunSeen RunAndWatch(QWidget* owner, const std::optional<TScriptTarget>& target, const QString& isql,
                     const QString& script, const TScriptRunHooks& hooks, const QString& screenshot = {}) {
  // Both callbacks fill this one object by reference. The result is assigned when RunIsqlScript
  // returns; if it throws, the result keeps its initial 0.
  TRunSeen seen;
  seen.window = test::WithModalDialog([&] { seen.result = RunIsqlScript(owner, target, isql, script, hooks); },
                                      [&](QWidget* dialog) {
                                        // Text and title are read before the click, while the
                                        // dialog is certain to exist. A widget that is not found
                                        // leaves the text empty, so the caller's expectations fail
                                        // instead of the test crashing on a null pointer.
                                        auto* memo = dialog->findChild<QPlainTextEdit*>(QStringLiteral("meResult"));
                                        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("btOk"));
                                        if (memo) seen.windowText = memo->toPlainText();
                                        seen.windowTitle = dialog->windowTitle();
                                        if (!screenshot.isEmpty()) test::SaveScreenshot(dialog, screenshot);
                                        if (ok) ok->click();
                                      });
  return seen;
}

// ---------------------------------------------------------------------------------------------
// Arguments, environment, command line, the search for isql.

TEST(ScriptRunnerArguments, NeitherUserNorPasswordIsAnArgument) {
  // The expected list fixes the order as well: options first, the database last. In the second
  // case the role RDB$ADMIN adds no argument, and in the third the empty charset turns into NONE.
  struct Case {
    TScriptTarget target;
    QStringList expected;
  };
  const std::vector<Case> cases = {
      {{"127.0.0.1/3050:/data/t.fdb", "SYSDBA", "pw-one", "", "UTF8", 3},
       {"-s", "3", "-ch", "UTF8", "-i", "/s/a.sql", "127.0.0.1/3050:/data/t.fdb"}},
      {{"localhost:/db/x.gdb", "ALICE", "pw-two", "RDB$ADMIN", "WIN1252", 1},
       {"-s", "1", "-ch", "WIN1252", "-i", "/s/a.sql", "localhost:/db/x.gdb"}},
      {{"/local/file.fdb", "BOB", "pw-three", "", "", 3},
       {"-s", "3", "-ch", "NONE", "-i", "/s/a.sql", "/local/file.fdb"}},
  };
  for (const Case& c : cases) {
    const QStringList args = IsqlArguments(c.target, QStringLiteral("/s/a.sql"));
    EXPECT_EQ(args, c.expected) << c.target.database;
    // The password may not occur even inside a longer argument. The user is compared with whole
    // arguments only, since a user name can legitimately be part of a path.
    for (const QString& a : args) {
      EXPECT_FALSE(a.contains(QString::fromStdString(c.target.password)));
      EXPECT_NE(a, QString::fromStdString(c.target.user));
    }
  }
}

TEST(ScriptRunnerArguments, UserAndPasswordGoIntoTheEnvironment) {
  // Stands for the environment the program itself was started with. The two stale values show that
  // the password is replaced and the role removed, while PATH passes through unchanged.
  QProcessEnvironment base;
  base.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin"));
  base.insert(QStringLiteral("ISC_ROLE"), QStringLiteral("STALE"));
  base.insert(QStringLiteral("ISC_PASSWORD"), QStringLiteral("stale"));
  const QProcessEnvironment env = IsqlEnvironment({"db", "SYSDBA", "pw-env", "R", "UTF8", 3}, base);
  EXPECT_EQ(env.value(QStringLiteral("ISC_USER")), "SYSDBA");
  // EXPECT_TRUE reports the source expression on failure and not the value found, unlike
  // EXPECT_EQ.
  EXPECT_TRUE(env.value(QStringLiteral("ISC_PASSWORD")) == QStringLiteral("pw-env"));
  // The target names the role R, yet the variable is taken out and not set to R: the run carries
  // no role through the environment.
  EXPECT_FALSE(env.contains(QStringLiteral("ISC_ROLE")));
  EXPECT_EQ(env.value(QStringLiteral("PATH")), "/usr/bin");
}

TEST(ScriptRunnerArguments, TheCommandLineQuotesEachPartAfterTwoBlanks) {
  // The two blanks come after the program only; the other parts are one blank apart. Quotes are
  // put around parts without blanks too, as "-s" shows.
  EXPECT_EQ(IsqlCommandLine(QStringLiteral("/usr/bin/isql-fb"), {"-s", "3", "-i", "/a b.sql", "h/1:/d.fdb"}),
            "\"/usr/bin/isql-fb\"  \"-s\" \"3\" \"-i\" \"/a b.sql\" \"h/1:/d.fdb\"");
}

TEST(ScriptRunnerArguments, IsqlIsFoundByNameInPathOrByItsFile) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = dir.filePath(QStringLiteral("my-isql"));
  const QString plain = dir.filePath(QStringLiteral("not-executable"));
  WriteFile(exe, "#!/bin/sh\n");
  WriteFile(plain, "#!/bin/sh\n");
  // A newly written file has no execute permission, so this call is the only difference between
  // exe and plain.
  QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // Empty on a machine without isql-fb. The first case then expects an empty answer as well, so
  // the test holds with or without Firebird's tools installed.
  const QString inPath = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
  struct Case {
    QString path;
    QString expected;
  };
  const std::vector<Case> cases = {
      {QStringLiteral("isql-fb"), inPath},  // a bare name: looked up in PATH
      {QStringLiteral("no-such-isql-anywhere"), {}},
      {exe, exe},
      {plain, {}},  // a file that cannot run
      {dir.filePath(QStringLiteral("missing")), {}},
      {dir.path(), {}},  // a folder
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(LocateIsql(c.path), c.expected) << c.path.toStdString();
  // Guarded because there is no file name to check when isql-fb is not installed.
  if (!inPath.isEmpty()) {
    EXPECT_EQ(QFileInfo(inPath).fileName(), QStringLiteral("isql-fb"));
  }
}

// A PATH of the test's own for one scope.
class TScopedPath {
public:
  // The old value is saved in the initializer list, before the body overwrites it. The change
  // applies to the whole process and to children started meanwhile, so keep the scope small.
  explicit TScopedPath(const QString& path) : old_(qgetenv("PATH")) { qputenv("PATH", path.toLocal8Bit()); }
  ~TScopedPath() { qputenv("PATH", old_); }
  // Not copyable: a copy would put the old PATH back when it goes, while the first object's scope
  // is still running.
  TScopedPath(const TScopedPath&) = delete;
  TScopedPath& operator=(const TScopedPath&) = delete;

private:
  QByteArray old_;
};

TEST(ScriptRunnerArguments, UnixOdbcsIsqlIsNeverTaken) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir().mkpath(dir.filePath(QStringLiteral("odbc")));
  QDir().mkpath(dir.filePath(QStringLiteral("firebird")));
  const QString odbc = dir.filePath(QStringLiteral("odbc/isql"));
  const QString firebird = dir.filePath(QStringLiteral("firebird/isql"));
  // The length is given because the text holds NUL bytes and would otherwise end at the first one:
  // 4 bytes of magic, 2 NULs, 12 for the library name, a NUL, 10 for SQLConnect and a NUL make 30.
  // The literal is split after \x7f since the E that follows is a hex digit and would be read as
  // part of the escape.
  WriteFile(odbc, std::string("\x7f" "ELF\0\0libodbc.so.2\0SQLConnect\0", 30));
  // Counted the same way: 4 + 2 + 16 + 1 = 23. The library name is what tells this file from the
  // other one.
  WriteFile(firebird, std::string("\x7f" "ELF\0\0libfbclient.so.2\0", 23));
  for (const QString& f : {odbc, firebird}) QFile::setPermissions(f, QFile::ReadOwner | QFile::ExeOwner);
  EXPECT_TRUE(IsOdbcIsql(odbc));
  EXPECT_FALSE(IsOdbcIsql(firebird));
  // Refused even when named by its full path, so a path chosen by the user gets the same check as
  // one found by search.
  EXPECT_EQ(LocateIsql(odbc), QString());
  {
    // The ODBC folder comes first, so a lookup that stopped at the first match would find the
    // wrong program. The search has to go on to the next folder.
    const TScopedPath path(dir.filePath(QStringLiteral("odbc")) + ":" + dir.filePath(QStringLiteral("firebird")));
    EXPECT_EQ(LocateIsql(QStringLiteral("isql")), firebird);
  }
  {
    // With nothing but the ODBC program in PATH the answer is empty, the same as for no isql at
    // all.
    const TScopedPath path(dir.filePath(QStringLiteral("odbc")));
    EXPECT_EQ(LocateIsql(QStringLiteral("isql")), QString());
  }
}

TEST(ScriptRunnerArguments, OutputIsUtf8ForAUtf8ConnectionElseTheCodePage) {
  const QByteArray utf8 = QByteArrayLiteral("caf\xc3\xa9");
  // In UTF-8 the byte E9 opens a three-byte sequence, but here the text ends right after it. That
  // makes these bytes invalid UTF-8 and forces the fallback tested below.
  const QByteArray ansi = QByteArrayLiteral("caf\xe9");
  EXPECT_EQ(IsqlOutputText(utf8, "UTF8"), QStringLiteral(u"caf\u00e9"));
  EXPECT_EQ(IsqlOutputText(ansi, "UTF8"), QStringLiteral(u"caf\u00e9"));  // not UTF-8: the code page
  EXPECT_EQ(IsqlOutputText(ansi, "WIN1252"), QStringLiteral(u"caf\u00e9"));
}

// ---------------------------------------------------------------------------------------------
// Whole runs with a stand-in isql: a shell script that prints how it was started and ends with
// the exit code given.

class ScriptRunnerRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    // The blank in the name is deliberate: the path must reach isql as one argument.
    script_ = dir_.filePath(QStringLiteral("run me.sql"));
    WriteFile(script_, "select 1 from rdb$database;\n");
    services_.emplace(&log_, nullptr, nullptr);
    owner_.setObjectName(QStringLiteral("fmMain"));
  }

  // The stand-in: prints its arguments, whether it got the user and password, its folder and
  // whether its standard input was at its end; then exits with exitCode (or sleeps on).
  QString FakeIsql(int exitCode, bool sleepOn = false) {
    // Each call writes the same file again, so a path returned earlier now runs the newest
    // variant.
    const QString path = dir_.filePath(QStringLiteral("bin/fake-isql"));
    QDir().mkpath(dir_.filePath(QStringLiteral("bin")));
    // User and password are pasted between single quotes, so neither may contain one. The script
    // compares them and prints a fixed word, which keeps the password out of the window text. The
    // read fails at once when standard input is at its end; an open but silent input would leave
    // it waiting.
    std::string text = "#!/bin/sh\n"
                       "for a in \"$@\"; do echo \"arg:$a\"; done\n"
                       "[ \"$ISC_USER\" = '" + target_.user + "' ] && echo user-in-environment\n"
                       "[ \"$ISC_PASSWORD\" = '" + target_.password + "' ] && echo password-in-environment\n"
                       "echo \"folder:$(pwd)\"\n"
                       "if read -r line; then echo stdin-had-data; else echo stdin-at-end; fi\n"
                       "echo to-stderr >&2\n";
    // The exec replaces the shell with sleep under the same process id, so ending that process
    // ends everything; without it the sleep could live on as an orphan for up to 600 seconds.
    text += sleepOn ? "exec sleep 600\n" : "exit " + std::to_string(exitCode) + "\n";
    WriteFile(path, text);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
  }

  QTemporaryDir dir_;
  QString script_;
  TScriptTarget target_{"127.0.0.1/3050:/data/target.fdb", "SYSDBA", "stand-in-pw", "", "UTF8", 3};
  RecordingLog log_;
  // Declared after log_, whose address it is given. Members are destroyed in reverse order, so the
  // log outlives the services.
  std::optional<ScopedEngineServices> services_;
  ScriptedPrompts prompts_;
  QWidget owner_;
};

TEST_F(ScriptRunnerRun, NothingRunsWithoutATargetOrAScript) {
  const QString isql = FakeIsql(0);
  struct Case {
    const char* what;
    bool connected;
    QString script;
  };
  const std::vector<Case> cases = {
      {"not connected", false, script_},
      {"no script", true, {}},
      {"missing script", true, dir_.filePath(QStringLiteral("missing.sql"))},
      {"a folder", true, dir_.path()},
  };
  for (const Case& c : cases) {
    int before = 0;
    TScriptRunHooks hooks;
    hooks.beforeRun = [&] { ++before; };
    // The isql path is one that cannot be found, on purpose: a runner that looked for isql first
    // would ask the user about it.
    const TRunSeen seen = RunAndWatch(&owner_, c.connected ? std::optional(target_) : std::nullopt,
                                      QStringLiteral("/no/such/isql"), c.script, hooks);
    EXPECT_EQ(seen.result, kScriptNotRun) << c.what;
    EXPECT_FALSE(seen.window) << c.what;
    EXPECT_EQ(before, 0) << c.what;
  }
  // No question was asked although isql is missing, which shows that target and script are checked
  // before the search. These refusals are also silent, with neither a box nor a log line.
  EXPECT_TRUE(prompts_.questions.empty());
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(log_.lines.empty());
}

TEST_F(ScriptRunnerRun, ASuccessfulRunHandsIsqlItsArgumentsAndShowsWhatItPrinted) {
  const QString isql = FakeIsql(0);
  std::vector<std::string> order;
  TScriptRunHooks hooks;
  hooks.beforeRun = [&] { order.push_back("before"); };
  // The owner is already enabled again when this hook runs, so the hook may work with the window.
  hooks.afterRun = [&] {
    order.push_back("after");
    EXPECT_TRUE(owner_.isEnabled());
  };
  // Must stay out of the recorded order: a path that already leads to isql is not stored again.
  hooks.storeIsqlPath = [&](const QString&) { order.push_back("store"); };
  const TRunSeen seen = RunAndWatch(&owner_, target_, isql, script_, hooks);
  EXPECT_EQ(seen.result, kScriptSucceeded);
  EXPECT_EQ(order, (std::vector<std::string>{"before", "after"}));
  ASSERT_TRUE(seen.window);
  EXPECT_EQ(seen.windowTitle, "Script Result");
  // Dropping empty parts removes the piece after the last line break, which would otherwise count
  // as one more line.
  const QStringList lines = seen.windowText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The whole list is compared, so the order counts too. The script's path stays on one line
  // despite its blank, the working folder is that of isql, and what went to standard error appears
  // in the same text.
  const QStringList expected = {"arg:-s", "arg:3", "arg:-ch", "arg:UTF8", "arg:-i", "arg:" + script_,
                                "arg:127.0.0.1/3050:/data/target.fdb", "user-in-environment",
                                "password-in-environment", "folder:" + QFileInfo(isql).absolutePath(),
                                "stdin-at-end", "to-stderr"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(log_.lines.empty());
  EXPECT_TRUE(owner_.isEnabled());
}

TEST_F(ScriptRunnerRun, ANonZeroExitCodeIsAFailureWithTheLogLineTheBoxAndTheWindow) {
  // 255 is the largest exit code a process can return on Unix. Log and messages are cleared for
  // each code because all three runs share one fixture, and the counts below expect exactly one
  // entry.
  for (const int code : {1, 2, 255}) {
    log_.Clear();
    prompts_.messages.clear();
    const QString isql = FakeIsql(code);
    const TRunSeen seen = RunAndWatch(&owner_, target_, isql, script_, {});
    EXPECT_EQ(seen.result, kScriptFailed) << code;
    ASSERT_EQ(log_.Count("ExportError"), 1u) << code;
    // The line break after the colon is CR LF even here, and two blanks follow the program's name,
    // as IsqlCommandLine writes it. Neither user nor password occurs in it.
    const std::string expectedLine = "isql.exe returned an error or warning (return code: " + std::to_string(code) +
                                     "), command line was:\r\n\"" + isql.toStdString() +
                                     "\"  \"-s\" \"3\" \"-ch\" \"UTF8\" \"-i\" \"" + script_.toStdString() +
                                     "\" \"127.0.0.1/3050:/data/target.fdb\"";
    EXPECT_EQ(log_.Texts("ExportError").front(), expectedLine);
    ASSERT_EQ(prompts_.messages.size(), 1u);
    EXPECT_EQ(prompts_.messages[0].text, kErrorBox);
    EXPECT_EQ(prompts_.messages[0].icon, MessageIcon::Error);
    EXPECT_TRUE(prompts_.messages[0].owned);
    EXPECT_TRUE(seen.window);
    EXPECT_TRUE(seen.windowText.contains(QStringLiteral("to-stderr")));
  }
}

// An isql that is there but cannot be started (its interpreter is missing) is a failure that says
// why, never a quiet "nothing ran".
TEST_F(ScriptRunnerRun, AnIsqlThatCannotStartIsAFailureWithItsReason) {
  const QString isql = dir_.filePath(QStringLiteral("bin/broken-isql"));
  QDir().mkpath(dir_.filePath(QStringLiteral("bin")));
  WriteFile(isql, "#!/no/such/interpreter\n");
  // The execute permission lets the file pass the search for isql, so the failure comes from
  // starting it and not from finding it.
  QFile::setPermissions(isql, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  int after = 0;
  TScriptRunHooks hooks;
  hooks.afterRun = [&] { ++after; };
  const TRunSeen seen = RunAndWatch(&owner_, target_, isql, script_, hooks);
  EXPECT_EQ(seen.result, kScriptFailed);
  // The program never ran and so printed nothing; the reason is in the log line instead of a
  // window.
  EXPECT_FALSE(seen.window);
  EXPECT_EQ(after, 1) << "the target is given back after a failed start too";
  ASSERT_EQ(log_.Count("ExportError"), 1u);
  // rfind with position 0 can match only at the start, so this tests the prefix. The reason after
  // the bracket comes from the system and is left open.
  EXPECT_EQ(log_.Texts("ExportError").front().rfind("isql.exe could not be started (", 0), 0u)
      << log_.Texts("ExportError").front();
  ASSERT_EQ(prompts_.messages.size(), 1u);
  EXPECT_EQ(prompts_.messages[0].text, kErrorBox);
}

TEST_F(ScriptRunnerRun, AMissingIsqlAsksAndADeclineLogsAndRunsNothing) {
  int before = 0;
  TScriptRunHooks hooks;
  hooks.beforeRun = [&] { ++before; };
  // No file answer is queued, so the picker returns without a choice. The runner then asks the
  // first question again instead of giving up, which is why two questions but only one pick are
  // expected.
  prompts_.yesNoAnswers = {true, false};  // Yes, then Cancel in the picker, then No
  const TRunSeen seen = RunAndWatch(&owner_, target_, QStringLiteral("/no/such/isql"), script_, hooks);
  EXPECT_EQ(seen.result, kScriptNotRun);
  EXPECT_FALSE(seen.window);
  EXPECT_EQ(before, 0);
  ASSERT_EQ(prompts_.questions.size(), 2u);
  EXPECT_EQ(prompts_.questions[0].text, kCantFind);
  EXPECT_FALSE(prompts_.questions[0].owned);
  ASSERT_EQ(prompts_.filePicks.size(), 1u);
  EXPECT_EQ(prompts_.filePicks[0].title, "Point to isql.exe");
  // The picker starts from the configured path even though nothing is there.
  EXPECT_EQ(prompts_.filePicks[0].initialFile, "/no/such/isql");
  EXPECT_TRUE(prompts_.filePicks[0].mustExist);
  EXPECT_TRUE(log_.Has("ExportError", kNotFoundLine));
  // Exactly one line in total: a declined search is logged once and is not reported as a failed
  // run too.
  EXPECT_EQ(log_.lines.size(), 1u);
}

TEST_F(ScriptRunnerRun, ClosingTheProgramEndsIsqlAndAbortsSilently) {
  const QString isql = FakeIsql(0, true);
  int asked = 0;
  bool disabledMeanwhile = false;
  int after = 0;
  TScriptRunHooks hooks;
  hooks.afterRun = [&] { ++after; };
  // Called while the runner waits for isql, so it can see the owner disabled during the run.
  hooks.processMessages = [&] { disabledMeanwhile = !owner_.isEnabled(); };
  // False the first time and true the second, so the runner goes through one round of waiting
  // before it is told to stop. The count of 2 checked below also shows that it does not ask again
  // afterwards.
  hooks.terminating = [&] { return ++asked == 2; };
  // The exception is caught inside the callback, so it never has to pass through the helper that
  // watches for dialogs.
  const bool window = test::WithModalDialog([&] { EXPECT_THROW(RunIsqlScript(&owner_, target_, isql, script_, hooks), SilentAbort); },
                                 [](QWidget*) {});
  EXPECT_FALSE(window);
  EXPECT_EQ(asked, 2);
  EXPECT_TRUE(disabledMeanwhile);
  EXPECT_TRUE(owner_.isEnabled());
  // On this path the after hook is left out, unlike after a failed start, but the owner is enabled
  // again all the same.
  EXPECT_EQ(after, 0);
  EXPECT_TRUE(prompts_.messages.empty());
  EXPECT_TRUE(log_.lines.empty());
}

// The window on its own.
TEST(ScriptResultsWindow, ShowsTheOutputReadOnlyWithoutWrap) {
  QWidget owner;
  owner.resize(900, 700);
  // The window is a child of owner and both are on the stack. Declared second, it is destroyed
  // first and leaves its parent's list; the other way round, owner would try to delete it.
  TfmScriptResults w(&owner);
  w.SetResult(QStringLiteral("Statement failed, SQLSTATE = 42S02\nDynamic SQL Error\n-Table unknown\n"));
  EXPECT_EQ(w.windowTitle(), "Script Result");
  auto* memo = w.findChild<QPlainTextEdit*>(QStringLiteral("meResult"));
  auto* ok = w.findChild<QPushButton*>(QStringLiteral("btOk"));
  ASSERT_TRUE(memo && ok);
  EXPECT_TRUE(memo->isReadOnly());
  EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(ok->text(), "Ok");
  EXPECT_EQ(w.Result(), memo->toPlainText());
  EXPECT_TRUE(w.Result().contains(QStringLiteral("Table unknown")));
  // Shown without a modal loop just for the picture, and hidden again so that exec below starts
  // from a closed window.
  w.show();
  test::SaveScreenshot(&w, QStringLiteral("script_results"));
  w.hide();
  // Neither Accepted (1) nor Rejected (0), so the value checked at the end can only have come from
  // exec.
  int code = -1;
  EXPECT_TRUE(test::WithModalDialog([&] { code = w.exec(); }, [&](QWidget*) { ok->click(); }));
  EXPECT_EQ(code, QDialog::Accepted);
}

// ---------------------------------------------------------------------------------------------
// With the server's isql against a database of the test's own.

class ServerScriptRunner : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to come first, because the lines below dereference server_.
    TOLVENIK_REQUIRE_SERVER(server_);
    isql_ = QStandardPaths::findExecutable(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql_.isEmpty()) << "isql-fb is not in PATH";
    ASSERT_TRUE(dir_.isValid());
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Process id and test name together keep tests that run at the same time from sharing a
    // database file.
    std::string name = std::string("script_") + std::to_string(getpid()) + "_" + info->name() + ".fdb";
    target_.database = server_->host + "/" + std::to_string(server_->port) + ":" + server_->dataDir + "/" + name;
    target_.user = server_->user;
    target_.password = server_->password;
    target_.charset = "UTF8";
    target_.dialect = 3;
    fbclient::TFbCreateParams create;
    // The database is thrown away after the test, so waiting for each write to reach the disk
    // would gain nothing.
    create.forced_writes = false;
    db_.emplace(fbclient::TFbAttachment::Create(Params(), create));
    // Set only once Create has returned. TearDown runs even if SetUp failed, and must not try to
    // drop a database that was never made.
    created_ = true;
    Sql("create table T (ID integer not null primary key, NAME varchar(20))");
    Sql("insert into T values (1, 'one')");
    services_.emplace(&log_, nullptr, nullptr);
  }

  void TearDown() override {
    services_.reset();
    if (!created_) return;
    // Our own attachment goes first, since Firebird does not drop a database that others are
    // attached to. Attaching afresh also works when a test has already let go of db_.
    db_.reset();
    try {
      fbclient::TFbAttachment::Attach(Params()).Drop();
    } catch (const fbclient::TFbError& e) {
      // Reported as a failure and not thrown on, so a database left behind on the server is
      // noticed.
      ADD_FAILURE() << "cannot drop the test database: " << e.what();
    }
  }

  // Built from target_ on each call, so the test's attachment and isql always mean the same
  // database. SetUp has to fill target_ before the first call.
  [[nodiscard]] fbclient::TFbConnectParams Params() const {
    fbclient::TFbConnectParams p;
    p.database = target_.database;
    p.user = target_.user;
    p.password = target_.password;
    p.charset = target_.charset;
    p.dialect = target_.dialect;
    return p;
  }

  void Sql(const std::string& sql) {
    fbclient::TFbTransaction tr(*db_);
    // The statement is a temporary and ends with this line, before the commit.
    fbclient::TFbStatement(tr, sql).Execute();
    tr.Commit();
  }

  // How many relations of that name the target has, read in a transaction of its own.
  int64_t RelationCount(const std::string& name) {
    fbclient::TFbTransaction tr(*db_);
    // The name goes into the text unquoted and is compared exactly. Firebird stores names written
    // without quotes in upper case, so pass "ADDED" even for a table created as added.
    fbclient::TFbStatement st(tr, "select count(*) from rdb$relations where rdb$relation_name = '" + name + "'");
    st.Execute();
    EXPECT_TRUE(st.Fetch());
    const int64_t n = st.GetInt64(0);
    tr.Commit();
    return n;
  }

  QString Script(const std::string& name, const std::string& text) {
    const QString path = dir_.filePath(QString::fromStdString(name));
    WriteFile(path, text);
    return path;
  }

  [[nodiscard]] QString Password() const { return QString::fromStdString(server_->password); }

  std::optional<test::TestServer> server_;
  QString isql_;
  QTemporaryDir dir_;
  TScriptTarget target_;
  // Optional so that a test can detach in the middle of a run and attach again. While it is empty,
  // Sql and RelationCount must not be called.
  std::optional<fbclient::TFbAttachment> db_;
  bool created_ = false;
  RecordingLog log_;
  std::optional<ScopedEngineServices> services_;
  ScriptedPrompts prompts_;
  QWidget owner_;
};

TEST_F(ServerScriptRunner, ScriptsGiveTheirResultTheirLogLineAndTheirWindow) {
  struct Case {
    const char* name;
    std::string script;
    int result;
    bool window;
    std::vector<QString> inWindow;
  };
  // The cases build on each other in one database: row 1 comes from SetUp, the first script adds
  // row 2, and the last commits row 3 before it fails. The window depends on output, not on the
  // result: a successful script that prints nothing opens none.
  const std::vector<Case> cases = {
      {"silent", "insert into T values (2, 'two');\ncommit;\n", kScriptSucceeded, false, {}},
      {"printing", "select NAME from T where ID = 1;\n", kScriptSucceeded, true, {"NAME", "one"}},
      {"failing", "insert into T values (3, 'three');\ncommit;\nselect * from NOSUCH;\n", kScriptFailed, true,
       {"Statement failed", "Table unknown", "NOSUCH"}},
  };
  for (const Case& c : cases) {
    log_.Clear();
    prompts_.messages.clear();
    const std::string shot = std::string(c.name) == "failing" ? "script_results_isql" : "";
    const TRunSeen seen =
        RunAndWatch(&owner_, target_, QStringLiteral("isql-fb"), Script(std::string(c.name) + ".sql", c.script), {},
                    QString::fromStdString(shot));
    EXPECT_EQ(seen.result, c.result) << c.name;
    EXPECT_EQ(seen.window, c.window) << c.name;
    for (const QString& part : c.inWindow) EXPECT_TRUE(seen.windowText.contains(part)) << c.name << ": " << part.toStdString();
    // Checked in every case, because error output could repeat connection details as well.
    EXPECT_FALSE(seen.windowText.contains(Password())) << c.name;
    if (c.result == kScriptFailed) {
      ASSERT_EQ(log_.Count("ExportError"), 1u) << c.name;
      const std::string line = log_.Texts("ExportError").front();
      EXPECT_EQ(line.rfind("isql.exe returned an error or warning (return code: 1), command line was:\r\n\"", 0), 0u)
          << c.name;
      EXPECT_NE(line.find(isql_.toStdString()), std::string::npos);
      EXPECT_EQ(line.find(server_->password), std::string::npos) << c.name << ": the password is in the log line";
      ASSERT_EQ(prompts_.messages.size(), 1u);
      EXPECT_EQ(prompts_.messages[0].text, kErrorBox);
    } else {
      EXPECT_TRUE(log_.lines.empty()) << c.name;
      EXPECT_TRUE(prompts_.messages.empty()) << c.name;
    }
  }
  // What the silent and the failing script inserted before the failure is there.
  fbclient::TFbTransaction tr(*db_);
  fbclient::TFbStatement st(tr, "select count(*) from T");
  st.Execute();
  ASSERT_TRUE(st.Fetch());
  // Rows 1, 2 and 3: a failure late in a script does not undo what it had committed.
  EXPECT_EQ(st.GetInt64(0), 3);
  tr.Commit();
}

TEST_F(ServerScriptRunner, ThePasswordIsNeitherOnIsqlsCommandLineNorInTheTextLog) {
  const std::string logFile = dir_.filePath(QStringLiteral("run.LOG")).toStdString();
  // Optional so that the log can be closed before its file is read below.
  std::optional<TZTLogger2> textLog;
  textLog.emplace(logFile);
  // Takes the place of the services from SetUp; emplace destroys the old object before it builds
  // the new one. Log lines now go to the file and not to log_.
  services_.emplace(&*textLog, nullptr, nullptr);

  // Our transaction holds row 1 changed: isql's update of that row waits until we roll back, so
  // isql is still running whenever the runner lets messages run.
  std::optional<fbclient::TFbTransaction> holder;
  holder.emplace(*db_);
  fbclient::TFbStatement(*holder, "update T set NAME = 'held' where ID = 1").Execute();

  bool seenIsql = false;
  // Starts at the bad value, so the test cannot pass unless a command line was really looked at.
  bool passwordOnCommandLine = true;
  bool userInEnvironment = false;
  int looks = 0;
  TScriptRunHooks hooks;
  hooks.processMessages = [&] {
    // Nothing is left to do once isql was seen or the row was released, and the later calls return
    // here.
    if (seenIsql || !holder) return;
    if (++looks > 20) {  // isql never showed up: let it go on rather than wait for ever
      holder->Rollback();
      holder.reset();
      return;
    }
    const std::string parent = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      // Process folders have purely numeric names; everything else in /proc is skipped.
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::istringstream stat(ReadFile("/proc/" + pid + "/stat"));
      // Stays empty if the process has gone and its file cannot be read, and so never equals the
      // parent's id. Otherwise it ends up holding the fourth word, provided the command name,
      // which is the second, has no blank in it.
      std::string field;
      for (int i = 0; i < 4 && stat >> field; ++i) {
      }
      if (field != parent) continue;  // the fourth field is the parent's pid
      const std::string cmdline = ReadFile("/proc/" + pid + "/cmdline");
      // Between fork and exec a child still shows our own command line. The database name appears
      // only once isql itself runs, so an early look finds nothing and the next call tries again.
      if (cmdline.find(target_.database) == std::string::npos) continue;
      seenIsql = true;
      passwordOnCommandLine = cmdline.find(server_->password) != std::string::npos;
      // Entries in environ end with a NUL. Including it in the search makes the whole value match:
      // SYSDBA would not be found in SYSDBA2.
      userInEnvironment = ReadFile("/proc/" + pid + "/environ").find(std::string("ISC_USER=") + target_.user + '\0') !=
                          std::string::npos;
    }
    if (seenIsql) {
      // Isql has been looked at, so the row is released; its waiting update can now go through and
      // the run can end.
      holder->Rollback();
      holder.reset();
    }
  };
  // The last statement fails on purpose. A successful run logs nothing, and then there would be no
  // logged command line to search for the password.
  const QString script = Script("slow.sql",
                                "update T set NAME = 'changed' where ID = 1;\ncommit;\n"
                                "select * from NOSUCH;\n");
  const TRunSeen seen = RunAndWatch(&owner_, target_, QStringLiteral("isql-fb"), script, hooks);
  EXPECT_TRUE(seenIsql);
  EXPECT_FALSE(passwordOnCommandLine) << "the password is on isql's command line";
  EXPECT_TRUE(userInEnvironment);
  EXPECT_EQ(seen.result, kScriptFailed);
  EXPECT_TRUE(seen.windowText.contains(QStringLiteral("NOSUCH")));
  holder.reset();

  // The services were given a pointer to the log, so they go first. Closing the log before the
  // read makes sure all its text is in the file.
  services_.reset();
  textLog.reset();
  const std::string text = ReadFile(logFile);
  EXPECT_NE(text.find("isql.exe returned an error or warning (return code: 1), command line was:"), std::string::npos);
  EXPECT_EQ(text.find(server_->password), std::string::npos) << "the password is in the text log";
}

TEST_F(ServerScriptRunner, APickedIsqlIsStoredAndRuns) {
  QLineEdit edPathToISQL(QStringLiteral("/opt/missing/isql-fb"));
  edPathToISQL.setObjectName(QStringLiteral("edPathToISQL"));
  TScriptRunHooks hooks;
  // Plays the part of the settings field: the runner hands over the picked path and leaves it to
  // the caller to keep it.
  hooks.storeIsqlPath = [&](const QString& path) { edPathToISQL.setText(path); };
  // One Yes and one pick are enough here. The question count below shows that a usable choice is
  // not followed by another question.
  prompts_.yesNoAnswers = {true};
  prompts_.fileAnswers = {isql_};
  const TRunSeen seen = RunAndWatch(&owner_, target_, edPathToISQL.text(),
                                    Script("add.sql", "create table ADDED (A integer);\ncommit;\n"), hooks);
  EXPECT_EQ(seen.result, kScriptSucceeded);
  EXPECT_FALSE(seen.window);
  EXPECT_EQ(edPathToISQL.text(), isql_);
  ASSERT_EQ(prompts_.questions.size(), 1u);
  EXPECT_EQ(prompts_.questions[0].text, kCantFind);
  ASSERT_EQ(prompts_.filePicks.size(), 1u);
  EXPECT_EQ(prompts_.filePicks[0].initialFile, "/opt/missing/isql-fb");
  // The new table shows that the picked program really ran the script against this database, not
  // just that it exited with 0.
  EXPECT_EQ(RelationCount("ADDED"), 1);
}

TEST_F(ServerScriptRunner, AScriptDropsATableOurAttachmentJustReadOnceTheHookLetsGo) {
  // The hook lets go of the statement, its transaction and the attachment (the server keeps a table
  // "in use" for an attachment that has read it, even after its statements are gone); the after
  // hook attaches again. Without the release the drop fails at once (the script asks not to wait).
  for (const bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "held");
    // Declared before the statement that depends on it, so that the statement is destroyed first
    // if the test leaves early.
    std::optional<fbclient::TFbTransaction> tr;
    std::optional<fbclient::TFbStatement> st;
    tr.emplace(*db_);
    st.emplace(*tr, "select ID, NAME from T");
    st->Execute();
    ASSERT_TRUE(st->Fetch());
    int after = 0;
    TScriptRunHooks hooks;
    if (release)
      hooks.beforeRun = [&] {
        // From the inside out: the statement before its transaction, the transaction before the
        // attachment it belongs to.
        st.reset();
        tr->Commit();
        tr.reset();
        db_.reset();
      };
    hooks.afterRun = [&] {
      ++after;
      // Attaches only when the before hook detached. RelationCount needs db_ in both rounds, and
      // in the held round the old attachment is still in use.
      if (!db_) db_.emplace(fbclient::TFbAttachment::Attach(Params()));
    };
    // With autoddl on, isql would run the drop in a separate transaction of its own, and the "no
    // wait" set here would not apply to it.
    const TRunSeen seen =
        RunAndWatch(&owner_, target_, QStringLiteral("isql-fb"), Script("drop.sql", "set autoddl off;\nset transaction no wait;\ndrop table T;\ncommit;\n"), hooks);
    EXPECT_EQ(after, 1);
    // Does nothing after a release. In the held round it ends our read of T before the relations
    // are counted.
    st.reset();
    tr.reset();
    if (release) {
      EXPECT_EQ(seen.result, kScriptSucceeded) << seen.windowText.toStdString();
      EXPECT_EQ(RelationCount("T"), 0);
    } else {
      EXPECT_EQ(seen.result, kScriptFailed);
      EXPECT_TRUE(seen.windowText.contains(QStringLiteral("in use"))) << seen.windowText.toStdString();
      EXPECT_EQ(RelationCount("T"), 1);
    }
  }
}

}  // namespace
}  // namespace tolvenik::exportui
