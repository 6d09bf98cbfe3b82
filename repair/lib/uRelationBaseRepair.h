#pragma once
// TRelationRepair ("Base relation repair for relation #" and the id): walks one relation's pointer
// pages and empties every entry that leads to an unusable data page; runs a TDataPageRepair on
// every data page it reaches.
//
// The pointer pages are those the census found for the relation and those RDB$PAGES lists for it
// that are now sound pointer pages of the relation (the pointer-page repair, which runs first, may
// have rebuilt them), ascending; bad ones are passed over without a message.
//
// An entry is emptied (set to 0) only when it lies past the end of the file (2^31 and above
// included), leads to a bad page or to a page that is no data page, or when the data page repair
// finds the data page itself unusable. A data page whose repair fails otherwise (its save refused,
// its records unreadable) stays attached: one failure. Only the entries before the page's fill map
// (DataPagesPerPointerPage, uRelationPages.h) that the image holds are read and written, whatever
// its count says; the count is left as it is. The pointer page is saved after its entries (a page
// whose bytes do not change is not written).
//
// Log lines (TLogger), P the pointer page, D a data page:
//   DebugQuiet "Count of pointer pages = " n
//   Error "Error while adding pointer page #" P " to relation: " message   (a failure)
//   Error "Pointer page #" P " counts " n " entries, more than the " E " it has room for: the bytes
//         after them are no entries"
//   Error "Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page."
//   Error "Error on pointer page #" P ": wrong data page link over the end of file " D ". Fixing... ", Info "Fixed"
//   Error "Error while simple checking datapage #" D ". Fixing...", Info "Fixed"
//   Error "Data page#" D " had errors. It was fixed."
//   Error "Error while checking data page #" D ": " message   (a failure; the entry stays)
//   Error "Wrong type for page #" D ". Expected data page (5), found = " name ". Fixing...", Info "Fixed"
//   Error "Page #" P " is not written: " reason   (a failure; PageNotWrittenText, uPageWriteFailure.h)
//   Error "Error while repairing pointer page #" P ". Error is: " message
//   Error "Error in repairing relation #" R ": " message

#include <cstdint>
#include <string>

#include "pages/uDataPointerPage.h"
#include "records/uRelationRecordExtracter.h"
#include "uAbstractProcedure.h"
#include "uHeaderTrust.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

class TRelationRepair : public TAbstractProcedure {
public:
  // transactions: shared by the repairs of one run; null gives the repair its own.
  TRelationRepair(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database,
                  TRecordTransactionTest* transactions = nullptr);

  [[nodiscard]] std::string GetName() const override {
    return "Base relation repair for relation #" + std::to_string(relationId_);
  }
  // True when the repair of a pointer page failed or the run failed.
  [[nodiscard]] bool Run() override;
  // True when the repair over that page failed (a save failed, or it raised).
  [[nodiscard]] bool RepairPointerPage(TDataPointerPage& pointerPage);

private:
  [[nodiscard]] bool Repair();
  [[nodiscard]] bool RepairEntries(TDataPointerPage& pointerPage, TRecordTransactionTest& transactions,
                                   TRelationRecordExtracter& extracter);

  int64_t relationId_;
  TRepairDatabase& database_;
  TRecordTransactionTest* transactions_;
};

}  // namespace tolvenik::repair
