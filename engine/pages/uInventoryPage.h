#pragma once
// TInventoryPage: the common base of the inventory pages, whose items follow a fixed part at
// offset 20: the transaction inventory page (uTransactionPage.h) and the page inventory page of
// the repair program. Each item takes item-width units of capacity.

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kInventoryItemsOffset = 20;

class TInventoryPage : public TBasicPage {
public:
  TInventoryPage(IPageIO* io, uint8_t itemWidth, uint32_t pageNo) : TBasicPage(io, pageNo), itemWidth_(itemWidth) {}

  // Item index; ReadError when it lies past the image.
  [[nodiscard]] virtual int GetItem(uint32_t index) const = 0;
  // How many items the image holds.
  [[nodiscard]] virtual uint32_t GetCapacity() const = 0;

  [[nodiscard]] uint8_t GetItemWidth() const { return itemWidth_; }

protected:
  // (image size - 20) / item width, truncated; 0 for a shorter image.
  [[nodiscard]] uint32_t ItemsInImage() const;

private:
  uint8_t itemWidth_;
};

}  // namespace tolvenik
