#include "pages/uDataPage.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>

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
      stored_.push_back(slots_.back());
    }
  }
  return index < slots_.size() ? &slots_[index] : nullptr;
}

namespace {

// The bytes of a record within the page: [start, end).
struct TRecordSpan {
  size_t start = 0;
  size_t end = 0;
};

// The bytes that the records kept so far cover, as disjoint ranges by start.
class TKeptRecords {
public:
  // Keeps the record unless it starts inside a record kept before; whether it was kept.
  bool Keep(TRecordSpan span) {
    auto next = covered_.upper_bound(span.start);
    if (next != covered_.begin() && std::prev(next)->second > span.start) return false;
    // Join the ranges the new one touches.
    size_t start = span.start;
    size_t end = span.end;
    if (next != covered_.begin() && std::prev(next)->second == start) {
      start = std::prev(next)->first;
      covered_.erase(std::prev(next));
    }
    while (next != covered_.end() && next->first <= end) {
      end = std::max(end, next->second);
      next = covered_.erase(next);
    }
    covered_.emplace(start, end);
    return true;
  }

private:
  std::map<size_t, size_t> covered_;
};

// The slots read under a count: which entries hold a record, which are damaged, how many records
// end inside the page.
struct TSlotReading {
  std::vector<TDataSlot> records;
  std::vector<size_t> damaged;
  size_t whole = 0;
  size_t lastWhole = 0;  // one past the last slot whose record ends inside the page
};

class TSlotEntries {
public:
  TSlotEntries(ByteSpan image, size_t count) : size_(image.size()), entries_(count) {
    for (size_t i = 0; i < count; ++i) {
      const size_t at = SlotArrayEnd(i);
      entries_[i] = {ReadLe<uint16_t>(image, at + kSlotOffsetField), ReadLe<uint16_t>(image, at + kSlotLengthField)};
    }
  }

  [[nodiscard]] size_t Count() const { return entries_.size(); }

  // Whether entry i may hold a record after the array of count entries: not empty, and starting
  // there and inside the page.
  [[nodiscard]] bool StartsAfter(size_t i, size_t count) const {
    const TDataSlot& s = entries_[i];
    return !s.IsEmpty() && s.offset >= SlotArrayEnd(count) && s.offset < size_;
  }

  [[nodiscard]] TRecordSpan Span(size_t i) const {
    const TDataSlot& s = entries_[i];
    return {s.offset, std::min<size_t>(size_t{s.offset} + s.length, size_)};
  }

  [[nodiscard]] bool EndsInside(size_t i) const { return size_t{entries_[i].offset} + entries_[i].length <= size_; }

  // Whether an entry points into the array of count entries, past its own entry: a record there
  // means either that entry or the count is wrong.
  [[nodiscard]] bool AnyInsideArray(size_t count) const {
    for (size_t i = 0; i < count; ++i)
      if (StartsAfter(i, i + 1) && !StartsAfter(i, count)) return true;
    return false;
  }

  // Whether no record starts inside another, as on a sound page: slot by slot when each record lies
  // below the one before (as pages are filled), else in order of their starts.
  [[nodiscard]] bool NoneStartsInsideAnother(size_t count) const {
    size_t below = SIZE_MAX;
    bool descending = true;
    for (size_t i = 0; i < count && descending; ++i) {
      if (!StartsAfter(i, count)) continue;
      const TRecordSpan span = Span(i);
      descending = span.end <= below;
      below = span.start;
    }
    if (descending) return true;
    std::vector<TRecordSpan> spans;
    for (size_t i = 0; i < count; ++i)
      if (StartsAfter(i, count)) spans.push_back(Span(i));
    std::sort(spans.begin(), spans.end(), [](const TRecordSpan& a, const TRecordSpan& b) { return a.start < b.start; });
    size_t reach = 0;
    for (const TRecordSpan& span : spans) {
      if (span.start < reach) return false;
      reach = std::max(reach, span.end);
    }
    return true;
  }

