#pragma once
// THeaderRecovery, "Header page recovery": the first procedure of the repair list. It mends one
// fault of the header page (page 0), a next transaction at the transaction limit, by rewriting the
// four transaction counters of the header block:
//
//   offset size  field                         written
//   28     4     oldest transaction            kRecoveredNextTransaction - 1
//   32     4     oldest active transaction     kRecoveredNextTransaction - 1
//   36     4     next transaction              kRecoveredNextTransaction
//   76     4     oldest snapshot transaction   kRecoveredNextTransaction - 1
//
// Every other byte of the page stays as it is. Run:
//   1. page 0 is bad (IsBadPage): Important and Error "Header page is corrupted, manual recovery
//      needed. Contact " (the text ends with the blank); true, nothing written;
//   2. the next transaction is below kRecoveryThreshold: nothing to do; false;
//   3. the header cannot be trusted (HeaderCanBeTrusted, uHeaderTrust.h): its counters may be
//      garbage rather than a real limit, so nothing is written; Error
//      "Header page recovery: the header page cannot be trusted (" reason "): its transaction
//      counters are not rewritten."; true;
//   4. else the counters are set and page 0 saved under the HeaderRecovery write role (the only
//      writer the guard lets at page 0); Error and Important "Transaction limit error was fixed.
//      After Tolvenik recovery run gbak only (skip gfix)"; false. The database's cached header
//      page is dropped, so the procedures after this one read the new one.
//   A write that fails or is refused: Error "Header page recovery: Page #0 is not written: "
//   reason (uPageWriteFailure.h); true.

#include <cstdint>
#include <string>

#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The recovery acts from this next transaction on (the check reports the limit only above it).
inline constexpr uint32_t kRecoveryThreshold = 2147483646;
// The next transaction the recovery writes; the three oldest counters get one less.
inline constexpr uint32_t kRecoveredNextTransaction = 2147483644;

class THeaderRecovery : public TAbstractProcedure {
public:
  // The structures are not owned.
  THeaderRecovery(TLowestDBStructure& lowest, TRepairDatabase& database)
      : TAbstractProcedure(lowest), database_(database) {}

  [[nodiscard]] std::string GetName() const override { return "Header page recovery"; }
  [[nodiscard]] bool Run() override;

private:
  TRepairDatabase& database_;
};

}  // namespace tolvenik::repair
