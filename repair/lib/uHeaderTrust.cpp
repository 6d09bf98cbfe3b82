/*
 * Decides whether the next-transaction counter of page 0 is fit to judge record transactions by,
 * and then applies it. The judgement cross-checks two sources, the header page and the transaction
 * inventory pages that RDB$PAGES lists, and ends at the first rule that fails, with its reason.
 * The test object takes that verdict once, on creation; later queries only compare numbers and
 * read no page.
 */
#include "uHeaderTrust.h"

#include <exception>
#include <optional>
#include <utility>

#include "Logger.h"
#include "pages/uHeaderPage.h"
#include "uAbstractProcedure.h"

namespace tolvenik::repair {

namespace {

constexpr uint32_t kTipItemsOffset = kPageHeaderSize + 4;  // 20: page header, next-TIP link
constexpr uint64_t kTransactionsPerTipByte = 4;           // two bits each
constexpr int16_t kTipPageType = static_cast<int16_t>(PageType::TransactionInventory);

THeaderTrust Untrusted(std::string reason) { return {false, std::move(reason)}; }

}  // namespace

uint64_t TransactionsPerTip(uint32_t pageSize) {
  // The comparison keeps the unsigned subtraction from wrapping, and the widening keeps the
  // product from overflowing 32 bits. A page of 4096 bytes gives (4096 - 20) * 4 = 16304.
  return pageSize > kTipItemsOffset ? (uint64_t{pageSize} - kTipItemsOffset) * kTransactionsPerTipByte : 0;
}

THeaderTrust HeaderCanBeTrusted(TLowestDBStructure& lowest, TRepairDatabase& database) {
  try {
    TBuffer page;
    lowest.ReadPage(page, 0);
    if (!IsSoundPageImage(page.Image().Bytes(), lowest.GetODSMajor()))
      return Untrusted("the header page is damaged");
    const auto header = DecodePage<THeaderPage>(&lowest, 0, page.Image().Bytes());
    const uint32_t next = header->GetNextTransaction();
    const uint32_t oldest = header->GetOldestTransaction();
    if (next == 0) return Untrusted("the next transaction is 0");
    if (oldest > next)
      return Untrusted("the oldest transaction " + std::to_string(oldest) + " is above the next transaction " +
                       std::to_string(next));
    const uint64_t perTip = TransactionsPerTip(lowest.GetPageSize());
    // Also keeps the division below from dividing by zero.
    if (perTip == 0) return Untrusted("the page size " + std::to_string(lowest.GetPageSize()) + " holds no transaction");
    // Empty until a record of type 3 is seen, which tells a highest sequence of 0 from no listed
    // page at all.
    std::optional<int32_t> highest;
    for (const TPagesRecord* record : database.GetPagesRecords()) {
      if (record->GetPageType() != kTipPageType) continue;
      if (!highest || record->GetPageSequence() > *highest) highest = record->GetPageSequence();
    }
    if (!highest) return Untrusted("RDB$PAGES lists no transaction inventory page");
    // Transaction t lives on TIP t ÷ perTip, and that page is made as soon as t is numbered.
    const uint64_t expected = uint64_t{next} / perTip;
    if (*highest < 0 || static_cast<uint64_t>(*highest) != expected)
      return Untrusted("the next transaction " + std::to_string(next) + " needs transaction inventory pages up to #" +
                       std::to_string(expected) + ", RDB$PAGES lists them up to #" + std::to_string(*highest));
    return {true, {}};
  } catch (const std::exception& e) {
    return Untrusted(std::string("it cannot be read: ") + e.what());
  }
}

TRecordTransactionTest::TRecordTransactionTest(TLowestDBStructure& lowest, TRepairDatabase& database)
    : trust_(HeaderCanBeTrusted(lowest, database)) {
  if (trust_.trusted) next_ = database.GetHeaderPage().GetNextTransaction();
}

TRecordTransactionTest::TRecordTransactionTest(THeaderTrust trust, uint32_t nextTransaction)
    : trust_(std::move(trust)), next_(nextTransaction) {}

bool TRecordTransactionTest::IsWrong(uint32_t transaction) {
  // A number equal to the next transaction still passes. Without trust, next_ is not consulted.
  if (trust_.trusted) return transaction > next_;
  if (!warned_) {
    warned_ = true;
    TLogger::Warning(UntrustedHeaderWarning(trust_.reason));
  }
  return false;
}

std::string UntrustedHeaderWarning(const std::string& reason) {
  return "The header page cannot be trusted (" + reason + "): record transaction numbers are not checked.";
}

}  // namespace tolvenik::repair
