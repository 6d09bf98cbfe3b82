// The repair program's controller without a window: batch mode, the procedure grid, the repair
// confirmation, the commands of the open and busy states, and a close request during a run.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RepairTestDb.h"
#include "uRepairController.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;

namespace {

// Drives the controller through its public calls and judges it from outside: by what it hands to a
// recording view, by the captured log lines, by the dialogs and messages that reached ui, and by
// the bytes of the database file. What must happen while a list is running is done from the log's
// line hook, which runs inside the call that writes the line. Tests clear the log after their
// setup where they count lines or look at the whole log, so setup lines do not enter the result.
// The names below are expected in this order in the diagnose grid.
const std::vector<std::string> kDiagnoseNames = {"Header page check", "Checking of RDB$Pages consistency",
                                                 "Low-level check of all relations"};

// What the controller showed, and the answer to the repair question.
class RecordingView : public IRepairMainView {
public:
  void SetCommands(const TRepairCommands& c) override { commands = c; }
  void ShowProcedureGrid(ProcedureListKind kind, const std::vector<std::string>& names) override {
    grids.push_back({kind, names});
  }
  void SetImportantPanelVisible(bool visible) override { importantVisible = visible; }
  // whatNextShown latches: once the panel was made visible it stays true, even if the panel is
  // hidden again. A test can therefore assert that the panel was not shown at any time, which
  // whatNextVisible, holding just the last state, cannot tell.
  void SetWhatNextVisible(bool visible) override { whatNextShown = whatNextShown || visible; whatNextVisible = visible; }
  void SetWaitCursor(bool) override {}
  // Keeps the text before answering, so a test can check both how often the question was asked and
  // its wording. The answer is yes unless a test sets confirmAnswer to false beforehand.
  bool ConfirmRepair(const std::string& text) override {
    confirmations.push_back(text);
    return confirmAnswer;
  }
  void ProcessMessages() override {}
  // A counter and not a flag, so that a window closed twice does not pass for one closed once.
  void CloseWindow() override { ++closed; }

  struct Grid {
    ProcedureListKind kind;
    std::vector<std::string> names;
  };
  TRepairCommands commands;
  std::vector<Grid> grids;
  std::vector<std::string> confirmations;
  bool confirmAnswer = true;
  bool importantVisible = false;
  bool whatNextVisible = false;
  bool whatNextShown = false;
  int closed = 0;
};

// The log lines, and a hook that runs on each line as the window's message pump would.
class PumpingLog : public RepairLogCapture {
public:
  // The base stores the line first and the hook then gets the stored form, which is why hooks
  // compare with the "INFO: " prefix in place. An exception from the hook leaves through this
  // call, as a failing log would, with the line already stored.
  void AppendAllLog(const std::string& line) override {
    RepairLogCapture::AppendAllLog(line);
    if (onLine) onLine(lines.back());
  }
  std::function<void(const std::string&)> onLine;
};

// The member order matters: the controller is built from view, so view must be declared before it.
// Destruction runs in reverse, so the controller goes first and the temporary folder with the
// database files last.
class RepairControllerTest : public EngineFixture {
protected:
  // Calls with the same name write the same path in the test's folder; a test that needs two files
  // at once must pass different names.
  std::string WriteSound(const std::string& name = "db.fdb") {
    PagesDb built;
    const std::string path = (dir / name).string();
    built.db.WriteFile(path);
    return path;
  }

