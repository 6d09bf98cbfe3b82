#pragma once
// The repair log's "All log" lines of a test, without their time of day: "ERROR: m", "DEBUG: m",
// "m" (a plain line); the main window's important lines as they are.

#include <algorithm>
#include <string>
#include <vector>

#include "Logger.h"

namespace tolvenik::test {

class AllLogCapture : public repair::ILogSink {
public:
  AllLogCapture() : scope_(this) {}

  void AppendAllLog(const std::string& line) override { lines.push_back(line.substr(kTimeLength)); }
  void AppendErrorList(const std::string&) override {}
  void AppendMainLog(const std::string&) override {}
  void SetCurrent(const std::string&) override {}
  void ShowImportantPanel() override {}
  void AppendImportant(const std::string& text) override { important.push_back(text); }
  void ClearLogWindow() override {}
  void ProcessMessages() override {}

  std::vector<std::string> lines;
  std::vector<std::string> important;

private:
  static constexpr size_t kTimeLength = 9;  // "hh:nn:ss "
  repair::ScopedLogSink scope_;
};

// Whether the captured lines hold the line.
inline bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The captured lines, one a row and indented, for a failure message.
inline std::string Join(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += "  " + l + "\n";
  return s;
}

}  // namespace tolvenik::test
