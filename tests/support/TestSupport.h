#pragma once
// Helpers every engine test uses: a log that records its lines, a host that records its calls, a
// user interface whose answers are scripted, the real test-data folder and temporary folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "seams/uEngineInterfaces.h"

namespace tolvenik::test {

struct LogLine {
  std::string level;  // "Error", "Warning", "Info", "DebugInfo", "ExportError", ...
  std::string text;
};

class RecordingLog : public IEngineLog {
public:
  void Error(const std::string& t) override { lines.push_back({"Error", t}); }
  void Warning(const std::string& t) override { lines.push_back({"Warning", t}); }
  void Info(const std::string& t) override { lines.push_back({"Info", t}); }
  void DebugInfo(const std::string& t) override { lines.push_back({"DebugInfo", t}); }
  void ExportError(const std::string& t) override { lines.push_back({"ExportError", t}); }
  void ExportWarning(const std::string& t) override { lines.push_back({"ExportWarning", t}); }
  void ExportInfo(const std::string& t) override { lines.push_back({"ExportInfo", t}); }

  [[nodiscard]] std::vector<std::string> Texts(const std::string& level) const;
  [[nodiscard]] bool Has(const std::string& level, const std::string& text) const;
  [[nodiscard]] bool HasContaining(const std::string& level, const std::string& part) const;
  [[nodiscard]] size_t Count(const std::string& level) const;
  void Clear() { lines.clear(); }

  std::vector<LogLine> lines;
};

class RecordingHost : public IEngineHost {
public:
  void ResetProgress() override { ++resets; }
  void SetProgress(double, double, double position) override { lastProgress = position; ++progressCalls; }
  void ProcessMessages() override {}
  void SetStatusText(const std::string& text) override { statusTexts.push_back(text); }
  int GetManualMaxPageSlotCount() override { return manualSlots; }
  bool GetLogNullingFields() override { return logNulling; }
  bool GetUse32BitGenerators() override { return use32BitGenerators; }
  int GetRecordKindFilter() override { return recordKindFilter; }
  void SetPageTypeCounts(const PageTypeCounts& counts, int pageSize) override {
    lastCounts = counts;
    lastPageSize = pageSize;
    ++countCalls;
  }
  void LogPageSummary(int total) override { summaryTotal = total; }

  int manualSlots = 0;
  bool logNulling = false;
  bool use32BitGenerators = false;
  int recordKindFilter = kRecordKindNormal;
  int resets = 0;
  int progressCalls = 0;
  double lastProgress = 0;
  std::vector<std::string> statusTexts;
  PageTypeCounts lastCounts{};
  int lastPageSize = 0;
  int countCalls = 0;
  std::optional<int> summaryTotal;
};

struct DialogCall {
  std::string kind;  // "ods" or "pagesize"
  std::string label;
  std::vector<std::string> entries;
  int selectedIndex = -1;
};

struct MessageCall {
  std::string text;
  std::string caption;
  MessageIcon icon;
};

// Answers come from queues; an empty queue answers Cancel (or "no").
class ScriptedUi : public IEngineUi {
public:
  void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon) override {
    messages.push_back({text, caption, icon});
  }
  std::optional<std::string> ChooseOds(const std::string& label, const std::vector<std::string>& entries,
                                       int selectedIndex) override;
  std::optional<std::string> ChoosePageSize(const std::string& label, const std::vector<std::string>& entries,
                                            int selectedIndex) override;
  bool AskYesNo(const std::string& text, const std::string&) override;
  void OpenFolder(const std::string& path) override { openedFolders.push_back(path); }
  std::string BrowseForFolder(const std::string&, const std::string&, const std::string&) override { return {}; }
  bool DeleteToTrash(const std::string& path) override;

  std::deque<std::optional<std::string>> odsAnswers;       // nullopt = Cancel
  std::deque<std::optional<std::string>> pageSizeAnswers;  // nullopt = Cancel
  std::deque<bool> yesNoAnswers;
  std::vector<DialogCall> dialogs;
  std::vector<MessageCall> messages;
  std::vector<std::string> questions;
  std::vector<std::string> openedFolders;
};

// Installs a recording log, a recording host and a scripted UI for one test.
class EngineFixture : public ::testing::Test {
protected:
  RecordingLog log;
  RecordingHost host;
  ScriptedUi ui;
  ScopedEngineServices services{&log, &host, &ui};
};

// The whole text log file the program's logger writes; empty without a logger.
[[nodiscard]] std::string TextLogContents();

// The folder of real database files; empty when it is missing.
[[nodiscard]] std::filesystem::path TestDataDir();
// Skips the current test with a clear message when the folder or the file is missing.
#define TOLVENIK_REQUIRE_TESTDATA(file)                                                                  \
  do {                                                                                                   \
    if (::tolvenik::test::TestDataDir().empty() ||                                                       \
        !std::filesystem::exists(::tolvenik::test::TestDataDir() / (file)))                              \
      GTEST_SKIP() << "test data not found: " << (::tolvenik::test::TestDataDir() / (file)).string()     \
                   << " (set TOLVENIK_TESTDATA to the folder of real database files)";                   \
  } while (0)

struct RealFile {
  std::string name;
  uint32_t pageSize;
  uint16_t odsMajor;
  uint16_t odsMinor;
  bool knownPair;  // one of the thirteen pairs the engine knows
  bool damaged;    // marked damaged in the folder's README
};
// A case prints as its file name (test lists stay the same from run to run).
inline void PrintTo(const RealFile& file, std::ostream* os) { *os << file.name; }
// Every file of the test-data folder with what its README says of it.
[[nodiscard]] const std::vector<RealFile>& RealFiles();
// The files whose ODS pair is one the engine knows.
[[nodiscard]] std::vector<RealFile> KnownPairRealFiles();
// Those of them that the README does not mark damaged.
[[nodiscard]] std::vector<RealFile> SoundKnownPairRealFiles();
// A test name made of the file name.
[[nodiscard]] std::string RealFileParamName(const ::testing::TestParamInfo<RealFile>& info);

// A fresh temporary folder, removed with the object.
// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnv {
public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  const char* name_;
  std::optional<std::string> old_;
};

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& Path() const { return path_; }
  [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Copies a real test file into the folder and returns the copy's path.
  [[nodiscard]] std::filesystem::path CopyTestFile(const std::string& name) const;

private:
  std::filesystem::path path_;
};

[[nodiscard]] std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);
void WriteWholeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace tolvenik::test
