/*
 * Turns a pointer page's image into fields and a list of decimal texts, and back again. Reading
 * rebuilds the list from the image; callers may then edit the texts, and both WriteHeader and
 * GetDataPageNumbers parse them with the same bounded parser. Their ranges differ: writing takes
 * signed 32-bit values, so -1 passes there but fails in GetDataPageNumbers, while 3000000000
 * passes only in the latter.
 */
#include "pages/uDataPointerPage.h"

#include <limits>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

// The cast keeps bytes from 0x80 up out of the trimmed set where char is signed; as negative
// values they would compare below a space.
[[nodiscard]] bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

[[nodiscard]] std::string Trim(const std::string& text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

[[noreturn]] void ThrowNotAnInteger(const std::string& text) {
  throw ConvertError("'" + text + "' is not a valid integer value");
}

// Optional sign and decimal digits, value within [min, max]; ConvertError otherwise.
[[nodiscard]] int64_t TextToBoundedInt(const std::string& text, int64_t min, int64_t max) {
  // Blanks are dropped only at the ends; one inside, as in "1 2" or "- 5", fails the digit test
  // below.
  const std::string t = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size()) ThrowNotAnInteger(text);
  int64_t magnitude = 0;
  // Negating min in 64 bits gives 2147483648 for int32, so -2147483648 is accepted while
  // +2147483648 is not. With min 0 a minus sign has limit 0, and only a zero such as -0 passes.
  const int64_t limit = negative ? -min : max;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') ThrowNotAnInteger(text);
    magnitude = magnitude * 10 + (t[i] - '0');
    // Testing after each digit keeps magnitude within the limit before the next multiplication, so
    // even a very long text cannot overflow the 64-bit value.
    if (magnitude > limit) ThrowNotAnInteger(text);
  }
  return negative ? -magnitude : magnitude;
}

}  // namespace

int32_t TextToInt32(const std::string& text) {
  return static_cast<int32_t>(
      TextToBoundedInt(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void TDataPointerPage::ReadHeader() {
  TBasicPage::ReadHeader();
  const ByteSpan bytes = PageBytes();
  if (!Fits(bytes, kPointerSequenceOffset, kPointerFieldsSize))
    ThrowReadPastEnd(kPointerSequenceOffset, kPointerFieldsSize, bytes.size());
  sequence_ = ReadLe<uint32_t>(bytes, kPointerSequenceOffset);
  next_ = ReadLe<uint32_t>(bytes, kPointerNextOffset);
  count_ = ReadLe<uint16_t>(bytes, kPointerCountOffset);
  relation_ = ReadLe<uint16_t>(bytes, kPointerRelationOffset);
  word28_ = ReadLe<uint16_t>(bytes, kPointerWord28Offset);
  word30_ = ReadLe<uint16_t>(bytes, kPointerWord30Offset);

  // A repeated read starts from an empty list. With a 40-byte image and a count of 5, the entries
  // at 32 and 36 are kept, the loop stops at 40, and count_ stays 5.
  dataPages_.clear();
  dataPages_.reserve(count_);
  for (size_t i = 0; i < count_; ++i) {
    const size_t offset = kPointerEntriesOffset + kPointerEntrySize * i;
    if (!Fits(bytes, offset, kPointerEntrySize)) {
      // The entries before the end stay; the page is kept all the same.
      EngineLog().Line(EngineLineKind::kPointerPageCut, "Error in datapage#" + std::to_string(GetPageNo()));
      break;
    }
    dataPages_.push_back(std::to_string(ReadLe<uint32_t>(bytes, offset)));
  }
}

void TDataPointerPage::WriteHeader() {
  // Every entry is converted before anything is written, so that a bad text leaves the image as it was.
  std::vector<int32_t> entries;
  entries.reserve(dataPages_.size());
  for (const std::string& text : dataPages_) entries.push_back(TextToInt32(text));

  TBasicPage::WriteHeader();
  uint8_t fields[kPointerFieldsSize] = {};
  const MutableByteSpan f(fields, kPointerFieldsSize);
  // The buffer starts at the sequence field, so page offsets are made relative to it: next goes to
  // 20 - 16 = 4.
  WriteLe<uint32_t>(f, kPointerSequenceOffset - kPointerSequenceOffset, sequence_);
  WriteLe<uint32_t>(f, kPointerNextOffset - kPointerSequenceOffset, next_);
  WriteLe<uint16_t>(f, kPointerCountOffset - kPointerSequenceOffset, count_);
  WriteLe<uint16_t>(f, kPointerRelationOffset - kPointerSequenceOffset, relation_);
  WriteLe<uint16_t>(f, kPointerWord28Offset - kPointerSequenceOffset, word28_);
  WriteLe<uint16_t>(f, kPointerWord30Offset - kPointerSequenceOffset, word30_);
  PutBytes(kPointerSequenceOffset, fields, kPointerFieldsSize);
  for (size_t i = 0; i < entries.size(); ++i) PutLe<int32_t>(kPointerEntriesOffset + kPointerEntrySize * i, entries[i]);
}

std::vector<uint32_t> TDataPointerPage::GetDataPageNumbers() const {
  std::vector<uint32_t> numbers;
  numbers.reserve(dataPages_.size());
  for (const std::string& text : dataPages_)
    numbers.push_back(static_cast<uint32_t>(TextToBoundedInt(text, 0, std::numeric_limits<uint32_t>::max())));
  return numbers;
}

}  // namespace tolvenik
