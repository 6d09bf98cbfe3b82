/*
 * Reads the 2-bit items of an inventory page as transaction states and adds the link to the next
 * page. SetState changes the image at once, while the link lives in a field that ReadHeader loads
 * and only WriteHeader puts back into the image.
 */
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

int TTransactionPage::GetItem(uint32_t index) const { return ReadItem(index); }

uint32_t TTransactionPage::GetCapacity() const { return ItemsInImage(); }

TTransactionState TTransactionPage::GetState(uint32_t index) const {
  return static_cast<TTransactionState>(ReadItem(index));
}

void TTransactionPage::SetState(uint32_t index, TTransactionState state) {
  WriteItem(index, static_cast<uint8_t>(state));
}

uint32_t TTransactionPage::TransactionsPerPage(uint32_t pageSize) { return ItemsPerPage(pageSize, kTipStateBits); }

std::optional<TTipPlace> TTransactionPage::LocateTransaction(uint32_t transaction, uint32_t pageSize) {
  const uint32_t perPage = TransactionsPerPage(pageSize);
  if (perPage == 0) return std::nullopt;
  // With 4016 states on a 1024-byte page, transaction 10000 gives sequence 2 and index 1968.
  return TTipPlace{transaction / perPage, transaction % perPage};
}

}  // namespace tolvenik
