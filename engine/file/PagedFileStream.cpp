#include "file/PagedFileStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvenik {
namespace {

std::string SystemError(int err) { return std::strerror(err); }

}  // namespace

int64_t ZTPagedFileStream::ReadAt(uint8_t* dst, int64_t count, int64_t position) {
  int64_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(fd_, dst + done, static_cast<size_t>(count - done), position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

ZTPagedFileStream::ZTPagedFileStream(int64_t windowSize) : windowSize_(windowSize > 0 ? windowSize : 1) {}

ZTPagedFileStream::~ZTPagedFileStream() { Close(); }

void ZTPagedFileStream::Open(const std::string& fileName, FileOpenMode mode) {
  Close();
  // Non-blocking, so that a FIFO or a device cannot hang the open; regular files ignore it.
  const int flags = (mode == FileOpenMode::ReadShared ? O_RDONLY : O_RDWR) | O_CLOEXEC | O_NONBLOCK;
  const int fd = ::open(fileName.c_str(), flags);
  if (fd < 0) throw std::runtime_error(SystemError(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(SystemError(err));
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw std::runtime_error(S_ISDIR(st.st_mode) ? SystemError(EISDIR) : "Not a regular file");
  }
  const int lock = (mode == FileOpenMode::ReadShared ? LOCK_SH : LOCK_EX) | LOCK_NB;
  if (::flock(fd, lock) != 0) {
    const int err = errno;
    ::close(fd);
    throw std::runtime_error(err == EWOULDBLOCK ? "The file is in use by another program" : SystemError(err));
  }
  fd_ = fd;
  fileName_ = fileName;
  fileSize_ = st.st_size;
  try {
    LoadWindow(0);
  } catch (...) {
    Close();
    throw;
  }
}

void ZTPagedFileStream::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  fd_ = -1;
  fileName_.clear();
  fileSize_ = 0;
  windowStart_ = 0;
  windowValid_ = 0;
  offset_ = 0;
  windowDropped_ = false;
}

void ZTPagedFileStream::DropWindow() {
  windowValid_ = 0;
  windowDropped_ = true;
}

void ZTPagedFileStream::RefreshFileSize() {
  struct stat st {};
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0) fileSize_ = st.st_size;
}

void ZTPagedFileStream::LoadWindow(int64_t position) {
  windowStart_ = position;
  offset_ = 0;
  windowValid_ = 0;  // a failed load leaves a window of zeros
  const int64_t available = fileSize_ > position ? fileSize_ - position : 0;
  const int64_t want = std::min(available, windowSize_);
  if (want > windowCapacity_) {
    // Grows to what the file needs, at least doubling, never beyond the window size. The old bytes
    // are not kept: the load below replaces them.
    const int64_t capacity = std::min(windowSize_, std::max(want, 2 * windowCapacity_));
    window_.reset();
    windowCapacity_ = 0;
    window_ = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(capacity));
    windowCapacity_ = capacity;
  }
  windowDropped_ = true;  // until the load below succeeds
  const int64_t got = want > 0 ? ReadAt(window_.get(), want, position) : 0;
  if (got != want) {
    const int err = errno;
    throw std::runtime_error(got < 0 ? SystemError(err) : "Short read from the file");
  }
  windowValid_ = want;
  windowDropped_ = false;
}

bool ZTPagedFileStream::Seek(int64_t position) {
  if (position < 0) return false;
  if (position < fileSize_) {
    if (!windowDropped_ && position >= windowStart_ && position < windowStart_ + windowSize_)
      offset_ = position - windowStart_;
    else
      LoadWindow(position);
    return true;
  }
  // Past the end: an empty window there, so that a read that follows gives zeros.
  windowStart_ = fileSize_;
  windowValid_ = 0;
  offset_ = 0;
  return false;
}

bool ZTPagedFileStream::ReadByte(uint8_t& byte) {
  if (windowStart_ + offset_ >= fileSize_) return false;
  if (windowDropped_ || offset_ >= windowSize_) LoadWindow(windowStart_ + offset_);
  byte = WindowByte(offset_);
  ++offset_;
  return true;
}

