#pragma once
// TBasicPage: one database page, its number, its image and the 16-byte page header that every page
// kind starts with. Subclasses decode the fields behind the header.
//
// Page header (little-endian, offsets from the page start):
//
//   offset size  meaning
//   0      1     page type (PageType; raw byte, values above 12 are unknown)
//   1      1     page flags: flag n (1..8) is bit 2^(n-1)
//   2      2     checksum; kSoundChecksum on a sound page of every ODS but 8.x
//   4      4     generation, not interpreted
//   8      4     a word read by GetSeqNo
//   12     4     a word, not interpreted
//   16           end of the header; the page kind's own layout follows
//
// A page never opens a file: it reads and writes its image through IPageIO. Construction is in two
// phases, so that ReadHeader dispatches to the most derived class (a constructor cannot):
//
//   auto dp = LoadPage<TDataPage>(io, 17);               // reads page 17 through io, then decodes
//   auto dp = DecodePage<TDataPage>(io, 17, image);      // decodes an image read before
//   auto dp = DecodePageFields<TDataPage>(io, 17, image);  // only the fields, the image not kept
//
// A page built with a bare constructor is blank (empty image, zero header) until Load or Decode.
// Decoding failures (an image too short for a field, a count that runs past the image) raise
// ReadError; the page object is then discarded by the factory.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "base/uBuffer.h"
#include "base/uByteReader.h"
#include "seams/uPageIO.h"

namespace tolvenik {

enum class PageType : uint8_t {
  Undefined = 0,
  Header = 1,
  PageInventory = 2,
  TransactionInventory = 3,
  Pointer = 4,
  Data = 5,
  IndexRoot = 6,
  Index = 7,  // B-tree page
  Blob = 8,
  Generator = 9,
  WriteAheadLog = 10,
  Counted11 = 11,  // a further type that is only counted
  SmallBlobs = 12,  // ODS 15.0
};

inline constexpr uint8_t kMaxKnownPageType = 12;
inline constexpr uint16_t kSoundChecksum = 12345;

// Page header layout.
inline constexpr size_t kPageTypeOffset = 0;
inline constexpr size_t kPageFlagsOffset = 1;
inline constexpr size_t kPageChecksumOffset = 2;
inline constexpr size_t kPageGenerationOffset = 4;
inline constexpr size_t kPageSeqNoOffset = 8;
inline constexpr size_t kPageWord12Offset = 12;
inline constexpr size_t kPageHeaderSize = 1 + 1 + 2 + 4 + 4 + 4;  // type, flags, checksum, generation, two words
static_assert(kPageHeaderSize == 16);

inline constexpr uint8_t kMaxFlagNumber = 8;  // flags are one byte

class TBasicPage : public TBuffer {
public:
  // A blank page: empty image, zero header. io may be null: such a page cannot be loaded or saved.
  TBasicPage(IPageIO* io, uint32_t pageNo) : io_(io), pageNo_(pageNo) {}

  // Reads the image through the page I/O (an empty image when no volume holds the page), then
  // decodes it with ReadHeader. Raises ReadError (or the page I/O's failure) when that fails.
  void Load();
  // Takes an image that was read before and decodes it with ReadHeader.
  void Decode(ByteSpan image);
  void Decode(std::vector<uint8_t>&& image);
  // Decodes the fields from bytes the page does not keep, without copying them (the census, which
  // reads every page for a few header fields). The image stays empty: what reads it later (slots,
  // items, blob data) finds nothing, so such a page serves its fields and is not for saving.
  void DecodeFields(ByteSpan image);

  // Flag 0 is always set, flags 9 and above never.
  [[nodiscard]] virtual bool TestFlag(uint8_t flagNo) const;
  virtual void SetFlag(uint8_t flagNo, bool on);
  // Stores the header fields (and a subclass's own fields) into the image.
  virtual void WriteHeader();
  // Decodes the header (and a subclass's own fields) from the image; ReadError when it is short.
  virtual void ReadHeader();
  // WriteHeader, then the whole image goes to the page I/O at the page's number. The checksum is
  // written as held. Without page I/O only the image changes.
  virtual void Save();
  virtual void SaveAs(uint32_t pageNo);

