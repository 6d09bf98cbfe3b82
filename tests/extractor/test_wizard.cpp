// The extraction wizard: its paths from page to page and the commands run between them (on fake
// pages and fake commands), the pages' controls and their screenshots, and the command in the main
// window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <deque>
#include <fstream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ExtractorTestSupport.h"
#include "GuiTestSupport.h"
#include "TestServer.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "seams/uEngineInterfaces.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uData.h"
#include "uExportOptions.h"
#include "uExtractorApp.h"
#include "uWizard.h"
#include "ufmWizardPages.h"

namespace tolvenik::extractor {
namespace {

using Trace = std::vector<std::string>;

// Takes the next scripted answer, or the given fallback once the script has run out. With creates
// = {false} the first call gives false and later ones true, so a case lists its answers up to the
// last one that matters. The queue is passed by reference and shrinks with each call.
template <typename T>
T Pop(std::deque<T>& queue, T whenEmpty) {
  if (queue.empty()) return whenEmpty;
  T value = queue.front();
  queue.pop_front();
  return value;
}

// The pages answer as scripted; a page without a scripted answer is cancelled.
class FakePages final : public IWizardPages {
public:
  // The trace belongs to the test and is shared with the fake commands, so pages and commands
  // stand in it in the order in which the wizard called them. It must outlive both fakes.
  explicit FakePages(Trace& trace) : trace_(trace) {}
  TWelcomeAnswer Welcome(bool closingNote) override {
    // The argument goes into the recorded text, so comparing traces also checks what the wizard
    // passed to the page.
    trace_.push_back(closingNote ? "welcome page (closing note)" : "welcome page");
    return Pop(welcome, TWelcomeAnswer{});
  }
  TTargetAnswer Target(const TTargetPageSetup& setup) override {
    // Each flag adds its own mark, in a fixed order. With both set the entry reads "target page
    // (current connection) (external metadata)", and expected traces must spell it that way.
    std::string page = "target page";
    if (setup.targetConnected) page += " (current connection)";
    if (setup.externalMetadataInUse) page += " (external metadata)";
    trace_.push_back(page);
    return Pop(target, TTargetAnswer{});
  }
  TSourceAnswer Source() override {
    trace_.push_back("source page");
    return Pop(source, TSourceAnswer{});
  }
  TExportAnswer Export(bool createdNew) override {
    // The mark for a new database tells whether the wizard remembers that the last target was
    // created and not just connected.
    trace_.push_back(createdNew ? "export page (new database)" : "export page");
    return Pop(exports, TExportAnswer{});
  }

  // The answers still to be given, one queue for each page. A page that is shown several times
  // takes its answers from the front, one for each showing.
  std::deque<TWelcomeAnswer> welcome = {};
  std::deque<TTargetAnswer> target;
  std::deque<TSourceAnswer> source;
  std::deque<TExportAnswer> exports;

private:
  Trace& trace_;
};

// How the fake external-metadata link ends.
enum class TLink { Cancelled, Linked, Aborted, Failed };

// The commands record what ran and change the state as the window's would.
class FakeCommands final : public IWizardCommands {
public:
  // Takes the same trace as the pages; a trace of its own would lose the order between pages and
  // commands.
  explicit FakeCommands(Trace& trace) : trace_(trace) {}
  // These three queries leave no trace entry: the wizard may ask as often as it likes without
  // changing the expected path.
  bool IsSourceOpen() override { return sourceOpen; }
  bool IsTargetConnected() override { return targetConnected; }
  bool ExternalMetadataInUse() override { return externalMetadata; }
  void CloseSource() override {
    trace_.push_back("close source");
    // External metadata go with the source, so closing it clears both flags.
    sourceOpen = externalMetadata = false;
  }
  void DisconnectTarget() override {
    trace_.push_back("disconnect target");
    targetConnected = false;
  }
  bool CreateTarget() override { return Attach("create target", creates); }
  bool ConnectTarget() override { return Attach("connect target", connects); }
  // Returns the scripted result and leaves the connection as it is. In the path cases 1 stands for
  // a script that ran, -1 for one that failed, which passes silently, and 0 for one that did not
  // run, which the wizard reports as an error.
  int RunScript(const QString& script) override {
    trace_.push_back("run script " + script.toStdString());
    return scriptResult;
  }
  void RereadTarget() override { trace_.push_back("reread target"); }
  void BindTargetBrowser() override { trace_.push_back("bind browser"); }
  void OpenSource(TSourceKind kind) override {
    // The outcome is taken first, because the trace entry has to say whether the open failed.
    const bool ok = Pop(opens, true);
    trace_.push_back(std::string(kind == TSourceKind::SingleFile ? "open single" : "open multi") +
                     (ok ? "" : " failed"));
    // A failed open leaves no source open, even if one was open before it. Either way the external
    // metadata of an earlier source no longer apply.
    sourceOpen = ok;
    externalMetadata = false;
  }
  // Plays one of four endings: a plain false, success, the silent abort and an ordinary error.
  // Success alone puts the metadata in use. The two exceptions let the tests tell an error that is
  // shown from one that is swallowed, while the wizard goes on after both.
  bool LinkExternalMetadata() override {
    switch (link) {
      case TLink::Cancelled: trace_.push_back("link metadata cancelled"); return false;
      case TLink::Linked:
        trace_.push_back("link metadata");
        externalMetadata = true;
        return true;
      case TLink::Aborted: trace_.push_back("link metadata aborted"); throw SilentAbort();
      case TLink::Failed: trace_.push_back("link metadata failed"); throw std::runtime_error("snapshot unreadable");
    }
    // Not reached with the four values above, but the compiler may not take the switch as
    // complete, and the function has to return something.
    return false;
  }
  void ExportStructure() override { trace_.push_back("export structure"); }
  void ExportAllTables(int mode) override {
    // The entry is written before the throw, so a broken export still shows in the trace. The mode
    // appears as its number: 0 for kIntegrityMoreData and 1 for kIntegrityMoreIntegrity.
    trace_.push_back("export tables mode " + std::to_string(mode) + (exportFails ? " failed" : ""));
    if (exportFails) throw std::runtime_error("export broke off");
  }
  void RescanIntegrity() override { trace_.push_back("rescan"); }
  void UpdateGenerators() override { trace_.push_back("update generators"); }
  // Error texts go into the trace too, so an error must appear at its exact place between the
  // steps.
  void ShowError(const QString& text) override { trace_.push_back("error: " + text.toStdString()); }

