#pragma once
// TDataPage: a data page (page type 5), holding record pieces of one relation.
//
//   offset      size  meaning
//   0           16    page header (uBasicPage.h)
//   16          4     sequence of the page within its relation
//   20          2     relation id
//   22          2     count of slots
//   24 + 4 * i  4     slot i, for i below the count: offset (2) then length (2) of the record bytes
//                     within the page; offset 0 or length 0 marks an empty slot
//
// Small-blob pages (uSmallBlobsPage.h) share this layout and the slot array below.
//
// Two views of the slot array, each decoded on first use, so that reading a page for its header
// (the census) decodes neither:
//
// - GetSlot, the slots as stored, for code that changes a slot and saves the page. A count that runs
//   past the image makes the first call raise ReadError; the slots read before stay, and later calls
//   answer from that shorter list. WriteHeader stores only the slots changed through it: an entry
//   of a garbage count lies over record bytes, and a change made there in the image stays.
// - GetSlotCount and GetSlotBytes, the slots checked against the page, for everything that reads
//   records. They never raise:
//     * the count is cut to the entries the image holds;
//     * a slot holds a record when its bytes start after the slot array and before the page end,
//       and not inside the record of an earlier slot (no record of a page starts inside another);
//       they run as long as the slot says, cut at the page end;
//     * a slot with offset 0 or length 0 is empty; any other slot that holds no record is damaged
//       (offset 0 with a length, an offset inside the slot array, at or past the page end or inside
//       an earlier slot's record): it gives no bytes either, and GetSlotCheck lists it;
//     * a count whose slot array would cover the records of its own leading slots is garbage (the
//       slot entries past the real ones are free space and record bytes). It is so when fewer
//       records end inside the page under the declared count than under the leading slots alone:
//       the longest run of leading slots whose records all lie after the slot array they form,
//       ended after its last record that ends inside the page. A slot that points into its own
//       part of the array or past the page, or into an earlier record, does not end that run: it
//       is damaged under any count. The slots of that run are then read instead.

#include <algorithm>
#include <optional>
#include <vector>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kSlottedSequenceOffset = 16;
inline constexpr size_t kSlottedRelationOffset = 20;
inline constexpr size_t kSlottedCountOffset = 22;
inline constexpr size_t kSlottedFieldsSize = 4 + 2 + 2;  // sequence, relation, count
inline constexpr size_t kSlotArrayOffset = kSlottedSequenceOffset + kSlottedFieldsSize;  // 24
inline constexpr size_t kSlotOffsetField = 0;
inline constexpr size_t kSlotLengthField = 2;
inline constexpr size_t kSlotSize = 2 + 2;  // offset, length
static_assert(kSlotArrayOffset == 24);

struct TDataSlot {
  uint16_t offset = 0;
  uint16_t length = 0;
  [[nodiscard]] bool IsEmpty() const { return offset == 0 || length == 0; }
  bool operator==(const TDataSlot&) const = default;
};

// The end of a slot array of count entries: where record bytes may start.
[[nodiscard]] constexpr size_t SlotArrayEnd(size_t count) { return kSlotArrayOffset + kSlotSize * count; }

// A page's slot array checked against the page (see the top of this file).
struct TSlotCheck {
  uint16_t declared = 0;  // the count the page stores
  size_t fitting = 0;     // the slot entries the image holds
  // Per slot read, its offset and length when it holds a record, else {0, 0}; as many as are read:
  // the declared count cut to the fitting entries, or the leading run when the count is garbage.
  std::vector<TDataSlot> records;
  std::vector<size_t> damaged;  // slots below records.size() that are damaged, ascending
  // Whether the count is garbage: fewer slots are read than the page holds and declares.
  [[nodiscard]] bool IsCountGarbage() const { return records.size() < std::min<size_t>(declared, fitting); }
};

// Checks the first count slot entries of a slotted page image (see the top of this file).
[[nodiscard]] TSlotCheck CheckSlotArray(ByteSpan image, uint16_t count);

// The slot array of a data or small-blob page, decoded on first use.
class TSlotArray {
public:
  void Reset() {
    slots_.clear();
    stored_.clear();
    loaded_ = false;
  }
  // On the first call decodes count slots from the image (ReadError at the first slot past its
  // end, keeping those before). Then slot index, or null when index is not below the slots read.
  [[nodiscard]] TDataSlot* Get(ByteSpan image, uint16_t count, size_t index);
  [[nodiscard]] bool IsLoaded() const { return loaded_; }
  // Whether slot index was changed through Get since it was decoded or last marked stored.
  [[nodiscard]] bool IsChanged(size_t index) const { return index < slots_.size() && slots_[index] != stored_[index]; }
  // The image now holds the slots as they are.
  void MarkStored() { stored_ = slots_; }

private:
  std::vector<TDataSlot> slots_;
  std::vector<TDataSlot> stored_;  // the slots as the image holds them
  bool loaded_ = false;
};

class TDataPage : public TBasicPage {
public:
  TDataPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void WriteHeader() override;
  void ReadHeader() override;

  [[nodiscard]] uint32_t GetSequence() const { return sequence_; }
  [[nodiscard]] uint16_t GetRelation() const { return relation_; }
  [[nodiscard]] uint16_t GetCount() const { return count_; }

  // Slot i as stored, or null. A caller changes a slot through the pointer and then saves the page.
  [[nodiscard]] TDataSlot* GetSlot(size_t index) { return slots_.Get(PageBytes(), count_, index); }
  [[nodiscard]] const TDataSlot* GetSlot(size_t index) const { return slots_.Get(PageBytes(), count_, index); }

  // The slots checked against the page image as it was read or last saved.
  [[nodiscard]] const TSlotCheck& GetSlotCheck() const;
  // The number of slots read: the declared count cut to the page, or fewer when it is garbage.
  [[nodiscard]] size_t GetSlotCount() const { return GetSlotCheck().records.size(); }
  // The record bytes of slot i: from its offset, as long as the slot says, cut at the page end;
  // empty when the slot is empty or damaged, or i is not below GetSlotCount.
  [[nodiscard]] ByteSpan GetSlotBytes(size_t index) const;
  // The bytes of a damaged slot i below GetSlotCount that starts after the slot array and inside
  // the page, so that only the record of an earlier slot hides it: from its offset, as long as the
  // slot says, cut at the page end (what GetSlotBytes gives once the records it starts inside are
  // removed). Empty for every other slot.
  [[nodiscard]] ByteSpan GetHiddenSlotBytes(size_t index) const;

private:
  uint32_t sequence_ = 0;
  uint16_t relation_ = 0;
  uint16_t count_ = 0;
  mutable TSlotArray slots_;  // caches of the image: decoding them does not change the page
  mutable std::optional<TSlotCheck> checked_;
};

// Reads the sequence, relation and count of a slotted page (data or small blobs).
void ReadSlottedFields(ByteSpan image, uint32_t& sequence, uint16_t& relation, uint16_t& count);

}  // namespace tolvenik

