#pragma once
// TCustomRecord: one record of a data-page slot: its raw bytes (the TBuffer image, as found in the
// slot, with the pieces of a fragmented record appended), its header and its decompressed data
// image. The system-relation records and the user-data record derive from it and read their
// columns from the data image.
//
// Run-length format of the data behind the header: a sequence of runs, each starting with a
// control byte c (unsigned):
//   c   0..127  a literal run: the next c bytes are data (c = 0 is an empty run);
//   c 128..255  a repeat run: the next byte is repeated 256 - c times (128 down to 1 times).
//
// Contract on damaged input (every raw byte is untrusted):
//   - Decoding never invents bytes. A run that reaches past the end of the raw bytes yields only
//     the bytes that exist (a repeat run without its value byte yields nothing); the clip is
//     logged once per record with where the record lies.
//   - Decoding never grows without bound: the output stops at the caller's maximum (the record
//     format's length when known) and in any case at kRleDecodeHardCap; the clip is logged.
//   - An old version stored as differences against the newer version is not a run-length image
//     of a whole record: Unpack marks an old version (flag 2) that carries flag 6 (IsDelta) and
//     leaves its data image empty. Flag 6 on a record that is no old version only says that its
//     back version is kept as differences; that record is decoded as usual. ApplyDifferences
//     rebuilds such a version from the newer one.
//   - WriteToPage never truncates: a record whose raw bytes are longer than its slot is refused;
//     nor does it write over a slot that holds no record (the page header, the slot array).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/uBuffer.h"
#include "base/uByteReader.h"
#include "base/uMemStream.h"
#include "records/uRecordHeader.h"

namespace tolvenik {

class TLowestDBStructure;
class TDataPage;

// The longest data image a record can have, and the decoder's hard cap when the caller gives no
// maximum: the image plus a margin, so that a slightly damaged record still shows what it holds.
inline constexpr size_t kMaxRecordImageSize = 64 * 1024;
inline constexpr size_t kRleDecodeMargin = 4 * 1024;
inline constexpr size_t kRleDecodeHardCap = kMaxRecordImageSize + kRleDecodeMargin;

// Run-length control bytes.
inline constexpr uint8_t kRleMaxLiteral = 127;       // longest literal run
inline constexpr uint8_t kRleFirstRepeatControl = 128;  // control bytes from here on are repeats
inline constexpr size_t kRleRepeatBase = 256;        // a repeat run of n bytes has control 256 - n
inline constexpr size_t kRleMaxEncodedRepeat = 127;  // longest repeat run the encoder writes
inline constexpr size_t kRleMinEncodedRepeat = 3;    // shortest repeat run the encoder writes

// Where a record lies, for log lines; -1 where it is not known.
struct TRecordPlace {
  int64_t page = -1;
  int64_t slot = -1;
  // "page 12, slot 3", "page 12", "slot 3" or "unknown place".
  [[nodiscard]] std::string Describe() const;
};

// What stopped a decode early.
enum class RleClip {
  None,       // the whole input was decoded
  InputEnd,   // the last run reached past the end of the input and was cut to what exists
  Maximum,    // the output reached the caller's maximum and a run asked for more
  HardCap,    // the output reached kRleDecodeHardCap and a run asked for more
};

struct TRleDecodeResult {
  size_t consumed = 0;  // input bytes read
  RleClip clip = RleClip::None;
};

class TCustomRecord : public TBuffer {
public:
  // An empty record for a slot: no raw bytes, empty data image, no header, record page number -1.
  TCustomRecord(TLowestDBStructure* structure, int32_t slotIndex);
  ~TCustomRecord() override;

  // Makes the object the empty record of another slot, as the constructor leaves it, keeping the
  // memory of its byte buffers: a reader that steps through many records reuses its objects.
  virtual void Reset(int32_t slotIndex);

  // Raw bytes -> header and data image. Never fails on damaged bytes: see the contract above.
  virtual void Unpack();
  // Header and data image -> raw bytes, from the start. The raw bytes are never shortened: when
  // the new contents are shorter, the old bytes behind them stay. A blob record's data is written
  // as it is (it is not compressed); a difference record's data bytes are left as they are.
  virtual void Pack();
  // Copies the raw bytes into the record's slot of the data page image (the page the record was
  // read from; the caller saves the page). Refuses, with an Error line, when the slot is missing,
  // when it holds no record (empty or damaged: TDataPage::GetSlotBytes), when the raw bytes are
  // longer than the slot's length, or when the slot lies outside the page image. Raw bytes shorter than the slot are written in front of the slot's old bytes, which
  // stay; the slot's offset and length are not changed.
  [[nodiscard]] virtual bool WriteToPage(TDataPage& page);

