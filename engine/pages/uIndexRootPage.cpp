/*
 * Decodes an index root page in one pass: the base header first, then the relation id and stored
 * count, then that many descriptors copied as raw blocks.
 */
#include "pages/uIndexRootPage.h"

namespace tolvenik {

void TIndexRootPage::ReadHeader() {
  TBasicPage::ReadHeader();
  const ByteSpan bytes = PageBytes();
  // One check covers bytes 16 to 19, so both 16-bit reads below lie inside the image.
  if (!Fits(bytes, kIndexRootRelationOffset, kIndexRootFieldsSize))
    ThrowReadPastEnd(kIndexRootRelationOffset, kIndexRootFieldsSize, bytes.size());
  relation_ = ReadLe<uint16_t>(bytes, kIndexRootRelationOffset);
  count_ = ReadLe<uint16_t>(bytes, kIndexRootCountOffset);
  // A repeated ReadHeader replaces the descriptors instead of adding to them.
  descriptors_.clear();
  for (size_t i = 0; i < count_; ++i) {
    TIndexDescriptor d{};
    GetBytes(kIndexDescriptorsOffset + kIndexDescriptorSize * i, d.data(), d.size());
    descriptors_.push_back(d);
  }
}

}  // namespace tolvenik
