#pragma once
// Little-endian integers read from, and written to, a byte span that cannot be overrun.
//
// Every byte of a database file is untrusted: page code reads integers only through these
// functions, which check the span's end and raise ReadError instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace tolvenik {

// A read (or write) past the end of a page or record image.
class ReadError : public std::runtime_error {
public:
  explicit ReadError(const std::string& what) : std::runtime_error(what) {}
};

using ByteSpan = std::span<const uint8_t>;
using MutableByteSpan = std::span<uint8_t>;

[[nodiscard]] inline bool Fits(ByteSpan bytes, size_t offset, size_t count) {
  return offset <= bytes.size() && count <= bytes.size() - offset;
}

[[noreturn]] void ThrowReadPastEnd(size_t offset, size_t count, size_t size);

// Reads an integer of type T stored little-endian at offset; ReadError past the end.
template <typename T>
[[nodiscard]] T ReadLe(ByteSpan bytes, size_t offset) {
  static_assert(std::is_integral_v<T>);
  if (!Fits(bytes, offset, sizeof(T))) ThrowReadPastEnd(offset, sizeof(T), bytes.size());
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (size_t i = 0; i < sizeof(T); ++i) value |= static_cast<U>(static_cast<U>(bytes[offset + i]) << (8 * i));
  return static_cast<T>(value);
}

// Same, but an out-of-range read gives the fallback instead of an exception.
template <typename T>
[[nodiscard]] T ReadLeOr(ByteSpan bytes, size_t offset, T fallback) {
  return Fits(bytes, offset, sizeof(T)) ? ReadLe<T>(bytes, offset) : fallback;
}

[[nodiscard]] inline double ReadLeDouble(ByteSpan bytes, size_t offset) {
  const uint64_t bits = ReadLe<uint64_t>(bytes, offset);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

[[nodiscard]] inline float ReadLeFloat(ByteSpan bytes, size_t offset) {
  const uint32_t bits = ReadLe<uint32_t>(bytes, offset);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

template <typename T>
void WriteLe(MutableByteSpan bytes, size_t offset, T value) {
  static_assert(std::is_integral_v<T>);
  if (!Fits(ByteSpan(bytes.data(), bytes.size()), offset, sizeof(T)))
    ThrowReadPastEnd(offset, sizeof(T), bytes.size());
  using U = std::make_unsigned_t<T>;
  const U v = static_cast<U>(value);
  for (size_t i = 0; i < sizeof(T); ++i) bytes[offset + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace tolvenik
