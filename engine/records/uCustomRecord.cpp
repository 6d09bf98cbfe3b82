#include "records/uCustomRecord.h"

#include <algorithm>
#include <cstring>

#include "pages/uDataPage.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik {

std::string TRecordPlace::Describe() const {
  if (page >= 0 && slot >= 0) return "page " + std::to_string(page) + ", slot " + std::to_string(slot);
  if (page >= 0) return "page " + std::to_string(page);
  if (slot >= 0) return "slot " + std::to_string(slot);
  return "place unknown";
}

TCustomRecord::TCustomRecord(TLowestDBStructure* structure, int32_t slotIndex)
    : slotIndex_(slotIndex), lowest_(structure) {}

TCustomRecord::~TCustomRecord() = default;

void TCustomRecord::Reset(int32_t slotIndex) {
  image_.Clear();
  data_.Clear();
  slotIndex_ = slotIndex;
  pageNumber_ = 0;
  header_.reset();
  emptySlot_ = false;
  recordPageNumber_ = -1;
  delta_ = false;
  maxImageLength_.reset();
}

TRecordPlace TCustomRecord::Place() const {
  TRecordPlace place;
  // Page 0 is the database header, never a data page: a page number of 0 means "not read yet".
  if (recordPageNumber_ >= 0)
    place.page = recordPageNumber_;
  else if (pageNumber_ != 0)
    place.page = pageNumber_;
  if (slotIndex_ >= 0) place.slot = slotIndex_;
  return place;
}

// ---------------------------------------------------------------------------------------------
// Run-length decoding

TRleDecodeResult TCustomRecord::RLEDecode(ByteSpan input, std::vector<uint8_t>& out,
                                          std::optional<size_t> maxOutput, const TRecordPlace& where) {
  const bool callerLimit = maxOutput.has_value() && *maxOutput <= kRleDecodeHardCap;
  const size_t limit = callerLimit ? *maxOutput : kRleDecodeHardCap;
  const RleClip limitClip = callerLimit ? RleClip::Maximum : RleClip::HardCap;
  const size_t n = input.size();
  const uint8_t* in = input.data();

  // Runs are copied straight into the output, which is sized ahead: to the caller's maximum (the
  // length a sound record decodes to), or growing by doubling up to the hard cap. A slack of
  // kShortRun bytes behind lets a short run be copied as one block of that size; what lands past the
  // run is overwritten by the next run or cut off at the end.
  // Without the caller's maximum the first size follows the input (twice its length, within 64 and
  // 1024 bytes), so that a short record is not given, and cleared, a kilobyte.
  constexpr size_t kFirstSize = 1024;
  constexpr size_t kSmallestFirstSize = 64;
  constexpr size_t kShortRun = 16;
  const size_t firstSize = std::clamp(2 * n, kSmallestFirstSize, kFirstSize);
  out.resize((callerLimit ? limit : std::min(limit, firstSize)) + kShortRun);
  size_t written = 0;
  auto room = [&](size_t count) {  // makes room for count more bytes within the limit; the room made
    const size_t wanted = std::min(count, limit - written);
    if (written + wanted + kShortRun > out.size())
      out.resize(std::min(limit, std::max(out.size() * 2, written + wanted)) + kShortRun);
    return wanted;
  };

  TRleDecodeResult result;
  size_t pos = 0;
  while (pos < n) {
    const uint8_t control = in[pos++];
    if (control >= kRleFirstRepeatControl) {
      if (pos >= n) {  // the value byte is missing: nothing to repeat
        result.clip = RleClip::InputEnd;
        break;
      }
      const size_t count = kRleRepeatBase - control;
      const uint8_t value = in[pos++];
      const size_t fits = room(count);
      if (fits <= kShortRun)
        std::memset(out.data() + written, value, kShortRun);
      else
        std::memset(out.data() + written, value, fits);
      written += fits;
      if (fits < count) {
        result.clip = limitClip;
        break;
      }
    } else {
      const size_t present = std::min<size_t>(control, n - pos);
      const size_t fits = room(present);
      if (fits <= kShortRun && kShortRun <= n - pos)
        std::memcpy(out.data() + written, in + pos, kShortRun);
      else
        std::memcpy(out.data() + written, in + pos, fits);
      written += fits;
      pos += fits;
      if (fits < present) {
        result.clip = limitClip;
        break;
      }
      if (present < control) {
        result.clip = RleClip::InputEnd;
        break;
      }
    }
  }
  out.resize(written);
  result.consumed = pos;

  switch (result.clip) {
    case RleClip::None:
      break;
    case RleClip::InputEnd:
      EngineLog().Warning("Record (" + where.Describe() +
                          "): compressed data ends inside a run; the run is cut to the bytes present (" +
                          std::to_string(out.size()) + " bytes decoded).");
      break;
    case RleClip::Maximum:
      EngineLog().Warning("Record (" + where.Describe() + "): decompressed data runs past the expected " +
                          std::to_string(limit) + " bytes; the rest is cut off.");
      break;
    case RleClip::HardCap:
      EngineLog().Warning("Record (" + where.Describe() + "): decompressed data runs past the limit of " +
                          std::to_string(limit) + " bytes; the rest is cut off.");
      break;
  }
  return result;
}

