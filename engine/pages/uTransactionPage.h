#pragma once
// TTransactionPage: a transaction inventory page, TIP (page type 3).
//
//   offset  size  meaning
//   0       16    page header (uBasicPage.h)
//   16      4     next transaction inventory page (0: the last)
//   20      ...   the states of the page's transactions, 2 bits each, four to a byte, lowest bits
//                 first: transaction k of the page in the byte at 20 + k div 4, bits 2 * (k mod 4)
//                 and the one above
//
// A page holds (page size - 20) * 4 transactions: 4016 on a 1 KiB page, 16304 on a 4 KiB page.
// The pages follow each other by their next links, the first holding transactions 0 .. capacity - 1;
// RDB$PAGES lists them with page type 3 and their sequence. Transaction t is transaction
// t mod capacity of the page of sequence t div capacity (LocateTransaction).

#include <optional>

#include "pages/uInventoryPage.h"

namespace tolvenik {

inline constexpr size_t kTipNextOffset = kPageHeaderSize;  // 16
inline constexpr size_t kTipNextSize = kInventoryWordSize;
inline constexpr uint8_t kTipStateBits = 2;
inline constexpr uint32_t kTipTransactionsPerByte = kBitsPerByte / kTipStateBits;  // 4
static_assert(kTipNextOffset + kTipNextSize == kInventoryItemsOffset);
static_assert(kTipTransactionsPerByte == 4);

enum class TTransactionState : uint8_t {
  Active = 0,  // or never started, or ended by a server that stopped
  Limbo = 1,   // prepared in a two-phase commit
  Dead = 2,    // rolled back
  Committed = 3,
};

// Where a transaction's state lies: the TIP of that sequence and the transaction's index on it.
struct TTipPlace {
  uint32_t sequence = 0;
  uint32_t index = 0;
  friend bool operator==(const TTipPlace&, const TTipPlace&) = default;
};

class TTransactionPage : public TInventoryPage {
public:
  TTransactionPage(IPageIO* io, uint32_t pageNo) : TInventoryPage(io, kTipStateBits, pageNo) {}

  void ReadHeader() override;
  void WriteHeader() override;
  // The state of transaction index of this page, as a number 0..3 (TTransactionState).
  [[nodiscard]] int GetItem(uint32_t index) const override;
  // The transactions the image holds: (image size - 20) * 4.
  [[nodiscard]] uint32_t GetCapacity() const override;

  // The state of transaction index of this page (index below GetCapacity); ReadError past the image.
  [[nodiscard]] TTransactionState GetState(uint32_t index) const;
  // Sets the state in the image; the other three transactions of its byte keep theirs. Save writes
  // the page. ReadError, and no change, for an index of GetCapacity or above.
  void SetState(uint32_t index, TTransactionState state);

  [[nodiscard]] uint32_t GetNextTIP() const { return nextTip_; }
  void SetNextTIP(uint32_t pageNo) { nextTip_ = pageNo; }

  // Transactions per TIP of this page size; 0 for a size of 20 or less.
  [[nodiscard]] static uint32_t TransactionsPerPage(uint32_t pageSize);
  // The TIP sequence and index of transaction t; nothing fits a page size of 20 or less.
  [[nodiscard]] static std::optional<TTipPlace> LocateTransaction(uint32_t transaction, uint32_t pageSize);

private:
  uint32_t nextTip_ = 0;
};

}  // namespace tolvenik
