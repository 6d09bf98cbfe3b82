#include "uDataPageCheck.h"

#include <exception>
#include <memory>

#include "Logger.h"
#include "base/uByteReader.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"
#include "records/uRelationRecordExtracter.h"
#include "uBLOBCheck.h"
#include "uPageTypeName.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kDataPageType = 5;
constexpr int16_t kTipPageType = 3;                // RDB$PAGE_TYPE of a transaction inventory page
constexpr uint32_t kTipHeaderSize = 16 + 4;        // page header, next TIP
constexpr uint32_t kTransactionsPerTipByte = 4;    // two bits each
constexpr size_t kBlobPageNumberSize = 4;

// Why the header page cannot be trusted for the records' transactions; empty when it can: page 0
// is sound, the next transaction is not 0, the oldest is not above it, and the highest TIP
// sequence that RDB$PAGES lists is the one the next transaction falls in,
// (next − 1) ÷ ((page size − 20) × 4).
std::string HeaderDistrust(TAbstractProcedure& judge, TRepairDatabase& database) {
  if (judge.IsBadPage(0)) return "page 0 is bad";
  const THeaderPage& header = database.GetHeaderPage();
  const uint32_t next = header.GetNextTransaction();
  if (next == 0) return "its next transaction is 0";
  if (header.GetOldestTransaction() > next)
    return "its oldest transaction " + std::to_string(header.GetOldestTransaction()) + " is above the next one " +
           std::to_string(next);
  const uint32_t pageSize = database.GetLowest().GetPageSize();
  if (pageSize <= kTipHeaderSize) return "its page size " + std::to_string(pageSize) + " holds no transaction";
  const uint64_t perTip = uint64_t{pageSize - kTipHeaderSize} * kTransactionsPerTipByte;
  const uint64_t expected = (uint64_t{next} - 1) / perTip;
  std::optional<int64_t> highest;
  for (const TPagesRecord* record : database.GetPagesRecords()) {
    try {
      if (record->GetPageType() == kTipPageType &&
          (!highest || record->GetPageSequence() > *highest))
        highest = record->GetPageSequence();
    } catch (const std::exception&) {
      // An unreadable RDB$PAGES record lists nothing.
    }
  }
  if (!highest) return "RDB$PAGES lists no transaction inventory page";
  if (*highest < 0 || static_cast<uint64_t>(*highest) != expected)
    return "RDB$PAGES lists transaction inventory pages up to sequence " + std::to_string(*highest) +
           ", the next transaction " + std::to_string(next) + " lies on sequence " + std::to_string(expected);
  return {};
}

}  // namespace

std::optional<uint32_t> TRecordTransactionTest::NextTransaction(TAbstractProcedure& judge, TRepairDatabase& database) {
  if (decided_) return next_;
  decided_ = true;
  std::string distrust;
  try {
    distrust = HeaderDistrust(judge, database);
  } catch (const std::exception& e) {
    distrust = std::string("it cannot be read: ") + e.what();
  }
  if (distrust.empty()) {
    next_ = database.GetHeaderPage().GetNextTransaction();
  } else {
    TLogger::Warning("The header page cannot be trusted (" + distrust +
                     "): the transactions of records are not checked against it.");
  }
  return next_;
}

TDataPageCheck::TDataPageCheck(TLowestDBStructure& lowest, uint16_t relationId, uint32_t dataPage,
                               TRepairDatabase& database, TRecordTransactionTest* transactions)
    : TAbstractProcedure(lowest),
      relationId_(relationId),
      dataPage_(dataPage),
      database_(database),
      transactions_(transactions ? transactions : &ownTransactions_) {}

bool TDataPageCheck::Run() {
  const std::string d = std::to_string(dataPage_);
  if (IsBadPage(dataPage_)) {
    TLogger::Error("Data page#" + d + " has critical errors");
    return true;
  }
  std::unique_ptr<TDataPage> page;
  try {
    page = LoadPage<TDataPage>(&Lowest(), dataPage_);
  } catch (const std::exception& e) {
    TLogger::Error("Data page#" + d + " corrupted and cannot be read: " + e.what());
    return true;
  }
  if (!IsPageType(*page, kDataPageType)) {
    TLogger::Error("Expected data page at#" + d + " but found pageType: " +
                   PageTypeName(static_cast<int>(page->GetKnownPageType())));
    return true;
  }
  int failures = 0;
  if (page->GetRelation() != relationId_) {
    ++failures;
    TLogger::Error("DP#" + d + " has wrong rel#:" + std::to_string(page->GetRelation()));
  }
  TRecordList records;
  try {
    TRelationRecordExtracter extracter(&Lowest());
    extracter.ReadPageRecords(*page, TAbstractRecordConstructor(), kPagesRecordFilter, records);
  } catch (const std::exception&) {
    TLogger::Error("Error while loading records for data page#" + d);
    return true;
  }
  TLogger::ProcessMessages();

  const std::optional<uint32_t> next = transactions_->NextTransaction(*this, database_);
  for (size_t i = 0; i < records.size(); ++i) {
    const TRecordHeader* header = records[i]->GetHeader();
    if (!header) continue;
    const std::string rec = std::to_string(i);
    if (next && *next < header->GetTransaction()) {
      ++failures;
      TLogger::Error("Record #" + rec + " on dp#" + d + " has wrong tr# " + std::to_string(header->GetTransaction()));
    }
    const uint32_t back = header->GetBackVersionPage();
    const auto badBackVersion = [&] {
      ++failures;
      TLogger::Error("Rec#" + rec + " on DP#" + d + " has bad BACKVERSION:" + std::to_string(back));
    };
    // The 22-byte layout (the first piece of a fragmented record) carries the same link.
    if (header->GetKind() == kHeaderKindIncomplete && back != 0 && IsBadPage(back)) badBackVersion();
    if (back != 0) {
      if (IsBadPage(back)) {
        badBackVersion();
      } else if (!IsPageTypeAt(kDataPageType, back)) {
        ++failures;
        TLogger::Error("Rec#" + rec + " on DP#" + d + " - bad type for BACKVERSION page:" + std::to_string(back));
      }
    }
    // Blob records are not among the records read; were they, the pages a blob of level 1 or 2
    // lists behind its header would be judged here.
    if (header->GetKind() == kHeaderKindBlob && header->GetBlobLevel() > 0) {
      const ByteSpan raw = records[i]->Image().Bytes();
      const size_t count = raw.size() > kBlobRecordHeaderSize ? (raw.size() - kBlobRecordHeaderSize) / kBlobPageNumberSize : 0;
      for (size_t b = 0; b < count; ++b) {
        TBlobCheck blob(Lowest(), ReadLe<uint32_t>(raw, kBlobRecordHeaderSize + b * kBlobPageNumberSize));
        if (blob.Run()) {
          ++failures;
          TLogger::Error("BLOB #" + rec + " on datapage#" + d + " is corrupted");
        }
      }
    }
  }
  if (failures > 0) {
    TLogger::Error("Found " + std::to_string(failures) + "  record errors on datapage#" + d);
    return true;
  }
  return false;
}

}  // namespace tolvenik::repair