  TempDir dir;
  PumpingLog logged;
  RecordingView view;
  TRepairController controller{view, "help@example.org"};
};

// The three command sets are compared as a whole, so a single wrong switch fails a test. Busy
// turns off exit too, which stays on in the other two.
constexpr TRepairCommands kNoDatabase{.open = true, .diagnose = false, .repair = false, .close = false, .exit = true};
constexpr TRepairCommands kOpen{.open = false, .diagnose = true, .repair = true, .close = true, .exit = true};
constexpr TRepairCommands kBusy{.open = false, .diagnose = false, .repair = false, .close = false, .exit = false};

// An empty result means the arguments are no batch run, as with two files. Exit code 1 goes with a
// path that is not a regular file, and 0 with a file that was opened. 0 says nothing about the
// file's health: the ten-byte file gives 0 as well, although no diagnosis runs on it.
TEST_F(RepairControllerTest, BatchModeOpensAndDiagnosesOneFileAndNeverRepairs) {
  struct Case {
    const char* what;
    // A function, so that a case's files are made when its turn comes. The employee database is
    // thus not copied when the case is skipped for want of test data.
    std::function<std::vector<std::string>()> arguments;
    std::optional<int> exitCode;
    std::vector<std::string> expectedLines;  // each must be logged
    bool diagnosed;
  };
  const std::string employee = "fb25-4k-employee.fdb";
  const bool haveEmployee = !TestDataDir().empty() && std::filesystem::exists(TestDataDir() / employee);
  const std::vector<Case> cases = {
      {"two arguments", [&] { return std::vector<std::string>{WriteSound("a.fdb"), WriteSound("b.fdb")}; },
       std::nullopt, {}, false},
      {"a missing file", [&] { return std::vector<std::string>{(dir / "missing.fdb").string()}; }, 1, {}, false},
      {"a folder",
       [&] {
         std::filesystem::create_directory(dir / "folder.fdb");
         return std::vector<std::string>{(dir / "folder.fdb").string()};
       },
       1, {}, false},
      // Opened for reading, a pipe without a writer would wait for one for ever.
      {"a named pipe",
       [&] {
         const std::string fifo = (dir / "pipe.fdb").string();
         // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does
         // not compile in a lambda that returns one.
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return std::vector<std::string>{fifo};
       },
       1, {}, false},
      {"ten bytes",
       [&] {
         WriteWholeFile(dir / "ten.fdb", std::vector<uint8_t>(10, 0x41));
         return std::vector<std::string>{(dir / "ten.fdb").string()};
       },
       0, {"Unrecognized database found."}, false},
      {"page size 3000",
       [&] {
         PagesDb built({.pageSize = 4096});
         // The bytes are little-endian: B8 0B is 0x0BB8, or 11 * 256 + 184 = 3000. The pages
         // themselves are still laid out at 4096, so the header disagrees with the file. The
         // diagnosis must run to its end all the same, without asking for a page size.
         built.db.SetBytes(0, 16, "B8 0B");
         const std::string path = (dir / "p3000.fdb").string();
         built.db.WriteFile(path);
         return std::vector<std::string>{path};
       },
       0, {"INFO: Running procedure: Header page check"}, true},
      {"a copy of the employee database",
       [&] { return std::vector<std::string>{dir.CopyTestFile(employee).string()}; }, 0,
       {"INFO: Running procedure: Header page check", "INFO: Header page check: Ok",
        "INFO: Running procedure: Checking of RDB$Pages consistency",
        "INFO: Running procedure: Low-level check of all relations"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case is picked by its label, so the text here and in the table must change together.
    if (std::string(c.what) == "a copy of the employee database" && !haveEmployee) continue;
    RecordingView batchView;
    TRepairController batch(batchView, "");
    const std::vector<std::string> arguments = c.arguments();
    // The bytes are read just for a single regular file. Reading the named pipe here would block
    // the test itself, and a missing file or a folder has no bytes to compare. An empty vector
    // turns off the comparison at the end of the loop.
    const auto before = arguments.size() == 1 && std::filesystem::is_regular_file(arguments[0]) ? ReadWholeFile(arguments[0])
                                                                                        : std::vector<uint8_t>{};
    // The log and ui belong to the fixture and are shared by the cases, so what the previous case
    // left must go before this one is judged.
    logged.Clear();
    ui.dialogs.clear();
    ui.messages.clear();

    EXPECT_EQ(batch.RunBatch(arguments), c.exitCode);
    for (const std::string& line : c.expectedLines) EXPECT_TRUE(logged.Has(line)) << line;
    // Compared with the flag and not just expected, so a diagnosis that runs on an unrecognized
    // file fails as much as one that is left out.
    EXPECT_EQ(logged.Has("INFO:  ------------------- Finished diagnose--------"), c.diagnosed);
    EXPECT_TRUE(ui.dialogs.empty() && ui.messages.empty()) << "nobody is asked in batch mode";
    EXPECT_EQ(logged.CountStartingWith("INFO: --!-! -- Starting repair"), 0u);
    EXPECT_TRUE(batchView.confirmations.empty());
    // An empty optional does not equal 0, so the case of two arguments counts as not opened,
    // together with those of exit code 1. For both the log must stay entirely empty.
    const bool opened = c.exitCode == 0;
    EXPECT_EQ(logged.CountStartingWith("INFO: Open database files: "), opened ? 1u : 0u);
    if (!opened) {
      EXPECT_TRUE(logged.lines.empty());
    }
    if (!before.empty()) {
      EXPECT_EQ(ReadWholeFile(arguments[0]), before) << "the file is unchanged";
    }
  }
  // Skipped at the end, after the other cases have run, so that they still count and the one left
  // out is visible in the test report.
  if (!haveEmployee) GTEST_SKIP() << "test data not found: " << employee << " (its case did not run)";
}

TEST_F(RepairControllerTest, OpenShowsTheDiagnoseGridAndSwitchesTheCommands) {
  EXPECT_EQ(view.commands, kNoDatabase);
  const std::string path = WriteSound();
  controller.OpenDatabase({path});
  ASSERT_TRUE(controller.IsOpen());
  EXPECT_EQ(view.commands, kOpen);
  ASSERT_EQ(view.grids.size(), 1u);
  EXPECT_EQ(view.grids[0].kind, ProcedureListKind::Diagnose);
  EXPECT_EQ(view.grids[0].names, kDiagnoseNames);
  EXPECT_EQ(logged.lines, (std::vector<std::string>{
                              "INFO: Open database files: " + path,
                              "INFO: Analyzing database low-level structures...",
                              "INFO:  ====== DATABASE IS READY FOR DIAGNOSING AND REPAIRING. ====",
                              "INFO:  ====== Now choose \"Diagnose\" or \"Repair\".         ====",
                          }));

  // A diagnosis leaves "Diagnose" off until the next open; closing frees everything.
  controller.RunDiagnose();
  // The value of exit is left out here, so it is compared with the default that TRepairCommands
  // gives it.
  EXPECT_EQ(view.commands, (TRepairCommands{.open = false, .diagnose = false, .repair = true, .close = true}));
  controller.CloseDatabase();
  EXPECT_FALSE(controller.IsOpen());
  EXPECT_EQ(view.commands, kNoDatabase);
  EXPECT_EQ(logged.lines.back(), "INFO: Database closed");
  controller.OpenDatabase({path});
  EXPECT_TRUE(controller.IsOpen()) << "the closed database let go of its file";
  EXPECT_EQ(view.commands, kOpen);
}

TEST_F(RepairControllerTest, DiagnoseAndRepairAfterDiagnoseRunsBothListsAndShowsWhatNext) {
  controller.OpenDatabase({WriteSound()});
  controller.RunDiagnose();
  // The first diagnosis has already shown its grid and logged its procedures. Without clearing
  // both, the checks below could be met by that run even if the combined command left the diagnose
  // list out.
  view.grids.clear();
  logged.Clear();

  controller.DiagnoseAndRepair();
  ASSERT_EQ(view.grids.size(), 2u);
  EXPECT_EQ(view.grids[0].kind, ProcedureListKind::Diagnose);
  EXPECT_EQ(view.grids[0].names, kDiagnoseNames);
  EXPECT_EQ(view.grids[1].kind, ProcedureListKind::Repair);
  EXPECT_EQ(view.grids[1].names, (std::vector<std::string>{"Header page recovery",
                                                           "Index Root Pages and Transaction Inventory Pages repairing",
                                                           "Repair of all relations", "Page inventory pages repair"}));
  for (const auto& names : {kDiagnoseNames, view.grids[1].names})
    for (const std::string& name : names) EXPECT_TRUE(logged.Has("INFO: Running procedure: " + name)) << name;
  EXPECT_EQ(view.confirmations, std::vector<std::string>{kRepairConfirmation});
  EXPECT_EQ(logged.CountStartingWith("INFO: --!-! -- Starting repair"), 1u);
  EXPECT_EQ(logged.lines.back(),
            "INFO: --!-! -- Finished repair. Now run standard means - click \"Final steps\" for details");
  EXPECT_TRUE(view.whatNextVisible);
}

TEST_F(RepairControllerTest, CancelInTheConfirmationRunsNoRepairProcedure) {
  const std::string path = WriteSound();
  const auto before = ReadWholeFile(path);
  controller.OpenDatabase({path});
  view.confirmAnswer = false;
  logged.Clear();

  controller.RunRepair();
  EXPECT_EQ(view.confirmations.size(), 1u);
  // Even the "Starting repair" line must be missing: the question has to come before anything is
  // logged or run.
  EXPECT_TRUE(logged.lines.empty());
  EXPECT_FALSE(view.whatNextShown);
  EXPECT_EQ(view.commands, kOpen);
  // Closed before the bytes are compared, so a write made on closing would be caught too.
  controller.CloseDatabase();
  EXPECT_EQ(ReadWholeFile(path), before);
}

// A repair list that does not run (a page size the user kept at open) is no finished repair: the
// user is not sent on to the final steps over a file nothing was done to.
TEST_F(RepairControllerTest, ARefusedRepairListIsNotReportedAsFinished) {
  PagesDb built({.pageSize = 4096});
  built.db.SetBytes(0, 16, "B8 0B");  // page size 3000, kept: the dialog is cancelled
  const std::string path = (dir / "p3000.fdb").string();
  built.db.WriteFile(path);
  const auto before = ReadWholeFile(path);
  controller.OpenDatabase({path});
  ASSERT_TRUE(controller.IsOpen());
  logged.Clear();

  controller.RunRepair();
  // The question is still asked once: the refusal over the page size comes from the repair list,
  // after the user has agreed.
  EXPECT_EQ(view.confirmations.size(), 1u);
  EXPECT_TRUE(logged.Has("ERROR: The repair list does not run: the page size 3000 is none of 1024, 2048, 4096, 8192 "
                         "and 16384. Nothing is written."))
      << Join(logged.lines);
  EXPECT_EQ(logged.CountStartingWith("INFO: --!-! -- Finished repair"), 0u);
  EXPECT_EQ(logged.lines.back(), "ERROR: --!-! -- The repair did not complete: see the errors above.");
  EXPECT_FALSE(view.whatNextShown);
  EXPECT_EQ(view.commands, kOpen);
  controller.CloseDatabase();
  EXPECT_EQ(ReadWholeFile(path), before);
}

TEST_F(RepairControllerTest, WhileAListRunsEveryCommandIsOffAndACloseRequestWaits) {
  controller.OpenDatabase({WriteSound()});
  std::vector<TRepairCommands> seen;
  std::vector<bool> closeAnswers;
  // The busy state has to be read from inside the run, since the controller sets other commands
  // when the list ends. The hook takes one sample per procedure, three for the diagnose list, and
  // asks to close each time.
  logged.onLine = [&](const std::string& line) {
    if (line.rfind("INFO: Running procedure: ", 0) != 0) return;
    seen.push_back(view.commands);
    closeAnswers.push_back(controller.RequestClose());
  };

  controller.RunDiagnose();
  ASSERT_EQ(seen.size(), 3u);
  for (const TRepairCommands& c : seen) EXPECT_EQ(c, kBusy);
  EXPECT_EQ(closeAnswers, (std::vector<bool>{false, false, false}));
  // Three refused requests lead to one closing, made by the controller itself. With no list
  // running, the request below is granted at once.
  EXPECT_EQ(view.closed, 1) << "the window closes once, after the run";
  EXPECT_TRUE(controller.RequestClose());
}

// A command that reaches the controller while a list runs (say through a pending click) is refused:
// the running list keeps its database and ends as it began.
TEST_F(RepairControllerTest, ACommandDuringARunIsRefused) {
  struct Case {
    const char* what;
    std::function<void(TRepairController&, const std::string& otherFile)> command;
  };
  const std::vector<Case> cases = {
      {"open", [](TRepairController& c, const std::string& other) { c.OpenDatabase({other}); }},
      {"close", [](TRepairController& c, const std::string&) { c.CloseDatabase(); }},
      {"diagnose", [](TRepairController& c, const std::string&) { c.RunDiagnose(); }},
      {"repair", [](TRepairController& c, const std::string&) { c.RunRepair(); }},
      {"diagnose and repair", [](TRepairController& c, const std::string&) { c.DiagnoseAndRepair(); }},
  };
  const std::string other = WriteSound("other.fdb");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingView runView;
    TRepairController runner(runView, "");
    runner.OpenDatabase({WriteSound()});
    ASSERT_TRUE(runner.IsOpen());
    logged.Clear();
    bool sent = false;
    logged.onLine = [&](const std::string& line) {
      // The second of the three procedures is chosen so that one has ended and one is still to
      // come. A command that broke off the list or started another would change the count of
      // procedure lines from three.
      if (sent || line != "INFO: Running procedure: Checking of RDB$Pages consistency") return;
      // Set before the command is sent: a command that wrongly started a list would log this same
      // line again and re-enter the hook without end.
      sent = true;
      c.command(runner, other);
    };

    runner.RunDiagnose();
    // The hook refers to locals of this loop pass. It must be gone before they are, or the open in
    // the next pass would log into a hook whose variables no longer exist.
    logged.onLine = nullptr;
    EXPECT_TRUE(sent);
    EXPECT_TRUE(runner.IsOpen());
    EXPECT_EQ(logged.CountStartingWith("INFO: Running procedure: "), kDiagnoseNames.size());
    // The log was cleared after the runner's own open, so a line counted here could come just from
    // the command sent during the run.
    EXPECT_EQ(logged.CountStartingWith("INFO: Open database files: "), 0u);
    EXPECT_FALSE(logged.Has("INFO: Database closed"));
    EXPECT_TRUE(runView.confirmations.empty());
    EXPECT_EQ(logged.lines.back(), "INFO:  ------------------- Finished diagnose--------");
    EXPECT_EQ(runView.commands, (TRepairCommands{.open = false, .diagnose = false, .repair = true, .close = true}));
  }
}

// Nobody is there to close a box in batch mode: what the run would show in one is a log line.
TEST_F(RepairControllerTest, BatchModeShowsNoBox) {
  const std::string path = WriteSound();
  bool failed = false;
  logged.onLine = [&](const std::string& line) {
    if (failed || line != "INFO: Running procedure: Header page check") return;
    // Set before the throw, so the hook fails on one line and lets the later ones through. That
    // leaves the log able to take the error line about the failure, and the run must go on to its
    // normal end with exit code 0.
    failed = true;
    throw std::runtime_error("the log cannot take this line");
  };
  RecordingView batchView;
  TRepairController batch(batchView, "");

  EXPECT_EQ(batch.RunBatch({path}), 0);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(ui.questions.empty());
  EXPECT_TRUE(logged.Has("ERROR: Cannot write to log[info] this msgRunning procedure: Header page check"));
  EXPECT_TRUE(logged.Has("INFO:  ------------------- Finished diagnose--------"));
}

}  // namespace
