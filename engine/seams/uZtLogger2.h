#pragma once
// The extractor's text log: one file per run, a title line and then numbered lines.
//
//   <application title> started at 2024-03-05 07:08:09
//   [1] 07:08:10.123 Info> Opening database ...
//   [2] 07:08:10.456 Error> Page 17: ...
//
// Lines end with CR LF. The file is created if missing (with its folders) and otherwise appended
// to. It stays open for the whole run with an exclusive advisory lock, so that a second log on the
// same file cannot be created while others can still read it.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {

class TZTLogger2 final : public IEngineLog {
public:
  // Opens or creates the log file and writes its title line. On failure shows a message box
  // (through EngineUi()) and raises std::runtime_error with the failure's message.
  explicit TZTLogger2(const std::string& fileName);
  ~TZTLogger2() override;
  TZTLogger2(const TZTLogger2&) = delete;
  TZTLogger2& operator=(const TZTLogger2&) = delete;

  // A line that cannot be written is lost silently.
  void Error(const std::string& text) override;
  void Warning(const std::string& text) override;
  void Info(const std::string& text) override;
  void DebugInfo(const std::string& text) override;
  void ExportError(const std::string& text) override;
  void ExportWarning(const std::string& text) override;
  void ExportInfo(const std::string& text) override;

  [[nodiscard]] const std::string& FileName() const noexcept { return fileName_; }

private:
  void WriteLevel(std::string_view prefix, const std::string& text);
  // "[n] hh:mm:ss.zzz text" + CR LF; numbers the line.
  [[nodiscard]] std::string FormatLine(const std::string& text);

  std::string fileName_;
  int fd_ = -1;
  int64_t lineCounter_ = 0;
};

// The process-wide critical section every logger holds while it numbers and writes a line.
[[nodiscard]] std::mutex& LogCriticalSection();

// The one text log of the run: nullptr until created.
[[nodiscard]] TZTLogger2* ZTLogger();
// Creates the log of the run when none exists yet (raising like the constructor) and returns it.
TZTLogger2& CreateZTLogger(const std::string& fileName);
// Frees the log of the run (also done when the program ends).
void FreeZTLogger();

}  // namespace tolvenik
