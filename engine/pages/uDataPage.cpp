#include "pages/uDataPage.h"

#include <algorithm>

namespace tolvenik {

TDataSlot* TSlotArray::Get(ByteSpan image, uint16_t count, size_t index) {
  if (!loaded_) {
    loaded_ = true;  // set first: a failure below leaves the shorter list for later calls
    const size_t fitting = image.size() > kSlotArrayOffset ? (image.size() - kSlotArrayOffset) / kSlotSize : 0;
    slots_.reserve(std::min<size_t>(count, fitting));
    for (size_t i = 0; i < count; ++i) {
      const size_t at = kSlotArrayOffset + kSlotSize * i;
      if (!Fits(image, at, kSlotSize)) ThrowReadPastEnd(at, kSlotSize, image.size());
      slots_.push_back({ReadLe<uint16_t>(image, at + kSlotOffsetField), ReadLe<uint16_t>(image, at + kSlotLengthField)});
    }
  }
  return index < slots_.size() ? &slots_[index] : nullptr;
}

void ReadSlottedFields(ByteSpan image, uint32_t& sequence, uint16_t& relation, uint16_t& count) {
  if (!Fits(image, kSlottedSequenceOffset, kSlottedFieldsSize))
    ThrowReadPastEnd(kSlottedSequenceOffset, kSlottedFieldsSize, image.size());
  sequence = ReadLe<uint32_t>(image, kSlottedSequenceOffset);
  relation = ReadLe<uint16_t>(image, kSlottedRelationOffset);
  count = ReadLe<uint16_t>(image, kSlottedCountOffset);
}

void TDataPage::ReadHeader() {
  TBasicPage::ReadHeader();
  slots_.Reset();
  ReadSlottedFields(PageBytes(), sequence_, relation_, count_);
}

void TDataPage::WriteHeader() {
  TBasicPage::WriteHeader();
  uint8_t fields[kSlottedFieldsSize] = {};
  const MutableByteSpan f(fields, kSlottedFieldsSize);
  WriteLe<uint32_t>(f, kSlottedSequenceOffset - kSlottedSequenceOffset, sequence_);
  WriteLe<uint16_t>(f, kSlottedRelationOffset - kSlottedSequenceOffset, relation_);
  WriteLe<uint16_t>(f, kSlottedCountOffset - kSlottedSequenceOffset, count_);
  PutBytes(kSlottedSequenceOffset, fields, kSlottedFieldsSize);
  for (size_t i = 0; i < count_; ++i) {
    const TDataSlot* slot = GetSlot(i);  // decodes the slot array first when needed
    if (!slot) break;                    // a count that ran past the image: only the slots read
    const size_t at = kSlotArrayOffset + kSlotSize * i;
    PutLe<uint16_t>(at + kSlotOffsetField, slot->offset);
    PutLe<uint16_t>(at + kSlotLengthField, slot->length);
  }
}

}  // namespace tolvenik
