#pragma once
// A text file read for showing, however large: the file is not loaded; its lines are indexed by
// their starts and read in blocks when shown or searched. The file may grow while it is shown (the
// run's log): a reload indexes only what was added.
//
// Lines end with LF (a CR before it is not part of the line); in the UTF-16 modes a line end is the
// unit 0x000A in the file's byte order. A last line without a line end counts; the empty line after
// a final line end does not.

#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

namespace tolvenik::extractor {

enum class TLineUnit { Byte, Utf16Le, Utf16Be };
// Turns a line's bytes (without its line end) into text.
using TLineDecoder = std::function<QString(const char* bytes, size_t size)>;

class TTextDocument {
public:
  // A line longer than this is shown and searched up to this many bytes.
  static constexpr int64_t kMaxLineBytes = int64_t{16} << 20;

  TTextDocument();
  ~TTextDocument();
  TTextDocument(const TTextDocument&) = delete;
  TTextDocument& operator=(const TTextDocument&) = delete;

  // Opens the file for reading and indexes its lines; false when it cannot be opened or read.
  [[nodiscard]] bool Open(const QString& fileName);
  void Close();
  [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
  // Indexes what the file holds now: when it only grew, from where the index ended; when it
  // shrank, anew. False (and closed) when the file can no longer be read.
  bool Reload();

  // How lines are found and decoded; the lines are indexed anew when the unit changes.
  void SetDecoding(TLineUnit unit, TLineDecoder decoder);

  [[nodiscard]] int64_t Size() const { return size_; }
  [[nodiscard]] int64_t LineCount() const { return static_cast<int64_t>(starts_.size()); }
  // The decoded text of a line; empty for a line outside the document or a failed read.
  [[nodiscard]] QString LineText(int64_t line) const;
  // The number of bytes of a line, without its LF (a CR before it is counted here).
  [[nodiscard]] int64_t LineBytes(int64_t line) const;
  // The longest line in bytes (at most kMaxLineBytes).
  [[nodiscard]] int64_t LongestLineBytes() const { return longest_; }
  // Changes with every open, close, reload and change of decoding: a walk over the lines that let
  // window messages run checks it to see that its document is still the one it began with.
  [[nodiscard]] uint64_t Generation() const { return generation_; }

private:
  void IndexFrom(int64_t from);
  [[nodiscard]] int UnitSize() const { return unit_ == TLineUnit::Byte ? 1 : 2; }
  [[nodiscard]] int64_t LineEnd(int64_t line) const;  // where the line's end (or the file) begins
  bool ReadAt(int64_t offset, char* buffer, int64_t size) const;
  [[nodiscard]] const char* CachedBytes(int64_t offset, int64_t size) const;

  int fd_ = -1;
  int64_t size_ = 0;
  TLineUnit unit_ = TLineUnit::Byte;
  TLineDecoder decoder_;
  std::vector<int64_t> starts_;
  int64_t longest_ = 0;
  bool endsWithLineEnd_ = false;  // the file's last unit is a line end
  uint64_t generation_ = 0;
  // One block of the file kept for consecutive lines, forward or backward.
  mutable std::vector<char> cache_;
  mutable int64_t cacheStart_ = 0;
};

}  // namespace tolvenik::extractor
