#pragma once
// TBlobId: a blob id as a record column stores it, 8 bytes, little-endian. Two layouts:
//
//   two words (every ODS but Firebird 2.x)    Firebird 2.x (stored ODS major 0x800B)
//   offset  size  meaning                      offset  size  meaning
//   0       4     relation id                  0       2     relation id
//   4       4     blob number                  2       1     reserved
//                                              3       1     bits 32..39 of the blob number
//                                              4       4     bits 0..31 of the blob number
//
// The blob number addresses a record slot of the relation. All eight bytes are zero when the column
// holds no blob.

#include <cstddef>
#include <cstdint>

#include "base/uByteReader.h"

namespace tolvenik {

inline constexpr size_t kBlobIdRelationOffset = 0;
inline constexpr size_t kBlobIdNumberOffset = kBlobIdRelationOffset + 4;
inline constexpr size_t kBlobIdSize = 4 + 4;  // relation id, blob number
// Firebird 2.x: the relation id is 16-bit and byte 3 carries the blob number's high byte.
inline constexpr size_t kBlobIdNumberHighOffset = kBlobIdRelationOffset + 2 + 1;  // relation id, reserved
inline constexpr int kBlobIdNumberHighShift = 32;

enum class BlobIdLayout { TwoWords, Firebird2 };

// The layout of the databases whose stored ODS major is this one.
[[nodiscard]] inline BlobIdLayout BlobIdLayoutFor(uint16_t storedOdsMajor) {
  constexpr uint16_t kFirebird2OdsMajor = 0x800B;
  return storedOdsMajor == kFirebird2OdsMajor ? BlobIdLayout::Firebird2 : BlobIdLayout::TwoWords;
}

struct TBlobId {
  uint32_t relationId = 0;
  uint64_t blobNumber = 0;  // 40 bits at most in the Firebird 2.x layout, 32 in the other
  [[nodiscard]] bool IsEmpty() const { return relationId == 0 && blobNumber == 0; }
  friend bool operator==(const TBlobId&, const TBlobId&) = default;
};

// ReadError when the 8 bytes do not lie within the span.
[[nodiscard]] inline TBlobId ReadBlobId(ByteSpan bytes, size_t offset, BlobIdLayout layout = BlobIdLayout::TwoWords) {
  if (!Fits(bytes, offset, kBlobIdSize)) ThrowReadPastEnd(offset, kBlobIdSize, bytes.size());
  const uint64_t low = ReadLe<uint32_t>(bytes, offset + kBlobIdNumberOffset);
  if (layout == BlobIdLayout::TwoWords) return {ReadLe<uint32_t>(bytes, offset + kBlobIdRelationOffset), low};
  const uint64_t high = ReadLe<uint8_t>(bytes, offset + kBlobIdNumberHighOffset);
  return {ReadLe<uint16_t>(bytes, offset + kBlobIdRelationOffset), low | (high << kBlobIdNumberHighShift)};
}

// Writes the id in the two-word layout; in the Firebird 2.x layout, the relation id as 16 bits and
// the blob number's high byte at byte 3 (the reserved byte is zero).
inline void WriteBlobId(MutableByteSpan bytes, size_t offset, const TBlobId& id,
                        BlobIdLayout layout = BlobIdLayout::TwoWords) {
  if (!Fits(ByteSpan(bytes.data(), bytes.size()), offset, kBlobIdSize))
    ThrowReadPastEnd(offset, kBlobIdSize, bytes.size());
  WriteLe<uint32_t>(bytes, offset + kBlobIdNumberOffset, static_cast<uint32_t>(id.blobNumber));
  if (layout == BlobIdLayout::TwoWords) {
    WriteLe<uint32_t>(bytes, offset + kBlobIdRelationOffset, id.relationId);
    return;
  }
  WriteLe<uint16_t>(bytes, offset + kBlobIdRelationOffset, static_cast<uint16_t>(id.relationId));
  WriteLe<uint8_t>(bytes, offset + kBlobIdNumberHighOffset - 1, 0);
  WriteLe<uint8_t>(bytes, offset + kBlobIdNumberHighOffset, static_cast<uint8_t>(id.blobNumber >> kBlobIdNumberHighShift));
}

}  // namespace tolvenik
