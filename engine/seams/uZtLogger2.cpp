/*
 * Writes the text log of a run to one locked file: a title line first, then numbered lines with
 * the time of day. The level methods hand their prefix to WriteLevel, which formats and writes
 * under one mutex, so numbers and lines stay in the same order across threads. The single instance
 * is created and freed outside that mutex, so do both while no other thread logs.
 */
#include "seams/uZtLogger2.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/uZTConvertFn.h"

namespace tolvenik {
namespace {

constexpr mode_t kLogFileMode = 0644;  // others may read

// Both are constant-initialized, so they exist before any code runs; the log of the run is
// destroyed first, while the critical section still exists.
std::mutex gCriticalSection;
std::unique_ptr<TZTLogger2> gInstance;

// Without the cast, bytes from 0x80 up would be negative where char is signed and count as blanks,
// and Trim would eat UTF-8 letters at the ends of a text.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(std::string_view text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsBlankOrControl(text[first])) ++first;
  while (last > first && IsBlankOrControl(text[last - 1])) --last;
  return std::string(text.substr(first, last - first));
}

// Call it directly after the failed system call, before another call can change errno.
[[noreturn]] void ThrowErrno() { throw std::runtime_error(std::strerror(errno)); }

// write may accept only part of the text, so the loop continues behind the bytes already taken; a
// call interrupted by a signal is repeated.
void WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      ThrowErrno();
    }
    done += static_cast<size_t>(n);
  }
}

// Steps of the creation that can fail; returns the open, locked file.
int OpenLogFile(const std::string& fileName) {
  namespace fs = std::filesystem;
  const fs::path parent = fs::path(fileName).parent_path();
  // A bare file name has no parent path and goes into the current directory, so there is nothing
  // to create.
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) throw std::runtime_error(ec.message());
  }

  // O_APPEND keeps the lines of earlier runs and puts each write at the end. O_CLOEXEC stops a
  // started program from inheriting the descriptor, which would keep the lock alive after this
  // process closes it.
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, kLogFileMode);
  if (fd < 0) ThrowErrno();
  // LOCK_NB reports a lock held elsewhere at once instead of waiting for it. The lock ends when
  // the descriptor is closed.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) throw std::runtime_error("The file is in use by another program.");
    throw std::runtime_error(std::strerror(error));
  }
  return fd;
}

std::string TitleLine() {
  const TSystemTime now = ToSystemTime(std::chrono::system_clock::now());
  return ApplicationTitle() + " started at " + IntToStrZ(now.year, 4) + "-" + IntToStrZ(now.month, 2) + "-" +
         IntToStrZ(now.day, 2) + " " + IntToStrZ(now.hour, 2) + ":" + IntToStrZ(now.minute, 2) + ":" +
         IntToStrZ(now.second, 2) + kLineEnd;
}

}  // namespace

TZTLogger2::TZTLogger2(const std::string& fileName) : fileName_(fileName) {
  try {
    fd_ = OpenLogFile(fileName_);
    WriteAll(fd_, TitleLine());
  } catch (const std::exception& e) {
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed here.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    EngineUi().ShowMessage(std::string("Can't create the log file: ") + kLineEnd + '"' + fileName_ + '"' + kLineEnd +
                               e.what(),
                           ApplicationTitle(), MessageIcon::Error);
    throw;
  }
}

TZTLogger2::~TZTLogger2() {
  // Waits until a line being written by another thread is finished before the file is closed.
  const std::lock_guard<std::mutex> lock(LogCriticalSection());
  if (fd_ >= 0) ::close(fd_);
}

void TZTLogger2::Error(const std::string& text) { WriteLevel("Error> ", text); }
void TZTLogger2::Warning(const std::string& text) { WriteLevel("Warning> ", text); }
void TZTLogger2::Info(const std::string& text) { WriteLevel("Info> ", text); }
void TZTLogger2::DebugInfo(const std::string& text) { WriteLevel("Debug info> ", text); }
void TZTLogger2::ExportError(const std::string& text) { WriteLevel("Export Error> ", text); }
void TZTLogger2::ExportWarning(const std::string& text) { WriteLevel("Export Warning> ", text); }
void TZTLogger2::ExportInfo(const std::string& text) { WriteLevel("Export Info> ", text); }

void TZTLogger2::WriteLevel(std::string_view prefix, const std::string& text) {
  try {
    const std::lock_guard<std::mutex> lock(LogCriticalSection());
    // The message is trimmed, and the line once more with its prefix: an empty message leaves
    // the prefix without its blank ("Error>").
    std::string message(prefix);
    message += Trim(text);
    const std::string line = FormatLine(message);
    // One write per line; a line that cannot be written is lost.
    if (fd_ >= 0) {
      [[maybe_unused]] const ssize_t written = ::write(fd_, line.data(), line.size());
    }
  } catch (...) {
    // A log call never fails towards the engine.
  }
}

// Changes lineCounter_, so the caller must hold the critical section, as WriteLevel does. An empty
// text uses up no number.
std::string TZTLogger2::FormatLine(const std::string& text) {
  if (text.empty()) return {};
  const TSystemTime now = ToSystemTime(std::chrono::system_clock::now());
  // Restarts at 0 after the largest value, since signed overflow is undefined. With the counter at
  // 41 the line begins with "[42] ".
  lineCounter_ = lineCounter_ == std::numeric_limits<int64_t>::max() ? 0 : lineCounter_ + 1;
  return "[" + std::to_string(lineCounter_) + "] " + IntToStrZ(now.hour, 2) + ":" + IntToStrZ(now.minute, 2) + ":" +
         IntToStrZ(now.second, 2) + "." + IntToStrZ(now.milliseconds, 3) + " " + Trim(text) + kLineEnd;
}

std::mutex& LogCriticalSection() { return gCriticalSection; }

TZTLogger2* ZTLogger() { return gInstance.get(); }

TZTLogger2& CreateZTLogger(const std::string& fileName) {
  // A later call returns the existing logger and ignores its file name. If the constructor throws,
  // gInstance stays empty and the next call tries again.
  if (!gInstance) gInstance = std::make_unique<TZTLogger2>(fileName);
  return *gInstance;
}

// Pointers and references handed out earlier dangle after this, so whoever keeps one must drop it
// first.
void FreeZTLogger() { gInstance.reset(); }

}  // namespace tolvenik
