/*
 * Judges RDB$PAGES in two stages that feed one error count: first the relation's own pages,
 * through the relation check handed to the constructor, then its records one by one against the
 * pages they name. A failed or throwing first stage does not stop the second, so a single run
 * reports on both. CheckRecord returns a number of errors rather than a flag; Run adds these up
 * and turns the sum into its result. Exceptions caught on the way become errors too, so a check
 * that could not be finished does not end as a pass.
 */
#include "uRDBProcedureChecking.h"

#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

#include "Logger.h"
#include "pages/uDataPointerPage.h"
#include "pages/uGeneratorPage.h"
#include "pages/uIndexRootPage.h"
#include "pages/uTransactionPage.h"
#include "system/uAbstractSystemRelation.h"
#include "uRepairProgress.h"

namespace tolvenik::repair {

namespace {

constexpr int16_t kTipType = static_cast<int16_t>(PageType::TransactionInventory);
constexpr int16_t kPointerType = static_cast<int16_t>(PageType::Pointer);
constexpr int16_t kIndexRootType = static_cast<int16_t>(PageType::IndexRoot);
constexpr int16_t kGeneratorType = static_cast<int16_t>(PageType::Generator);
constexpr int16_t kPageType11 = 11;
constexpr int16_t kSmallBlobsType = static_cast<int16_t>(PageType::SmallBlobs);

[[nodiscard]] std::string Suffix(const TPagesRecord& record) {
  return " pageType = " + std::to_string(record.GetPageType()) + " pageSequence = " +
         std::to_string(record.GetPageSequence()) + " relationID = " + std::to_string(record.GetRelationID());
}

// The page a type-t record names, read as the class of that type; nullptr for a type this check
// does not recognise.
[[nodiscard]] std::unique_ptr<TBasicPage> ReadNamedPage(TLowestDBStructure& lowest, int16_t type, uint32_t page) {
  // The class follows the type the record claims, not what the page holds. The last two types are
  // read as plain TBasicPage, so CheckRecord has only their page type to compare.
  switch (type) {
    case kTipType: return LoadPage<TTransactionPage>(&lowest, page);
    case kPointerType: return LoadPage<TDataPointerPage>(&lowest, page);
    case kIndexRootType: return LoadPage<TIndexRootPage>(&lowest, page);
    case kGeneratorType: return LoadPage<TGeneratorPage>(&lowest, page);
    case kPageType11:
    case kSmallBlobsType: return LoadPage<TBasicPage>(&lowest, page);
    default: return nullptr;
  }
}

}  // namespace

TRDBPageChecking::TRDBPageChecking(TLowestDBStructure& lowest, TRepairDatabase& database,
                                   RelationPagesCheck relationCheck)
    : TAbstractProcedure(lowest), database_(database), relationCheck_(std::move(relationCheck)) {
  // Tests the member, since the parameter has been moved from. An empty function would throw
  // std::bad_function_call inside Run, where the catch would report it as damage to RDB$PAGES.
  if (!relationCheck_) throw std::invalid_argument("the RDB$PAGES check needs the check of relation 0's pages");
}

bool TRDBPageChecking::Run() {
  int errors = 0;
  // Starts as failed because an exception skips the assignment below.
  bool relationFailed = true;
  try {
    relationFailed = relationCheck_(kRdbPagesId);
  } catch (const std::exception& e) {
    TLogger::Error(std::string("RDB$Pages' own pages cannot be checked: ") + e.what());
  }
  if (relationFailed) {
    ++errors;
    TLogger::Error("RDB$Pages has critical errors.");
    TLogger::Important(
        "RDBPages is corrupted. RDB$Pages is the important system table, so you need to use Tolvenik Extractor.");
  }
  try {
    const auto& records = database_.GetPagesRecords();
    if (records.empty()) {
      // Without this an empty list would pass: the loop would have nothing to count and the sum
      // could stay 0.
      ++errors;
      TLogger::Error("RDB$Pages has no readable record.");
    }
    IRepairProgress& progress = RepairProgress();
    progress.SetMaximum(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
      progress.SetPosition(i);
      errors += CheckRecord(*records[i]);
    }
    progress.SetPosition(0);
  } catch (const std::exception& e) {
    // Errors counted before the exception stay in the sum; the exception adds one more.
    ++errors;
    TLogger::Error(std::string("RDB$Pages records cannot be read: ") + e.what());
  }
  if (errors == 0) return false;
  TLogger::Info("RDB$Pages checking: found " + std::to_string(errors) + " errors");
  return true;
}

// One record can add up to three errors: format, relation id and page type. A type 4 record of
// format 0 for relation 10 whose page loads with relation 12 and known type 5 adds two.
int TRDBPageChecking::CheckRecord(const TPagesRecord& record) {
  const int32_t stored = record.GetPageNumber();
  const auto page = static_cast<uint32_t>(stored);  // a negative number lies past every page
  // A stored -1 has become 4294967295 here, and that is the number the messages show.
  const std::string number = std::to_string(page);
  // This return and the next come before the format test, so a record that names no usable page
  // adds exactly one error.
  if (page == 0) {
    TLogger::Error("Bad record in RDB$pages - page #" + number + Suffix(record));
    return 1;
  }
  if (IsBadPage(page)) {
    TLogger::Error("Error in RDB$pages - wrong (missing?) page #" + number + Suffix(record));
    return 1;
  }
  int errors = 0;
  const TRecordHeader* header = record.GetHeader();
  // A record without a header skips this test. A wrong format does not end the check; the named
  // page is still read and compared.
  if (header && header->GetFormat() != 0) {
    TLogger::Error("Bad format of RDB$PAGES page#" + std::to_string(record.GetRecordPageNumber()) + " record#" +
                   std::to_string(record.GetSlotIndex()) + " f= " + std::to_string(header->GetFormat()));
    ++errors;
  }
  const int16_t type = record.GetPageType();
  try {
    const auto named = ReadNamedPage(Lowest(), type, page);
    if (!named) {
      TLogger::Error("Unrecognized page type.");
      // Keeps a format error counted above: a record of wrong format and type 7 returns 2.
      return errors + 1;
    }
    if (const auto* tip = dynamic_cast<const TTransactionPage*>(named.get())) {
      TLogger::DebugQuiet("Next TIP# is " + std::to_string(tip->GetNextTIP()));
      // Logged but not added to errors, so a record with no other finding still returns 0.
      if (IsBadPage(tip->GetNextTIP())) TLogger::Error("Possible error in next TIP page");
    } else if (const auto* pointer = dynamic_cast<const TDataPointerPage*>(named.get())) {
      if (pointer->GetRelation() != record.GetRelationID()) {
        TLogger::Error("Rel# is confused in RDB$Pages page #" + number + " - expected " +
                       std::to_string(record.GetRelationID()) + " found " + std::to_string(pointer->GetRelation()));
        ++errors;
      }
    }
    // Widened to int so that it compares with the record's type and prints as a number.
    const int known = static_cast<int>(named->GetKnownPageType());
    if (known == type) {
      TLogger::DebugQuiet("CHECK OK for page #" + number + Suffix(record));
    } else {
      TLogger::Error("Wrong page type in RDB$Pages page #" + number + " - expected " + std::to_string(type) +
                     " found " + std::to_string(known));
      ++errors;
    }
  } catch (const std::exception& e) {
    TLogger::Error("Error while checking system page #" + number + Suffix(record) + " Error is: " + e.what());
    ++errors;
  }
  return errors;
}

}  // namespace tolvenik::repair
