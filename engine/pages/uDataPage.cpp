#include "pages/uDataPage.h"

#include <algorithm>
#include <cstdint>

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

TSlotCheck CheckSlotArray(ByteSpan image, uint16_t count) {
  TSlotCheck check;
  check.declared = count;
  const size_t size = image.size();
  check.fitting = size > kSlotArrayOffset ? (size - kSlotArrayOffset) / kSlotSize : 0;
  const size_t n = std::min<size_t>(count, check.fitting);
  std::vector<TDataSlot> entries(n);
  for (size_t i = 0; i < n; ++i) {
    const size_t at = SlotArrayEnd(i);
    entries[i] = {ReadLe<uint16_t>(image, at + kSlotOffsetField), ReadLe<uint16_t>(image, at + kSlotLengthField)};
  }
  // Under a count of k slots: whether a slot holds a record, and whether that record ends inside
  // the page (only those weigh in the choice of the count).
  const auto holdsRecord = [&](const TDataSlot& s, size_t k) {
    return !s.IsEmpty() && s.offset >= SlotArrayEnd(k) && s.offset < size;
  };
  const auto holdsWhole = [&](const TDataSlot& s, size_t k) {
    return holdsRecord(s, k) && size_t{s.offset} + s.length <= size;
  };

  size_t declaredWhole = 0;
  for (const TDataSlot& s : entries)
    if (holdsWhole(s, n)) ++declaredWhole;

  // The leading run: k slots whose records all start at or after the array of k entries. A slot that
  // points into its own part of the array or past the page is damaged under any count and does not
  // bound the run.
  size_t run = 0;
  size_t lowest = SIZE_MAX;
  for (size_t k = 1; k <= n; ++k) {
    if (holdsRecord(entries[k - 1], k)) lowest = std::min<size_t>(lowest, entries[k - 1].offset);
    if (lowest < SlotArrayEnd(k)) break;
    run = k;
  }
  size_t runWhole = 0;
  size_t runEnd = 0;
  for (size_t i = 0; i < run; ++i) {
    if (!holdsWhole(entries[i], run)) continue;
    ++runWhole;
    runEnd = i + 1;
  }

  const size_t used = runWhole > declaredWhole ? runEnd : n;
  check.records.resize(used);
  for (size_t i = 0; i < used; ++i) {
    const TDataSlot& s = entries[i];
    if (holdsRecord(s, used))
      check.records[i] = s;
    else if (s.length != 0)  // offset 0 with a length, inside the array, or past the page
      check.damaged.push_back(i);
  }
  return check;
}

const TSlotCheck& TDataPage::GetSlotCheck() const {
  if (!checked_) checked_ = CheckSlotArray(PageBytes(), count_);
  return *checked_;
}

ByteSpan TDataPage::GetSlotBytes(size_t index) const {
  const TSlotCheck& check = GetSlotCheck();
  if (index >= check.records.size()) return {};
  const TDataSlot& s = check.records[index];
  if (s.IsEmpty()) return {};
  const ByteSpan image = PageBytes();
  return image.subspan(s.offset, std::min<size_t>(s.length, image.size() - s.offset));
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
  checked_.reset();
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
  checked_.reset();  // the image now holds the slots as changed
}

}  // namespace tolvenik
