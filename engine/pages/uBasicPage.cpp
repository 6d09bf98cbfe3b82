/*
 * Moves a page between its raw image and its decoded header fields. Load and the Decode variants
 * put the bytes in place, then call the virtual ReadHeader, so a subclass decodes its own fields
 * in the same pass; a failure there reaches OnCreateFailed before it is rethrown. Setters change
 * only the fields, which reach the image through WriteHeader and the page I/O through Save.
 */
#include "pages/uBasicPage.h"

#include <cstring>
#include <stdexcept>

namespace tolvenik {

void TBasicPage::Load() {
  if (!io_) throw std::logic_error("A page without page I/O cannot be loaded");
  try {
    // Cleared first, so that a page no volume holds ends up empty and not with the bytes of an
    // earlier load.
    image_.Clear();
    io_->ReadPage(*this, pageNo_);
    image_.SetPosition(0);
    ReadHeader();
  } catch (...) {
    OnCreateFailed();
    throw;
  }
}

void TBasicPage::Decode(ByteSpan image) {
  image_.Assign(image);
  DecodeImage();
}

void TBasicPage::Decode(std::vector<uint8_t>&& image) {
  image_ = TMemStream(std::move(image));
  DecodeImage();
}

void TBasicPage::DecodeFields(ByteSpan image) {
  image_.Clear();
  // While the view is set, PageBytes returns it in place of the image. It is reset on success and
  // on failure, since the page does not own these bytes and they may be gone after the call.
  decodingView_ = image;
  try {
    DecodeImage();
  } catch (...) {
    decodingView_.reset();
    throw;
  }
  decodingView_.reset();
}

void TBasicPage::DecodeImage() {
  try {
    ReadHeader();
  } catch (...) {
    OnCreateFailed();
    throw;
  }
}

bool TBasicPage::TestFlag(uint8_t flagNo) const {
  if (flagNo == 0) return true;  // mask 0: always matches
  if (flagNo > kMaxFlagNumber) return false;  // the bit lies outside the flags byte
  // Flags count from 1: flag 3 gives 1 << 2 = 4.
  const uint8_t mask = static_cast<uint8_t>(1u << (flagNo - 1));
  return (flags_ & mask) == mask;
}

void TBasicPage::SetFlag(uint8_t flagNo, bool on) {
  if (TestFlag(flagNo) == on) return;
  // Flag 0 and flags above 8 never get here with an effect: their mask has no bit in the byte.
  if (flagNo == 0 || flagNo > kMaxFlagNumber) return;
  const uint8_t mask = static_cast<uint8_t>(1u << (flagNo - 1));
  flags_ = on ? static_cast<uint8_t>(flags_ | mask) : static_cast<uint8_t>(flags_ & ~mask);
}

void TBasicPage::WriteHeader() {
  uint8_t header[kPageHeaderSize] = {};
  const MutableByteSpan h(header, kPageHeaderSize);
  WriteLe<uint8_t>(h, kPageTypeOffset, type_);
  WriteLe<uint8_t>(h, kPageFlagsOffset, flags_);
  WriteLe<uint16_t>(h, kPageChecksumOffset, checksum_);
  WriteLe<uint32_t>(h, kPageGenerationOffset, generation_);
  WriteLe<uint32_t>(h, kPageSeqNoOffset, seqNo_);
  WriteLe<uint32_t>(h, kPageWord12Offset, word12_);
  PutBytes(0, header, kPageHeaderSize);
}

void TBasicPage::ReadHeader() {
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, 0, kPageHeaderSize)) ThrowReadPastEnd(0, kPageHeaderSize, bytes.size());
  type_ = ReadLe<uint8_t>(bytes, kPageTypeOffset);
  flags_ = ReadLe<uint8_t>(bytes, kPageFlagsOffset);
  checksum_ = ReadLe<uint16_t>(bytes, kPageChecksumOffset);
  generation_ = ReadLe<uint32_t>(bytes, kPageGenerationOffset);
  seqNo_ = ReadLe<uint32_t>(bytes, kPageSeqNoOffset);
  word12_ = ReadLe<uint32_t>(bytes, kPageWord12Offset);
  image_.SetPosition(kPageHeaderSize);
}

void TBasicPage::Save() {
  WriteHeader();
  if (io_) io_->WritePage(pageNo_, *this);
}

void TBasicPage::SaveAs(uint32_t pageNo) {
  // The page keeps the new number, so a later Save writes there too.
  pageNo_ = pageNo;
  Save();
}

PageType TBasicPage::GetKnownPageType() const {
  return type_ <= kMaxKnownPageType ? static_cast<PageType>(type_) : PageType::Undefined;
}

void TBasicPage::GetBytes(size_t offset, uint8_t* dst, size_t count) const {
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, offset, count)) ThrowReadPastEnd(offset, count, bytes.size());
  // An empty image may have a null data(), which memcpy must not get even for zero bytes.
  if (count) std::memcpy(dst, bytes.data() + offset, count);
}

void TBasicPage::PutBytes(size_t offset, const uint8_t* src, size_t count) {
  image_.SetPosition(offset);
  image_.Write(src, count);
}

}  // namespace tolvenik
