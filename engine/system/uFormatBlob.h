#pragma once
// TFormatBlobAnc: one field descriptor of a record format (an item of an RDB$DESCRIPTOR blob).
//
// 12-byte layout (every ODS pair but InterBase's 11.x, 12.0, 13.1 and 15.0):
//   0  1  type (dtype)
//   1  1  scale, signed
//   2  2  length in bytes
//   4  2  sub-type
//   6  2  not interpreted
//   8  4  offset of the value within the record's data image
// 16-byte layout (InterBase ODS 11.0, 11.1, 11.2, 12.0, 13.1, 15.0):
//   0  1  not interpreted
//   1  1  type (dtype)
//   2  1  scale, signed
//   3  1  precision (0: not given)
//   4  2  length in bytes
//   6  2  sub-type
//   8  4  not interpreted
//  12  4  offset of the value within the record's data image

#include <array>
#include <cstdint>

#include "base/uByteReader.h"
#include "base/uODSVersions.h"

namespace tolvenik {

// Column types (dtype) of the on-disk format.
enum DType : uint8_t {
  kDTypeDropped = 0,
  kDTypeText = 1,  // CHAR
  kDTypeVarying = 3,
  kDTypeShort = 8,
  kDTypeLong = 9,
  kDTypeReal = 11,
  kDTypeDouble = 12,
  kDTypeDate = 14,
  kDTypeTime = 15,
  kDTypeTimestamp = 16,
  kDTypeBlob = 17,
  kDTypeArray = 18,
  kDTypeInt64 = 19,
  kDTypeBoolean = 20,
};

// Whether a type makes a stored column.
[[nodiscard]] bool IsStorableDType(uint8_t type);

inline constexpr size_t kShortDescriptorSize = 12;
inline constexpr size_t kLongDescriptorSize = 16;

// The ODS pairs whose descriptors have the 16-byte layout.
[[nodiscard]] bool UsesLongDescriptors(TODSPair ods);
[[nodiscard]] inline size_t DescriptorSize(TODSPair ods) {
  return UsesLongDescriptors(ods) ? kLongDescriptorSize : kShortDescriptorSize;
}

class TFormatBlobAnc {
public:
  explicit TFormatBlobAnc(TODSPair ods) : long_(UsesLongDescriptors(ods)) {}
  // A descriptor filled from bytes (at least GetSize() of them; missing bytes are zero).
  TFormatBlobAnc(TODSPair ods, ByteSpan bytes);

  [[nodiscard]] bool IsLongLayout() const { return long_; }
  [[nodiscard]] uint8_t GetType() const { return bytes_[long_ ? 1 : 0]; }
  [[nodiscard]] int8_t GetScale() const { return static_cast<int8_t>(bytes_[long_ ? 2 : 1]); }
  [[nodiscard]] uint8_t GetPrecision() const { return long_ ? bytes_[3] : 0; }
  [[nodiscard]] uint16_t GetLength() const { return ReadLe<uint16_t>(Bytes(), long_ ? 4 : 2); }
  [[nodiscard]] uint16_t GetSubType() const { return ReadLe<uint16_t>(Bytes(), long_ ? 6 : 4); }
  [[nodiscard]] uint32_t GetOffset() const { return ReadLe<uint32_t>(Bytes(), long_ ? 12 : 8); }

  // The descriptor bytes, for filling.
  [[nodiscard]] MutableByteSpan GetBuffer() { return MutableByteSpan(bytes_.data(), GetSize()); }
  [[nodiscard]] ByteSpan Bytes() const { return ByteSpan(bytes_.data(), GetSize()); }
  [[nodiscard]] size_t GetSize() const { return long_ ? kLongDescriptorSize : kShortDescriptorSize; }

private:
  bool long_;
  std::array<uint8_t, kLongDescriptorSize> bytes_{};
};

}  // namespace tolvenik
