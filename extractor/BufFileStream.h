#pragma once
// A read-only file reader with one window buffer, for reading a whole file a byte at a time in a
// single pass (the file hashes of the metadata snapshot).
//
// The window holds the bytes [windowOffset, windowOffset + loaded) of the file. The buffer is at
// most the file's size and at most kMaxBufferSize; a request of 0 still gets one byte. Reading
// past the window loads the next one; changing the buffer size reloads the window at the current
// read position. Every read is bounded by the file size noted at Open.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvenik::extractor {

inline constexpr uint32_t kMaxBufferSize = 100u * 1024u * 1024u;  // 100 MiB

// A file that cannot be opened, read or locked: the text names the file and the system's reason.
class TFileAccessError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class TOpenMode {
  Read,           // read only; others may do anything
  ReadDenyWrite,  // read only, holding a shared advisory lock: a writer that locks is kept out
};

// Whether Open follows a symbolic link named as the file.
enum class TLinks {
  Follow,
  Refuse,  // a link is not opened (the files of a snapshot: a link there is never one of its files)
};

class ZTBufFileStream {
public:
  explicit ZTBufFileStream(uint32_t bufferSize);
  ~ZTBufFileStream();
  ZTBufFileStream(const ZTBufFileStream&) = delete;
  ZTBufFileStream& operator=(const ZTBufFileStream&) = delete;

  // Closes any open file, opens fileName and loads the first window. Only a regular file is read:
  // anything else (a pipe, a device, a folder) is refused without waiting on it. Throws
  // TFileAccessError (the stream is then closed, its size 0).
  void Open(const std::string& fileName, TOpenMode mode, TLinks links = TLinks::Follow);
  // The next byte; false at the end of the file (and when no file is open). Throws
  // TFileAccessError when the system fails a read or the file became shorter than noted.
  [[nodiscard]] bool ReadByte(uint8_t& byte);
  void Close();

  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  [[nodiscard]] const std::string& FileName() const { return fileName_; }
  // The offset of the next byte ReadByte returns.
  [[nodiscard]] uint64_t Position() const { return windowOffset_ + offsetInWindow_; }
  // The size of the open file as the open file reported it: ReadByte gives exactly this many bytes.
  [[nodiscard]] uint64_t Size() const { return fileSize_; }
  // The buffer in use: the requested size clamped as described above.
  [[nodiscard]] uint32_t BufferSize() const { return bufferSize_; }
  // Takes a new requested size; an open stream reallocates and reloads at Position().
  void SetBufferSize(uint32_t bufferSize);

private:
  void ApplyBufferSize();
  void LoadWindow(uint64_t offset);

  std::string fileName_;
  int fd_ = -1;
  uint64_t fileSize_ = 0;
  uint32_t requestedSize_;
  uint32_t bufferSize_ = 0;
  std::vector<uint8_t> buffer_;
  uint64_t windowOffset_ = 0;
  uint64_t offsetInWindow_ = 0;
  uint64_t loaded_ = 0;  // bytes of the window that hold file bytes
};

// The whole of a regular file (opened as ZTBufFileStream does), refused with TFileAccessError
// when it holds more than maxSize bytes (such a file is not read beyond its first byte).
[[nodiscard]] std::vector<uint8_t> ReadFileBytes(const std::string& fileName, uint64_t maxSize);

}  // namespace tolvenik::extractor
