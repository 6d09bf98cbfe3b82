#pragma once
// TTransactionPage: a transaction inventory page, TIP (page type 3).
//
//   offset  size  meaning
//   0       16    page header (uBasicPage.h)
//   16      4     next transaction inventory page
//   20 + i  1     state byte of item i
//
// Item width 2: the capacity is (image size - 20) / 2, e.g. 2038 on a 4096-byte page.

#include "pages/uInventoryPage.h"

namespace tolvenik {

inline constexpr size_t kTipNextOffset = 16;
inline constexpr size_t kTipNextSize = 4;
inline constexpr uint8_t kTipItemWidth = 2;
static_assert(kTipNextOffset + kTipNextSize == kInventoryItemsOffset);

class TTransactionPage : public TInventoryPage {
public:
  TTransactionPage(IPageIO* io, uint32_t pageNo) : TInventoryPage(io, kTipItemWidth, pageNo) {}

  void ReadHeader() override;
  void WriteHeader() override;
  [[nodiscard]] int GetItem(uint32_t index) const override;
  [[nodiscard]] uint32_t GetCapacity() const override;

  [[nodiscard]] uint32_t GetNextTIP() const { return nextTip_; }
  void SetNextTIP(uint32_t pageNo) { nextTip_ = pageNo; }

private:
  uint32_t nextTip_ = 0;
};

}  // namespace tolvenik
