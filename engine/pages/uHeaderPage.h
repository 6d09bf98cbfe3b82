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
