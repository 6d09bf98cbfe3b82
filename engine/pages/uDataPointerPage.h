#pragma once
// TDataPointerPage: a pointer page (page type 4), one link in a relation's list of data pages.
//
//   offset      size  meaning
//   0           16    page header (uBasicPage.h)
//   16          4     sequence of this pointer page within its relation
//   20          4     next pointer page
//   24          2     count of data-page entries
//   26          2     relation id
//   28          2     a word, kept
//   30          2     a word, kept
//   32 + 4 * i  4     data-page number of entry i, for i below the count
//
// The entries are held as decimal texts (the list that callers edit, e.g. to detach a data page by
// setting its entry to "0"); GetDataPageNumbers gives them as numbers. A count that runs past the
// image keeps the entries read before the end and logs "Error in datapage#<page>" instead of
// failing. WriteHeader converts each text back as a signed 32-bit integer: a text that is no such
// number (2147483648 and above included) makes it fail with ConvertError.

#include <stdexcept>
#include <string>
#include <vector>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kPointerSequenceOffset = 16;
inline constexpr size_t kPointerNextOffset = 20;
inline constexpr size_t kPointerCountOffset = 24;
inline constexpr size_t kPointerRelationOffset = 26;
inline constexpr size_t kPointerWord28Offset = 28;
inline constexpr size_t kPointerWord30Offset = 30;
inline constexpr size_t kPointerFieldsSize = 4 + 4 + 2 + 2 + 2 + 2;  // sequence, next, count, relation, two words
inline constexpr size_t kPointerEntriesOffset = kPointerSequenceOffset + kPointerFieldsSize;  // 32
inline constexpr size_t kPointerEntrySize = 4;
static_assert(kPointerEntriesOffset == 32);

// A text that is not a valid number of the wanted range.
class ConvertError : public std::invalid_argument {
public:
  explicit ConvertError(const std::string& what) : std::invalid_argument(what) {}
};

// The text, trimmed of blanks and control characters, as a signed 32-bit decimal integer (an
// optional sign, then digits); ConvertError otherwise.
[[nodiscard]] int32_t TextToInt32(const std::string& text);

class TDataPointerPage : public TBasicPage {
public:
  TDataPointerPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void WriteHeader() override;
  void ReadHeader() override;

  [[nodiscard]] uint32_t GetSequence() const { return sequence_; }
  [[nodiscard]] uint32_t GetNext() const { return next_; }
  [[nodiscard]] uint16_t GetCount() const { return count_; }  // as stored; see GetDataPages().size()
  [[nodiscard]] uint16_t GetRelation() const { return relation_; }
  [[nodiscard]] uint16_t GetWord28() const { return word28_; }
  [[nodiscard]] uint16_t GetWord30() const { return word30_; }

  void SetSequence(uint32_t sequence) { sequence_ = sequence; }
  void SetNext(uint32_t next) { next_ = next; }
  void SetCount(uint16_t count) { count_ = count; }
  void SetRelation(uint16_t relation) { relation_ = relation; }
  void SetWord28(uint16_t w) { word28_ = w; }
  void SetWord30(uint16_t w) { word30_ = w; }

  // The entries read, each the decimal text of its unsigned value.
  [[nodiscard]] const std::vector<std::string>& GetDataPages() const { return dataPages_; }
  [[nodiscard]] std::vector<std::string>& DataPages() { return dataPages_; }
  // The entries as numbers (texts changed by a caller are converted as unsigned 32-bit decimals;
  // ConvertError when one is not).
  [[nodiscard]] std::vector<uint32_t> GetDataPageNumbers() const;

private:
  uint32_t sequence_ = 0;
  uint32_t next_ = 0;
  uint16_t count_ = 0;
  uint16_t relation_ = 0;
  uint16_t word28_ = 0;
  uint16_t word30_ = 0;
  std::vector<std::string> dataPages_;
};

}  // namespace tolvenik
