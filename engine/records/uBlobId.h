#pragma once
// TBlobId: a blob id as a record column stores it, 8 bytes, little-endian:
//
//   offset  size  meaning
//   0       4     relation id (unsigned)
//   4       4     blob number (unsigned): addresses a record slot of the relation
//
// All eight bytes are zero when the column holds no blob.

#include <cstddef>
#include <cstdint>

#include "base/uByteReader.h"

namespace tolvenik {

inline constexpr size_t kBlobIdRelationOffset = 0;
inline constexpr size_t kBlobIdNumberOffset = kBlobIdRelationOffset + 4;
inline constexpr size_t kBlobIdSize = 4 + 4;  // relation id, blob number

struct TBlobId {
  uint32_t relationId = 0;
  uint32_t blobNumber = 0;
  [[nodiscard]] bool IsEmpty() const { return relationId == 0 && blobNumber == 0; }
  friend bool operator==(const TBlobId&, const TBlobId&) = default;
};

// ReadError when the 8 bytes do not lie within the span.
[[nodiscard]] inline TBlobId ReadBlobId(ByteSpan bytes, size_t offset) {
  if (!Fits(bytes, offset, kBlobIdSize)) ThrowReadPastEnd(offset, kBlobIdSize, bytes.size());
  return {ReadLe<uint32_t>(bytes, offset + kBlobIdRelationOffset), ReadLe<uint32_t>(bytes, offset + kBlobIdNumberOffset)};
}

inline void WriteBlobId(MutableByteSpan bytes, size_t offset, const TBlobId& id) {
  if (!Fits(ByteSpan(bytes.data(), bytes.size()), offset, kBlobIdSize))
    ThrowReadPastEnd(offset, kBlobIdSize, bytes.size());
  WriteLe<uint32_t>(bytes, offset + kBlobIdRelationOffset, id.relationId);
  WriteLe<uint32_t>(bytes, offset + kBlobIdNumberOffset, id.blobNumber);
}

}  // namespace tolvenik
