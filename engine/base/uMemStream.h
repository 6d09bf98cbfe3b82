#pragma once
// A growable in-memory byte stream with a position: the image of a page or of a record.
//
// Read() needs all requested bytes and raises ReadError otherwise (the image ends); ReadUpTo()
// copies what there is. Write() grows the stream as needed.

#include <cstdint>
#include <span>
#include <vector>

#include "base/uByteReader.h"

namespace tolvenik {

class TMemStream {
public:
  TMemStream() = default;
  explicit TMemStream(std::vector<uint8_t> bytes) : data_(std::move(bytes)) {}

  [[nodiscard]] size_t Size() const { return data_.size(); }
  void SetSize(size_t size);  // new bytes are zero; the position is kept within the stream
  [[nodiscard]] size_t Position() const { return pos_; }
  void SetPosition(size_t pos) { pos_ = pos; }  // may lie past the end: reads then fail
  void Clear() { data_.clear(); pos_ = 0; }

  void Read(void* dst, size_t count);                        // all or ReadError
  [[nodiscard]] size_t ReadUpTo(void* dst, size_t count);    // what there is
  void Write(const void* src, size_t count);                 // grows as needed
  void Assign(ByteSpan bytes) { data_.assign(bytes.begin(), bytes.end()); pos_ = 0; }

  template <typename T>
  [[nodiscard]] T ReadInt() {
    const T value = ReadLe<T>(Bytes(), pos_);
    pos_ += sizeof(T);
    return value;
  }

  [[nodiscard]] ByteSpan Bytes() const { return ByteSpan(data_.data(), data_.size()); }
  [[nodiscard]] MutableByteSpan MutableBytes() { return MutableByteSpan(data_.data(), data_.size()); }
  [[nodiscard]] std::vector<uint8_t>& Vector() { return data_; }
  [[nodiscard]] const std::vector<uint8_t>& Vector() const { return data_; }

private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

}  // namespace tolvenik