  // The state the wizard asks about. A case sets its start values, the commands change them, and
  // the test compares the source and target flags at the end.
  bool sourceOpen = false;
  bool targetConnected = false;
  bool externalMetadata = false;
  std::deque<bool> creates;   // true when empty
  std::deque<bool> connects;  // true when empty
  std::deque<bool> opens;     // true when empty
  int scriptResult = 1;
  TLink link = TLink::Cancelled;
  bool exportFails = false;

private:
  // Creating and connecting share this, because they differ only in their name and their queue of
  // results.
  bool Attach(const std::string& what, std::deque<bool>& results) {
    const bool ok = Pop(results, true);
    trace_.push_back(what + (ok ? "" : " failed"));
    // A failed attempt leaves nothing connected.
    targetConnected = ok;
    return ok;
  }
  Trace& trace_;
};

constexpr TPageResult kNext = TPageResult::Next;
constexpr TPageResult kBack = TPageResult::Back;

// The second value is viewOnly: true ends the wizard once the source is open, false leads on to
// the target and the export.
const TWelcomeAnswer kView{kNext, true};
const TWelcomeAnswer kExtract{kNext, false};
// A function, because the script's name differs between cases. The default gives an empty script,
// and then no "run script" entry may appear.
TTargetAnswer NewDb(const char* script = "") { return {kNext, TTargetChoice::NewDatabase, QString::fromLatin1(script)}; }
const TTargetAnswer kExisting{kNext, TTargetChoice::ExistingDatabase, {}};
const TTargetAnswer kCurrent{kNext, TTargetChoice::CurrentConnection, {}};
// On a Back answer the other values do not count. kSourceBack, for one, has the metadata box
// checked, and yet the traces show no link after it.
const TTargetAnswer kTargetBack{kBack, TTargetChoice::NewDatabase, {}};
const TSourceAnswer kSingle{kNext, TSourceKind::SingleFile, false};
const TSourceAnswer kMulti{kNext, TSourceKind::MultiVolume, false};
const TSourceAnswer kSingleWithMetadata{kNext, TSourceKind::SingleFile, true};
const TSourceAnswer kSourceBack{kBack, TSourceKind::SingleFile, true};
// The export page as it opens: the most data, tables and generators restored.
const TExportAnswer kExportAsOffered{kNext, false, true, kIntegrityMoreData, true};
const TExportAnswer kExportBack{kBack, false, true, kIntegrityMoreData, true};

// The steps of the export page with its defaults, and of the source page before it.
const Trace kOpenAndExport = {"source page", "open single", "export page", "export tables mode 0", "rescan",
                              "update generators"};

// The head is passed by value, so building a longer trace leaves shared ones such as kCreated as
// they are.
Trace Join(Trace head, const Trace& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Cases are written with designated initializers, which must follow the order of these fields. The
// defaults describe a run in which every attempt succeeds and the wizard finishes with source and
// target open, so a row states what differs. Page answers default to none, which means that a page
// shown without one is cancelled.
struct PathCase {
  const char* name;
  bool sourceOpen = false;
  bool targetConnected = false;
  std::deque<TWelcomeAnswer> welcome = {};
  std::deque<TTargetAnswer> target = {};
  std::deque<TSourceAnswer> source = {};
  std::deque<TExportAnswer> exports = {};
  // Results for creating, connecting and opening, used up in order. An empty queue means success.
  std::deque<bool> creates = {};
  std::deque<bool> connects = {};
  std::deque<bool> opens = {};
  int scriptResult = 1;
  TLink link = TLink::Cancelled;
  bool exportFails = false;  // the export's error leaves the wizard (after the rescan)
  // Not compared when exportFails is set, since Run then throws and returns nothing.
  TWizardEnd end = TWizardEnd::Finished;
  Trace trace = {};
  // What must be open afterwards. A case that ends early or just views has to turn one or both of
  // these off.
  bool sourceOpenAfter = true;
  bool targetConnectedAfter = true;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class WizardPathTest : public ::testing::TestWithParam<PathCase> {};

// Copies the case into the two fakes, runs one wizard over them and compares the whole trace.
// Because the comparison is exact, an extra, missing or misplaced step fails the test as surely as
// a wrong end does. The queues are copied because the fakes empty them and the parameter is const.
TEST_P(WizardPathTest, RunsItsPagesAndCommands) {
  const PathCase& c = GetParam();
  Trace trace;
  FakePages pages(trace);
  pages.welcome = c.welcome;
  pages.target = c.target;
  pages.source = c.source;
  pages.exports = c.exports;
  FakeCommands commands(trace);
  commands.sourceOpen = c.sourceOpen;
  commands.targetConnected = c.targetConnected;
  commands.creates = c.creates;
  commands.connects = c.connects;
  commands.opens = c.opens;
  commands.scriptResult = c.scriptResult;
  commands.link = c.link;
  commands.exportFails = c.exportFails;

  // When the export fails, the error must come out of Run; the trace and the state are still
  // compared afterwards, which shows that the rescan took place before it left.
  if (c.exportFails)
    EXPECT_THROW(TWizard(pages, commands).Run(), std::runtime_error);
  else
    EXPECT_EQ(TWizard(pages, commands).Run(), c.end);
  EXPECT_EQ(trace, c.trace);
  EXPECT_EQ(commands.sourceOpen, c.sourceOpenAfter);
  EXPECT_EQ(commands.targetConnected, c.targetConnectedAfter);
}

// The start of a path with a new target and no script. A script runs between the creation and the
// rereading, so those cases spell out their trace instead of using this.
const Trace kCreated = {"welcome page", "target page", "create target", "reread target", "bind browser"};

// FailedCreateShowsTheTargetPageAgain shows how a row plays out: creates = {false} fails the first
// attempt and leaves nothing connected, so the target page returns without "(current connection)";
// the queue is then empty and the second attempt succeeds. In the cancel cases the path stops at
// the first page that has no answer left, and the flags show that nothing done before it is
// undone. "(new database)" on the export page follows the last target chosen, also after going
// back.
INSTANTIATE_TEST_SUITE_P(
    Paths, WizardPathTest,
    ::testing::Values(
        // Viewing: welcome, source, end; no target.
        PathCase{.name = "ViewOnly",
                 .welcome = {kView},
                 .source = {kSingle},
                 .trace = {"welcome page", "source page", "open single"},
                 .targetConnectedAfter = false},
        PathCase{.name = "ViewOnlyMultiVolume",
                 .welcome = {kView},
                 .source = {kMulti},
                 .trace = {"welcome page", "source page", "open multi"},
                 .targetConnectedAfter = false},
        // What is open is closed after the welcome page, before anything else.
        PathCase{.name = "WelcomeClosesTheOpenSourceAndTarget",
                 .sourceOpen = true,
                 .targetConnected = true,
                 .welcome = {kView},
                 .source = {kSingle},
                 .trace = {"welcome page (closing note)", "close source", "disconnect target", "source page",
                           "open single"},
                 .targetConnectedAfter = false},
        PathCase{.name = "WelcomeNoteForAConnectedTargetAlone",
                 .targetConnected = true,
                 .welcome = {kExtract},
                 .target = {NewDb()},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join({"welcome page (closing note)", "disconnect target", "target page", "create target",
                                "reread target", "bind browser", "source page", "open single"},
                               {"export page (new database)", "export tables mode 0", "rescan", "update generators"})},
        // A new target: created, read again, bound; the source; the export with the structure offered.
        PathCase{.name = "NewTargetWithoutScript",
                 .welcome = {kExtract},
                 .target = {NewDb()},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join(kCreated, {"source page", "open single", "export page (new database)",
                                          "export tables mode 0", "rescan", "update generators"})},
        PathCase{.name = "NewTargetScriptRan",
                 .welcome = {kExtract},
                 .target = {NewDb("fix.sql")},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .trace = {"welcome page", "target page", "create target", "run script fix.sql", "reread target",
                           "bind browser", "source page", "open single", "export page (new database)",
                           "export tables mode 0", "rescan", "update generators"}},
        PathCase{.name = "NewTargetScriptFailedGoesOnSilently",
                 .welcome = {kExtract},
                 .target = {NewDb("fix.sql")},
                 .source = {},
                 .scriptResult = -1,
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page", "target page", "create target", "run script fix.sql", "reread target",
                           "bind browser", "source page"},
                 .sourceOpenAfter = false},
        PathCase{.name = "NewTargetScriptDidNotRun",
                 .welcome = {kExtract},
                 .target = {NewDb("fix.sql")},
                 .source = {},
                 .scriptResult = 0,
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page", "target page", "create target", "run script fix.sql",
                           "error: Execution of SQL script was canceled!", "reread target", "bind browser",
                           "source page"},
                 .sourceOpenAfter = false},
        // An existing target: the export does not offer the structure.
        PathCase{.name = "ExistingTarget",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join({"welcome page", "target page", "connect target"}, kOpenAndExport)},
        PathCase{.name = "CurrentConnectionAfterGoingBack",
                 .welcome = {kExtract},
                 .target = {kExisting, kCurrent},
                 .source = {kSourceBack, kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join({"welcome page", "target page", "connect target", "source page",
                                "target page (current connection)"},
                               kOpenAndExport)},
        // Back after a create: the current connection; a new create after an existing one.
        PathCase{.name = "BackAfterCreateOffersTheCurrentConnection",
                 .welcome = {kExtract},
                 .target = {NewDb(), kCurrent},
                 .source = {kSourceBack, kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join(kCreated, {"source page", "target page (current connection)", "source page",
                                          "open single", "export page (new database)", "export tables mode 0",
                                          "rescan", "update generators"})},
        PathCase{.name = "CreatedNewFollowsTheLastTarget",
                 .welcome = {kExtract},
                 .target = {kExisting, NewDb()},
                 .source = {kSourceBack, kSingle},
                 .exports = {kExportAsOffered},
                 .trace = {"welcome page", "target page", "connect target", "source page",
                           "target page (current connection)", "create target", "reread target", "bind browser",
                           "source page", "open single", "export page (new database)", "export tables mode 0",
                           "rescan", "update generators"}},
        PathCase{.name = "CreatedNewFalseAgainAfterConnecting",
                 .welcome = {kExtract},
                 .target = {NewDb(), kExisting},
                 .source = {kSourceBack, kSingle},
                 .exports = {kExportAsOffered},
                 .trace = Join(kCreated, Join({"source page", "target page (current connection)", "connect target"},
                                              kOpenAndExport))},
        // Failures: the page that led there again.
        PathCase{.name = "FailedCreateShowsTheTargetPageAgain",
                 .welcome = {kExtract},
                 .target = {NewDb(), NewDb()},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .creates = {false},
                 .trace = Join({"welcome page", "target page", "create target failed", "target page", "create target",
                                "reread target", "bind browser"},
                               {"source page", "open single", "export page (new database)", "export tables mode 0",
                                "rescan", "update generators"})},
        PathCase{.name = "FailedConnectShowsTheTargetPageAgain",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .connects = {false},
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page", "target page", "connect target failed", "target page"},
                 .sourceOpenAfter = false,
                 .targetConnectedAfter = false},
        PathCase{.name = "FailedOpenShowsTheSourcePageAgain",
                 .welcome = {kView},
                 .source = {kSingle, kSingle},
                 .opens = {false},
                 .trace = {"welcome page", "source page", "open single failed", "source page", "open single"},
                 .targetConnectedAfter = false},
        // The metadata box: the link after an open; a cancelled link goes on to the export.
        PathCase{.name = "MetadataLinkCancelledGoesOnToTheExport",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingleWithMetadata},
                 .exports = {kExportAsOffered},
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "link metadata cancelled", "export page", "export tables mode 0", "rescan",
                           "update generators"}},
        // A link that fails goes on as a cancelled one; its error is shown unless it was a silent abort.
        PathCase{.name = "MetadataLinkAbortedGoesOnToTheExport",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingleWithMetadata},
                 .exports = {kExportAsOffered},
                 .link = TLink::Aborted,
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "link metadata aborted", "export page", "export tables mode 0", "rescan",
                           "update generators"}},
        PathCase{.name = "MetadataLinkFailedIsShownAndGoesOnToTheExport",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingleWithMetadata},
                 .exports = {kExportAsOffered},
                 .link = TLink::Failed,
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "link metadata failed", "error: snapshot unreadable", "export page",
                           "export tables mode 0", "rescan", "update generators"}},
        PathCase{.name = "MetadataLinkFailedWhenViewingEnds",
                 .welcome = {kView},
                 .source = {kSingleWithMetadata},
                 .link = TLink::Failed,
                 .trace = {"welcome page", "source page", "open single", "link metadata failed",
                           "error: snapshot unreadable"},
                 .targetConnectedAfter = false},
        PathCase{.name = "NoMetadataLinkAfterAFailedOpen",
                 .welcome = {kView},
                 .source = {kSingleWithMetadata},
                 .opens = {false},
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page", "source page", "open single failed", "source page"},
                 .sourceOpenAfter = false,
                 .targetConnectedAfter = false},
        // "<<Go back".
        PathCase{.name = "BackFromTheTargetPageToTheWelcome",
                 .welcome = {kExtract, kView},
                 .target = {kTargetBack},
                 .source = {kSingle},
                 .trace = {"welcome page", "target page", "welcome page", "source page", "open single"},
                 .targetConnectedAfter = false},
        // Back twice after connecting an existing target: the welcome page tells that it closes it.
        PathCase{.name = "BackFromTheSourceAndTheTargetPageToTheWelcome",
                 .welcome = {kExtract, kView},
                 .target = {kExisting, kTargetBack},
                 .source = {kSourceBack, kSingle},
                 .trace = {"welcome page", "target page", "connect target", "source page",
                           "target page (current connection)", "welcome page (closing note)", "disconnect target",
                           "source page", "open single"},
                 .targetConnectedAfter = false},
        PathCase{.name = "BackFromTheSourcePageWhenViewing",
                 .welcome = {kView, kView},
                 .source = {kSourceBack, kSingle},
                 .trace = {"welcome page", "source page", "welcome page", "source page", "open single"},
                 .targetConnectedAfter = false},
        // The source is open when the source page shows again: its open runs all the same.
        PathCase{.name = "BackFromTheExportPageOpensAgain",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingle, kMulti},
                 .exports = {kExportBack, kExportAsOffered},
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "export page", "source page", "open multi", "export page", "export tables mode 0",
                           "rescan", "update generators"}},
        // The export page's steps.
        PathCase{.name = "ExportStructureOnlyWithoutIntegrity",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingle},
                 .exports = {TExportAnswer{kNext, true, false, kIntegrityNotManage, false}},
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "export page", "export structure"}},
        PathCase{.name = "ExportEverythingForIntegrity",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingle},
                 .exports = {TExportAnswer{kNext, true, true, kIntegrityMoreIntegrity, true}},
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "export page", "export structure", "export tables mode 1", "rescan", "update generators"}},
        // An export that breaks off: the store is rescanned all the same, and the error goes on.
        PathCase{.name = "ExportErrorRescansAndGoesOn",
                 .welcome = {kExtract},
                 .target = {kExisting},
                 .source = {kSingle},
                 .exports = {kExportAsOffered},
                 .exportFails = true,
                 .trace = {"welcome page", "target page", "connect target", "source page", "open single",
                           "export page", "export tables mode 0 failed", "rescan"}},
        // "Cancel": a silent end, nothing undone.
        PathCase{.name = "CancelOnTheWelcomePage",
                 .sourceOpen = true,
                 .targetConnected = true,
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page (closing note)"}},
        PathCase{.name = "CancelOnTheTargetPage",
                 .sourceOpen = true,
                 .targetConnected = true,
                 .welcome = {kExtract},
                 .end = TWizardEnd::Cancelled,
                 .trace = {"welcome page (closing note)", "close source", "disconnect target", "target page"},
                 .sourceOpenAfter = false,
                 .targetConnectedAfter = false},
        PathCase{.name = "CancelOnTheSourcePage",
                 .welcome = {kExtract},
                 .target = {NewDb()},
                 .end = TWizardEnd::Cancelled,
                 .trace = Join(kCreated, {"source page"}),
                 .sourceOpenAfter = false},
        PathCase{.name = "CancelOnTheExportPage",
                 .welcome = {kExtract},
                 .target = {NewDb()},
                 .source = {kSingle},
                 .end = TWizardEnd::Cancelled,
                 .trace = Join(kCreated, {"source page", "open single", "export page (new database)"})}),
    [](const auto& info) { return std::string(info.param.name); });

