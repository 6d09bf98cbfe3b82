/*
 * Copies bytes between callers and the stream's vector at one shared position, which advances by
 * the bytes moved.
 */
#include "base/uMemStream.h"

#include <algorithm>
#include <cstring>

namespace tolvenik {

void TMemStream::SetSize(size_t size) {
  data_.resize(size, 0);
  pos_ = std::min(pos_, size);
}

void TMemStream::Read(void* dst, size_t count) {
  // Checked before copying, so a failed read leaves dst and the position unchanged.
  if (!Fits(Bytes(), pos_, count)) ThrowReadPastEnd(pos_, count, data_.size());
  if (count) std::memcpy(dst, data_.data() + pos_, count);
  pos_ += count;
}

size_t TMemStream::ReadUpTo(void* dst, size_t count) {
  if (pos_ >= data_.size()) return 0;
  const size_t n = std::min(count, data_.size() - pos_);
  if (n) std::memcpy(dst, data_.data() + pos_, n);
  pos_ += n;
  return n;
}

void TMemStream::Write(const void* src, size_t count) {
  if (count == 0) return;
  // A position past the end leaves a zero-filled gap: 2 bytes written at position 5 of a 3-byte
  // stream make it 7 long.
  if (pos_ + count > data_.size()) data_.resize(pos_ + count, 0);
  std::memcpy(data_.data() + pos_, src, count);
  pos_ += count;
}

}  // namespace tolvenik
