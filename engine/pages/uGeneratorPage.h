#pragma once
// TGeneratorPage: a page of generator values (page type 9).
//
//   offset      size  meaning
//   0           16    page header (uBasicPage.h)
//   16          16    a block, held as read
//   32 + 4 * i  4     value i as a signed 32-bit number, or
//   32 + 8 * i  8     value i as a signed 64-bit number; the reader chooses the width
//
// A value past the image end raises ReadError.

#include <array>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kGeneratorBlockOffset = 16;
inline constexpr size_t kGeneratorBlockSize = 16;
inline constexpr size_t kGeneratorValuesOffset = kGeneratorBlockOffset + kGeneratorBlockSize;  // 32
static_assert(kGeneratorValuesOffset == 32);

class TGeneratorPage : public TBasicPage {
public:
  using GeneratorBlock = std::array<uint8_t, kGeneratorBlockSize>;

  TGeneratorPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void ReadHeader() override;

  [[nodiscard]] int32_t GetValue32(uint32_t index) const;
  [[nodiscard]] int64_t GetValue64(uint32_t index) const;
  // Value i in the width the database keeps (UsesGenerators32, base/uODSVersions.h): the 32-bit
  // value sign-extended, or the 64-bit value.
  [[nodiscard]] int64_t GetValue(uint32_t index, bool values32) const;
  [[nodiscard]] const GeneratorBlock& GetBlock() const { return block_; }

private:
  GeneratorBlock block_{};
};

}  // namespace tolvenik
