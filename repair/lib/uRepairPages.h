#pragma once
// The page classes that only the repair program uses, and where the page inventory pages lie.
//
// TPagesPage, a page inventory page (PIP, type 2), as the repair program sees it: item i is the
// byte at offset 20 + i (on Firebird ODS 12 and later the bits start at PipBitsOffset, 28) (eight pages of the database, one bit each), so a page holds page size - 20
// items (4076 on a 4 KiB page). Saving writes its 16-byte page header, as it was read, and leaves
// every other byte of the image as it is: a PIP whose image was replaced after loading is saved
// with the page header of the page it was loaded from.
//
// TRepairTransactionPage, a transaction inventory page (TIP, type 3) as the repair program sees
// it: the engine's TTransactionPage (next-TIP link at offset 16, SetNextTIP, saving writes the
// link back), whose items are the bytes at offset 20 + i, counted (page size - 20) / 2 (2038 on a
// 4 KiB page). The states of single transactions stay those of the engine's class (GetState).
//
// PIP positions: with PPP pages covered by one PIP ((page size - B) * 8, one bit per page, for
// the page sizes 1024, 2048, 4096, 8192 and 16384; 0 for any other), the PIPs lie at page 1 and
// then at k * PPP - 1 (k = 1, 2, ...), as long as that is below the page count. The PIP at page 1
// covers the pages 0 .. PPP - 1, the one at k * PPP - 1 the pages k * PPP .. (k + 1) * PPP - 1.
// B, where a PIP's bits start: 20 below Firebird's ODS 12 (one word at 16, the lowest free page),
// 28 from it on (three words at 16, 20 and 24: the lowest free page, the extent and the used
// counters); so a 4 KiB page covers 32608 pages below ODS 12 and 32544 from it on.

#include <cstdint>

#include "census/uLowestDBStructure.h"
#include "pages/uIndexRootPage.h"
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

// TRepairIndexRootPage, an index root page (type 6) that the repair program may empty: the page
// header stays as read; the relation id is set and every byte after it (the count, the index
// descriptors and the key descriptions at the page's end) is zeroed, so the page lists no index.
class TRepairIndexRootPage : public TIndexRootPage {
public:
  TRepairIndexRootPage(IPageIO* io, uint32_t pageNo) : TIndexRootPage(io, pageNo) {}

  void MakeEmptyFor(uint16_t relation);
};

// The offset of a PIP's first bit byte for the ODS major as stored: 28 on Firebird ODS 12 and
// later, 20 on any other.
[[nodiscard]] uint32_t PipBitsOffset(uint16_t odsMajor);
// Pages one PIP covers for this page size and ODS; 0 for a page size outside the five sizes.
[[nodiscard]] uint32_t PagesPerPip(uint32_t pageSize, uint16_t odsMajor);
// The same for the structure's page size and ODS.
[[nodiscard]] uint32_t PagesPerPip(const TLowestDBStructure& lowest);
// Pages one PIP covers below ODS 12 (bits from offset 20).
[[nodiscard]] uint32_t PagesPerPip(uint32_t pageSize);
// Page N is where a PIP lies (whatever the page count); never with ppp 0.
[[nodiscard]] bool IsPipPosition(uint64_t pageNo, uint32_t ppp);
// The last PIP position below the page count (page 1 when there is no other); 1 with ppp 0.
[[nodiscard]] uint64_t LastPipPosition(uint64_t pageCount, uint32_t ppp);
// One past the last page that the last PIP covers: the most pages a database of this page count
// may grow to without a further PIP. 0 with ppp 0.
[[nodiscard]] uint64_t LastPipCoverageEnd(uint64_t pageCount, uint32_t ppp);

}  // namespace tolvenik::repair
