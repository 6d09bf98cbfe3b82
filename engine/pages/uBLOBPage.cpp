/*
 * Decodes the blob fields behind the common page header and slices out the data on request, so a
 * length that runs past the image fails in GetData, not in ReadHeader.
 */
#include "pages/uBLOBPage.h"

namespace tolvenik {

void TBlobPage::ReadHeader() {
  TBasicPage::ReadHeader();
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, kBlobLeadPageOffset, kBlobFieldsSize))
    ThrowReadPastEnd(kBlobLeadPageOffset, kBlobFieldsSize, bytes.size());
  leadPage_ = ReadLe<uint32_t>(bytes, kBlobLeadPageOffset);
  sequence_ = ReadLe<uint32_t>(bytes, kBlobSequenceOffset);
  length_ = ReadLe<uint16_t>(bytes, kBlobLengthOffset);
  kept_ = ReadLe<uint16_t>(bytes, kBlobKeptOffset);
}

ByteSpan TBlobPage::GetData() const {
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, kBlobDataOffset, length_)) ThrowReadPastEnd(kBlobDataOffset, length_, bytes.size());
  return bytes.subspan(kBlobDataOffset, length_);
}

int CompareBlobDataLinks(const TBlobDataLink& a, const TBlobDataLink& b) {
  // Compared, not subtracted: as unsigned numbers 0 - 1 would wrap to 4294967295.
  if (a.sequence > b.sequence) return 1;
  if (a.sequence < b.sequence) return -1;
  return 0;
}

}  // namespace tolvenik
