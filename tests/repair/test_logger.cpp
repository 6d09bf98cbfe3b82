// The repair program's log facade and the engine's log inside the repair program.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Logger.h"
#include "SynthDb.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "pages/uDataPointerPage.h"
#include "records/uRelationRecordExtracter.h"
#include "uZtLogger.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using tolvenik::test::EngineFixture;

namespace {

// Every sink call as one text: "all: 07:08:09 INFO: m", "current: m", "panel", ...
class RecordingSink : public ILogSink {
public:
  // The word before the colon names the place written to. All places share one list, so a test
  // sees the order of the writes across them.
  void AppendAllLog(const std::string& line) override { Record("all: " + line); }
  void AppendErrorList(const std::string& line) override { Record("errors: " + line); }
  void AppendMainLog(const std::string& line) override { Record("main: " + line); }
  void SetCurrent(const std::string& text) override { Record("current: " + text); }
  void ShowImportantPanel() override { Record("panel"); }
  void AppendImportant(const std::string& text) override { Record("important: " + text); }
  void ClearLogWindow() override { Record("clear"); }
  void ProcessMessages() override { Record("process"); }

  std::vector<std::string> calls;
  // A call whose text starts with this throws instead of being recorded.
  std::string failOn;

private:
  void Record(const std::string& call) {
    // rfind with position 0 matches only at the start of the call. An empty failOn would match
    // every call, hence the test before it. The throw comes before the push, so a failing write
    // leaves no entry in the list.
    if (!failOn.empty() && call.rfind(failOn, 0) == 0) throw std::runtime_error("the memo is gone");
    calls.push_back(call);
  }
};

// 2024-03-05 07:08:09.123 on the pinned clock.
TSystemTime PinnedTime() {
  // No expected line shows the 123 milliseconds: log times end at the seconds.
  return {.year = 2024, .month = 3, .day = 5, .hour = 7, .minute = 8, .second = 9, .milliseconds = 123};
}

class LoggerTest : public EngineFixture {
protected:
  RecordingSink sink;
  // Declared after the sink, so it is destroyed first and the logger never holds a sink that is
  // already gone.
  ScopedLogSink scopedSink{&sink, PinnedTime};
};

struct SinkCase {
  const char* name;
  std::function<void()> call;
  std::vector<std::string> calls;
};

}  // namespace

