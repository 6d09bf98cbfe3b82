#include "pages/uTransactionPage.h"

namespace tolvenik {

void TTransactionPage::ReadHeader() {
  TInventoryPage::ReadHeader();
  nextTip_ = GetLe<uint32_t>(kTipNextOffset);
}

void TTransactionPage::WriteHeader() {
  TInventoryPage::WriteHeader();
  PutLe<uint32_t>(kTipNextOffset, nextTip_);
}

int TTransactionPage::GetItem(uint32_t index) const {
  return GetLe<uint8_t>(kInventoryItemsOffset + static_cast<size_t>(index));
}

uint32_t TTransactionPage::GetCapacity() const { return ItemsInImage(); }

}  // namespace tolvenik
