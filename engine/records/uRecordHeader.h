#pragma once
// TRecordHeader: the header in front of every record stored in a data-page slot.
//
// A record's raw bytes start with a header in one of three layouts; which one is chosen by the
// record flags (the word at offset 10, the same place in every layout). All values little-endian,
// offsets from the start of the record's raw bytes.
//
// 13-byte layout (kind 1: a whole record; kind 2: a fragment piece, flag 3):
//   offset size  meaning
//     0     4    transaction number
//     4     4    back-version page
//     8     2    back-version line (slot)
//    10     2    record flags
//    12     1    format number
//    13     -    compressed data follows
//
// 22-byte layout (kind 3: the first piece of a record continued in fragments, flag 4):
//     0    13    as the 13-byte layout
//    13     3    padding
//    16     4    page of the next fragment
//    20     2    line (slot) of the next fragment
//    22     -    compressed data follows
//
// 28-byte blob layout (kind 4: a blob record, flag 5):
//     0     4    lead page
//     4     6    not interpreted (kept as read)
//    10     2    record flags
//    12     1    level
//    13     3    not interpreted (kept as read)
//    16     4    segment count
//    20     4    total length
//    24     4    not interpreted (kept as read)
//    28     -    blob data follows, uncompressed
//
// Record flags: flag n (1..9) is bit 2^(n-1) of the flags word.
//   flag 1 0x001 deleted record
//   flag 2 0x002 old record version
//   flag 3 0x004 fragment: a continuation piece of a longer record, never a record by itself
//   flag 4 0x008 incomplete: the record continues in a fragment (22-byte layout)
//   flag 5 0x010 blob record (28-byte layout)
//   flag 6 0x020 on a blob record: blob stored as one stream, not as segments;
//                on any other record: the record's back version is stored as differences
//                against it
//   flag 8 0x080 record skipped by the user-data iteration
//   flag 9 0x100 record skipped by every record iteration
//
// Damaged input: a raw record shorter than its header is read as if the missing bytes were 0, so
// a record of fewer than 13 bytes has flags 0 and kind 1. Decoding a header never fails.

#include <array>
#include <cstdint>

#include "base/uByteReader.h"
#include "base/uMemStream.h"

namespace tolvenik {

// Header sizes and where the data begins.
inline constexpr size_t kRecordHeaderSize = 4 + 4 + 2 + 2 + 1;                      // 13
inline constexpr size_t kFragmentedRecordHeaderSize = kRecordHeaderSize + 3 + 4 + 2;  // 22
inline constexpr size_t kBlobRecordHeaderSize = 4 + 6 + 2 + 1 + 3 + 4 + 4 + 4;        // 28

// Field offsets of the 13-byte layout (shared by the 22-byte layout).
inline constexpr size_t kRhdTransactionOffset = 0;
inline constexpr size_t kRhdBackPageOffset = 4;
inline constexpr size_t kRhdBackLineOffset = 8;
inline constexpr size_t kRhdFlagsOffset = 10;
inline constexpr size_t kRhdFormatOffset = 12;
// Further fields of the 22-byte layout.
inline constexpr size_t kRhdfPaddingOffset = 13;
inline constexpr size_t kRhdfPaddingSize = 3;
inline constexpr size_t kRhdfNextPageOffset = 16;
inline constexpr size_t kRhdfNextLineOffset = 20;
// Fields of the 28-byte blob layout.
inline constexpr size_t kBlhLeadPageOffset = 0;
inline constexpr size_t kBlhUnused4Offset = 4;
inline constexpr size_t kBlhUnused4Size = 6;
inline constexpr size_t kBlhFlagsOffset = 10;
inline constexpr size_t kBlhLevelOffset = 12;
inline constexpr size_t kBlhUnused13Offset = 13;
inline constexpr size_t kBlhUnused13Size = 3;
inline constexpr size_t kBlhSegmentCountOffset = 16;
inline constexpr size_t kBlhTotalLengthOffset = 20;
inline constexpr size_t kBlhUnused24Offset = 24;
inline constexpr size_t kBlhUnused24Size = 4;

// Record flag numbers, as TestFlag takes them.
enum class RecordFlag : uint8_t {
  Deleted = 1,
  OldVersion = 2,
  Fragment = 3,
  Incomplete = 4,
  Blob = 5,
  StreamBlobOrDelta = 6,
  SkipUserData = 8,
  SkipAll = 9,
};

// The same flags as bits of the flags word.
inline constexpr uint16_t kRecordFlagDeleted = 0x0001;
inline constexpr uint16_t kRecordFlagOldVersion = 0x0002;
inline constexpr uint16_t kRecordFlagFragment = 0x0004;
inline constexpr uint16_t kRecordFlagIncomplete = 0x0008;
inline constexpr uint16_t kRecordFlagBlob = 0x0010;
inline constexpr uint16_t kRecordFlagStreamBlob = 0x0020;  // on a blob record
inline constexpr uint16_t kRecordFlagDelta = 0x0020;       // on any other record
inline constexpr uint16_t kRecordFlagSkipUserData = 0x0080;
inline constexpr uint16_t kRecordFlagSkipAll = 0x0100;

inline constexpr uint8_t kRecordFlagMaxNumber = 9;

// Header kinds.
inline constexpr uint8_t kHeaderKindWhole = 1;
inline constexpr uint8_t kHeaderKindFragment = 2;
inline constexpr uint8_t kHeaderKindIncomplete = 3;
inline constexpr uint8_t kHeaderKindBlob = 4;

// Tests flag n on values the caller holds: false for n = 0, n above 9 and a kind outside 1..4.
[[nodiscard]] inline bool TestRecordFlag(int kind, uint16_t flags, int n) {
  if (n <= 0 || n > kRecordFlagMaxNumber) return false;
  if (kind < kHeaderKindWhole || kind > kHeaderKindBlob) return false;
  const auto mask = static_cast<uint16_t>(1u << (n - 1));
  return (flags & mask) == mask;
}

// The header kind that a flags word selects: 4 (flag 5), else 3 (flag 4), else 2 (flag 3), else 1.
[[nodiscard]] uint8_t RecordKindOfFlags(uint16_t flags);

// Size of the header of a kind (13, 22 or 28); 13 for a kind outside 1..4.
[[nodiscard]] size_t RecordHeaderSizeOfKind(uint8_t kind);

struct TRecordHeaderLayout13 {
  uint32_t transaction = 0;
  uint32_t backPage = 0;
  uint16_t backLine = 0;
  uint16_t flags = 0;
  uint8_t format = 0;
};

struct TRecordHeaderLayout22 {
  uint32_t transaction = 0;
  uint32_t backPage = 0;
  uint16_t backLine = 0;
  uint16_t flags = 0;
  uint8_t format = 0;
  std::array<uint8_t, kRhdfPaddingSize> padding{};
  uint32_t nextPage = 0;
  uint16_t nextLine = 0;
};

struct TBlobRecordHeaderLayout {
  uint32_t leadPage = 0;
  std::array<uint8_t, kBlhUnused4Size> unused4{};
  uint16_t flags = 0;
  uint8_t level = 0;
  std::array<uint8_t, kBlhUnused13Size> unused13{};
  uint32_t segmentCount = 0;
  uint32_t totalLength = 0;
  std::array<uint8_t, kBlhUnused24Size> unused24{};
};

class TRecordHeader {
public:
  // An all-zero header of kind 1.
  TRecordHeader() = default;
  // Decodes the header at the start of a record's raw bytes. The 13-byte layout is always read;
  // the 22-byte layout only for kind 3 and the blob layout only for kind 4 (else they stay 0).
  explicit TRecordHeader(ByteSpan raw);
  explicit TRecordHeader(const TMemStream& raw) : TRecordHeader(raw.Bytes()) {}

