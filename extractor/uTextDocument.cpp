/*
 * Keeps an open file descriptor and a sorted vector of line start offsets, from which line ends
 * and lengths are worked out on demand. Open closes the previous file and goes through Reload,
 * which takes the current size and has IndexFrom scan for line ends. LineText then looks up a
 * start, gets the raw bytes through CachedBytes and hands them to the decoder. The starts hold for
 * one unit size, so SetDecoding rebuilds them when the unit changes.
 */
#include "uTextDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cstring>

namespace tolvenik::extractor {

namespace {

constexpr int64_t kIndexChunk = int64_t{4} << 20;
constexpr int64_t kCacheBlock = int64_t{1} << 20;

// Gives -1 for a failed fstat and for anything but a regular file; Reload closes the document on
// it.
int64_t FileSize(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return st.st_size;
}

}  // namespace

TTextDocument::TTextDocument()
    : decoder_([](const char* bytes, size_t size) { return QString::fromLatin1(bytes, static_cast<qsizetype>(size)); }) {}

TTextDocument::~TTextDocument() { Close(); }

bool TTextDocument::Open(const QString& fileName) {
  Close();
  const QByteArray name = QFile::encodeName(fileName);
  // Non-blocking: a FIFO or device named here must not hang the window (it is refused below).
  fd_ = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) return false;
  size_ = 0;
  return Reload();
}

// Safe to repeat. The unit and decoder stay set, so the next Open indexes with them.
void TTextDocument::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  size_ = 0;
  starts_.clear();
  longest_ = 0;
  cache_.clear();
  cacheStart_ = 0;
  ++generation_;
}

bool TTextDocument::Reload() {
  if (fd_ < 0) return false;
  const int64_t size = FileSize(fd_);
  if (size < 0) {
    Close();
    return false;
  }
  ++generation_;
  cache_.clear();
  // An empty index also lands here, as after Open or when the file held nothing before.
  if (size < size_ || starts_.empty()) {
    starts_.clear();
    longest_ = 0;
    size_ = size;
    IndexFrom(0);
  } else {
    // The last line may have been unfinished: index again from its start.
    const int64_t from = starts_.back();
    starts_.pop_back();
    size_ = size;
    IndexFrom(from);
  }
  return fd_ >= 0;
}

void TTextDocument::SetDecoding(TLineUnit unit, TLineDecoder decoder) {
  decoder_ = std::move(decoder);
  // Raised even when the unit stays the same, since the same lines now give other text. The cache
  // can stay in that case because it holds undecoded bytes.
  ++generation_;
  if (unit == unit_) return;
  unit_ = unit;
  starts_.clear();
  longest_ = 0;
  cache_.clear();
  if (fd_ >= 0) IndexFrom(0);
}

void TTextDocument::IndexFrom(int64_t from) {
  const int unit = UnitSize();
  // Rounds down to a whole unit, so that UTF-16 scanning stays in step with the characters.
  from -= from % unit;
  if (from < size_) starts_.push_back(from);
  std::vector<char> chunk(static_cast<size_t>(std::min(kIndexChunk, std::max<int64_t>(size_ - from, unit))));
  int64_t pos = from;
  while (pos < size_) {
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(chunk.size()), size_ - pos);
    if (!ReadAt(pos, chunk.data(), want)) {
      // The file went shorter under us: keep what was indexed.
      size_ = pos;
      break;
    }
    const char* base = chunk.data();
    if (unit == 1) {
      const char* p = base;
      const char* end = base + want;
      while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)))) != nullptr) {
        ++p;
        const int64_t next = pos + (p - base);
        // With "a\nb\n" (size 4), the LF at 1 gives start 2; the one at 3 gives 4, which equals
        // size_ and is left out. Once the file grows, Reload scans again from 2 and adds 4.
        if (next < size_) starts_.push_back(next);
        if (p >= end) break;
      }
    } else {
      const bool le = unit_ == TLineUnit::Utf16Le;
      // An odd last byte is no unit: of 5 bytes, the first pass takes 4, and the second finds
      // whole == 0 and must stop, as pos would no longer advance.
      const int64_t whole = want - want % 2;
      for (int64_t i = 0; i < whole; i += 2) {
        const char lo = le ? base[i] : base[i + 1];
        const char hi = le ? base[i + 1] : base[i];
        if (lo == '\n' && hi == 0 && pos + i + 2 < size_) starts_.push_back(pos + i + 2);
      }
      if (whole == 0) break;
      pos += whole;
      continue;
    }
    pos += want;
  }
  // Must be settled before the lengths below are taken, because LineEnd uses it for the last line.
  endsWithLineEnd_ = false;
  if (size_ >= unit) {
    char last[2] = {0, 0};
    if (ReadAt(size_ - unit, last, unit))
      endsWithLineEnd_ = unit == 1 ? last[0] == '\n'
                                   : (unit_ == TLineUnit::Utf16Le ? (last[0] == '\n' && last[1] == 0)
                                                                  : (last[0] == 0 && last[1] == '\n'));
  }
  // Measures just the lines from here on; earlier ones are already counted in longest_.
  const auto first = std::lower_bound(starts_.begin(), starts_.end(), from);
  for (auto i = first; i != starts_.end(); ++i)
    longest_ = std::max(longest_, std::min(LineBytes(i - starts_.begin()), kMaxLineBytes));
}

