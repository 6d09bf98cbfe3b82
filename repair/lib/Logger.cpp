#include "Logger.h"

#include <chrono>
#include <utility>

#include "seams/uEngineInterfaces.h"

namespace tolvenik::repair {
namespace {

ILogSink* gSink = nullptr;

LogClock& ClockStorage() {
  static LogClock clock;
  return clock;
}

TSystemTime Now() {
  const LogClock& clock = ClockStorage();
  return clock ? clock() : ToSystemTime(std::chrono::system_clock::now());
}

// Where a line of a level goes besides the all-log memo.
struct LevelRoute {
  const char* prefix;        // in front of M in the all-log, the error list and the main log
  bool toErrorAndMainLog;    // the error list and the main log memo
  bool toCurrent;            // M alone in "Current:"
  const char* failureText;   // the box's text in front of M
};

constexpr LevelRoute kDebug{"DEBUG: ", false, true, "Cannot write to log[debug] this msg"};
constexpr LevelRoute kDebugQuiet{"DEBUG: ", false, false, "Cannot write to log[debug] this msg"};
constexpr LevelRoute kError{"ERROR: ", true, true, "Cannot write to log[err] this msg"};
constexpr LevelRoute kWarning{"WARNING: ", true, true, "Cannot write to log[err] this msg"};
constexpr LevelRoute kInfo{"INFO: ", true, true, "Cannot write to log[info] this msg"};
constexpr LevelRoute kPlain{"", false, false, "Cannot write to log this msg"};

void ShowFailure(const char* failureText, const std::string& message) {
  try {
    EngineUi().ShowMessage(failureText + message, ApplicationTitle(), MessageIcon::Error);
  } catch (...) {
    // Nothing is left to tell the user with; the program goes on.
  }
}

// One level operation: all writes inside one protected block, in the order all-log, error list,
// main log, "Current:".
void Write(const LevelRoute& route, const std::string& message) {
  ILogSink* sink = gSink;
  if (!sink) return;
  try {
    const TSystemTime now = Now();
    const std::string text = route.prefix + message;
    sink->AppendAllLog(LogTimeText(now) + " " + text);
    if (route.toErrorAndMainLog) {
      const std::string line = LogDateTimeText(now) + " " + text;
      sink->AppendErrorList(line);
      sink->AppendMainLog(line);
    }
    if (route.toCurrent) sink->SetCurrent(message);
  } catch (...) {
    ShowFailure(route.failureText, message);
  }
}

template <typename Call>
void Quietly(Call call) {
  ILogSink* sink = gSink;
  if (!sink) return;
  try {
    call(*sink);
  } catch (...) {
    // No box for these: the program goes on.
  }
}

}  // namespace

void SetLogSink(ILogSink* sink) { gSink = sink; }
ILogSink* LogSink() { return gSink; }
void SetLogClock(LogClock clock) { ClockStorage() = std::move(clock); }

ScopedLogSink::ScopedLogSink(ILogSink* sink, LogClock clock) : prevSink_(gSink), prevClock_(ClockStorage()) {
  gSink = sink;
  ClockStorage() = std::move(clock);
}

ScopedLogSink::~ScopedLogSink() {
  gSink = prevSink_;
  ClockStorage() = std::move(prevClock_);
}

std::string LogTimeText(const TSystemTime& time) {
  return IntToStrZ(time.hour, 2) + ":" + IntToStrZ(time.minute, 2) + ":" + IntToStrZ(time.second, 2);
}

std::string LogDateTimeText(const TSystemTime& time) {
  return IntToStrZ(time.year, 4) + "-" + IntToStrZ(time.month, 2) + "-" + IntToStrZ(time.day, 2) + " " +
         LogTimeText(time);
}

void TLogger::Clear() {
  Quietly([](ILogSink& sink) { sink.ClearLogWindow(); });
}

void TLogger::Debug(const std::string& message) { Write(kDebug, message); }
void TLogger::DebugQuiet(const std::string& message) { Write(kDebugQuiet, message); }
void TLogger::Error(const std::string& message) { Write(kError, message); }
void TLogger::Warning(const std::string& message) { Write(kWarning, message); }
void TLogger::Info(const std::string& message) { Write(kInfo, message); }
void TLogger::Plain(const std::string& message) { Write(kPlain, message); }

void TLogger::Important(const std::string& message) {
  Quietly([&message](ILogSink& sink) {
    sink.ShowImportantPanel();
    sink.AppendImportant(message);
  });
}

void TLogger::ProcessMessages() {
  Quietly([](ILogSink& sink) { sink.ProcessMessages(); });
}

}  // namespace tolvenik::repair