// The target page learns that external metadata are in use (it then gives no warning).
TEST(WizardPaths, TheTargetPageKnowsOfExternalMetadata) {
  Trace trace;
  FakePages pages(trace);
  FakeCommands commands(trace);
  commands.link = TLink::Linked;
  pages.welcome = {kExtract};
  pages.target = {kExisting};
  // The first answer opens the source and links the metadata. The export page then goes back, the
  // second answer goes back once more, and the target page shows again with both the connection
  // and the metadata in place. No answer is left for it, so the run ends as cancelled.
  pages.source = {kSingleWithMetadata, kSourceBack};
  pages.exports = {kExportBack};
  EXPECT_EQ(TWizard(pages, commands).Run(), TWizardEnd::Cancelled);
  EXPECT_EQ(trace, (Trace{"welcome page", "target page", "connect target", "source page", "open single",
                          "link metadata", "export page", "source page",
                          "target page (current connection) (external metadata)"}));
}

// ---- The pages ----

using test::SaveScreenshot;
using test::ScriptedPrompts;

// A page fits its texts: each button and check box is as wide as its text needs, inside the page.
void ExpectNothingClipped(QWidget* page) {
  // Measures the buttons that the page shows in its present state, so a page whose controls change
  // is checked again after the change. The page stays shown afterwards.
  page->show();  // the layout places the controls
  // Places the controls at once; otherwise the sizes read below could date from before the layout.
  page->layout()->activate();
  // QAbstractButton covers push buttons, radio buttons and check boxes alike.
  for (auto* button : page->findChildren<QAbstractButton*>()) {
    // Hidden controls take no part in the layout, so their size says nothing.
    if (!button->isVisibleTo(page)) continue;
    // A push button may be narrower than the style's minimum ("..."), never than its text.
    const int needed = qobject_cast<QPushButton*>(button) != nullptr
                           ? button->fontMetrics().horizontalAdvance(button->text()) + 8
                           : button->sizeHint().width();
    EXPECT_GE(button->width(), needed) << button->objectName().toStdString();
    // Buttons may sit inside a group box, so their corner is translated to the page's coordinates
    // before the comparison.
    EXPECT_TRUE(page->rect().contains(QRect(button->mapTo(page, QPoint(0, 0)), button->size())))
        << button->objectName().toStdString();
  }
}