int64_t TTextDocument::LineEnd(int64_t line) const {
  const auto index = static_cast<size_t>(line);
  if (index + 1 < starts_.size()) return starts_[index + 1] - UnitSize();
  return endsWithLineEnd_ ? size_ - UnitSize() : size_;
}

int64_t TTextDocument::LineBytes(int64_t line) const {
  if (line < 0 || line >= LineCount()) return 0;
  return std::max<int64_t>(0, LineEnd(line) - starts_[static_cast<size_t>(line)]);
}

// All or nothing: reaching the end of the file before size bytes counts as failure.
bool TTextDocument::ReadAt(int64_t offset, char* buffer, int64_t size) const {
  if (fd_ < 0) return false;
  int64_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd_, buffer + done, static_cast<size_t>(size - done), offset + done);
    if (got <= 0) return false;
    done += got;
  }
  return true;
}

// The pointer is valid until the cache is next refilled or cleared. Being const does not make this
// a pure read: it changes the shared cache.
const char* TTextDocument::CachedBytes(int64_t offset, int64_t size) const {
  const int64_t cacheEnd = cacheStart_ + static_cast<int64_t>(cache_.size());
  if (!cache_.empty() && offset >= cacheStart_ && offset + size <= cacheEnd)
    return cache_.data() + (offset - cacheStart_);
  // Read a block around the line: forward walks take the lines after it, backward walks those before.
  const int64_t block = std::max(kCacheBlock, size);
  int64_t start = offset;
  // Going backward, the block ends where the requested line ends: 100 bytes at offset 3 MiB load
  // from 2 MiB + 100.
  if (!cache_.empty() && offset < cacheStart_) start = std::max<int64_t>(0, offset + size - block);
  const int64_t length = std::min(block, size_ - start);
  if (length < size) return nullptr;
  cache_.resize(static_cast<size_t>(length));
  if (!ReadAt(start, cache_.data(), length)) {
    cache_.clear();
    return nullptr;
  }
  cacheStart_ = start;
  return cache_.data() + (offset - cacheStart_);
}

QString TTextDocument::LineText(int64_t line) const {
  if (line < 0 || line >= LineCount()) return {};
  const int64_t start = starts_[static_cast<size_t>(line)];
  int64_t length = std::min(LineBytes(line), kMaxLineBytes);
  if (length == 0) return {};
  const char* bytes = CachedBytes(start, length);
  if (bytes == nullptr) return {};
  // The CR of a CR LF line end is not part of the line.
  const int unit = UnitSize();
  // A line cut at kMaxLineBytes keeps a final CR, which there is ordinary content from its middle.
  if (length >= unit && length == LineBytes(line)) {
    const char* last = bytes + length - unit;
    const bool isCr = unit == 1 ? last[0] == '\r'
                                : (unit_ == TLineUnit::Utf16Le ? (last[0] == '\r' && last[1] == 0)
                                                               : (last[0] == 0 && last[1] == '\r'));
    if (isCr) length -= unit;
  }
  return decoder_(bytes, static_cast<size_t>(length));
}

}  // namespace tolvenik::extractor
