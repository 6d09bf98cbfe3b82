#pragma once
// ZTPagedFileStream: a file of any size read through one large in-memory window.
//
// The window holds the file's bytes from the window start on; where the file ends inside the
// window the rest of the window reads as zero bytes. Reading inside the window is a memory copy; a
// seek outside it loads a new window that starts exactly at the requested position. Positions are
// 64-bit. The window's memory is only as large as the file bytes it has held (at most the window
// size), and it is never zeroed: the zeros past the end of the file are produced by the reads.
// While open, the file carries an advisory lock (flock): shared for reading, exclusive for
// writing. It excludes only other flock users (the Firebird server, another of these streams):
// a program that opens the file without flock is not stopped by it.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace tolvenik {

enum class FileOpenMode {
  ReadShared,          // read only; a shared flock: other flock users may read, none may take the exclusive lock
  ReadWriteExclusive,  // read and write; an exclusive flock: no other flock user may hold a lock
};

class ZTPagedFileStream {
public:
  static constexpr int64_t kDatabaseWindowSize = 16 * 1024 * 1024;

  explicit ZTPagedFileStream(int64_t windowSize);
  virtual ~ZTPagedFileStream();
  ZTPagedFileStream(const ZTPagedFileStream&) = delete;
  ZTPagedFileStream& operator=(const ZTPagedFileStream&) = delete;

  // Closes what was open, opens the file and loads the window at 0. Raises std::runtime_error
  // with the system's reason when the file cannot be opened or locked.
  void Open(const std::string& fileName, FileOpenMode mode);
  void Close();
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }

  [[nodiscard]] bool Seek(int64_t position);
  [[nodiscard]] bool ReadByte(uint8_t& byte);
  // Reads count bytes at the current position. Within a window's reach, bytes past the end of the
  // file come out as zeros and the result is true; a read longer than the window goes byte by
  // byte and is false at the first byte past the end.
  [[nodiscard]] bool Read(void* buffer, uint32_t count);
  // Reads count bytes at the current position in place: a view into the window, valid until the
  // next call on the stream. Empty, with the position unchanged, when the bytes are not all file
  // bytes within one window (a read longer than the window, or one that reaches the end of the
  // file): Read then serves them.
  [[nodiscard]] std::span<const uint8_t> ReadView(uint32_t count);
  // Writes count bytes at position and refreshes the file size. The window keeps its place: the
  // written bytes are copied into the part of it they cover (and file bytes it did not hold yet,
  // when the file grew into its reach, are read in). On failure the part the write covers is read
  // again from the file, so that reads give what the file holds. Raises std::runtime_error when the
  // bytes could not all be written; true otherwise. When the window cannot be brought in line (a
  // read of the file fails), the window is dropped and the next read loads it from the file; a
  // write whose bytes all reached the file still succeeds.
  bool Write(const void* buffer, uint32_t count, int64_t position);
  // Forces the written bytes to the disk; std::runtime_error when that fails.
  void Flush();

  [[nodiscard]] const std::string& FileName() const { return fileName_; }
  [[nodiscard]] int64_t FileSize() const { return fileSize_; }
  [[nodiscard]] int64_t Position() const { return windowStart_ + offset_; }

protected:
  // Reads count file bytes at position into dst until they are all read or the file ends: the bytes
  // read, or -1 with errno set. Every read of the file goes through here.
  virtual int64_t ReadAt(uint8_t* dst, int64_t count, int64_t position);

private:
  void LoadWindow(int64_t position);
  // Forgets the window's bytes: the next read or seek loads the window again.
  void DropWindow();
  void RefreshFileSize();
  // Brings the window in line with the file after a write of count bytes at position: written
  // holds those bytes, or is null to read them back from the file.
  void UpdateWindow(const uint8_t* written, int64_t position, int64_t count);
  // Reads the file bytes [from, to) into the window (both inside the window's valid part).
  void ReadIntoWindow(int64_t from, int64_t to);
  [[nodiscard]] uint8_t WindowByte(int64_t offset) const {
    return offset < windowValid_ ? window_[static_cast<size_t>(offset)] : 0;
  }

  std::string fileName_;
  int64_t fileSize_ = 0;
  int fd_ = -1;
  std::unique_ptr<uint8_t[]> window_;  // windowCapacity_ bytes, not initialised
  int64_t windowCapacity_ = 0;
  int64_t windowSize_;                 // the window's reach
  int64_t windowValid_ = 0;            // file bytes held from the window start; zeros after them
  int64_t offset_ = 0;
  int64_t windowStart_ = 0;
  bool windowDropped_ = false;  // the window's bytes are not known: reload before any read
};

}  // namespace tolvenik