TEST(WizardPages, TheWelcomePageOffersViewingAndTellsWhatItCloses) {
  // Both forms of the page run through the same checks; the note changes the title text and
  // nothing else that is tested here.
  for (const bool note : {false, true}) {
    TfmWPSelectExtractProcess page(nullptr, note);
    EXPECT_EQ(page.windowTitle(), "Extractor process wizard!");
    const QString intro = QStringLiteral("This wizard will guide you through the extract data process.");
    EXPECT_EQ(page.laTitle->text(),
              note ? intro + "\r\nNote that it will close any of currently opened source or destination database."
                   : intro);
    // The first page has nothing to go back to, so it has no such button at all; code that handles
    // the pages alike has to allow for the null pointer.
    EXPECT_EQ(page.btBack, nullptr);
    EXPECT_EQ(page.btNext->text(), "Next>>");
    EXPECT_EQ(page.btCancel->text(), "Cancel");
    EXPECT_EQ(page.gbWhatToDo->title(), "Please, select what do you want to do:");
    EXPECT_TRUE(page.rbViewCorruptedDB->isChecked());
    EXPECT_FALSE(page.rbExtractCorruptedDB->isChecked());
    EXPECT_TRUE(page.ViewOnly());
    page.rbExtractCorruptedDB->click();
    EXPECT_FALSE(page.ViewOnly());
    // Back to the choice the page opens with, so that the screenshot shows the page as the user
    // first sees it.
    page.rbViewCorruptedDB->click();
    ExpectNothingClipped(&page);
    if (note) {
      // The line break as the system's texts have it shows as a plain one: two lines, no mark.
      QLabel plain(QString(page.laTitle->text()).replace("\r\n", "\n"), &page);
      // Font, alignment and size are taken over, so the two labels can differ only in how they
      // draw the line break. The images are then compared pixel by pixel.
      plain.setFont(page.laTitle->font());
      plain.setAlignment(page.laTitle->alignment());
      plain.resize(page.laTitle->size());
      EXPECT_EQ(page.laTitle->sizeHint(), plain.sizeHint());
      EXPECT_EQ(page.laTitle->grab().toImage(), plain.grab().toImage());
    }
    SaveScreenshot(&page, note ? "wizard-welcome-closing-note" : "wizard-welcome");
  }
}