// ---------------------------------------------------------------------------------------------
// Run-length encoding

namespace {

void WriteLiteralRun(std::vector<uint8_t>& out, ByteSpan bytes) {
  out.push_back(static_cast<uint8_t>(bytes.size()));
  out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace

void TCustomRecord::RLEEncode(ByteSpan data, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(data.size() + data.size() / kRleMaxLiteral + 2);
  const size_t n = data.size();
  size_t literalStart = 0;  // the pending literal bytes are data[literalStart .. i]
  size_t equalAtEnd = 0;    // how many equal bytes end the pending bytes
  size_t i = 0;
  while (i < n) {
    const size_t pending = i - literalStart + 1;
    equalAtEnd = (pending > 1 && data[i] == data[i - 1]) ? equalAtEnd + 1 : 1;

    if (equalAtEnd == kRleMinEncodedRepeat) {
      const size_t runStart = i + 1 - kRleMinEncodedRepeat;
      WriteLiteralRun(out, data.subspan(literalStart, runStart - literalStart));
      size_t end = i + 1;
      while (end < n && data[end] == data[i] && end - runStart < kRleMaxEncodedRepeat) ++end;
      out.push_back(static_cast<uint8_t>(kRleRepeatBase - (end - runStart)));
      out.push_back(data[i]);
      literalStart = end;
      equalAtEnd = 0;
      i = end;
      continue;
    }
    if (pending == kRleMaxLiteral) {
      WriteLiteralRun(out, data.subspan(literalStart, pending));
      literalStart = i + 1;
      equalAtEnd = 0;
    }
    ++i;
  }
  if (literalStart < n) WriteLiteralRun(out, data.subspan(literalStart));
}

std::vector<uint8_t> TCustomRecord::RLEEncode(ByteSpan data) {
  std::vector<uint8_t> out;
  RLEEncode(data, out);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Fixed-length character columns

int TCustomRecord::CharsToStr(ByteSpan chars, int maxCount, std::string& text) {
  size_t count = chars.size();
  if (maxCount >= 0) count = std::min(count, static_cast<size_t>(maxCount));
  constexpr uint8_t kBlank = 32;  // this and every lower code is trimmed
  size_t first = 0;
  size_t last = count;
  while (first < last && chars[first] <= kBlank) ++first;
  while (last > first && chars[last - 1] <= kBlank) --last;
  text.assign(reinterpret_cast<const char*>(chars.data()) + first, last - first);
  return static_cast<int>(text.size());
}

void TCustomRecord::StrToChars(const std::string& text, MutableByteSpan chars, int maxCount) {
  size_t count = std::min(chars.size(), text.size());
  if (maxCount >= 0) count = std::min(count, static_cast<size_t>(maxCount));
  if (count) std::memcpy(chars.data(), text.data(), count);
  std::fill(chars.begin() + count, chars.end(), uint8_t{0});
}

// ---------------------------------------------------------------------------------------------
// Unpack, Pack, WriteToPage

void TCustomRecord::Unpack() {
  const ByteSpan raw = image_.Bytes();
  header_.emplace(raw);
  data_.Clear();
  const size_t start = header_->GetSize();

  if (header_->GetKind() == kHeaderKindBlob) {
    // A blob record's data is not compressed: it is taken as it stands.
    if (raw.size() > start)
      data_.Assign(raw.subspan(start));
    else if (raw.size() < start)
      EngineLog().Error("Wrong size! Buffer for blob is smaller than blob header!");
    image_.SetPosition(0);
    data_.SetPosition(0);
    return;
  }

  // An old version stored as differences against its newer version: its bytes are not a
  // run-length image of the record, and decoding them as one would give a wrong record. Only the
  // newer version tells (its flag 6 and its back pointer), so the record extraction marks it.
  if (delta_) {
    image_.SetPosition(std::min(start, raw.size()));
    return;
  }

  const ByteSpan compressed = raw.size() > start ? raw.subspan(start) : ByteSpan{};
  const TRleDecodeResult r = RLEDecode(compressed, data_.Vector(), maxImageLength_, Place());
  image_.SetPosition(std::min(start, raw.size()) + r.consumed);
  data_.SetPosition(0);
}

void TCustomRecord::Pack() {
  if (!header_) header_.emplace(image_.Bytes());
  image_.SetPosition(0);
  header_->Write(image_);
  if (header_->GetKind() == kHeaderKindBlob) {
    const ByteSpan bytes = data_.Bytes();
    image_.Write(bytes.data(), bytes.size());
  } else if (!delta_) {
    const std::vector<uint8_t> encoded = RLEEncode(data_.Bytes());
    image_.Write(encoded.data(), encoded.size());
  }
  // A difference record keeps its difference bytes behind the header as they are. In every case
  // the raw bytes keep their old tail when the new contents are shorter.
}

bool TCustomRecord::WriteToPage(TDataPage& page) {
  const TRecordPlace where{static_cast<int64_t>(page.GetPageNo()), slotIndex_};
  const TDataSlot* slot = nullptr;
  try {
    if (slotIndex_ >= 0) slot = page.GetSlot(static_cast<size_t>(slotIndex_));
  } catch (const ReadError& e) {  // the page's slot array runs past its image
    EngineLog().Error("Record (" + where.Describe() + ") cannot be written: " + e.what());
    return false;
  }
  if (!slot) {
    EngineLog().Error("Record (" + where.Describe() + ") cannot be written: the page has no such slot.");
    return false;
  }
  // Only over a record: an empty or damaged slot points at the page header, the slot array or past
  // the page (pages/uDataPage.h).
  if (page.GetSlotBytes(static_cast<size_t>(slotIndex_)).empty()) {
    EngineLog().Error("Record (" + where.Describe() + ") cannot be written: its slot holds no record.");
    return false;
  }
  const size_t offset = slot->offset;
  const size_t length = slot->length;
  const size_t size = image_.Size();
  if (size > length) {
    EngineLog().Error("Record (" + where.Describe() + ") does not fit its slot: " + std::to_string(size) +
                      " bytes packed, the slot holds " + std::to_string(length) + "; not written.");
    return false;
  }
  TMemStream& pageImage = page.Image();
  if (!Fits(pageImage.Bytes(), offset, size)) {
    EngineLog().Error("Record (" + where.Describe() + ") cannot be written: the slot at offset " +
                      std::to_string(offset) + " lies outside the page image of " +
                      std::to_string(pageImage.Size()) + " bytes.");
    return false;
  }
  // Shorter raw bytes go in front of the slot's old bytes, which stay; the slot is not changed.
  if (size) std::memcpy(pageImage.MutableBytes().data() + offset, image_.Bytes().data(), size);
  return true;
}

// ---------------------------------------------------------------------------------------------
// Old versions stored as differences

std::optional<std::vector<uint8_t>> ApplyDifferences(ByteSpan newer, ByteSpan differences) {
  std::vector<uint8_t> result(newer.begin(), newer.end());
  size_t out = 0;
  size_t pos = 0;
  while (pos < differences.size()) {
    const int n = static_cast<int8_t>(differences[pos++]);
    if (n > 0) {
      const size_t count = static_cast<size_t>(n);
      if (!Fits(differences, pos, count) || !Fits(newer, out, count)) return std::nullopt;
      std::memcpy(result.data() + out, differences.data() + pos, count);
      pos += count;
      out += count;
    } else {
      const size_t count = static_cast<size_t>(-n);
      if (!Fits(newer, out, count)) return std::nullopt;
      out += count;
    }
  }
  return result;
}

}  // namespace tolvenik
