/*
 * Turns the bytes at the front of a raw record into header fields and writes those fields back as
 * bytes. Decoding first reads the 13 shared bytes, because the flags word among them selects the
 * kind, and the kind then decides whether a longer layout is read as well. The kind also fixes
 * which layout is written and how many bytes it takes. Several fields are therefore held in more
 * than one layout, and a change reaches the output only through the layout of the current kind.
 */
#include "records/uRecordHeader.h"

#include <algorithm>
#include <cstring>

namespace tolvenik {

namespace {

// The first `size` bytes of the raw record, zero-padded where the record is shorter: a plain read
// that leaves the bytes the record does not have at 0.
std::array<uint8_t, kBlobRecordHeaderSize> PaddedHeaderBytes(ByteSpan raw, size_t size) {
  std::array<uint8_t, kBlobRecordHeaderSize> bytes{};
  const size_t n = std::min({size, raw.size(), bytes.size()});
  // An empty span may carry a null pointer, which memcpy must not receive even for zero bytes.
  if (n) std::memcpy(bytes.data(), raw.data(), n);
  return bytes;
}

template <size_t N>
void CopyBytes(std::array<uint8_t, N>& dst, ByteSpan src, size_t offset) {
  // There is no bounds check here: src must hold offset + N bytes, which the callers' 28-byte
  // padded arrays do.
  std::memcpy(dst.data(), src.data() + offset, N);
}

void Read13(TRecordHeaderLayout13& h, ByteSpan b) {
  h.transaction = ReadLe<uint32_t>(b, kRhdTransactionOffset);
  h.backPage = ReadLe<uint32_t>(b, kRhdBackPageOffset);
  h.backLine = ReadLe<uint16_t>(b, kRhdBackLineOffset);
  h.flags = ReadLe<uint16_t>(b, kRhdFlagsOffset);
  h.format = ReadLe<uint8_t>(b, kRhdFormatOffset);
}

}  // namespace

uint8_t RecordKindOfFlags(uint16_t flags) {
  // The order settles words with several bits set: 0x0018 carries both the blob and the incomplete
  // bit and gives kind 4.
  if (flags & kRecordFlagBlob) return kHeaderKindBlob;
  if (flags & kRecordFlagIncomplete) return kHeaderKindIncomplete;
  if (flags & kRecordFlagFragment) return kHeaderKindFragment;
  return kHeaderKindWhole;
}

size_t RecordHeaderSizeOfKind(uint8_t kind) {
  switch (kind) {
    case kHeaderKindIncomplete: return kFragmentedRecordHeaderSize;
    case kHeaderKindBlob: return kBlobRecordHeaderSize;
    default: return kRecordHeaderSize;
  }
}

TRecordHeader::TRecordHeader(ByteSpan raw) {
  if (raw.size() >= kRecordHeaderSize) {
    Read13(h13_, raw);
  } else {
    // Padding keeps the fixed-offset reads inside the buffer. A 12-byte record still supplies its
    // whole flags word; only its format reads as 0.
    const auto b13 = PaddedHeaderBytes(raw, kRecordHeaderSize);
    Read13(h13_, ByteSpan(b13));
  }
  kind_ = RecordKindOfFlags(h13_.flags);

  if (kind_ == kHeaderKindBlob) {
    // h13_ stays filled from the same bytes, so for a blob its transaction field holds the lead
    // page and its format field the level.
    const auto bytes = PaddedHeaderBytes(raw, kBlobRecordHeaderSize);
    const ByteSpan b(bytes);
    blob_.leadPage = ReadLe<uint32_t>(b, kBlhLeadPageOffset);
    CopyBytes(blob_.unused4, b, kBlhUnused4Offset);
    blob_.flags = ReadLe<uint16_t>(b, kBlhFlagsOffset);
    blob_.level = ReadLe<uint8_t>(b, kBlhLevelOffset);
    CopyBytes(blob_.unused13, b, kBlhUnused13Offset);
    blob_.segmentCount = ReadLe<uint32_t>(b, kBlhSegmentCountOffset);
    blob_.totalLength = ReadLe<uint32_t>(b, kBlhTotalLengthOffset);
    CopyBytes(blob_.unused24, b, kBlhUnused24Offset);
  } else if (kind_ == kHeaderKindIncomplete) {
    const auto bytes = PaddedHeaderBytes(raw, kFragmentedRecordHeaderSize);
    const ByteSpan b(bytes);
    h22_.transaction = h13_.transaction;
    h22_.backPage = h13_.backPage;
    h22_.backLine = h13_.backLine;
    h22_.flags = h13_.flags;
    h22_.format = h13_.format;
    CopyBytes(h22_.padding, b, kRhdfPaddingOffset);
    h22_.nextPage = ReadLe<uint32_t>(b, kRhdfNextPageOffset);
    h22_.nextLine = ReadLe<uint16_t>(b, kRhdfNextLineOffset);
  }
}

void TRecordHeader::SetFlags(uint16_t flags) {
  // kind_ is not recomputed, so the header size, and with it the start of the data, stays the
  // same.
  h13_.flags = flags;
  h22_.flags = flags;
  blob_.flags = flags;
}

void TRecordHeader::Write(TMemStream& stream) const {
  std::array<uint8_t, kBlobRecordHeaderSize> bytes{};
  const MutableByteSpan b(bytes);
  const size_t size = GetSize();
  if (kind_ == kHeaderKindBlob) {
    WriteLe<uint32_t>(b, kBlhLeadPageOffset, blob_.leadPage);
    std::memcpy(bytes.data() + kBlhUnused4Offset, blob_.unused4.data(), kBlhUnused4Size);
    WriteLe<uint16_t>(b, kBlhFlagsOffset, blob_.flags);
    WriteLe<uint8_t>(b, kBlhLevelOffset, blob_.level);
    std::memcpy(bytes.data() + kBlhUnused13Offset, blob_.unused13.data(), kBlhUnused13Size);
    WriteLe<uint32_t>(b, kBlhSegmentCountOffset, blob_.segmentCount);
    WriteLe<uint32_t>(b, kBlhTotalLengthOffset, blob_.totalLength);
    std::memcpy(bytes.data() + kBlhUnused24Offset, blob_.unused24.data(), kBlhUnused24Size);
  } else if (kind_ == kHeaderKindIncomplete) {
    WriteLe<uint32_t>(b, kRhdTransactionOffset, h22_.transaction);
    WriteLe<uint32_t>(b, kRhdBackPageOffset, h22_.backPage);
    WriteLe<uint16_t>(b, kRhdBackLineOffset, h22_.backLine);
    WriteLe<uint16_t>(b, kRhdFlagsOffset, h22_.flags);
    WriteLe<uint8_t>(b, kRhdFormatOffset, h22_.format);
    std::memcpy(bytes.data() + kRhdfPaddingOffset, h22_.padding.data(), kRhdfPaddingSize);
    WriteLe<uint32_t>(b, kRhdfNextPageOffset, h22_.nextPage);
    WriteLe<uint16_t>(b, kRhdfNextLineOffset, h22_.nextLine);
  } else {
    WriteLe<uint32_t>(b, kRhdTransactionOffset, h13_.transaction);
    WriteLe<uint32_t>(b, kRhdBackPageOffset, h13_.backPage);
    WriteLe<uint16_t>(b, kRhdBackLineOffset, h13_.backLine);
    WriteLe<uint16_t>(b, kRhdFlagsOffset, h13_.flags);
    WriteLe<uint8_t>(b, kRhdFormatOffset, h13_.format);
  }
  // Only the kind's size is written from the 28-byte buffer, so a header decoded from 5 raw bytes
  // goes out as a full 13.
  stream.Write(bytes.data(), size);
}

}  // namespace tolvenik