// The setup's two flags are, in order, whether a target is connected and whether external metadata
// are in use. The name also ends up in the screenshot's file name.
struct TargetSetupCase {
  const char* name;
  TTargetPageSetup setup;
  // One flag for both, because a connected target is offered and preselected at once.
  bool currentShownAndSelected;
};

class WizardTargetPageTest : public ::testing::TestWithParam<TargetSetupCase> {};

// Checks the page right after SetUp, before a click. A single condition, connected or not, decides
// the preselected choice, the script controls and the note.
TEST_P(WizardTargetPageTest, SetsUpWithTheTargetsState) {
  const TargetSetupCase& c = GetParam();
  TfmWPSelectDSTDb1 page(nullptr);
  page.SetUp(c.setup);
  const bool connected = c.currentShownAndSelected;
  EXPECT_EQ(page.laTitle->text(), "Destination database");
  EXPECT_EQ(page.gbTarget->title(), "Which of the database do you want to use as a target:");
  EXPECT_EQ(page.cbExecuteSQL->text(), "Execute the SQL sctript after creation:");
  // The page itself is not shown yet, so isVisible() would be false for any control; isVisibleTo
  // tells whether it would show together with the page.
  EXPECT_EQ(page.rbCurrentConnection->isVisibleTo(&page), connected);
  EXPECT_EQ(page.rbCurrentConnection->isChecked(), connected);
  EXPECT_EQ(page.rbNewDB->isChecked(), !connected);
  EXPECT_FALSE(page.rbExistingDB->isChecked());
  // A new database may have a script run on it; the note stands for the other choices.
  EXPECT_FALSE(page.cbExecuteSQL->isChecked());
  EXPECT_EQ(page.cbExecuteSQL->isEnabled(), !connected);
  EXPECT_EQ(page.btExecuteSQL->isEnabled(), !connected);
  EXPECT_FALSE(page.edExecuteSQL->isEnabled());
  // The script's name comes from the file choice and not from typing, so the field stays
  // read-only.
  EXPECT_TRUE(page.edExecuteSQL->isReadOnly());
  EXPECT_EQ(page.laNote->isVisibleTo(&page), connected);
  EXPECT_EQ(page.laNote->text(),
            "There will be created some persistent objects to manage constraints during export procedure.");
  EXPECT_EQ(page.Choice(), connected ? TTargetChoice::CurrentConnection : TTargetChoice::NewDatabase);
  EXPECT_TRUE(page.Script().isEmpty());
  // Unlike the first page this one has a back button, and the pointer must be valid before its
  // text is read.
  ASSERT_NE(page.btBack, nullptr);
  EXPECT_EQ(page.btBack->text(), "<<Go back");
  ExpectNothingClipped(&page);
  SaveScreenshot(&page, QStringLiteral("wizard-target-") + QString::fromLatin1(c.name));
}

INSTANTIATE_TEST_SUITE_P(Setups, WizardTargetPageTest,
                         ::testing::Values(TargetSetupCase{"nothing-connected", {false, false}, false},
                                           TargetSetupCase{"connected", {true, false}, true}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           // Hyphens are not allowed in GoogleTest names, so "nothing-connected"
                           // becomes "nothingconnected" for the test, while the screenshot keeps
                           // the hyphen.
                           std::erase(name, '-');
                           return name;
                         });

// Follows one page through a series of clicks, so each step starts from the state the last one
// left. The file choices are counted over the whole test, and a choice without a scripted answer
// counts as cancelled.
TEST(WizardPages, TheTargetPagesScriptIsChosenWithItsBox) {
  ScriptedPrompts prompts;
  TfmWPSelectDSTDb1 page(nullptr);
  page.SetUp({false, false});

  // Checking the box without a script opens the choice at once; a cancelled choice unchecks it.
  page.cbExecuteSQL->click();
  ASSERT_EQ(prompts.filePicks.size(), 1u);
  EXPECT_EQ(prompts.filePicks[0].title, "select script to execute");
  EXPECT_EQ(prompts.filePicks[0].filter, "SQL files (*.sql)|*.sql|All files (*.*)|*.*");
  EXPECT_EQ(prompts.filePicks[0].defaultExtension, "*.sql");
  EXPECT_TRUE(prompts.filePicks[0].mustExist);
  EXPECT_FALSE(page.cbExecuteSQL->isChecked());
  EXPECT_FALSE(page.edExecuteSQL->isEnabled());
  EXPECT_TRUE(page.Script().isEmpty());

  // One answer for one choice; it is used up by the next click.
  prompts.fileAnswers = {"/scripts/fix.sql"};
  page.cbExecuteSQL->click();
  EXPECT_TRUE(page.cbExecuteSQL->isChecked());
  EXPECT_TRUE(page.edExecuteSQL->isEnabled());
  EXPECT_EQ(page.edExecuteSQL->text(), "/scripts/fix.sql");
  EXPECT_EQ(page.Script(), "/scripts/fix.sql");
  ExpectNothingClipped(&page);
  SaveScreenshot(&page, "wizard-target-script");

  // Unchecked, the name stays but is no script; checked again, no second choice is asked.
  page.cbExecuteSQL->click();
  EXPECT_TRUE(page.Script().isEmpty());
  EXPECT_FALSE(page.edExecuteSQL->isEnabled());
  page.cbExecuteSQL->click();
  // Still two choices: the cancelled one and the one that gave fix.sql. Checking the box again
  // reuses the name kept in the field.
  EXPECT_EQ(prompts.filePicks.size(), 2u);
  EXPECT_EQ(page.Script(), "/scripts/fix.sql");

  // "..." chooses another; its cancel unchecks the box.
  prompts.fileAnswers = {"/scripts/other.sql"};
  page.btExecuteSQL->click();
  EXPECT_EQ(page.Script(), "/scripts/other.sql");
  // The answer was used up by the click before, so this choice is cancelled. The box goes off and
  // with it the script, although one was set.
  page.btExecuteSQL->click();
  EXPECT_FALSE(page.cbExecuteSQL->isChecked());
  EXPECT_TRUE(page.Script().isEmpty());

  // Another choice turns the script off and shows the note; "Create new database" gives them back.
  prompts.fileAnswers = {"/scripts/fix.sql"};
  // Chosen through the button while the box is off, so that the other target choice has a script
  // to turn off.
  page.btExecuteSQL->click();
  page.rbExistingDB->click();
  EXPECT_EQ(page.Choice(), TTargetChoice::ExistingDatabase);
  EXPECT_FALSE(page.cbExecuteSQL->isChecked());
  EXPECT_FALSE(page.cbExecuteSQL->isEnabled());
  EXPECT_FALSE(page.btExecuteSQL->isEnabled());
  EXPECT_FALSE(page.edExecuteSQL->isEnabled());
  EXPECT_TRUE(page.laNote->isVisibleTo(&page));
  EXPECT_TRUE(page.Script().isEmpty());
  // Both script controls can be used again and the note is gone, as when the page opened.
  page.rbNewDB->click();
  EXPECT_TRUE(page.cbExecuteSQL->isEnabled());
  EXPECT_TRUE(page.btExecuteSQL->isEnabled());
  EXPECT_FALSE(page.laNote->isVisibleTo(&page));
}

