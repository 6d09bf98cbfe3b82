#pragma once
// THeaderPage: the database header page (page 0 of each volume).
//
// The page header (uBasicPage.h) is followed by a 64-byte block, offsets 16 to 79, that is held and
// written back as one piece. The fields of the block that the programs read:
//
//   offset size  meaning
//   16     2     page size
//   18     2     ODS major version as stored (Firebird 2.x sets bit 0x8000: 0x800B)
//   20     4     first pointer page of RDB$PAGES
//   24     4     next header page
//   28     4     oldest transaction
//   32     4     oldest active transaction
//   36     4     next transaction
//   42     2     header flags; bit 0x100 set: SQL dialect 3, clear: dialect 1
//   62     2     ODS minor version
//   76     4     oldest snapshot transaction
//   80           end of the block
//
// Getters read the block; setters change only the block. The image changes on WriteHeader/Save.
//
// From offset 96 the page carries a list of variable entries, each within the page:
//
//   offset size  meaning
//   0      1     entry type; type 0 ends the list (it has no length byte)
//   1      1     length n of the entry's data
//   2      n     data
//
// Entry types read here:
//
//   type  length  data
//   4     4       the last global page number of this volume (unsigned); the server writes it into
//                 the header page of every volume that a further volume follows
//
// Other types (file names, the sweep interval, ...) are stepped over by their length.
//
// Offset 96 is where the list starts in the header layouts of the ODS pairs the engine knows. The
// headers of Firebird 3 and 4 have a longer fixed part and the list further on (the word at
// offset 66, the offset of the list's end, reads 138 and 152 in such files, 96 or 102 in the
// others); there offset 96 lies in a field that is zero unless the database is encrypted.

#include <array>

#include "pages/uBasicPage.h"

namespace tolvenik {

inline constexpr size_t kHeaderBlockOffset = kPageHeaderSize;  // 16
inline constexpr size_t kHeaderBlockSize = 64;
inline constexpr size_t kHeaderPageSizeOffset = 16;
inline constexpr size_t kHeaderOdsMajorOffset = 18;
inline constexpr size_t kHeaderPagesPointerPageOffset = 20;
inline constexpr size_t kHeaderNextPageOffset = 24;
inline constexpr size_t kHeaderOldestTransactionOffset = 28;
inline constexpr size_t kHeaderOldestActiveOffset = 32;
inline constexpr size_t kHeaderNextTransactionOffset = 36;
inline constexpr size_t kHeaderFlagsOffset = 42;
inline constexpr size_t kHeaderOdsMinorOffset = 62;
inline constexpr size_t kHeaderOldestSnapshotOffset = 76;
inline constexpr uint16_t kHeaderDialect3Flag = 0x100;
inline constexpr int kSqlDialect1 = 1;
inline constexpr int kSqlDialect3 = 3;

inline constexpr size_t kHeaderEntriesOffset = 96;
inline constexpr size_t kHeaderEntryTypeSize = 1;
inline constexpr size_t kHeaderEntryLengthSize = 1;
inline constexpr uint8_t kHeaderEntryEnd = 0;
inline constexpr uint8_t kHeaderEntryLastPage = 4;
inline constexpr uint8_t kHeaderLastPageLength = 4;

// What a header page says of its volume's last page: the first last-page entry of the list decides.
struct TLastPageEntry {
  enum class State {
    Absent,        // the list ends (or reaches the page's end) without a last-page entry
    Found,         // lastPage holds the entry's value
    WrongLength,   // a last-page entry whose data is not 4 bytes long
    RunsPastPage,  // a last-page entry that does not end within the page
    ListBroken,    // an entry of another type, before any last-page entry, does not end within the
                   // page: the entries after it cannot be found
  };
  State state = State::Absent;
  uint32_t lastPage = 0;
  // All but Absent: the entry's type, its offset in the page, its length byte (0 when the byte lies
  // past the page) and the offset one past its declared end.
  uint8_t type = 0;
  size_t offset = 0;
  uint8_t length = 0;
  size_t end = 0;
};

// Walks the entry list of a header page image (any length; bytes past its end are never read).
[[nodiscard]] TLastPageEntry FindLastPageEntry(ByteSpan page);

class THeaderPage : public TBasicPage {
public:
  using HeaderBlock = std::array<uint8_t, kHeaderBlockSize>;

  THeaderPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void WriteHeader() override;
  void ReadHeader() override;
  void Save() override;

  [[nodiscard]] uint16_t GetPageSize() const { return BlockGet<uint16_t>(kHeaderPageSizeOffset); }
  [[nodiscard]] uint16_t GetODSVersion() const { return BlockGet<uint16_t>(kHeaderOdsMajorOffset); }
  [[nodiscard]] uint16_t GetODSMinor() const { return BlockGet<uint16_t>(kHeaderOdsMinorOffset); }
  [[nodiscard]] uint16_t GetHeaderFlags() const { return BlockGet<uint16_t>(kHeaderFlagsOffset); }
  [[nodiscard]] int GetDialect() const;
  [[nodiscard]] uint32_t GetPagesPointerPage() const { return BlockGet<uint32_t>(kHeaderPagesPointerPageOffset); }
  [[nodiscard]] uint32_t GetNextPage() const { return BlockGet<uint32_t>(kHeaderNextPageOffset); }
  [[nodiscard]] uint32_t GetOldestTransaction() const { return BlockGet<uint32_t>(kHeaderOldestTransactionOffset); }
  [[nodiscard]] uint32_t GetOldestActive() const { return BlockGet<uint32_t>(kHeaderOldestActiveOffset); }
  [[nodiscard]] uint32_t GetNextTransaction() const { return BlockGet<uint32_t>(kHeaderNextTransactionOffset); }
  [[nodiscard]] uint32_t GetOldestSnapshot() const { return BlockGet<uint32_t>(kHeaderOldestSnapshotOffset); }

  void SetPageSize(uint16_t size) { BlockSet<uint16_t>(kHeaderPageSizeOffset, size); }
  void SetOldestTransaction(uint32_t t) { BlockSet<uint32_t>(kHeaderOldestTransactionOffset, t); }
  void SetOldestActive(uint32_t t) { BlockSet<uint32_t>(kHeaderOldestActiveOffset, t); }
  void SetNextTransaction(uint32_t t) { BlockSet<uint32_t>(kHeaderNextTransactionOffset, t); }
  void SetOldestSnapshot(uint32_t t) { BlockSet<uint32_t>(kHeaderOldestSnapshotOffset, t); }

  [[nodiscard]] const HeaderBlock& GetBlock() const { return block_; }

private:
  // pageOffset is an offset from the page start inside the block.
  template <typename T>
  [[nodiscard]] T BlockGet(size_t pageOffset) const {
    return ReadLe<T>(ByteSpan(block_), pageOffset - kHeaderBlockOffset);
  }
  template <typename T>
  void BlockSet(size_t pageOffset, T value) {
    WriteLe<T>(MutableByteSpan(block_), pageOffset - kHeaderBlockOffset, value);
  }

  HeaderBlock block_{};
};

}  // namespace tolvenik
