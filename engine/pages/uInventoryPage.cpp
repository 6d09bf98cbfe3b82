#include "pages/uInventoryPage.h"

namespace tolvenik {

uint32_t TInventoryPage::ItemsInImage() const {
  const size_t size = GetSize();
  if (itemWidth_ == 0 || size <= kInventoryItemsOffset) return 0;
  return static_cast<uint32_t>((size - kInventoryItemsOffset) / itemWidth_);
}

}  // namespace tolvenik
