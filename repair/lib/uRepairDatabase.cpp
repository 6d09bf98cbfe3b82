/*
 * Builds the header page, the relations reader and the RDB$PAGES list on demand over one low-level
 * structure and keeps them for later calls. Reading the list also feeds its relation ids into that
 * structure's page map, so the map lacks them until GetPagesRecords has run.
 */
#include "uRepairDatabase.h"

#include "seams/uEngineInterfaces.h"
#include "system/uAbstractSystemRelation.h"
#include "system/uRecordConstructors.h"

namespace tolvenik::repair {

TRepairDatabase::TRepairDatabase(TLowestDBStructure* lowest) : lowest_(lowest) {
  if (!lowest_) throw UnrecognizedDatabaseException("No database is open");
}

TRepairDatabase::~TRepairDatabase() = default;

THeaderPage& TRepairDatabase::GetHeaderPage() {
  // Assigned only when the load succeeds, so after an exception the next call tries again.
  if (!headerPage_) headerPage_ = LoadPage<THeaderPage>(lowest_, 0);
  return *headerPage_;
}

TRDBRelationsHelper& TRepairDatabase::GetRelationsHelper() {
  if (!relations_) relations_ = std::make_unique<TRDBRelationsHelper>(lowest_);
  return *relations_;
}

const std::vector<const TPagesRecord*>& TRepairDatabase::GetPagesRecords() {
  if (pagesRecordList_) return pagesRecords_;
  // Set before the read, so the pointer also marks a read that failed. pagesRecords_ points into
  // this list, which must not change afterwards.
  pagesRecordList_ = std::make_unique<TRecordList>();
  try {
    TRelationRecordExtracter extracter(lowest_);
    *pagesRecordList_ = extracter.GetRecords(kRdbPagesId, TPagesRecordConstructor(), kPagesRecordFilter);
  } catch (const std::exception& e) {
    // Kept empty: the list is not read again while the database stays open.
    EngineLog().Error(std::string("Cannot read the RDB$PAGES records. Error: ") + e.what());
    return pagesRecords_;
  }
  TMemTable& pageMap = lowest_->PageMap();
  for (const auto& record : *pagesRecordList_) {
    const auto* pages = dynamic_cast<const TPagesRecord*>(record.get());
    if (!pages) continue;
    pagesRecords_.push_back(pages);
    // A record whose relation id is unreadable stays in the list, so users of the list must expect
    // its getters to throw.
    try {
      pageMap.AddRelationId(pages->GetRelationID());
    } catch (const std::exception& e) {
      EngineLog().Error("Cannot read the relation of the RDB$PAGES record (PageNum=" +
                        std::to_string(record->GetPageNumber()) + ", RecNumber=" +
                        std::to_string(record->GetSlotIndex()) + "). Error: " + e.what());
    }
  }
  return pagesRecords_;
}

}  // namespace tolvenik::repair
