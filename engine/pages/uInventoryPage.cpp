/*
 * Packs and unpacks fixed-width items for the inventory pages. PlaceOf turns an index into a byte
 * offset, shift and mask without checking it, and ReadItem and WriteItem rely on the byte access
 * at that offset to refuse an index past the image.
 */
#include "pages/uInventoryPage.h"

#include <stdexcept>
#include <string>

namespace tolvenik {

namespace {

[[nodiscard]] bool IsItemWidth(uint8_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

}  // namespace

TInventoryPage::TInventoryPage(IPageIO* io, uint8_t itemBits, uint32_t pageNo)
    : TBasicPage(io, pageNo), itemBits_(itemBits) {
  if (!IsItemWidth(itemBits))
    throw std::invalid_argument("An inventory item of " + std::to_string(itemBits) + " bits spans two bytes");
}

uint32_t TInventoryPage::ItemsPerPage(size_t pageSize, uint8_t itemBits) {
  // This is static and takes a width no constructor has checked: the first test rules out a
  // division by zero, the second an unsigned subtraction that wraps.
  if (!IsItemWidth(itemBits) || pageSize <= kInventoryItemsOffset) return 0;
  return static_cast<uint32_t>((pageSize - kInventoryItemsOffset) * kBitsPerByte / itemBits);
}

uint32_t TInventoryPage::ItemsInImage() const { return ItemsPerPage(GetSize(), itemBits_); }

TInventoryPage::ItemPlace TInventoryPage::PlaceOf(uint32_t index) const {
  // The product needs 64 bits: index 0x80000000 at 2 bits would wrap to bit 0 in 32 bits and
  // address the first item.
  const uint64_t firstBit = uint64_t{index} * itemBits_;
  // With 2-bit items, index 5 starts at bit 10: byte 21, shift 2, mask 3.
  return {kInventoryItemsOffset + static_cast<size_t>(firstBit / kBitsPerByte),
          static_cast<uint8_t>(firstBit % kBitsPerByte), static_cast<uint8_t>((1u << itemBits_) - 1)};
}

uint8_t TInventoryPage::ReadItem(uint32_t index) const {
  const ItemPlace place = PlaceOf(index);
  return static_cast<uint8_t>((GetLe<uint8_t>(place.offset) >> place.shift) & place.mask);
}

void TInventoryPage::WriteItem(uint32_t index, uint8_t value) {
  const ItemPlace place = PlaceOf(index);
  const uint8_t byte = GetLe<uint8_t>(place.offset);  // ReadError past the image: nothing changes
  // For index 5 at 2 bits, a byte of 0xFF is cleared to 0xF3, and value 1 then makes it 0xF7.
  const auto cleared = static_cast<uint8_t>(byte & ~(place.mask << place.shift));
  PutLe<uint8_t>(place.offset, static_cast<uint8_t>(cleared | ((value & place.mask) << place.shift)));
}

}  // namespace tolvenik
