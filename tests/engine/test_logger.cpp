/*
 * Checks the log file that TZTLogger2 writes: a title line for each run, then messages numbered
 * from one, each with a time, a level prefix and a CR LF ending. Most tests let a logger write to
 * a path in a temporary folder, read the file back, cut it up with CrLfLines and take the lines
 * apart with ParseNumbered. Where the logger stands in an inner scope it is closed before the file
 * is read; other tests read while it is open on purpose. The last test covers the one logger
 * shared by the whole run.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "seams/uZtLogger2.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

using LevelCall = void (TZTLogger2::*)(const std::string&);

std::string ReadText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = ReadWholeFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// The file's lines, each without its CR LF; fails when a line ends otherwise.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    // Fatal assertions cannot be used in a function that returns a value, so the check only
    // records the failure and the break below ends the loop.
    EXPECT_NE(end, std::string::npos) << "last line without CR LF";
    if (end == std::string::npos) break;
    lines.push_back(text.substr(start, end - start));
    // The cut is made only at CR LF, so "a\nb\r\n" arrives here as the single line "a\nb" and is
    // reported.
    EXPECT_EQ(lines.back().find('\n'), std::string::npos) << "bare LF in: " << lines.back();
    start = end + 2;
  }
  return lines;
}

// Group 1 is the application title; the date and time are checked for their shape only.
const std::regex kTitle("(.+) started at \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}");
// "[12] 07:08:09.045 Info> x" gives "12" and "Info> x".
const std::regex kNumbered("\\[(\\d+)\\] \\d{2}:\\d{2}:\\d{2}\\.\\d{3} (.*)");

struct Numbered {
  long long number;
  std::string text;
};

// A line of another shape gives -1. The pattern takes digits only, so no real line can have that
// number and later comparisons fail as well.
Numbered ParseNumbered(const std::string& line) {
  std::smatch m;
  EXPECT_TRUE(std::regex_match(line, m, kNumbered)) << "not a numbered line: " << line;
  if (m.empty()) return {-1, {}};
  return {std::stoll(m[1].str()), m[2].str()};
}

// The folders in the path do not exist beforehand, so the logger has to create them. dir must be
// declared before file, whose initializer uses it.
class LoggerTest : public EngineFixture {
protected:
  TempDir dir;
  std::filesystem::path file = dir / "Extractor Logs/2024.03.05/07.08.09.045.LOG";
};

// Pairs a level method with the prefix it must write, so that one test body serves the seven
// levels.
struct LevelCase {
  LevelCall call;
  const char* prefix;
};

class LoggerLevelTest : public LoggerTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LoggerLevelTest, FirstLineOfARunIsNumberOneWhateverTheLevel) {
  {
    // The scope closes the logger before the file is read.
    TZTLogger2 logger(file.string());
    (logger.*GetParam().call)("first");
    (logger.*GetParam().call)("second");
  }
  const auto lines = CrLfLines(ReadText(file));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[0], kTitle)) << lines[0];
  const Numbered first = ParseNumbered(lines[1]);
  const Numbered second = ParseNumbered(lines[2]);
  EXPECT_EQ(first.number, 1);
  EXPECT_EQ(first.text, std::string(GetParam().prefix) + "first");
  EXPECT_EQ(second.number, 2);
  EXPECT_EQ(second.text, std::string(GetParam().prefix) + "second");
  EXPECT_TRUE(ui.messages.empty());
}

// A new level needs a line here to be covered. The prefixes include the blank that separates them
// from the message.
INSTANTIATE_TEST_SUITE_P(Levels, LoggerLevelTest,
                         ::testing::Values(LevelCase{&TZTLogger2::Error, "Error> "},
                                           LevelCase{&TZTLogger2::Warning, "Warning> "},
                                           LevelCase{&TZTLogger2::Info, "Info> "},
                                           LevelCase{&TZTLogger2::DebugInfo, "Debug info> "},
                                           LevelCase{&TZTLogger2::ExportError, "Export Error> "},
                                           LevelCase{&TZTLogger2::ExportWarning, "Export Warning> "},
                                           LevelCase{&TZTLogger2::ExportInfo, "Export Info> "}));

TEST_F(LoggerTest, TitleLineCarriesTheApplicationTitle) {
  { TZTLogger2 logger(file.string()); }
  const auto lines = CrLfLines(ReadText(file));
  ASSERT_EQ(lines.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(lines[0], m, kTitle)) << lines[0];
  EXPECT_EQ(m[1].str(), ApplicationTitle());
}

// A message loses blanks and line breaks at both ends. With nothing left of the message, the blank
// after the prefix goes too, so "" becomes "Error>" and not "Error> ". Breaks inside a message
// stay, and its later lines carry no number.
TEST_F(LoggerTest, MessagesAreTrimmedButKeepInnerLineBreaks) {
  struct Case {
    LevelCall call;
    const char* message;
    std::vector<std::string> expectedLines;  // the file lines after the number and time
  };
  const std::vector<Case> cases = {
      {&TZTLogger2::Info, "  padded \t", {"Info> padded"}},
      {&TZTLogger2::Warning, "\r\n\tbreaks around\r\n", {"Warning> breaks around"}},
      {&TZTLogger2::Error, "", {"Error>"}},
      {&TZTLogger2::ExportInfo, " \t ", {"Export Info>"}},
      {&TZTLogger2::Error, "first half\r\nsecond half", {"Error> first half", "second half"}},
  };
  {
    TZTLogger2 logger(file.string());
    for (const Case& c : cases) (logger.*c.call)(c.message);
  }
  const auto lines = CrLfLines(ReadText(file));
  // Walks the file's lines while number counts messages. The five messages take six lines, because
  // the last one spans two, and with the title the file has seven.
  size_t at = 1;  // after the title line
  long long number = 0;
  for (const Case& c : cases) {
    ASSERT_LT(at, lines.size());
    const Numbered n = ParseNumbered(lines[at++]);
    EXPECT_EQ(n.number, ++number);
    EXPECT_EQ(n.text, c.expectedLines[0]) << "message: \"" << c.message << "\"";
    for (size_t i = 1; i < c.expectedLines.size(); ++i) {
      ASSERT_LT(at, lines.size());
      EXPECT_EQ(lines[at++], c.expectedLines[i]);
    }
  }
  // Shows that nothing was written after the last expected line.
  EXPECT_EQ(at, lines.size());
}

TEST_F(LoggerTest, ExistingFileIsAppendedToWithANewTitleAndNumbersFromOne) {
  { TZTLogger2(file.string()).Info("run one"); }
  { TZTLogger2(file.string()).Info("run two"); }
  const auto lines = CrLfLines(ReadText(file));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], kTitle));
  EXPECT_EQ(ParseNumbered(lines[1]).text, "Info> run one");
  EXPECT_TRUE(std::regex_match(lines[2], kTitle));
  const Numbered second = ParseNumbered(lines[3]);
  EXPECT_EQ(second.number, 1);
  EXPECT_EQ(second.text, "Info> run two");
}

// The calls alternate: if the counter were shared, a2 would get 3 and b1 would get 2, where 2 and
// 1 are expected.
TEST_F(LoggerTest, LoggersOnDifferentFilesNumberTheirOwnLines) {
  const auto other = dir / "other.LOG";
  {
    TZTLogger2 a(file.string());
    TZTLogger2 b(other.string());
    a.Info("a1");
    b.Info("b1");
    a.Info("a2");
  }
  const auto linesA = CrLfLines(ReadText(file));
  const auto linesB = CrLfLines(ReadText(other));
  ASSERT_EQ(linesA.size(), 3u);
  ASSERT_EQ(linesB.size(), 2u);
  EXPECT_EQ(ParseNumbered(linesA[2]).number, 2);
  EXPECT_EQ(ParseNumbered(linesA[2]).text, "Info> a2");
  EXPECT_EQ(ParseNumbered(linesB[1]).number, 1);
}

TEST_F(LoggerTest, SecondLoggerOnTheSameFileFailsWithAMessageBox) {
  TZTLogger2 first(file.string());
  EXPECT_THROW(TZTLogger2 second(file.string()), std::runtime_error);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string expectedStart = "Can't create the log file: \r\n\"" + file.string() + "\"\r\n";
  EXPECT_EQ(ui.messages[0].text.substr(0, expectedStart.size()), expectedStart);
  // The text has to go on after the quoted path, since the cause of the failure is appended there.
  EXPECT_GT(ui.messages[0].text.size(), expectedStart.size()) << "the reason is missing";
  EXPECT_EQ(ui.messages[0].caption, ApplicationTitle());
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);

  // The first logger goes on undisturbed, and the failed one wrote nothing.
  first.Info("still here");
  // The first logger is still open, so this also depends on Info having written its line out
  // before it returned.
  const auto lines = CrLfLines(ReadText(file));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseNumbered(lines[1]).text, "Info> still here");
}

TEST_F(LoggerTest, OthersCanReadTheLogWhileItIsOpen) {
  TZTLogger2 logger(file.string());
  logger.Info("visible at once");
  std::ifstream reader(file, std::ios::binary);
  ASSERT_TRUE(reader.is_open());
  // The extra parentheses keep the compiler from reading this as a function declaration.
  const std::string text((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
  const auto lines = CrLfLines(text);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(ParseNumbered(lines[1]).text, "Info> visible at once");
}

TEST_F(LoggerTest, UncreatableFolderFailsWithTheMessage) {
  // A regular file where a folder is needed makes creating the path fail whatever the user's
  // rights, so the test holds for root too.
  WriteWholeFile(dir / "blocker", {'x'});
  const std::string bad = (dir / "blocker" / "Logs" / "run.LOG").string();
  EXPECT_THROW(TZTLogger2 logger(bad), std::runtime_error);
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string expectedStart = "Can't create the log file: \r\n\"" + bad + "\"\r\n";
  EXPECT_EQ(ui.messages[0].text.substr(0, expectedStart.size()), expectedStart);
  EXPECT_GT(ui.messages[0].text.size(), expectedStart.size());
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Error);
  EXPECT_FALSE(std::filesystem::exists(bad));
}

// Two threads with 500 messages each give 1001 lines with the title. The title has index 0, so the
// number of a line equals its index; text of one thread running into the other's would break the
// pattern for the whole line.
TEST_F(LoggerTest, LinesOfTwoThreadsGetUniqueNumbersAndNeverInterleave) {
  constexpr int kPerThread = 500;
  {
    TZTLogger2 logger(file.string());
    auto work = [&](const std::string& who) {
      for (int i = 0; i < kPerThread; ++i) logger.DebugInfo(who + " line " + std::to_string(i));
    };
    std::thread a(work, "thread a");
    std::thread b(work, "thread b");
    a.join();
    b.join();
  }
  const auto lines = CrLfLines(ReadText(file));
  ASSERT_EQ(lines.size(), 1u + 2 * kPerThread);
  std::set<long long> numbers;
  const std::regex text("Debug info> thread [ab] line \\d+");
  for (size_t i = 1; i < lines.size(); ++i) {
    const Numbered n = ParseNumbered(lines[i]);
    EXPECT_EQ(n.number, static_cast<long long>(i)) << "numbers follow the order in the file";
    EXPECT_TRUE(std::regex_match(n.text, text)) << n.text;
    numbers.insert(n.number);
  }
  EXPECT_EQ(numbers.size(), 2u * kPerThread);
}

// Needs a process in which no shared logger exists yet. A second call of CreateZTLogger returns
// the first logger and leaves the new path untouched, so that file must not appear. After
// FreeZTLogger the reference log is dangling and must not be used.
TEST_F(LoggerTest, LogOfTheRunIsCreatedOnce) {
  ASSERT_EQ(ZTLogger(), nullptr);
  TZTLogger2& log = CreateZTLogger(file.string());
  EXPECT_EQ(&CreateZTLogger((dir / "second.LOG").string()), &log);
  EXPECT_EQ(ZTLogger(), &log);
  EXPECT_FALSE(std::filesystem::exists(dir / "second.LOG"));
  FreeZTLogger();
  EXPECT_EQ(ZTLogger(), nullptr);
}

}  // namespace
