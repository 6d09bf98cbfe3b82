#pragma once
// TBlobPage: one page of a blob's data (page type 8), and TBlobDataLink, the census's note of it.
//
//   offset size    meaning
//   0      16      page header (uBasicPage.h)
//   16     4       lead page of the blob
//   20     4       sequence of this page within the blob
//   24     2       length of the data on this page
//   26     2       two bytes, kept
//   28     length  blob data

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kBlobLeadPageOffset = 16;
inline constexpr size_t kBlobSequenceOffset = 20;
inline constexpr size_t kBlobLengthOffset = 24;
inline constexpr size_t kBlobKeptOffset = 26;
inline constexpr size_t kBlobFieldsSize = 4 + 4 + 2 + 2;  // lead page, sequence, length, kept
inline constexpr size_t kBlobDataOffset = kBlobLeadPageOffset + kBlobFieldsSize;  // 28
static_assert(kBlobDataOffset == 28);

class TBlobPage : public TBasicPage {
public:
  TBlobPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void ReadHeader() override;

  [[nodiscard]] uint32_t GetLeadPage() const { return leadPage_; }
  [[nodiscard]] uint32_t GetSequence() const { return sequence_; }
  [[nodiscard]] uint16_t GetLength() const { return length_; }
  [[nodiscard]] uint16_t GetKeptWord() const { return kept_; }  // the two bytes at 26
  // The length bytes of data from offset 28; ReadError when they run past the image.
  [[nodiscard]] ByteSpan GetData() const;

private:
  uint32_t leadPage_ = 0;
  uint32_t sequence_ = 0;
  uint16_t length_ = 0;
  uint16_t kept_ = 0;
};

// A blob page whose page flags are 0, as the census met it.
struct TBlobDataLink {
  uint32_t pageNo = 0;
  uint32_t leadPage = 0;
  uint32_t sequence = 0;
};

// Orders links by sequence, ascending, as unsigned numbers: 1 when a's is greater, -1 when smaller,
// 0 when equal. For std::sort: CompareBlobDataLinks(a, b) < 0.
[[nodiscard]] int CompareBlobDataLinks(const TBlobDataLink& a, const TBlobDataLink& b);

}  // namespace tolvenik
