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
// The slot array is decoded on the first GetSlot call, so that reading a page for its header
// (the census) never decodes it. A count that runs past the image makes that first call raise
// ReadError; the slots read before stay, and later calls answer from that shorter list.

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
};

// The slot array of a data or small-blob page, decoded on first use.
class TSlotArray {
public:
  void Reset() {
    slots_.clear();
    loaded_ = false;
  }
  // On the first call decodes count slots from the image (ReadError at the first slot past its
  // end, keeping those before). Then slot index, or null when index is not below the slots read.
  [[nodiscard]] TDataSlot* Get(ByteSpan image, uint16_t count, size_t index);
  [[nodiscard]] bool IsLoaded() const { return loaded_; }

private:
  std::vector<TDataSlot> slots_;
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

  // Slot i, or null. A caller changes a slot through the pointer and then saves the page.
  [[nodiscard]] TDataSlot* GetSlot(size_t index) { return slots_.Get(PageBytes(), count_, index); }
  [[nodiscard]] const TDataSlot* GetSlot(size_t index) const { return slots_.Get(PageBytes(), count_, index); }

private:
  uint32_t sequence_ = 0;
  uint16_t relation_ = 0;
  uint16_t count_ = 0;
  mutable TSlotArray slots_;  // a cache of the image: decoding it does not change the page
};

// Reads the sequence, relation and count of a slotted page (data or small blobs).
void ReadSlottedFields(ByteSpan image, uint32_t& sequence, uint16_t& relation, uint16_t& count);

}  // namespace tolvenik

namespace tolvenik {

// Slot index of a data or small-blob page, or null, without raising: a slot array cut by the page
// end keeps the slots that lie inside the page.
template <class P>
[[nodiscard]] const TDataSlot* FindSlot(P& page, size_t index) {
  try {
    return page.GetSlot(index);
  } catch (const ReadError&) {
    return page.GetSlot(index);
  }
}

}  // namespace tolvenik