bool ZTPagedFileStream::Read(void* buffer, uint32_t count) {
  auto* dst = static_cast<uint8_t*>(buffer);
  if (static_cast<int64_t>(count) > windowSize_) {
    for (uint32_t i = 0; i < count; ++i)
      if (!ReadByte(dst[i])) return false;
    return true;
  }
  if (windowDropped_ || offset_ + static_cast<int64_t>(count) > windowSize_) LoadWindow(windowStart_ + offset_);
  const int64_t held = std::clamp<int64_t>(windowValid_ - offset_, 0, count);
  if (held > 0) std::memcpy(dst, window_.get() + offset_, static_cast<size_t>(held));
  if (held < count) std::memset(dst + held, 0, static_cast<size_t>(count - held));
  offset_ += count;
  return true;
}

std::span<const uint8_t> ZTPagedFileStream::ReadView(uint32_t count) {
  if (static_cast<int64_t>(count) > windowSize_) return {};
  if (windowDropped_ || offset_ + static_cast<int64_t>(count) > windowSize_) LoadWindow(windowStart_ + offset_);
  if (offset_ + static_cast<int64_t>(count) > windowValid_) return {};
  const std::span<const uint8_t> view(window_.get() + offset_, count);
  offset_ += count;
  return view;
}

bool ZTPagedFileStream::Write(const void* buffer, uint32_t count, int64_t position) {
  const auto* src = static_cast<const uint8_t*>(buffer);
  int64_t done = 0;
  int err = 0;
  while (fd_ >= 0 && position >= 0 && done < count) {
    const ssize_t n = ::pwrite(fd_, src + done, static_cast<size_t>(count - done), position + done);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    done += n;
  }
  if (fd_ < 0) err = EBADF;
  if (position < 0) err = EINVAL;
  if (fd_ >= 0) {
    RefreshFileSize();
    try {
      if (!windowDropped_) UpdateWindow(done == count ? src : nullptr, position, count);
    } catch (const std::exception&) {
      DropWindow();  // the file holds the truth; the next read loads it
    }
  }
  if (done != count) throw std::runtime_error(err ? SystemError(err) : "Short write to the file");
  return true;
}

void ZTPagedFileStream::Flush() {
  if (fd_ < 0) throw std::runtime_error(SystemError(EBADF));
  if (::fsync(fd_) != 0) throw std::runtime_error(SystemError(errno));
}

void ZTPagedFileStream::ReadIntoWindow(int64_t from, int64_t to) {
  if (to <= from) return;
  const int64_t got = ReadAt(window_.get() + (from - windowStart_), to - from, from);
  if (got != to - from) {
    const int err = errno;
    windowValid_ = std::min(windowValid_, from - windowStart_);  // what follows is not known
    throw std::runtime_error(got < 0 ? SystemError(err) : "Short read from the file");
  }
}

void ZTPagedFileStream::UpdateWindow(const uint8_t* written, int64_t position, int64_t count) {
  const int64_t valid = std::clamp<int64_t>(fileSize_ - windowStart_, 0, windowSize_);
  if (valid > windowCapacity_) {
    // The file grew past the window's memory: a rare case (growth page by page at the end of the
    // file); the window is loaded again where it stands.
    const int64_t offset = offset_;
    LoadWindow(windowStart_);
    offset_ = offset;
    return;
  }
  // The file may have grown into the window's reach: [oldEnd, newEnd) are new bytes (a hole before
  // the write reads as zeros).
  const int64_t oldEnd = windowStart_ + windowValid_;
  const int64_t newEnd = windowStart_ + valid;
  windowValid_ = valid;
  const int64_t from = std::max(position, windowStart_);
  const int64_t to = std::min(position + count, newEnd);
  if (to <= from) {
    ReadIntoWindow(oldEnd, newEnd);
    return;
  }
  if (!written) {
    ReadIntoWindow(std::min(oldEnd, from), newEnd);
    return;
  }
  // The written bytes first: nothing before them may throw and leave the window stale.
  std::memcpy(window_.get() + (from - windowStart_), written + (from - position), static_cast<size_t>(to - from));
  ReadIntoWindow(oldEnd, std::max(oldEnd, from));
  ReadIntoWindow(std::max(oldEnd, to), newEnd);
}

}  // namespace tolvenik