TEST(WizardPages, TheTargetPageWarnsAboutCodepageAndDialectUnlessExternalMetadataAreInUse) {
  for (const bool external : {false, true}) {
    ScriptedPrompts prompts;
    TfmWPSelectDSTDb1 page(nullptr);
    // Nothing is connected in either round, so the metadata flag alone decides about the warning.
    page.SetUp({false, external});
    page.btNext->click();
    // The page is accepted in both rounds: the warning informs and does not hold the user back.
    EXPECT_EQ(page.result(), QDialog::Accepted);
    if (external) {
      EXPECT_TRUE(prompts.messages.empty());
      continue;
    }
    // Exactly one message, and the first entry may be read only once that is sure.
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "Warning!\r\nThe codepage and SQL dialect of the source and target databases must be set correctly!");
    EXPECT_EQ(prompts.messages[0].caption, QString::fromStdString(ApplicationTitle()));
    EXPECT_EQ(prompts.messages[0].icon, MessageIcon::Warning);
    // The box must have an owner window, unlike the "not found" message of the log viewer's
    // search.
    EXPECT_TRUE(prompts.messages[0].owned);
  }
}

// Checks the defaults that a plain click on "Next>>" would send: a single file with the metadata
// box checked.
TEST(WizardPages, TheSourcePageOffersASingleFileAndTheMetadataLink) {
  TfmWPSelectSRCDb1 page(nullptr);
  EXPECT_EQ(page.laTitle->text(), "Choose type of the source (corrupted) database");
  EXPECT_TRUE(page.rbSinglevolume->isChecked());
  EXPECT_EQ(page.rbSinglevolume->text(), "Single file database");
  EXPECT_EQ(page.rbMultivolume->text(), "Multivolume database");
  EXPECT_TRUE(page.cbUseExternalMetadata->isChecked());
  EXPECT_EQ(page.cbUseExternalMetadata->text(), "I have a copy of metadata from IB-Orvistane and want to use it!");
  EXPECT_EQ(page.Kind(), TSourceKind::SingleFile);
  page.rbMultivolume->click();
  EXPECT_EQ(page.Kind(), TSourceKind::MultiVolume);
  // Puts the first choice back, so that the screenshot shows the page as it opens.
  page.rbSinglevolume->click();
  ExpectNothingClipped(&page);
  SaveScreenshot(&page, "wizard-source");
}

TEST(WizardPages, TheExportPageOffersTheStructureForANewDatabase) {
  // Whether the target is new decides the structure box and nothing else here: the integrity
  // choice, the tables and the generators start the same in both rounds.
  for (const bool createdNew : {true, false}) {
    TfmwpExportStep1 page(nullptr, createdNew);
    EXPECT_EQ(page.laTitle->text(), "We are ready to export");
    EXPECT_EQ(page.gbConfirm->title(), "Confirm desired steps");
    EXPECT_TRUE(page.rbMaxData->isChecked());
    EXPECT_EQ(page.rbDoNotManage->text(),
              "Do not manage integrity, let firebird and fortune do that (may be usefull only for new database)");
    EXPECT_EQ(page.cbExportStructureToNewDB->text(),
              "Try to create copies of releations inside the destination database before export");
    EXPECT_EQ(page.cbExportStructureToNewDB->isChecked(), createdNew);
    EXPECT_TRUE(page.cbRestoreData->isChecked());
    EXPECT_TRUE(page.cbRestoreGenerators->isChecked());
    ExpectNothingClipped(&page);
    SaveScreenshot(&page, createdNew ? "wizard-export-new-database" : "wizard-export");
  }
}

TEST(WizardPages, TheExportPagesIntegrityModes) {
  TfmwpExportStep1 page(nullptr, false);
  // The page opens with rbMaxData selected, so that button comes last. Clicked first, it would
  // pass even if the click did nothing.
  const std::vector<std::pair<QRadioButton*, int>> modes = {{page.rbMaxIntegrity, kIntegrityMoreIntegrity},
                                                            {page.rbDoNotManage, kIntegrityNotManage},
                                                            {page.rbMaxData, kIntegrityMoreData}};
  for (const auto& [button, mode] : modes) {
    button->click();
    EXPECT_EQ(page.IntegrityMode(), mode) << button->objectName().toStdString();
  }
}