  // False for n = 0 or above 9; else whether bit 2^(n-1) of the kind's flags word is set.
  [[nodiscard]] bool TestFlag(int n) const { return TestRecordFlag(kind_, GetFlags(), n); }
  [[nodiscard]] bool TestFlag(RecordFlag flag) const { return TestFlag(static_cast<int>(flag)); }
  // The format-number byte (raw byte 12), whatever the kind.
  [[nodiscard]] uint8_t GetFormat() const { return h13_.format; }
  [[nodiscard]] uint8_t GetKind() const { return kind_; }
  // Size of this header's layout: where the data starts.
  [[nodiscard]] size_t GetSize() const { return RecordHeaderSizeOfKind(kind_); }
  // Writes the layout of the kind (13, 22 or 28 bytes) at the stream's position.
  void Write(TMemStream& stream) const;

  // Fields. Transaction, back version and format come from the 13-byte layout; the next fragment
  // from the 22-byte layout (0 unless kind 3); the blob fields from the blob layout (0 unless
  // kind 4). The flags are those of the kind's layout.
  // The transaction that wrote the record: the transaction field of the 13-byte and the 22-byte
  // layout; 0 for a blob record, whose layout has none.
  [[nodiscard]] uint32_t GetTransaction() const { return kind_ == kHeaderKindBlob ? 0 : h13_.transaction; }
  [[nodiscard]] uint32_t GetBackVersionPage() const { return h13_.backPage; }
  [[nodiscard]] uint16_t GetBackVersionLine() const { return h13_.backLine; }
  [[nodiscard]] uint16_t GetFlags() const {
    switch (kind_) {
      case kHeaderKindIncomplete: return h22_.flags;
      case kHeaderKindBlob: return blob_.flags;
      default: return h13_.flags;
    }
  }
  [[nodiscard]] uint32_t GetNextFragmentPage() const { return h22_.nextPage; }
  [[nodiscard]] uint16_t GetNextFragmentLine() const { return h22_.nextLine; }
  [[nodiscard]] uint32_t GetBlobLeadPage() const { return blob_.leadPage; }
  [[nodiscard]] uint8_t GetBlobLevel() const { return blob_.level; }
  [[nodiscard]] uint32_t GetBlobSegmentCount() const { return blob_.segmentCount; }
  [[nodiscard]] uint32_t GetBlobTotalLength() const { return blob_.totalLength; }

  // Sets the flags word in every layout; the kind stays (repairs change deleted/skip bits only).
  void SetFlags(uint16_t flags);
  // Sets the format number of the 13-byte layout (also of the 22-byte layout, which holds it at the
  // same place); Write stores it. A blob record's level, at that place in its layout, stays.
  void SetFormat(uint8_t format) {
    h13_.format = format;
    h22_.format = format;
  }

  // The layouts themselves, for repairs that change a field before Write.
  [[nodiscard]] const TRecordHeaderLayout13& Layout13() const { return h13_; }
  [[nodiscard]] const TRecordHeaderLayout22& Layout22() const { return h22_; }
  [[nodiscard]] const TBlobRecordHeaderLayout& BlobLayout() const { return blob_; }
  [[nodiscard]] TRecordHeaderLayout13& Layout13() { return h13_; }
  [[nodiscard]] TRecordHeaderLayout22& Layout22() { return h22_; }
  [[nodiscard]] TBlobRecordHeaderLayout& BlobLayout() { return blob_; }

private:
  uint8_t kind_ = kHeaderKindWhole;
  TRecordHeaderLayout13 h13_;
  TRecordHeaderLayout22 h22_;
  TBlobRecordHeaderLayout blob_;
};

}  // namespace tolvenik
