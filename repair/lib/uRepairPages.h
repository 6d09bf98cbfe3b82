#pragma once
// The page classes that only the repair program uses, and where the page inventory pages lie.
//
// TPagesPage, a page inventory page (PIP, type 2), as the repair program sees it: item i is the
// byte at offset 20 + i (eight pages of the database, one bit each), so a page holds page size - 20
// items (4076 on a 4 KiB page). Saving writes its 16-byte page header, as it was read, and leaves
// every other byte of the image as it is: a PIP whose image was replaced after loading is saved
// with the page header of the page it was loaded from.
//
// TRepairTransactionPage, a transaction inventory page (TIP, type 3) as the repair program sees
// it: the engine's TTransactionPage (next-TIP link at offset 16, SetNextTIP, saving writes the
// link back), whose items are the bytes at offset 20 + i, counted (page size - 20) / 2 (2038 on a
// 4 KiB page). The states of single transactions stay those of the engine's class (GetState).
//
// PIP positions: with PPP pages covered by one PIP ((page size - 20) * 8, one bit per page, for
// the page sizes 1024, 2048, 4096, 8192 and 16384; 0 for any other), the PIPs lie at page 1 and
// then at k * PPP - 1 (k = 1, 2, ...), as long as that is below the page count. The PIP at page 1
// covers the pages 0 .. PPP - 1, the one at k * PPP - 1 the pages k * PPP .. (k + 1) * PPP - 1.

#include <cstdint>

#include "pages/uInventoryPage.h"
#include "pages/uTransactionPage.h"

namespace tolvenik::repair {

class TPagesPage : public TInventoryPage {
public:
  TPagesPage(IPageIO* io, uint32_t pageNo) : TInventoryPage(io, kBitsPerByte, pageNo) {}

  // The byte at 20 + index; ReadError past the image.
  [[nodiscard]] int GetItem(uint32_t index) const override { return ReadItem(index); }
  // Image size - 20.
  [[nodiscard]] uint32_t GetCapacity() const override { return ItemsInImage(); }
};

class TRepairTransactionPage : public TTransactionPage {
public:
  TRepairTransactionPage(IPageIO* io, uint32_t pageNo) : TTransactionPage(io, pageNo) {}

  // The byte at 20 + index; ReadError past the image.
  [[nodiscard]] int GetItem(uint32_t index) const override;
  // (Image size - 20) / 2, truncated; 0 for an image of 20 bytes or less.
  [[nodiscard]] uint32_t GetCapacity() const override;
};

// Pages one PIP covers for this page size; 0 for a page size outside the five sizes.
[[nodiscard]] uint32_t PagesPerPip(uint32_t pageSize);
// Page N is where a PIP lies (whatever the page count); never with ppp 0.
[[nodiscard]] bool IsPipPosition(uint64_t pageNo, uint32_t ppp);
// The last PIP position below the page count (page 1 when there is no other); 1 with ppp 0.
[[nodiscard]] uint64_t LastPipPosition(uint64_t pageCount, uint32_t ppp);
// One past the last page that the last PIP covers: the most pages a database of this page count
// may grow to without a further PIP. 0 with ppp 0.
[[nodiscard]] uint64_t LastPipCoverageEnd(uint64_t pageCount, uint32_t ppp);

}  // namespace tolvenik::repair
