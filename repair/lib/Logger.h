#pragma once
// The repair program's log: every line it finds and does goes to windows, never to a file.
//
// TLogger has no state of its own: each level is one operation that writes one message M to the
// process-wide sink, which the program's windows implement:
//
//   operation     all-log memo     error list + main log memo   "Current:"   other
//   Clear         cleared          error list cleared                         (log window only)
//   Debug         "DEBUG: " M                                    M
//   DebugQuiet    "DEBUG: " M
//   Error         "ERROR: " M      "ERROR: " M to both           M
//   Warning       "WARNING: " M    "WARNING: " M to both         M
//   Info          "INFO: " M       "INFO: " M to both            M
//   Plain         M
//   Important                                                                 panel shown, M appended
//   ProcessMessages                                                           pending window messages run
//
// An all-log line starts with the time of day ("hh:nn:ss "), an error-list or main-log line with
// the date and time ("yyyy-mm-dd hh:nn:ss "). The writes of one operation run in that order: the
// all-log, the error list, the main log, "Current:". When a write fails (the sink throws), the rest
// of that operation is skipped, a message box shows "Cannot write to log[...] this msg" directly
// followed by M, and the program goes on.

#include <functional>
#include <string>

#include "base/uZTConvertFn.h"

namespace tolvenik::repair {

// Where the log's lines go: the log window and the main window. Strings are the system's bytes.
class ILogSink {
public:
  virtual ~ILogSink() = default;
  // The log window's "All log" memo.
  virtual void AppendAllLog(const std::string& line) = 0;
  // The log window's "Important messages" memo (the error list).
  virtual void AppendErrorList(const std::string& line) = 0;
  // The main window's log memo.
  virtual void AppendMainLog(const std::string& line) = 0;
  // The main window's "Current:" field: replaced by the text.
  virtual void SetCurrent(const std::string& text) = 0;
  // The main window's "Important messages:" panel: shown (it is hidden until the first important
  // line), and a line appended to its memo.
  virtual void ShowImportantPanel() = 0;
  virtual void AppendImportant(const std::string& text) = 0;
  // Clears the all-log memo and the error list when the log window exists; the main window's log
  // memo keeps its lines.
  virtual void ClearLogWindow() = 0;
  // Lets the main window run pending window messages.
  virtual void ProcessMessages() = 0;
};

// The local date and time the lines carry.
using LogClock = std::function<TSystemTime()>;

// The process-wide sink; nullptr (the default) drops every line.
void SetLogSink(ILogSink* sink);
[[nodiscard]] ILogSink* LogSink();
// The process-wide clock; an empty one (the default) is the machine's local time.
void SetLogClock(LogClock clock);

// Installs a sink and a clock for one scope and restores the previous ones afterwards.
class ScopedLogSink {
public:
  explicit ScopedLogSink(ILogSink* sink, LogClock clock = {});
  ~ScopedLogSink();
  ScopedLogSink(const ScopedLogSink&) = delete;
  ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
  ILogSink* prevSink_;
  LogClock prevClock_;
};

// "hh:nn:ss" and "yyyy-mm-dd hh:nn:ss": the project's fixed time and date-and-time formats.
[[nodiscard]] std::string LogTimeText(const TSystemTime& time);
[[nodiscard]] std::string LogDateTimeText(const TSystemTime& time);

// The log facade of the repair program. No operation fails towards its caller. The failure box
// goes through EngineUi().ShowMessage with the application title and the error icon; Clear,
// Important and ProcessMessages have no box of their own, and a failing sink call is dropped there.
class TLogger {
public:
  TLogger() = delete;

  static void Clear();
  static void Debug(const std::string& message);
  static void DebugQuiet(const std::string& message);
  static void Error(const std::string& message);
  static void Warning(const std::string& message);
  static void Info(const std::string& message);
  static void Plain(const std::string& message);
  static void Important(const std::string& message);
  static void ProcessMessages();
};

}  // namespace tolvenik::repair