// Each page as the driver sees it: its buttons' results and what it was set to.
TEST(WizardPages, TheDialogsAnswerWithTheirButtons) {
  ScriptedPrompts prompts;
  // Parent for the dialogs; the click helper checks that they really belong to it.
  QWidget owner;
  TWizardDialogs dialogs(&owner);
  // Makes a handler that presses the named button. The inner lambda keeps the pointer to the name,
  // so the name must outlive it, as the string literals used here do. The owner is captured by
  // reference and lives as long as the test.
  const auto click = [&owner](const char* button) {
    return [&owner, button](QWidget* dialog) {
      EXPECT_EQ(dialog->parentWidget(), &owner);
      auto* target = dialog->findChild<QPushButton*>(QLatin1String(button));
      ASSERT_NE(target, nullptr) << button;
      target->click();
    };
  };

  TWelcomeAnswer welcome;
  // The call returns when its dialog closes, so the answer is assigned by the first lambda while
  // the second one presses the buttons. Choosing extraction first makes viewOnly differ from what
  // the page has preset.
  EXPECT_TRUE(test::WithModalDialog([&] { welcome = dialogs.Welcome(false); },
                                    [](QWidget* dialog) {
                                      dialog->findChild<QRadioButton*>("rbExtractCorruptedDB")->click();
                                      dialog->findChild<QPushButton*>("btNext")->click();
                                    }));
  EXPECT_EQ(welcome.result, TPageResult::Next);
  EXPECT_FALSE(welcome.viewOnly);

  TTargetAnswer target;
  // Connected and with metadata in use: the current connection is preselected, and "Next>>" brings
  // no warning box that would have to be answered.
  EXPECT_TRUE(test::WithModalDialog([&] { target = dialogs.Target({true, true}); }, click("btNext")));
  EXPECT_EQ(target.result, TPageResult::Next);
  EXPECT_EQ(target.choice, TTargetChoice::CurrentConnection);
  EXPECT_TRUE(target.script.isEmpty());
  EXPECT_TRUE(test::WithModalDialog([&] { target = dialogs.Target({false, true}); }, click("btBack")));
  EXPECT_EQ(target.result, TPageResult::Back);

  TSourceAnswer source;
  // Cancel comes first and Next second on the same variable, so the second result cannot be left
  // over from the first.
  EXPECT_TRUE(test::WithModalDialog([&] { source = dialogs.Source(); }, click("btCancel")));
  EXPECT_EQ(source.result, TPageResult::Cancel);
  EXPECT_TRUE(test::WithModalDialog([&] { source = dialogs.Source(); }, click("btNext")));
  EXPECT_EQ(source.result, TPageResult::Next);
  EXPECT_EQ(source.kind, TSourceKind::SingleFile);
  EXPECT_TRUE(source.useExternalMetadata);

  TExportAnswer exported;
  EXPECT_TRUE(test::WithModalDialog([&] { exported = dialogs.Export(true); }, click("btNext")));
  EXPECT_EQ(exported.result, TPageResult::Next);
  EXPECT_TRUE(exported.exportStructure);
  EXPECT_TRUE(exported.restoreTables);
  EXPECT_EQ(exported.integrityMode, kIntegrityMoreData);
  EXPECT_TRUE(exported.restoreGenerators);
  // The boxes are read on the way back as well: for a target that was not created here the
  // structure is off, which replaces the true of the call before.
  EXPECT_TRUE(test::WithModalDialog([&] { exported = dialogs.Export(false); }, click("btBack")));
  EXPECT_EQ(exported.result, TPageResult::Back);
  EXPECT_FALSE(exported.exportStructure);
  EXPECT_TRUE(prompts.messages.empty());  // external metadata in use: no warning
}

// ---- The command in the main window ----

class WizardCommandTest : public ::testing::Test {
protected:
  // Starts the whole application on the test's folder and takes its main window. If the start
  // fails, the fatal assertion ends the set-up and GoogleTest does not run the test's body.
  void SetUp() override {
    app_ = test::StartExtractor(dir_.Path());
    ASSERT_NE(app_, nullptr);
    w_ = app_->MainWindow();
  }
  void TearDown() override {
    // The application goes before the logger, so nothing in it can still write to a log that has
    // been freed. The window pointer w_ is dangling from here on.
    app_.reset();
    FreeZTLogger();
    ClearExtractedBlobFolder();
  }
  // Looks the action up by its object name at each call; the result is null if the window has no
  // action of that name.
  QAction* Wizard() const { return w_->findChild<QAction*>("acWizard"); }

  test::TempDir dir_;
  // Records message boxes and file choices and gives the scripted answers to the latter. It is
  // declared before app_, so it outlives the application.
  ScriptedPrompts prompts_;
  std::unique_ptr<TExtractorApp> app_;
  // Not owned: the window belongs to app_ and must not be used after its reset.
  TfmMain* w_ = nullptr;
};

void Click(QWidget* dialog, const char* name) { test::ClickButton(dialog, name); }

// Viewing with the metadata box checked: the file opens, the link's selector shows after it, and its
// Cancel ends the wizard with the file's own system relations.
TEST_F(WizardCommandTest, ViewingOpensTheSourceAndEnds) {
  TOLVENIK_REQUIRE_TESTDATA("fb25-4k-employee.fdb");
  ASSERT_TRUE(Wizard()->isEnabled());
  // One answer for one file choice: the one that opening a single file asks for.
  prompts_.fileAnswers = {QString::fromStdString((test::TestDataDir() / "fb25-4k-employee.fdb").string())};
  std::vector<QString> pages;
  // Triggering the action returns when the wizard has ended. The handlers are used in order, one
  // for each dialog that opens, so their number and order are the expected path: welcome, source,
  // selector. Each handler has to close its dialog, or the wizard would stay in it.
  const bool handled = test::WithModalDialogs([&] { Wizard()->trigger(); },
                                              {[&](QWidget* page) {
                                                 pages.push_back(page->objectName());
                                                 Click(page, "btNext");
                                               },
                                               [&](QWidget* page) {
                                                 pages.push_back(page->objectName());
                                                 // The page is left as it opens, so the checked box
                                                 // is what brings up the selector next.
                                                 Click(page, "btNext");  // with the metadata box checked
                                               },
                                               [&](QWidget* selector) {
                                                 pages.push_back(selector->objectName());
                                                 Click(selector, "btCancel");
                                               }});
  EXPECT_TRUE(handled);
  EXPECT_EQ(pages, (std::vector<QString>{"fmWPSelectExtractProcess", "fmWPSelectSRCDb1", "fmMDSrcSelector"}));
  EXPECT_TRUE(w_->IsSourceOpen());
  // The cancelled link must not leave the window's command for external metadata checked.
  EXPECT_FALSE(w_->findChild<QAction*>("acUseExtMetadata")->isChecked());
  // One file was asked for, the database. Cancelling the selector led to no second choice.
  EXPECT_EQ(prompts_.filePicks.size(), 1u);

  // Run again while the source is open: the welcome note, the source closed after "Next>>"; a
  // cancelled source page ends the wizard with nothing open.
  QString welcomeText;
  EXPECT_TRUE(test::WithModalDialogs([&] { Wizard()->trigger(); },
                                     {[&](QWidget* page) {
                                        // The text is copied while the page is open, since the
                                        // page may be gone once the wizard has ended.
                                        welcomeText = page->findChild<QLabel*>("laTitle")->text();
                                        Click(page, "btNext");
                                      },
                                      [&](QWidget* page) { Click(page, "btCancel"); }}));
  EXPECT_TRUE(welcomeText.contains("Note that it will close any of currently opened source or destination database."));
  // The source was closed when the welcome page was left, and cancelling the next page does not
  // bring it back.
  EXPECT_FALSE(w_->IsSourceOpen());
}