TEST_F(LoggerTest, EachOperationWritesItsPlacesInOrder) {
  // Info, Error and Warning go to four places; the full log takes the time alone, the error list
  // and the main log also the date, and the current text has neither time nor level. Debug leaves
  // out the error list and the main log, DebugQuiet also the current text. Plain lines have a time
  // but no level. Important opens its panel before it adds the text.
  const std::vector<SinkCase> cases = {
      {"Info", [] { TLogger::Info("Relation 5 is OK"); },
       {"all: 07:08:09 INFO: Relation 5 is OK", "errors: 2024-03-05 07:08:09 INFO: Relation 5 is OK",
        "main: 2024-03-05 07:08:09 INFO: Relation 5 is OK", "current: Relation 5 is OK"}},
      {"Error", [] { TLogger::Error("bad"); },
       {"all: 07:08:09 ERROR: bad", "errors: 2024-03-05 07:08:09 ERROR: bad", "main: 2024-03-05 07:08:09 ERROR: bad",
        "current: bad"}},
      {"Warning", [] { TLogger::Warning("odd"); },
       {"all: 07:08:09 WARNING: odd", "errors: 2024-03-05 07:08:09 WARNING: odd",
        "main: 2024-03-05 07:08:09 WARNING: odd", "current: odd"}},
      {"Debug", [] { TLogger::Debug("Checking RDB$PAGES"); },
       {"all: 07:08:09 DEBUG: Checking RDB$PAGES", "current: Checking RDB$PAGES"}},
      {"DebugQuiet", [] { TLogger::DebugQuiet("Gathering PP info"); }, {"all: 07:08:09 DEBUG: Gathering PP info"}},
      {"Plain", [] { TLogger::Plain("=== step ==="); }, {"all: 07:08:09 === step ==="}},
      {"Important", [] { TLogger::Important("RDB$DATABASE is corrupt."); },
       {"panel", "important: RDB$DATABASE is corrupt."}},
      {"Clear", [] { TLogger::Clear(); }, {"clear"}},
      {"ProcessMessages", [] { TLogger::ProcessMessages(); }, {"process"}},
  };
  for (const SinkCase& c : cases) {
    sink.calls.clear();
    c.call();
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
  // Message boxes are for failed writes only; with a working sink there are none.
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LoggerTest, TimesArePaddedToTheirFixedWidths) {
  // Replaces the pinned clock for this test. The year 987 becomes 0987 and the single digits get a
  // leading zero, so lines keep their columns and sort by time.
  SetLogClock([] { return TSystemTime{.year = 987, .month = 1, .day = 2, .hour = 3, .minute = 4, .second = 5}; });
  TLogger::Warning("w");
  EXPECT_EQ(sink.calls.at(0), "all: 03:04:05 WARNING: w");
  EXPECT_EQ(sink.calls.at(1), "errors: 0987-01-02 03:04:05 WARNING: w");
}

TEST_F(LoggerTest, FailingWriteShowsABoxSkipsTheRestAndTheProgramGoesOn) {
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* failOn;
    std::string box;
    std::vector<std::string> written;  // the writes before the failing one
  };
  // Each row lets a different write fail. Error fails on its third place, so the first two lines
  // stay and the current text is never set. The tag in the box is not the level in every row:
  // Warning shares [err] with Error, and Plain has none. The message follows "msg" without a
  // space.
  const std::vector<Case> cases = {
      {"Debug", [] { TLogger::Debug("m1"); }, "current", "Cannot write to log[debug] this msgm1",
       {"all: 07:08:09 DEBUG: m1"}},
      {"DebugQuiet", [] { TLogger::DebugQuiet("m2"); }, "all", "Cannot write to log[debug] this msgm2", {}},
      {"Error", [] { TLogger::Error("m3"); }, "main", "Cannot write to log[err] this msgm3",
       {"all: 07:08:09 ERROR: m3", "errors: 2024-03-05 07:08:09 ERROR: m3"}},
      {"Warning", [] { TLogger::Warning("m4"); }, "errors", "Cannot write to log[err] this msgm4",
       {"all: 07:08:09 WARNING: m4"}},
      {"Info", [] { TLogger::Info("m5"); }, "all", "Cannot write to log[info] this msgm5", {}},
      {"Plain", [] { TLogger::Plain("m6"); }, "all", "Cannot write to log this msgm6", {}},
  };
  // The title is global to the program and is used as the caption of the box, so the old one is
  // put back at the end.
  const std::string previousTitle = ApplicationTitle();
  SetApplicationTitle("Tolvenik repair");
  for (const Case& c : cases) {
    sink.calls.clear();
    // Cleared for each case, because exactly one box per failed line is expected.
    ui.messages.clear();
    sink.failOn = c.failOn;
    // The sink throws, but the exception has to end inside the logger: a log that cannot be
    // written must not stop a repair.
    EXPECT_NO_THROW(c.call()) << c.name;
    EXPECT_EQ(sink.calls, c.written) << c.name;
    ASSERT_EQ(ui.messages.size(), 1u) << c.name;
    EXPECT_EQ(ui.messages[0].text, c.box) << c.name;
    EXPECT_EQ(ui.messages[0].caption, "Tolvenik repair");
    EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
  }
  // The next line after a failure is written as usual.
  sink.failOn.clear();
  sink.calls.clear();
  TLogger::Plain("after");
  EXPECT_EQ(sink.calls, std::vector<std::string>{"all: 07:08:09 after"});
  SetApplicationTitle(previousTitle);
}

