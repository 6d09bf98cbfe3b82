#pragma once
// TIndexRootPage: the index root page of a relation (page type 6).
//
//   offset       size  meaning
//   0            16    page header (uBasicPage.h)
//   16           2     relation id
//   18           2     count of index descriptors
//   20 + 12 * i  12    index descriptor i, held as a raw block
//
// A count that runs past the image makes decoding fail with ReadError at the first descriptor
// past the end.

#include <array>
#include <vector>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kIndexRootRelationOffset = 16;
inline constexpr size_t kIndexRootCountOffset = 18;
inline constexpr size_t kIndexRootFieldsSize = 2 + 2;  // relation, count
inline constexpr size_t kIndexDescriptorsOffset = kIndexRootRelationOffset + kIndexRootFieldsSize;  // 20
inline constexpr size_t kIndexDescriptorSize = 12;
static_assert(kIndexDescriptorsOffset == 20);

using TIndexDescriptor = std::array<uint8_t, kIndexDescriptorSize>;

class TIndexRootPage : public TBasicPage {
public:
  TIndexRootPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void ReadHeader() override;

  [[nodiscard]] uint16_t GetRelation() const { return relation_; }
  [[nodiscard]] size_t GetCount() const { return descriptors_.size(); }  // descriptors read
  [[nodiscard]] uint16_t GetStoredCount() const { return count_; }       // the count as stored
  [[nodiscard]] const std::vector<TIndexDescriptor>& GetDescriptors() const { return descriptors_; }

private:
  uint16_t relation_ = 0;
  uint16_t count_ = 0;
  std::vector<TIndexDescriptor> descriptors_;
};

}  // namespace tolvenik