// "&Wizard..." stays enabled while the wizard runs, and its pages let window messages run: a second
// start from inside the wizard does nothing.
TEST_F(WizardCommandTest, DoesNotStartAgainWhileItRuns) {
  // Set when a second dialog opens on top of the first, which is what must not happen.
  bool nested = false;
  const bool handled = test::WithModalDialogs([&] { Wizard()->trigger(); },
                                              {[&](QWidget* welcome) {
                                                 ASSERT_TRUE(Wizard()->isEnabled());
                                                 // A second welcome page, should one open, is cancelled
                                                 // (and counted) instead of waiting for a user.
                                                 QTimer fallback;
                                                 // With a delay of 0 the timer fires as soon as an
                                                 // event loop runs. If the trigger below returns at
                                                 // once, no loop runs before the timer is stopped. If
                                                 // it opened a second page, that page's own loop
                                                 // would fire the timer, which notes the fact and
                                                 // closes the page, so the test fails instead of
                                                 // hanging.
                                                 fallback.setSingleShot(true);
                                                 QObject::connect(&fallback, &QTimer::timeout, [&] {
                                                   auto* other = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                                                   // Just a dialog other than the welcome page is proof
                                                   // of a second start.
                                                   if (other == nullptr || other == welcome) return;
                                                   nested = true;
                                                   other->reject();
                                                 });
                                                 fallback.start(0);
                                                 Wizard()->trigger();
                                                 // The timer has to be stopped before the handler
                                                 // goes on; from here on it has nothing left to watch
                                                 // for.
                                                 fallback.stop();
                                                 // The first wizard still stands where it was: its
                                                 // page is the active one and can be cancelled as
                                                 // usual.
                                                 EXPECT_EQ(QApplication::activeModalWidget(), welcome);
                                                 Click(welcome, "btCancel");
                                               }});
  EXPECT_TRUE(handled);
  EXPECT_FALSE(nested);
  // Ended, it starts again.
  EXPECT_TRUE(test::WithModalDialog([&] { Wizard()->trigger(); }, [](QWidget* welcome) { Click(welcome, "btCancel"); }));
}

// ---- The script on a new target, against the private Firebird 3 server ----

class WizardScriptServer : public WizardCommandTest, protected test::TargetDatabases {
protected:
  void SetUp() override {
    // The server is asked for first, before the application is started and a database is made.
    TOLVENIK_REQUIRE_SERVER(server_);
    // The base set-up must come before the dialog is replaced, because it provides w_.
    WizardCommandTest::SetUp();
    // "Create new database" logs in to a database made here.
    target_ = MakeDatabase("wizard_script", 3, "UTF8");
    // Takes the place of the login dialog: instead of asking a user, it connects straight to the
    // database made above. The lambda runs later, from inside the wizard, and so reads the name
    // from the member target_, which must stay set until then.
    w_->SetTargetDialog([this](TTargetConnection& connection, const TTargetRequest&) {
      connection.Connect(TargetParams(target_));
    });
  }
  void TearDown() override {
    // The application goes first and takes its connection with it, so no attachment of its own is
    // in the way when the databases are dropped.
    WizardCommandTest::TearDown();
    // Without a server nothing was made, so there is nothing to drop.
    if (server_) DropCreated();
  }

  std::string target_;
};

// A script that drops the new database: our attachment cannot come back after it. The target is
// given up with a log line, the commands follow, and the wizard goes on to the source page.
TEST_F(WizardScriptServer, AReconnectThatFailsAfterTheScriptGivesUpTheTargetAndGoesOn) {
  const std::filesystem::path script = dir_ / "drop.sql";
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the wizard runs it.
  std::ofstream(script) << "drop database;\n";
  // Used up when the script box is checked, which opens the file choice at once.
  prompts_.fileAnswers = {QString::fromStdString(script.string())};
  std::vector<QString> pages;
  // Starts as true, so the check below passes only if the source page's handler really ran and
  // found the command disabled.
  bool runScriptEnabled = true;
  const bool handled = test::WithModalDialogs([&] { Wizard()->trigger(); },
                                              {[&](QWidget* welcome) {
                                                 pages.push_back(welcome->objectName());
                                                 // Viewing is preselected and would skip the target
                                                 // page, so extraction has to be chosen first.
                                                 Click(welcome, "rbExtractCorruptedDB");
                                                 Click(welcome, "btNext");
                                               },
                                               [&](QWidget* target) {
                                                 pages.push_back(target->objectName());
                                                 Click(target, "cbExecuteSQL");  // the script chosen at once
                                                 // No external metadata are in use, so leaving this
                                                 // page brings the warning about codepage and
                                                 // dialect; prompts_ takes it.
                                                 Click(target, "btNext");
                                               },
                                               [&](QWidget* source) {
                                                 pages.push_back(source->objectName());
                                                 // Read while the source page is still open: the
                                                 // command must be disabled as soon as the target is
                                                 // given up, not just when the wizard ends.
                                                 runScriptEnabled = w_->findChild<QAction*>("acRunScript")->isEnabled();
                                                 Click(source, "btCancel");
                                               }});
  EXPECT_TRUE(handled);
  // Reaching the source page shows that the lost target did not end the wizard or lead back to the
  // target page.
  EXPECT_EQ(pages, (std::vector<QString>{"fmWPSelectExtractProcess", "fmWPSelectDSTDb1", "fmWPSelectSRCDb1"}));
  EXPECT_FALSE(app_->DataModule()->IsConnected());
  EXPECT_FALSE(runScriptEnabled) << "the commands know the target is gone";
  EXPECT_FALSE(w_->findChild<QAction*>("acRunScript")->isEnabled());
  // The lost connection is told in the log. It has to be read here, before the tear-down frees the
  // logger.
  EXPECT_NE(test::TextLogContents().find("Can't connect to the target database again"), std::string::npos);
}

}  // namespace
}  // namespace tolvenik::extractor
