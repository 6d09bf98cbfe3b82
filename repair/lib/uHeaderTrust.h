#pragma once
// Whether the header page's transaction counters can be trusted, for the checks that compare
// against them (a record's transaction against the next transaction).
//
// The header can be trusted only when all of these hold:
//   1. page 0 is sound (a known type and, outside ODS 8.x, checksum 12345: IsSoundPageImage);
//   2. the next transaction is not 0;
//   3. the oldest transaction is not above the next transaction;
//   4. the highest page sequence of the transaction inventory pages (type 3) that RDB$PAGES lists
//      equals next / T, T = (page size - 20) * 4 the transactions one such page holds (two bits
//      each, from offset 20), the division truncated: transaction t lives on the page of sequence
//      t / T, and that page is made as soon as t is numbered.
// A database whose header fails one of them may still be read; only the comparisons are skipped.

#include <cstdint>
#include <string>

#include "census/uLowestDBStructure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

struct THeaderTrust {
  bool trusted = false;
  // Why it cannot be trusted; empty when trusted.
  std::string reason;
};

// Transactions one transaction inventory page holds: (page size - 20) * 4; 0 for a page size of
// 20 or less.
[[nodiscard]] uint64_t TransactionsPerTip(uint32_t pageSize);

// Judges the header by the rule above. Reads page 0 and the RDB$PAGES records (through the
// database, which keeps them); never logs, never raises: a read that fails is a reason.
[[nodiscard]] THeaderTrust HeaderCanBeTrusted(TLowestDBStructure& lowest, TRepairDatabase& database);

// The test of a record's transaction number against the header's next transaction, for one run of
// a check. When the header cannot be trusted the test is skipped for every record, and the first
// query logs one Warning line (UntrustedHeaderWarning), never more.
class TRecordTransactionTest {
public:
  // The header is judged on creation.
  TRecordTransactionTest(TLowestDBStructure& lowest, TRepairDatabase& database);
  explicit TRecordTransactionTest(THeaderTrust trust, uint32_t nextTransaction);

  // True when the transaction lies above the header's next transaction (a wrong transaction);
  // always false when the header cannot be trusted.
  [[nodiscard]] bool IsWrong(uint32_t transaction);
  [[nodiscard]] const THeaderTrust& Trust() const { return trust_; }

private:
  THeaderTrust trust_;
  uint32_t next_ = 0;
  bool warned_ = false;
};

// "The header page cannot be trusted (" reason "): record transaction numbers are not checked."
[[nodiscard]] std::string UntrustedHeaderWarning(const std::string& reason);

}  // namespace tolvenik::repair
