/*
 * Copies the block behind the page header when the page is read, and fetches generator values on
 * demand: index 3 lies at 32 + 12 = 44 as 32-bit, at 32 + 24 = 56 as 64-bit.
 */
#include "pages/uGeneratorPage.h"

namespace tolvenik {

void TGeneratorPage::ReadHeader() {
  TBasicPage::ReadHeader();
  GeneratorBlock block{};
  GetBytes(kGeneratorBlockOffset, block.data(), block.size());
  // Assigned last, so a failed read leaves the earlier block in place.
  block_ = block;
}

int32_t TGeneratorPage::GetValue32(uint32_t index) const {
  return GetLe<int32_t>(kGeneratorValuesOffset + sizeof(int32_t) * static_cast<size_t>(index));
}

int64_t TGeneratorPage::GetValue64(uint32_t index) const {
  return GetLe<int64_t>(kGeneratorValuesOffset + sizeof(int64_t) * static_cast<size_t>(index));
}

int64_t TGeneratorPage::GetValue(uint32_t index, bool values32) const {
  return values32 ? int64_t{GetValue32(index)} : GetValue64(index);
}

}  // namespace tolvenik
