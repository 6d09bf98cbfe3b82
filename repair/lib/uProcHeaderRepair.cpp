/*
 * Lowers the transaction counters of page 0 once the next transaction has reached the threshold.
 * The tests run from a bad page over the threshold to trust in the header, and each can end the
 * run before anything is changed.
 */
#include "uProcHeaderRepair.h"

#include <exception>

#include "Logger.h"
#include "pages/uHeaderPage.h"
#include "uHeaderTrust.h"
#include "uPageWriteFailure.h"
#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

namespace {

constexpr uint32_t kHeaderPage = 0;

}  // namespace

bool THeaderRecovery::Run() {
  if (IsBadPage(kHeaderPage)) {
    const std::string text = "Header page is corrupted, manual recovery needed. Contact ";
    TLogger::Important(text);
    TLogger::Error(text);
    return true;
  }
  const auto header = LoadPage<THeaderPage>(&Lowest(), kHeaderPage);
  // Tested before trust, so a header below the limit gives no trust error: 2147483645 ends here,
  // 2147483646 goes on.
  if (header->GetNextTransaction() < kRecoveryThreshold) return false;

  const THeaderTrust trust = HeaderCanBeTrusted(Lowest(), database_);
  if (!trust.trusted) {
    TLogger::Error("Header page recovery: the header page cannot be trusted (" + trust.reason +
                   "): its transaction counters are not rewritten.");
    return true;
  }
  // 2147483643, one below the new next transaction, which keeps oldest below next as the header
  // check demands.
  constexpr uint32_t kOldest = kRecoveredNextTransaction - 1;
  header->SetNextTransaction(kRecoveredNextTransaction);
  header->SetOldestTransaction(kOldest);
  header->SetOldestActive(kOldest);
  header->SetOldestSnapshot(kOldest);
  try {
    TWriteRoleScope role(Lowest(), WriteRole::HeaderRecovery);
    header->Save();
  } catch (const std::exception& e) {
    TLogger::Error("Header page recovery: " + PageNotWrittenText(kHeaderPage, e));
    // Dropped after a failed save too, so later procedures do not rely on a copy read before the
    // attempt.
    database_.DropHeaderPage();
    return true;
  }
  database_.DropHeaderPage();
  const std::string text = "Transaction limit error was fixed. After Tolvenik recovery run gbak only (skip gfix)";
  TLogger::Error(text);
  TLogger::Important(text);
  return false;
}

}  // namespace tolvenik::repair
