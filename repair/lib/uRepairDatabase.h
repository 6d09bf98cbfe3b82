#pragma once
// TRepairDatabase: the repair program's view of the open database above the page level.
//
// A reduced counterpart of the extractor's THighestDBStructure: it holds the low-level structure
// (not owned) and builds, each on first use and owned: the header page of page 0, the
// RDB$RELATIONS reader (never with external metadata: the repair program loads none) and the list
// of all RDB$PAGES records. Nothing is read when it is created. It has no datasets, no DDL, no
// generators and no extraction.

#include <cstdint>
#include <memory>
#include <vector>

#include "census/uLowestDBStructure.h"
#include "pages/uHeaderPage.h"
#include "records/uRelationRecordExtracter.h"
#include "system/uRDBRelationsHelper.h"
#include "system/uRecords.h"

namespace tolvenik::repair {

// The record kinds the RDB$PAGES list holds: normal records and back versions, no deleted ones.
inline constexpr int kPagesRecordFilter = kRecordKindOldVersion | kRecordKindNormal;

class TRepairDatabase {
public:
  explicit TRepairDatabase(TLowestDBStructure* lowest);
  ~TRepairDatabase();
  TRepairDatabase(const TRepairDatabase&) = delete;
  TRepairDatabase& operator=(const TRepairDatabase&) = delete;

  [[nodiscard]] TLowestDBStructure& GetLowest() const { return *lowest_; }
  // Page 0 as a header page, read on first use.
  [[nodiscard]] THeaderPage& GetHeaderPage();
  // Forgets the header page read before (after page 0 was rewritten): the next GetHeaderPage reads
  // it again.
  void DropHeaderPage() { headerPage_.reset(); }
  [[nodiscard]] TRDBRelationsHelper& GetRelationsHelper();
  // All records of relation 0 with the filter kPagesRecordFilter, read on first use; the relation id
  // of every record goes to the page map's relation-id list (TMemTable::AddRelationId, which keeps
  // only ids from 1 to 32767, each once). Later calls return the kept list. When the records cannot
  // be read, the list stays empty, one Error line says why, and later calls do not read again.
  [[nodiscard]] const std::vector<const TPagesRecord*>& GetPagesRecords();
  [[nodiscard]] uint64_t GetODSVersion() const { return lowest_->GetODSVersion(); }

private:
  TLowestDBStructure* lowest_;  // not owned
  std::unique_ptr<THeaderPage> headerPage_;
  std::unique_ptr<TRDBRelationsHelper> relations_;
  std::unique_ptr<TRecordList> pagesRecordList_;
  std::vector<const TPagesRecord*> pagesRecords_;
};

}  // namespace tolvenik::repair
