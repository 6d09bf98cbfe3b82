/*
 * Reads a regular file from front to back through one buffer that slides over it as a window. Open
 * checks the descriptor, notes the size and lets ApplyBufferSize size the buffer and load the
 * first window; ReadByte then serves bytes from memory and calls LoadWindow once the window is
 * used up. The read position is not stored by itself: it is the window's offset plus the offset
 * inside it, so the two must change together. ReadFileBytes runs the whole sequence for a caller
 * who wants the bytes in memory.
 */
#include "BufFileStream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tolvenik::extractor {
namespace {

[[noreturn]] void ThrowSystemError(const std::string& what, const std::string& fileName, int error) {
  throw TFileAccessError(what + " \"" + fileName + "\": " + std::strerror(error));
}

}  // namespace

ZTBufFileStream::ZTBufFileStream(uint32_t bufferSize) : requestedSize_(bufferSize) {}

ZTBufFileStream::~ZTBufFileStream() { Close(); }

void ZTBufFileStream::Close() {
  if (fd_ >= 0) ::close(fd_);  // also drops the advisory lock
  fd_ = -1;
  fileSize_ = 0;
  bufferSize_ = 0;
  buffer_.clear();
  buffer_.shrink_to_fit();
  windowOffset_ = offsetInWindow_ = loaded_ = 0;
}

void ZTBufFileStream::Open(const std::string& fileName, TOpenMode mode, TLinks links) {
  Close();
  fileName_ = fileName;
  // O_NONBLOCK: opening a pipe without a writer would otherwise wait for one. Cleared again below,
  // once the file is known to be a regular file.
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (links == TLinks::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::open(fileName.c_str(), flags);
  if (fd < 0) {
    // Saved first, because building the string arguments of the next call may overwrite errno.
    const int error = errno;
    ThrowSystemError("Cannot open file", fileName, error);
  }
  // Until fd_ takes it over, the descriptor is only a local that Close() does not know, so each
  // failure must close it here. The error comes by value because ::close may change errno.
  const auto fail = [&](int error) {
    ::close(fd);
    ThrowSystemError("Cannot open file", fileName, error);
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw TFileAccessError("Cannot open file \"" + fileName + "\": not a regular file");
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) fail(errno);
  // LOCK_NB makes a conflicting exclusive lock fail the open at once instead of waiting for its
  // holder.
  if (mode == TOpenMode::ReadDenyWrite && ::flock(fd, LOCK_SH | LOCK_NB) != 0) fail(errno);
  fd_ = fd;
  fileSize_ = static_cast<uint64_t>(st.st_size);
  try {
    ApplyBufferSize();
  } catch (...) {
    Close();
    throw;
  }
}

void ZTBufFileStream::SetBufferSize(uint32_t bufferSize) {
  requestedSize_ = bufferSize;
  if (IsOpen()) ApplyBufferSize();
}

void ZTBufFileStream::ApplyBufferSize() {
  const uint64_t position = Position();
  // A 65536 byte request on a 1000 byte file gives a 1000 byte buffer; an empty file gives 0 here,
  // raised to 1 below.
  const uint64_t wanted = std::min<uint64_t>({requestedSize_, fileSize_, kMaxBufferSize});
  bufferSize_ = static_cast<uint32_t>(std::max<uint64_t>(wanted, 1));
  buffer_.assign(bufferSize_, 0);
  buffer_.shrink_to_fit();
  LoadWindow(position);
}

// With a 10 byte file and a 4 byte buffer, sequential reading loads windows at 0, 4 and 8, the
// last holding 2 bytes. At or past the end nothing is read.
void ZTBufFileStream::LoadWindow(uint64_t offset) {
  windowOffset_ = offset;
  offsetInWindow_ = 0;
  loaded_ = 0;
  const uint64_t left = offset < fileSize_ ? fileSize_ - offset : 0;
  const size_t want = static_cast<size_t>(std::min<uint64_t>(bufferSize_, left));
  while (loaded_ < want) {
    // pread may return fewer bytes than asked, so the loop continues behind those already loaded.
    const ssize_t got = ::pread(fd_, buffer_.data() + loaded_, want - loaded_, static_cast<off_t>(offset + loaded_));
    if (got < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      ThrowSystemError("Cannot read file", fileName_, error);
    }
    if (got == 0)
      throw TFileAccessError("Cannot read file \"" + fileName_ + "\": it ended at byte " +
                             std::to_string(offset + loaded_) + " of " + std::to_string(fileSize_));
    loaded_ += static_cast<uint64_t>(got);
  }
}

bool ZTBufFileStream::ReadByte(uint8_t& byte) {
  if (!IsOpen() || Position() >= fileSize_) return false;
  if (offsetInWindow_ >= loaded_) LoadWindow(windowOffset_ + offsetInWindow_);
  byte = buffer_[offsetInWindow_++];
  return true;
}

std::vector<uint8_t> ReadFileBytes(const std::string& fileName, uint64_t maxSize) {
  ZTBufFileStream stream(1);  // the size is checked before a window worth the name is loaded
  stream.Open(fileName, TOpenMode::Read);
  if (stream.Size() > maxSize)
    throw TFileAccessError("Cannot read file \"" + fileName + "\": it holds " + std::to_string(stream.Size()) +
                           " bytes, more than the " + std::to_string(maxSize) + " allowed");
  stream.SetBufferSize(static_cast<uint32_t>(std::min<uint64_t>(maxSize, kMaxBufferSize)));
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(stream.Size()));
  uint8_t byte = 0;
  while (stream.ReadByte(byte)) bytes.push_back(byte);
  return bytes;
}

}  // namespace tolvenik::extractor