  // Decodes run-length data into out (replaced). maxOutput is the longest image the caller
  // accepts (the format's length when known); the hard cap applies in any case. A clip is logged
  // once, as a Warning naming `where`.
  static TRleDecodeResult RLEDecode(ByteSpan input, std::vector<uint8_t>& out,
                                    std::optional<size_t> maxOutput = std::nullopt,
                                    const TRecordPlace& where = {});
  // Encodes data into out (replaced): literal runs of 1..127 bytes, repeat runs of 3..127 equal
  // bytes, each repeat run preceded by the literal run of the bytes before it (control byte 0 when
  // there are none).
  static void RLEEncode(ByteSpan data, std::vector<uint8_t>& out);
  [[nodiscard]] static std::vector<uint8_t> RLEEncode(ByteSpan data);

  // text := the first min(L, maxCount) bytes of chars (maxCount < 0: L), zero bytes included, with
  // every leading and trailing byte of code 32 or less removed; returns the text's length.
  static int CharsToStr(ByteSpan chars, int maxCount, std::string& text);
  // Copies the first min(L, maxCount, text length) bytes of text (maxCount < 0: no maximum) into
  // chars and fills the rest of chars with zero bytes.
  static void StrToChars(const std::string& text, MutableByteSpan chars, int maxCount);

  // Fields.
  [[nodiscard]] TMemStream& Data() { return data_; }
  [[nodiscard]] const TMemStream& Data() const { return data_; }
  [[nodiscard]] int32_t GetSlotIndex() const { return slotIndex_; }
  [[nodiscard]] uint32_t GetPageNumber() const { return pageNumber_; }
  void SetPageNumber(uint32_t pageNo) { pageNumber_ = pageNo; }
  // The header made by Unpack; null before.
  [[nodiscard]] const TRecordHeader* GetHeader() const { return header_ ? &*header_ : nullptr; }
  [[nodiscard]] TRecordHeader* GetHeader() { return header_ ? &*header_ : nullptr; }
  [[nodiscard]] TLowestDBStructure* GetLowest() const { return lowest_; }
  [[nodiscard]] bool IsEmptySlot() const { return emptySlot_; }
  void SetEmptySlot(bool empty) { emptySlot_ = empty; }
  [[nodiscard]] int64_t GetRecordPageNumber() const { return recordPageNumber_; }
  void SetRecordPageNumber(int64_t pageNo) { recordPageNumber_ = pageNo; }
  // An old version stored as differences against its newer version (the newer version's flag 6
  // and back pointer say so): Unpack then leaves the data image empty.
  [[nodiscard]] bool IsDelta() const { return delta_; }
  void SetDelta(bool delta) { delta_ = delta; }
  // The longest data image Unpack accepts (the record format's length), when known.
  void SetMaxImageLength(std::optional<size_t> length) { maxImageLength_ = length; }
  [[nodiscard]] std::optional<size_t> GetMaxImageLength() const { return maxImageLength_; }
  // Where the record lies, for log lines: the record page number (else the page number the raw
  // bytes came from) and the slot index.
  [[nodiscard]] TRecordPlace Place() const;

protected:
  TMemStream data_;
  int32_t slotIndex_;
  uint32_t pageNumber_ = 0;
  std::optional<TRecordHeader> header_;
  TLowestDBStructure* lowest_;
  bool emptySlot_ = false;
  int64_t recordPageNumber_ = -1;
  bool delta_ = false;
  std::optional<size_t> maxImageLength_;
};

// Rebuilds an old record version from the newer version's data image and the difference bytes
// stored for the old version. Difference runs: a control byte read as signed 8-bit n; n > 0: n
// literal bytes follow that replace the next n bytes of the newer image; n <= 0: keep the next -n
// bytes of the newer image. The result is the newer image with those changes, of its length.
// Nothing when a run reaches past the newer image or literal bytes are missing.
[[nodiscard]] std::optional<std::vector<uint8_t>> ApplyDifferences(ByteSpan newer, ByteSpan differences);

// Header kind 1 (a whole record) or 3 (the first piece of a fragmented one).
[[nodiscard]] inline bool IsWholeRecord(const TCustomRecord* r) {
  const TRecordHeader* h = r ? r->GetHeader() : nullptr;
  return h && (h->GetKind() == kHeaderKindWhole || h->GetKind() == kHeaderKindIncomplete);
}

}  // namespace tolvenik
