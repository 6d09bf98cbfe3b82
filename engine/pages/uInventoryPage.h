#pragma once
// TInventoryPage: the common base of the inventory pages. Behind the page header and one 4-byte
// word the rest of the page is a packed array of items of a fixed number of bits, four, two or one
// to a byte, lowest bits first: item i lies in the byte at 20 + (i * bits) div 8, from bit
// (i * bits) mod 8 up.
//
//   offset  size  meaning
//   0       16    page header (uBasicPage.h)
//   16      4     a word of the page kind (the next transaction inventory page of a TIP)
//   20      ...   the items
//
//   page inventory page, PIP (type 2)         1 bit per page: set means free
//   transaction inventory page, TIP (type 3)  2 bits per transaction (uTransactionPage.h)
//
// A page holds (image size - 20) * 8 / bits items.

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kInventoryWordSize = 4;
inline constexpr size_t kInventoryItemsOffset = kPageHeaderSize + kInventoryWordSize;  // 20
static_assert(kInventoryItemsOffset == 20);
inline constexpr uint32_t kBitsPerByte = 8;

class TInventoryPage : public TBasicPage {
public:
  // itemBits is 1, 2, 4 or 8, so that no item spans two bytes.
  TInventoryPage(IPageIO* io, uint8_t itemBits, uint32_t pageNo);

  // Item index; ReadError when it lies past the image.
  [[nodiscard]] virtual int GetItem(uint32_t index) const = 0;
  // How many items the image holds.
  [[nodiscard]] virtual uint32_t GetCapacity() const = 0;

  [[nodiscard]] uint8_t GetItemBits() const { return itemBits_; }

  // Items in a page of this size: (size - 20) * 8 / bits; 0 for a size of 20 or less.
  [[nodiscard]] static uint32_t ItemsPerPage(size_t pageSize, uint8_t itemBits);

protected:
  // ItemsPerPage of the image size.
  [[nodiscard]] uint32_t ItemsInImage() const;
  // The bits of item index, as an unsigned number; ReadError past the image.
  [[nodiscard]] uint8_t ReadItem(uint32_t index) const;
  // Sets the bits of item index in the image and keeps every other bit of its byte; ReadError
  // (and no change) when the item lies past the image. value is cut to the item's bits.
  void WriteItem(uint32_t index, uint8_t value);

private:
  struct ItemPlace {
    size_t offset;  // of the byte that holds the item
    uint8_t shift;  // of its lowest bit in that byte
    uint8_t mask;   // of its bits, before the shift
  };
  [[nodiscard]] ItemPlace PlaceOf(uint32_t index) const;

  uint8_t itemBits_;
};

}  // namespace tolvenik