  // The first count slots as the array of count entries reads them: a slot holds a record when it
  // starts after the array and inside the page, and not inside the record of an earlier slot; a
  // slot that holds none and has a length is damaged.
  [[nodiscard]] TSlotReading Read(size_t count) const {
    TSlotReading r;
    r.records.resize(count);
    const bool disjoint = NoneStartsInsideAnother(count);
    TKeptRecords kept;
    for (size_t i = 0; i < count; ++i) {
      const TDataSlot& s = entries_[i];
      if (StartsAfter(i, count) && (disjoint || kept.Keep(Span(i)))) {
        r.records[i] = s;
        if (EndsInside(i)) {
          ++r.whole;
          r.lastWhole = i + 1;
        }
      } else if (s.length != 0) {
        r.damaged.push_back(i);
      }
    }
    return r;
  }

  // The longest run of leading slots whose records all start after the array the run forms. A slot
  // that points into its own part of that array or past the page, or into an earlier record, is
  // damaged under any count and does not end the run.
  [[nodiscard]] size_t LeadingRun() const {
    size_t run = 0;
    size_t lowest = SIZE_MAX;
    TKeptRecords kept;
    for (size_t k = 1; k <= entries_.size(); ++k) {
      if (StartsAfter(k - 1, k) && kept.Keep(Span(k - 1))) lowest = std::min<size_t>(lowest, entries_[k - 1].offset);
      if (lowest < SlotArrayEnd(k)) break;
      run = k;
    }
    return run;
  }

private:
  size_t size_;
  std::vector<TDataSlot> entries_;
};

}  // namespace

TSlotCheck CheckSlotArray(ByteSpan image, uint16_t count) {
  TSlotCheck check;
  check.declared = count;
  check.fitting = image.size() > kSlotArrayOffset ? (image.size() - kSlotArrayOffset) / kSlotSize : 0;
  // A sound page, as the server fills it: every slot empty, or holding a record that starts after
  // the array, ends inside the page and lies below the record of the slot before. Its slots are
  // taken as they stand, in one pass.
  const size_t n = std::min<size_t>(count, check.fitting);
  check.records.resize(n);
  size_t below = image.size();
  bool sound = true;
  for (size_t i = 0; i < n && sound; ++i) {
    const size_t at = SlotArrayEnd(i);
    const TDataSlot s{ReadLe<uint16_t>(image, at + kSlotOffsetField), ReadLe<uint16_t>(image, at + kSlotLengthField)};
    if (s.IsEmpty()) {
      sound = s.length == 0;
      continue;
    }
    sound = s.offset >= SlotArrayEnd(n) && size_t{s.offset} + s.length <= below;
    below = s.offset;
    check.records[i] = s;
  }
  if (sound) return check;
  check.records.clear();

  const TSlotEntries entries(image, n);
  TSlotReading reading = entries.Read(n);
  // A count is garbage when the leading run holds more whole records than the declared array.
  if (entries.AnyInsideArray(n)) {
    const TSlotReading run = entries.Read(entries.LeadingRun());
    if (run.whole > reading.whole) reading = entries.Read(run.lastWhole);
  }
  check.records = std::move(reading.records);
  check.damaged = std::move(reading.damaged);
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

ByteSpan TDataPage::GetHiddenSlotBytes(size_t index) const {
  const TSlotCheck& check = GetSlotCheck();
  if (index >= check.records.size() || !check.records[index].IsEmpty()) return {};
  const ByteSpan image = PageBytes();
  const size_t at = SlotArrayEnd(index);
  const TDataSlot s{ReadLe<uint16_t>(image, at + kSlotOffsetField), ReadLe<uint16_t>(image, at + kSlotLengthField)};
  if (s.IsEmpty() || s.offset < SlotArrayEnd(check.records.size()) || s.offset >= image.size()) return {};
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
    // An unchanged slot is in the image already. Where a garbage count's entries lie over record
    // bytes, those bytes may have been changed in the image since: writing the entry back as it was
    // decoded would undo that change.
    if (!slots_.IsChanged(i)) continue;
    const size_t at = kSlotArrayOffset + kSlotSize * i;
    PutLe<uint16_t>(at + kSlotOffsetField, slot->offset);
    PutLe<uint16_t>(at + kSlotLengthField, slot->length);
  }
  slots_.MarkStored();
  checked_.reset();  // the image now holds the slots as changed
}

}  // namespace tolvenik
