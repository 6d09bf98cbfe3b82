/*
 * Computes where the page inventory pages (PIPs) lie and how many pages each covers, and empties
 * an index root page. The position functions take the result of PagesPerPip as ppp, where 0 stands
 * for an unsupported page size, and each of them tests for it before dividing.
 */
#include "uRepairPages.h"

#include <stdexcept>
#include <vector>

namespace tolvenik::repair {

namespace {

constexpr uint32_t kTipItemWidth = 2;
constexpr uint64_t kFirstPip = 1;
constexpr uint32_t kPipBitsOffsetOds12 = 28;  // the lowest free page, the extent and the used counters

}  // namespace

int TRepairTransactionPage::GetItem(uint32_t index) const {
  return GetLe<uint8_t>(kInventoryItemsOffset + static_cast<size_t>(index));
}

uint32_t TRepairTransactionPage::GetCapacity() const {
  // The size test keeps the unsigned subtraction from wrapping on a short page.
  return GetSize() > kInventoryItemsOffset ? static_cast<uint32_t>((GetSize() - kInventoryItemsOffset) / kTipItemWidth)
                                           : 0;
}

uint32_t PipBitsOffset(uint16_t odsMajor) {
  return IsFirebirdOds12OrLater(odsMajor) ? kPipBitsOffsetOds12 : static_cast<uint32_t>(kInventoryItemsOffset);
}

uint32_t PagesPerPip(uint32_t pageSize, uint16_t odsMajor) {
  switch (pageSize) {
    case 1024:
    case 2048:
    case 4096:
    case 8192:
    case 16384:
      // One bit per page: 4096 bytes from ODS 12 on give (4096 - 28) * 8 = 32544.
      return (pageSize - PipBitsOffset(odsMajor)) * kBitsPerByte;
    default:
      return 0;
  }
}

uint32_t PagesPerPip(const TLowestDBStructure& lowest) { return PagesPerPip(lowest.GetPageSize(), lowest.GetODSMajor()); }

uint32_t PagesPerPip(uint32_t pageSize) { return PagesPerPip(pageSize, 0); }

bool IsPipPosition(uint64_t pageNo, uint32_t ppp) {
  if (ppp == 0) return false;
  // With ppp 32544 the positions are 1, 32543, 65087 and so on.
  return pageNo == kFirstPip || (pageNo + 1) % ppp == 0;
}

uint64_t LastPipPosition(uint64_t pageCount, uint32_t ppp) {
  if (ppp == 0 || pageCount < ppp) return kFirstPip;
  // The largest k with k * ppp - 1 < pageCount.
  const uint64_t k = pageCount / ppp;
  // For 70000 pages and ppp 32544, k is 2 and the result 65087.
  return k * ppp - 1;
}

uint64_t LastPipCoverageEnd(uint64_t pageCount, uint32_t ppp) {
  if (ppp == 0) return 0;
  const uint64_t last = LastPipPosition(pageCount, ppp);
  const uint64_t sequence = last == kFirstPip ? 0 : (last + 1) / ppp;
  // The end is exclusive: last 65087 gives sequence 2 and 3 * 32544 = 97632, which may lie past
  // the end of the file.
  return (sequence + 1) * ppp;
}

void TRepairIndexRootPage::MakeEmptyFor(uint16_t relation) {
  const size_t size = PageBytes().size();
  if (size < kIndexDescriptorsOffset) throw std::runtime_error("the index root page image is too short");
  const std::vector<uint8_t> zeros(size - kIndexRootCountOffset, 0);
  // Clears the count and everything after it, so no old descriptor survives; the page header in
  // front is kept.
  PutBytes(kIndexRootCountOffset, zeros.data(), zeros.size());
  PutLe<uint16_t>(kIndexRootRelationOffset, relation);
  ReadHeader();
}

}  // namespace tolvenik::repair
