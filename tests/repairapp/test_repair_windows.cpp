// The repair program's windows offscreen: the procedure grid, the log window and its saves, the
// busy state while a list runs, a full diagnose and repair with the final steps and the support
// request, the mail links, the about box; a screenshot of each window goes into the build folder.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GuiTestSupport.h"
#include "Logger.h"
#include "SynthDb.h"
#include "SynthSystem.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "uAboutBox.h"
#include "uFinalSteps.h"
#include "uLogForm.h"
#include "uMain.h"
#include "uProcedureGridModel.h"
#include "uRepairApp.h"
#include "uRequestSupport.h"
#include "uSupportMail.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;

// Records the links the desktop would open.
class MailCatcher : public QObject {
  Q_OBJECT

public:
  // Takes over mailto links for the whole process. Qt calls the handler by the slot name given as
  // a string, so the string "Open" and the slot's name must stay the same.
  MailCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("mailto"), this, "Open"); }
  // The registration is process-wide, so it ends with this object, and the tests that follow in
  // the same run get the default handling back.
  ~MailCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("mailto")); }
  std::vector<QUrl> urls;

public slots:
  void Open(const QUrl& url) { urls.push_back(url); }
};

namespace {

// The address the fixture hands to the program. The expected texts below spell it out again, so a
// change here has to be made there too.
const QString kSupport = QStringLiteral("help@example.org");

// Blank lines are dropped, so the sizes and indexes in the tests count only lines with text. A
// memo without text gives an empty list, so [0] and last() need at least one line.
QStringList Lines(const QPlainTextEdit* memo) {
  return memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList GridNames(const TProcedureGridModel& model) {
  QStringList names;
  for (int row = 0; row < model.rowCount(); ++row)
    names << model.data(model.index(row, TProcedureGridModel::kNameColumn)).toString();
  return names;
}

// A screenshot as the user sees the window: a text control shows or hides its scroll bars on a
// queued call once its range is known, which the screenshot does not wait for by itself.
void Screenshot(QWidget* window, const QString& name) {
  // A null receiver delivers the waiting layout requests of all objects. This comes first because
  // the new sizes set the scroll ranges, and only then is the call that shows or hides a bar
  // queued.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  // The queued calls are delivered to each scroll area separately, so other objects' queued calls
  // stay in the queue.
  for (QAbstractScrollArea* area : window->findChildren<QAbstractScrollArea*>())
    QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
  SaveScreenshot(window, name);
}

// Column 1 holds the procedure names, and its title changes with the list on show, so the tests
// read it to tell which list the grid has.
QString Header(const TProcedureGridModel& model, int column) {
  return model.headerData(column, Qt::Horizontal).toString();
}

// A small sound database: RDB$PAGES with its row for the TIP.
std::string WriteSoundDatabase(const TempDir& dir, const std::string& name = "db.fdb") {
  // A fresh SynthDb already holds the header, the page inventory page and the transaction
  // inventory page as pages 0 to 2.
  synth::SynthDb db;
  const uint32_t pagesData = synth::AddPagesRelation(db);
  // Page 2 is where the SynthDb constructor puts the transaction inventory page, so this row has
  // to name that number.
  synth::AddPagesRecord(db, pagesData, {.page = 2, .relation = 0, .sequence = 0, .type = 3});
  const std::string path = (dir / name).string();
  db.WriteFile(path);
  return path;
}

// Each test gets its own program with the main window on screen. The order of the members matters:
// the scripted answers and the folder are built before the program and destroyed after it.
class RepairWindowsTest : public ::testing::Test {
protected:
  explicit RepairWindowsTest(const QString& support = kSupport) : app(TRepairEnvironment{support, {}}) {
    // isVisible() of a panel is true only when its window is shown as well, so the panel checks
    // below would fail on a hidden main window.
    app.Main().show();
  }
  // Some tests show the log window. It is closed here, before the members are destroyed.
  ~RepairWindowsTest() override { app.Log().close(); }

  TfmMain& Main() { return app.Main(); }

  // Holds the answers a test gives in advance and records what the program asked. An answer must
  // be set before the command that asks for it is triggered.
  ScriptedPrompts prompts;
  TempDir dir;
  TRepairApp app;
};

TEST_F(RepairWindowsTest, GridShowsTheDiagnoseListAfterAnOpenAndTheRepairListUnderItsHeader) {
  EXPECT_EQ(Header(Main().GridModel(), 1), "Diagnose or repair procedures");
  EXPECT_EQ(Main().GridModel().rowCount(), 0);
  // Set before the trigger, because the file question comes up and is answered inside trigger().
  prompts.fileAnswers = {QString::fromStdString(WriteSoundDatabase(dir))};
  Main().tbOpenSingle->trigger();
  ASSERT_EQ(prompts.filePicks.size(), 1u);
  EXPECT_EQ(prompts.filePicks[0].title, "Open single volume database(i.e., it contains only 1 file)");
  EXPECT_EQ(prompts.filePicks[0].filter, "All known databases|*.gdb; *.ib; *.fdb|All files|*.*");

  // A reference to the live model, so the reads after "Repair" see the new list without fetching
  // the model again.
  const TProcedureGridModel& grid = Main().GridModel();
  EXPECT_EQ(GridNames(grid), (QStringList{"Header page check", "Checking of RDB$Pages consistency",
                                           "Low-level check of all relations"}));
  EXPECT_EQ((QStringList{Header(grid, 1), Header(grid, 2), Header(grid, 3)}),
            (QStringList{"Diagnose procedures", "Status", "Results"}));
  // Opening only fills in the list, so the status stays empty until something runs.
  EXPECT_EQ(grid.data(grid.index(0, TProcedureGridModel::kStatusColumn)).toString(), "");

  // "Repair" shows the repair list before it asks; Cancel leaves it there.
  prompts.yesNoAnswers = {false};
  Main().tbRepair->trigger();
  EXPECT_EQ(GridNames(grid), (QStringList{"Header page recovery",
                                           "Index Root Pages and Transaction Inventory Pages repairing",
                                           "Repair of all relations", "Page inventory pages repair"}));
  EXPECT_EQ(Header(grid, 1), "Repair procedures");
  Screenshot(&Main(), QStringLiteral("repair_main_repair_grid"));
}

// The dialog for several volumes is given one path here, so the test covers the way through the
// dialog and not the handling of several files.
TEST_F(RepairWindowsTest, MultiFileOpenTakesTheVolumeListWithTheProgramsFilter) {
  const QString path = QString::fromStdString(WriteSoundDatabase(dir));
  prompts.fileAnswers = {path};
  // The first function opens the dialog and does not return until it closes, so the clicks are
  // made by the second one while the dialog is up.
  ASSERT_TRUE(WithModalDialog([&] { Main().Opendatabase1->trigger(); },
                              [&](QWidget* dialog) {
                                ClickButton(dialog, "btnAdd");
                                ClickButton(dialog, "btnOk");
                              }));
  ASSERT_EQ(prompts.filePicks.size(), 1u);
  EXPECT_EQ(prompts.filePicks[0].filter, "InterBase or Firebird databases|*.gdb; *.ib; *.fdb; *.gd*|All files|*.*");
  EXPECT_TRUE(Main().Controller().IsOpen());
  // Only the end of the line is compared, because the log window puts the time in front of it.
  EXPECT_TRUE(Lines(app.Log().logMemo)[0].endsWith(QStringLiteral("INFO: Open database files: ") + path));
}

// Three kinds of line are sent and each control is checked for the ones it takes. The plain line
// reaches the log memo alone, and the advice goes to the panel of the main window.
TEST_F(RepairWindowsTest, LogLinesReachTheirControlsAndSaveAllTwiceRepeatsTheAppendix) {
  TLogger::Info("an info line");
  TLogger::Plain("a plain line");
  TLogger::Important("advice");

  const TfmLog& log = app.Log();
  // The prefixes have fixed widths: "hh:mm:ss " is 9 characters and "yyyy-mm-dd hh:mm:ss " is 20.
  // The mid(9) and mid(20) calls below cut them off by these numbers.
  const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d "));
  const QRegularExpression dateTime(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d "));
  const QStringList all = Lines(log.logMemo);
  // Two of the three lines: the advice is not in the log memo, and the saves below add it at the
  // end of the file.
  ASSERT_EQ(all.size(), 2);
  EXPECT_TRUE(time.match(all[0]).hasMatch()) << all[0].toStdString();
  EXPECT_EQ(all[0].mid(9), "INFO: an info line");
  EXPECT_EQ(all[1].mid(9), "a plain line");
  // Both memos take the info line with the full date and leave out the plain line, so each holds
  // exactly one line.
  for (const QPlainTextEdit* memo : {log.memError, Main().memoLog}) {
    const QStringList lines = Lines(memo);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(dateTime.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(lines[0].mid(20), "INFO: an info line");
  }
  // The line for the current action shows the bare text, without time or level.
  EXPECT_EQ(Main().edCurrLog->text(), "an info line");
  EXPECT_TRUE(Main().panImportntRep->isVisible());
  EXPECT_EQ(Lines(Main().memoEstimation), QStringList{"advice"});
  EXPECT_EQ(Main().memoEstimation->toolTip(),
            "If you see any messages here please contact Vantorell support (help@example.org)");

  app.Log().show();
  Screenshot(&app.Log(), QStringLiteral("repair_log_window"));
  const QString path = QString::fromStdString((dir / "all.log").string());
  // Both saves go to the same path, so the file read below is what the second save left.
  prompts.fileAnswers = {path, path};
  app.Log().btnSaveAll->click();
  app.Log().btnSaveAll->click();
  ASSERT_EQ(prompts.savePicks.size(), 2u);
  EXPECT_EQ(prompts.savePicks[0].initialFile, "diagnostics_all.log");
  EXPECT_EQ(prompts.savePicks[0].defaultExtension, "log");
  EXPECT_EQ(prompts.savePicks[0].filter, "Log files|*.log|Text files|*.txt|All files|*.*");
  QFile saved(path);
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromLatin1(saved.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // Six lines are the info line, the plain line and two appendixes of a separator and the advice.
  // A single appendix would give four.
  ASSERT_EQ(lines.size(), 6);
  EXPECT_EQ(lines.mid(2), (QStringList{kLogSeparator, "advice", kLogSeparator, "advice"}));

  prompts.fileAnswers = {QString::fromStdString((dir / "important.log").string())};
  app.Log().btnSaveImportant->click();
  // The picks pile up over the test, so the newest one is read with back().
  EXPECT_EQ(prompts.savePicks.back().initialFile, "diagnostics_important.log");
  // The appendix is added to the memo itself and not just to the file. mid(1) skips the info line
  // that was there before.
  EXPECT_EQ(Lines(log.memError).mid(1), (QStringList{kLogSeparator, "advice"}));

  // Opening a database empties the log window and hides the panel; the main window keeps its lines.
  Main().Controller().OpenDatabase({WriteSoundDatabase(dir)});
  // The check is for the old text and not for an empty memo, since opening a database writes lines
  // of its own.
  EXPECT_FALSE(Lines(log.logMemo).join(QLatin1Char('\n')).contains(QStringLiteral("a plain line")));
  EXPECT_TRUE(Lines(log.memError).filter(QStringLiteral("advice")).isEmpty());
  EXPECT_FALSE(Main().panImportntRep->isVisible());
  EXPECT_EQ(Lines(Main().memoEstimation), QStringList{"advice"});
}

// A panel that appears below or above the log memo takes room from it; the memo still shows its
// latest line and follows the lines that come after.
TEST_F(RepairWindowsTest, LogMemoKeepsItsLastLineInViewWhenAPanelAppears) {
  // One way to make a panel appear. The window comes in as an argument so that the list of cases
  // needs no captures.
  struct Case {
    const char* what;
    std::function<void(TfmMain&)> showPanel;
  };
  const std::vector<Case> cases = {
      {"important panel", [](TfmMain&) { TLogger::Important("advice"); }},
      {"what-next panel", [](TfmMain& main) { main.SetWhatNextVisible(true); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both cases share one window, so each starts with an empty memo and both panels hidden.
    // Otherwise the panel of the first case would still take its room in the second.
    Main().memoLog->clear();
    Main().SetImportantPanelVisible(false);
    Main().SetWhatNextVisible(false);
    // The memo gets its full height back before the lines arrive, so the panel really takes room
    // from it later.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Far more lines than the memo can show, so that it has to scroll.
    for (int i = 0; i < 200; ++i) TLogger::Info("line " + std::to_string(i));
    const QScrollBar* bar = Main().memoLog->verticalScrollBar();
    // Without a scroll range both value and maximum would be 0, and the comparisons below would
    // hold without proving anything.
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), bar->maximum());

    c.showPanel(Main());
    // The panel takes its room only when the layout request is delivered. Without this the memo
    // would be checked at its old height.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_EQ(bar->value(), bar->maximum()) << "the latest line is in view";
    TLogger::Info("after the panel");
    EXPECT_EQ(bar->value(), bar->maximum()) << "the memo follows the new lines";
  }
}

// A save that cannot write says so in an error box, and the window goes on.
TEST_F(RepairWindowsTest, ASaveThatCannotWriteShowsAnErrorBox) {
  TLogger::Error("a line");
  // The folder in the path does not exist, so creating the file fails whatever rights the test
  // runs with.
  const QString path = QString::fromStdString((dir / "no-such-folder" / "important.log").string());
  prompts.fileAnswers = {path};
  app.Log().btnSaveImportant->click();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Error);
  // The box has to name the file, so the user can see which save failed.
  EXPECT_TRUE(prompts.messages[0].text.contains(path)) << prompts.messages[0].text.toStdString();
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(RepairWindowsTest, WhileAListRunsEveryCommandIsDisabledAndCloseWaitsForTheEnd) {
  Main().Controller().OpenDatabase({WriteSoundDatabase(dir)});
  // Toolbar buttons and menu entries are separate actions for the same commands, so both kinds are
  // listed. A new command that must rest during a run belongs here too.
  const std::vector<QAction*> commands = {Main().tbOpenSingle, Main().OpenSinglefiledatabase1, Main().Opendatabase1,
                                          Main().tbDiagnose,   Main().Diagnose1,              Main().tbRepair,
                                          Main().diagnoseandrepair, Main().tbCloseDatabase, Main().Closedatabase1,
                                          Main().ToolButton1,  Main().Exit1};
  // Filled inside the run and checked after it, when the window is no longer busy.
  std::vector<QString> enabledDuringRun;
  bool visibleAfterClose = false;
  // Runs inside the run: every log line lets pending messages through, as a user's click would be.
  QTimer::singleShot(0, &Main(), [&] {
    for (QAction* a : commands)
      if (a->isEnabled()) enabledDuringRun.push_back(a->objectName());
    // The result is taken right after the call: a close during the run must leave the window on
    // screen.
    Main().close();
    visibleAfterClose = Main().isVisible();
  });
  // The whole run takes place inside trigger(), so the timer's function has to fire before it
  // returns.
  Main().tbDiagnose->trigger();
  // front() is evaluated only when the check fails, so it never meets an empty list.
  EXPECT_TRUE(enabledDuringRun.empty()) << enabledDuringRun.front().toStdString();
  // This also proves that the timer fired during the run. If it had not, the flag would still be
  // false, and the empty list above would mean nothing.
  EXPECT_TRUE(visibleAfterClose) << "the close request waited for the run";
  EXPECT_TRUE(Lines(app.Log().logMemo).last().endsWith(QStringLiteral("Finished diagnose--------")));
  // No second close is asked for: the request made during the run is carried out at its end.
  EXPECT_FALSE(Main().isVisible()) << "the window closed when the run had ended";
}

// Follows one damaged file through the whole program: a cancelled repair, a diagnose, a diagnose
// with repair, then the final steps and the mail. The later counts of log lines depend on this
// order.
TEST_F(RepairWindowsTest, DiagnoseAndRepairOfADamagedCopyThenFinalStepsAndTheSupportMail) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  const auto copy = dir.CopyTestFile("fb25-4k-employee.fdb");
  // The page size passed must be that of the file, or other bytes than page 1 would be zeroed.
  ZeroPages(copy, {1}, 4096);  // the page inventory page: rebuilt from its template
  // Read after the damage, so a later difference comes from the program and not from the zeroing.
  const auto before = ReadWholeFile(copy);
  Main().Controller().OpenDatabase({copy.string()});
  ASSERT_TRUE(Main().tbDiagnose->isEnabled());

  // Cancel: nothing runs, the file stays, the what-next panel stays hidden.
  prompts.yesNoAnswers = {false};
  Main().tbRepair->trigger();
  ASSERT_EQ(prompts.questions.size(), 1u);
  EXPECT_EQ(prompts.questions[0].text,
            "Please make the backup copy of your database before repair!\n"
            "If you have no backup copy of database, choose Cancel and make it!\n"
            "If you already have backup, choose Ok to repair this database.");
  EXPECT_EQ(prompts.questions[0].caption, "Vantorell Tolvenik 4.0 Direct");
  EXPECT_FALSE(Lines(app.Log().logMemo).join(QLatin1Char('\n')).contains(QStringLiteral("Starting repair")));
  EXPECT_FALSE(Main().panWhatNext->isVisible());
  // A cancelled repair must not write a single byte, so the whole content is compared.
  EXPECT_EQ(ReadWholeFile(copy), before);

  Main().tbDiagnose->trigger();
  // Diagnose is switched off after a run, but the combined command below still works and diagnoses
  // again.
  EXPECT_FALSE(Main().tbDiagnose->isEnabled());
  Screenshot(&Main(), QStringLiteral("repair_main_after_diagnose"));
  prompts.yesNoAnswers = {true};
  Main().diagnoseandrepair->trigger();
  const QString all = Lines(app.Log().logMemo).join(QLatin1Char('\n'));
  // One start comes from the diagnose above and one from the combined command. The cancelled
  // repair added none.
  EXPECT_EQ(all.count(QStringLiteral("Starting diagnose")), 2);
  EXPECT_EQ(all.count(QStringLiteral("--!-! -- Starting repair")), 1);
  EXPECT_TRUE(Main().panWhatNext->isVisible());
  EXPECT_EQ(Main().GridModel().headerData(1, Qt::Horizontal).toString(), "Repair procedures");
  // The grid now holds the repair list, and each procedure in it must have left its line in the
  // log.
  for (const QString& name : GridNames(Main().GridModel()))
    EXPECT_TRUE(all.contains(QStringLiteral("Running procedure: ") + name)) << name.toStdString();
  // The log is added to the message, so a failure shows what the repair did instead.
  EXPECT_NE(ReadWholeFile(copy), before) << "the repair wrote to the damaged copy\n" << all.toStdString();
  Screenshot(&Main(), QStringLiteral("repair_main_after_repair"));

  // Created before any click, so the mail link ends up here and not in a real mail program.
  MailCatcher mail;
  ASSERT_TRUE(WithModalDialog([&] { Main().Button1->click(); },
                              [&](QWidget* dialog) {
                                auto* steps = qobject_cast<TfmFinalSteps*>(dialog);
                                ASSERT_NE(steps, nullptr);
                                EXPECT_EQ(steps->windowTitle(), "Final steps to complete database repairing");
                                EXPECT_EQ(Lines(steps->Memo1).last(), "help@example.org.");
                                Screenshot(steps, QStringLiteral("repair_final_steps"));
                                // The click returns at once because the request window is
                                // modeless, so the next lines can use it while the final steps are
                                // still open.
                                steps->btnRequestSupport->click();
                                EXPECT_TRUE(app.Request().isVisible()) << "shown modeless";
                                Screenshot(&app.Request(), QStringLiteral("repair_support_request"));
                                app.Request().btnSendEmail->click();
                                // The request window is closed first. The click on Close then ends
                                // the modal dialog and lets the outer call return.
                                app.Request().close();
                                steps->btnClose->click();
                              }));
  ASSERT_EQ(mail.urls.size(), 1u);
  // The subject ends with a blank, which shows as the last %20. It differs from the subject of the
  // menu command tested further down.
  EXPECT_EQ(mail.urls[0].toString(QUrl::FullyEncoded),
            "mailto:help@example.org?subject=Registered%20user%20requests%20Vantorell%20support%20");
}

TEST_F(RepairWindowsTest, AboutBoxShowsTheProductAndItsPurpose) {
  ASSERT_TRUE(WithModalDialog([&] { Main().About1->trigger(); },
                              [&](QWidget* dialog) {
                                auto* about = qobject_cast<TAboutBox*>(dialog);
                                ASSERT_NE(about, nullptr);
                                EXPECT_EQ(about->windowTitle(), "About");
                                EXPECT_EQ(about->ProductName->text(), "Vantorell Tolvenik 4.0");
                                EXPECT_EQ(about->Comments->text(),
                                          "Tool is intended to diagnose and repair corrupted Firebird databases.");
                                Screenshot(about, QStringLiteral("repair_about_box"));
                                // The dialog is modal, so this click is what lets the outer call
                                // return.
                                about->OKButton->click();
                              }));
}

// The mail commands follow the support address: the menu's subject, and nothing without one.
TEST(RepairSupportMailTest, MailCommandsCarryTheAddressAndAreOffWithoutOne) {
  // One support address with the link and the hint it must lead to.
  struct Case {
    QString support;
    QString url;  // empty: nothing is sent
    QString importantHint;
  };
  for (const Case& c :
       {Case{kSupport, "mailto:help@example.org?subject=Tolvenik%20user%284.0%29%20requests%20Vantorell%20support%20",
             "If you see any messages here please contact Vantorell support (help@example.org)"},
        Case{QString(), QString(), "If you see any messages here please contact Vantorell support"}}) {
    SCOPED_TRACE(c.support.toStdString());
    // The address goes in through the constructor, so each case builds a program of its own.
    ScriptedPrompts prompts;
    TRepairApp app(TRepairEnvironment{c.support, {}});
    MailCatcher mail;
    EXPECT_EQ(app.Main().RequestVantorellSupport1->isEnabled(), !c.support.isEmpty());
    EXPECT_EQ(app.Request().btnSendEmail->isEnabled(), !c.support.isEmpty());
    EXPECT_EQ(app.Main().memoEstimation->toolTip(), c.importantHint);
    // The command is given twice, through the menu action and by a direct call, so a working
    // address yields two links.
    app.Main().RequestVantorellSupport1->trigger();
    app.Main().RequestVantorellSupport();  // the command itself sends nothing without an address
    std::vector<QString> urls;
    for (const QUrl& url : mail.urls) urls.push_back(url.toString(QUrl::FullyEncoded));
    // Two equal links for a case with an address, an empty list for the case without one.
    const std::vector<QString> expected = c.url.isEmpty() ? std::vector<QString>{} : std::vector<QString>{c.url, c.url};
    EXPECT_EQ(urls, expected);
  }
}

// The final steps in their Linux forms: the tools without ".exe", paths without a drive, the rest
// of each line as the window words it.
TEST(RepairFinalStepsTest, LinesKeepTheirWordingInLinuxForms) {
  const QStringList lines = FinalStepsLines(kSupport);
  // The indexes below count from 0, so 27 is the last line. A line added to or taken from the text
  // shifts them.
  ASSERT_EQ(lines.size(), 28);
  struct Case {
    int index;
    const char* line;
  };
  for (const Case& c : {
           Case{4, "1) Run gfix (it is located in \"bin\" directory of InterBase/Firebird installation) using the "
                   "following command line:"},
           Case{8, "2) After that run gfix with another switches combination:"},
           Case{12, "3) Gfix fixes minor corruptions and prepares database for backup. Then you need to backup "
                    "database using gbak (in the"},
           Case{13, "same directory with gfix). Run backup with the following command:"},
           Case{27, "help@example.org."},
       }) {
    EXPECT_EQ(lines[c.index], QString::fromLatin1(c.line)) << c.index;
  }
  // The cases compare only five lines word for word, so this loop looks for Windows forms in the
  // whole text.
  for (const QString& line : lines) {
    EXPECT_FALSE(line.contains(QStringLiteral(".exe")) || line.contains(QStringLiteral("Disk:"))) << line.toStdString();
  }
}

// The two text windows show their whole text at their first size, without a scroll bar.
TEST(RepairTextWindowsTest, WholeTextShowsWithoutScrolling) {
  // Declared before the steps, which keep working with its pointer, so it is destroyed after them.
  TfmVantorellRequest request(kSupport);
  TfmFinalSteps steps(kSupport, &request);
  // The list type is spelled out because the two pointers have different types and share only the
  // base QDialog.
  for (QDialog* window : std::initializer_list<QDialog*>{&steps, &request}) {
    SCOPED_TRACE(window->objectName().toStdString());
    window->show();
    // The memo gets its real size only with the layout. Before that its scroll range says nothing
    // about the first view.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("Memo1"));
    ASSERT_NE(memo, nullptr);
    // A maximum of 0 means there is nothing to scroll, so the whole text fits in that direction.
    EXPECT_EQ(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
    window->close();
  }
}

// The address and the subject are data of the link, never its syntax: an address from the settings
// with "?", "&", "=", "#" or blanks adds no field to the link and comes back whole.
TEST(RepairSupportMailTest, TheLinkCarriesTheAddressAndTheSubjectWhole) {
  // The blank at the end is part of the test: it must survive encoding and decoding.
  const QString subject = QStringLiteral("Tolvenik user(4.0) requests Vantorell support ");
  // Each odd address holds characters with a meaning in a link. The "%41" in the last one would
  // come back as "A" if the percent sign were not encoded itself.
  for (const QString& address :
       {QStringLiteral("help@example.org"), QStringLiteral("help@example.org?cc=other@example.org"),
        QStringLiteral("help@example.org&body=hello"), QStringLiteral("a b#c=d@example.org"),
        QStringLiteral("h%41lp+x@example.org")}) {
    SCOPED_TRACE(address.toStdString());
    const QUrl url = desktop::SupportMailUrl(address, subject);
    ASSERT_TRUE(url.isValid()) << url.errorString().toStdString();
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(QUrl::FullyDecoded), address);
    const QUrlQuery query(url);
    // The subject has to be the only field, so nothing from the address has turned into a second
    // one.
    ASSERT_EQ(query.queryItems(QUrl::FullyDecoded).size(), 1);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), subject);
    // A bare "#" would start a fragment and cut off the subject behind it.
    EXPECT_FALSE(url.hasFragment());
  }
}

}  // namespace

#include "test_repair_windows.moc"