TEST_F(LoggerTest, FailingImportantOrClearShowsNoBox) {
  // The panel is the first of the two calls Important makes. When it fails the text is not added
  // either, so the list stays empty.
  sink.failOn = "panel";
  EXPECT_NO_THROW(TLogger::Important("advice"));
  sink.failOn = "clear";
  EXPECT_NO_THROW(TLogger::Clear());
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(LoggerTest, WithoutASinkLinesAreDropped) {
  // Takes the place of the fixture's sink until the test ends, which is why the fixture's sink
  // must see nothing.
  const ScopedLogSink none(nullptr);
  TLogger::Error("lost");
  TLogger::Important("lost");
  TLogger::Clear();
  EXPECT_TRUE(sink.calls.empty());
  EXPECT_TRUE(ui.messages.empty());
}

// The engine's levels in the repair program.
TEST_F(LoggerTest, EngineLevelsGoToTheirRepairLevels) {
  TZtLogger engineLog;
  struct Case {
    const char* name;
    std::function<void()> call;
    std::vector<std::string> calls;
  };
  // The engine's warnings and debug lines, exported ones included, are dropped: their expected
  // lists are empty. Errors and infos come out the same whether they are export lines or not.
  const std::vector<Case> cases = {
      {"Error", [&] { engineLog.Error("e"); },
       {"all: 07:08:09 ERROR: e", "errors: 2024-03-05 07:08:09 ERROR: e", "main: 2024-03-05 07:08:09 ERROR: e",
        "current: e"}},
      {"Info", [&] { engineLog.Info("i"); },
       {"all: 07:08:09 INFO: i", "errors: 2024-03-05 07:08:09 INFO: i", "main: 2024-03-05 07:08:09 INFO: i",
        "current: i"}},
      {"Warning", [&] { engineLog.Warning("Database page size is set to 4096"); }, {}},
      {"DebugInfo", [&] { engineLog.DebugInfo("d"); }, {}},
      {"ExportError", [&] { engineLog.ExportError("x"); },
       {"all: 07:08:09 ERROR: x", "errors: 2024-03-05 07:08:09 ERROR: x", "main: 2024-03-05 07:08:09 ERROR: x",
        "current: x"}},
      {"ExportWarning", [&] { engineLog.ExportWarning("y"); }, {}},
      {"ExportInfo", [&] { engineLog.ExportInfo("z"); },
       {"all: 07:08:09 INFO: z", "errors: 2024-03-05 07:08:09 INFO: z", "main: 2024-03-05 07:08:09 INFO: z",
        "current: z"}},
  };
  for (const Case& c : cases) {
    sink.calls.clear();
    c.call();
    EXPECT_EQ(sink.calls, c.calls) << c.name;
  }
}

namespace {

// Page I/O for pages decoded from images in the test: nothing is read or written through it.
class NoPageIO : public IPageIO {
public:
  void ReadPage(TBuffer& page, uint32_t) override { page.Image().Clear(); }
  void WritePage(uint32_t, const TBuffer&) override {}
  [[nodiscard]] uint16_t GetODSMajor() const override { return 10; }
};

// A pointer page of 48 bytes whose count claims ten entries where four fit.
std::vector<uint8_t> CutPointerPage() {
  // Zeros everywhere but in the two bytes set below. The count is stored low byte first, so 10 in
  // its first byte reads as ten.
  std::vector<uint8_t> image(48, 0);
  image[0] = 4;    // page type: pointer page
  image[24] = 10;  // entry count
  return image;
}

}  // namespace

// Engine lines whose level differs in the repair program carry their kind; the extractor's levels
// stay the default.
TEST_F(LoggerTest, EngineLinesOfTheirOwnKindTakeTheRepairLevel) {
  NoPageIO io;
  {
    // Declared before the scope that hands its address to the engine, so it outlives that use.
    // When the block ends the engine logs to the fixture's own log again.
    TZtLogger engineLog;
    const ScopedEngineServices repairLog(&engineLog, nullptr, nullptr);
    (void)DecodePage<TDataPointerPage>(&io, 17, CutPointerPage());
  }
  // An engine error becomes a quiet debug line here: it is in the full log only and does not
  // change the current text.
  EXPECT_EQ(sink.calls, std::vector<std::string>{"all: 07:08:09 DEBUG: Error in datapage#17"});
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{}) << "the line went to the repair log only";

  // Without the repair log the engine's default keeps the extractor's level.
  (void)DecodePage<TDataPointerPage>(&io, 18, CutPointerPage());
  EXPECT_EQ(log.Texts("Error"), std::vector<std::string>{"Error in datapage#18"});
}

TEST_F(LoggerTest, RelationWithoutDataPagesIsAnInfoLine) {
  synth::SynthDb db;
  // The only data page belongs to relation 130. The test asks for 131, so the extractor finds no
  // page and returns an empty list.
  db.AddDataPage(130, 0);
  const test::TempDir dir;
  const auto lowest = test::OpenSynth(db, dir);
  TZtLogger engineLog;
  const ScopedEngineServices repairLog(&engineLog, nullptr, nullptr);
  // Drops whatever opening the database wrote to the sink.
  sink.calls.clear();
  TRelationRecordExtracter extracter(lowest.get());
  EXPECT_TRUE(extracter.GetRecords(131, TAbstractRecordConstructor(), kRecordKindNormal).empty());
  // All four places are written, as for any Info line.
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"all: 07:08:09 INFO: Relation 131 has no datapages.",
                                                  "errors: 2024-03-05 07:08:09 INFO: Relation 131 has no datapages.",
                                                  "main: 2024-03-05 07:08:09 INFO: Relation 131 has no datapages.",
                                                  "current: Relation 131 has no datapages."}));
}