  [[nodiscard]] uint32_t GetPageNo() const { return pageNo_; }
  [[nodiscard]] uint8_t GetPageType() const { return type_; }          // the raw type byte
  [[nodiscard]] PageType GetKnownPageType() const;                      // Undefined above 12
  [[nodiscard]] uint8_t GetFlags() const { return flags_; }
  [[nodiscard]] uint16_t GetChecksum() const { return checksum_; }
  [[nodiscard]] uint32_t GetGeneration() const { return generation_; }
  [[nodiscard]] uint32_t GetSeqNo() const { return seqNo_; }           // the word at 8
  [[nodiscard]] uint32_t GetWord12() const { return word12_; }
  [[nodiscard]] IPageIO* GetPageIO() const { return io_; }

  void SetPageType(uint8_t type) { type_ = type; }
  void SetFlags(uint8_t flags) { flags_ = flags; }
  void SetChecksum(uint16_t checksum) { checksum_ = checksum; }

protected:
  // Called when Load or Decode fails, before the failure goes on to the caller.
  virtual void OnCreateFailed() {}

  // Bounded access to the image for subclasses: reads raise ReadError past the end; writes put the
  // bytes at the offset and grow the image when it is shorter (as a stream write does).
  [[nodiscard]] ByteSpan PageBytes() const { return decodingView_ ? *decodingView_ : image_.Bytes(); }
  template <typename T>
  [[nodiscard]] T GetLe(size_t offset) const {
    return ReadLe<T>(PageBytes(), offset);
  }
  // Copies count bytes at offset into dst; ReadError when they do not all lie in the image.
  void GetBytes(size_t offset, uint8_t* dst, size_t count) const;
  void PutBytes(size_t offset, const uint8_t* src, size_t count);
  template <typename T>
  void PutLe(size_t offset, T value) {
    static_assert(std::is_integral_v<T>);
    uint8_t bytes[sizeof(T)];
    WriteLe<T>(MutableByteSpan(bytes, sizeof(T)), 0, value);
    PutBytes(offset, bytes, sizeof(T));
  }

private:
  void DecodeImage();

  IPageIO* io_ = nullptr;  // not owned
  std::optional<ByteSpan> decodingView_;  // the bytes DecodeFields decodes, only while it runs
  uint32_t pageNo_ = 0;
  uint8_t type_ = 0;
  uint8_t flags_ = 0;
  uint16_t checksum_ = 0;
  uint32_t generation_ = 0;
  uint32_t seqNo_ = 0;
  uint32_t word12_ = 0;
};

// Reads page pageNo through io as class P (TBasicPage or a subclass constructible from
// (IPageIO*, uint32_t)). Raises ReadError when the page cannot be decoded as P.
template <class P>
[[nodiscard]] std::unique_ptr<P> LoadPage(IPageIO* io, uint32_t pageNo) {
  static_assert(std::is_base_of_v<TBasicPage, P>);
  auto page = std::make_unique<P>(io, pageNo);
  page->Load();
  return page;
}

// Decodes an image read before as page pageNo of class P, without reading it again. io is kept
// for saving and for what the class needs to know of the database (the ODS of index pages).
template <class P>
[[nodiscard]] std::unique_ptr<P> DecodePage(IPageIO* io, uint32_t pageNo, ByteSpan image) {
  static_assert(std::is_base_of_v<TBasicPage, P>);
  auto page = std::make_unique<P>(io, pageNo);
  page->Decode(image);
  return page;
}

// Decodes only the fields of page pageNo as class P from bytes that are not kept (DecodeFields).
template <class P>
[[nodiscard]] std::unique_ptr<P> DecodePageFields(IPageIO* io, uint32_t pageNo, ByteSpan image) {
  static_assert(std::is_base_of_v<TBasicPage, P>);
  auto page = std::make_unique<P>(io, pageNo);
  page->DecodeFields(image);
  return page;
}

template <class P>
[[nodiscard]] std::unique_ptr<P> DecodePage(IPageIO* io, uint32_t pageNo, std::vector<uint8_t>&& image) {
  static_assert(std::is_base_of_v<TBasicPage, P>);
  auto page = std::make_unique<P>(io, pageNo);
  page->Decode(std::move(image));
  return page;
}

}  // namespace tolvenik
