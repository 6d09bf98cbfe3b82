#pragma once
// TDataPageRepair ("Data page repair"): removes faulty records from one data page and fixes the
// format of RDB$PAGES records, writing the page back in place.
//
// Removing a record empties its slot (offset and length 0); no record bytes move. Every record of
// the page as read is judged in one pass, the records that start inside an earlier slot's record
// among them (TDataPage::GetHiddenSlotBytes): a removal that uncovers one leaves a later run
// nothing to do. So are the records of the slots that the page reads only once the run's removals
// are made (a slot pointing into the slot array, or a garbage count, decides which slots are read:
// uDataPage.h), until the removals uncover none. A record whose slot is shorter than its header (13 bytes, 22 for the first piece
// of a fragmented record) is not judged. Only records with the plain 13-byte header are handled;
// the first piece of a fragmented record (22-byte header) is left as it is. Per record, s its
// slot, i its position in the record list (by slot):
//   1. on a page of RDB$PAGES, a format other than 0: the format byte of the record header (record
//      byte 12) is set to 0 in place; nothing else of the record changes;
//   2. on a page of RDB$PAGES, RDB$PAGE_NUMBER 0: removed;
//   3. a transaction above the header's next transaction, when the header can be trusted
//      (TRecordTransactionTest, uHeaderTrust.h; otherwise the test is skipped, with one Warning per
//      run): removed; on a page of RDB$PAGES, whose records all belong to the system transaction 0,
//      the record keeps its data and its transaction number (record bytes 0..3) is set to 0;
//   4. a back-version link (page not 0) to a bad page or to a page that is no data page: the record
//      keeps its data, only the link (back-version page and line of its header) is cleared.
// The page is saved when something changed. A slot count past the image touches only the slots
// the image holds.
//
// Run is true only when the data page itself is unusable (bad, unreadable or no data page); the
// caller then empties its pointer-page entry. Anything else that fails (the records cannot be
// read, the save is refused or fails) is an Error line and a failure (Failures()); the page stays
// attached.
//
// Log lines (TLogger), D the data page:
//   Error "Data page#" D " has critical errors"
//   Error "Data page#" D " corrupted and cannot be read: " message
//   Error "Expected data page at#" D " but found pageType: " name
//   Error "Error while loading records for data page#" D
//   Error "Bad format of RDB$PAGES page#" D " record#" s " f= " format,  Info "Bad format was fixed"
//   Error "Bad record in RDB$PAGES page#" D " record#" s " f= " format,  Info "Bad record was fixed"
//   Error "Rec#" s " on dp#" D " has wrong tr# " transaction,           Error "Wrong tr rec#" s " was fixed"
//         (on RDB$PAGES: Error "Wrong tr rec#" s " was fixed: it carries the system transaction 0 again")
//   Error "Delta#" s " on DP#" D " - bad BACKVERSION link:" page   or
//   Error "Rec#" i " on DP#" D " - bad type for BACKVERSION page:" page,
//         then Error "Delta error in rec#" s " was fixed: its back-version link was cleared"
//   Warning "Record in slot #" s " on DP#" D " is shorter than its header: it is too short to judge"
//   Error "Rec#" s " on DP#" D " shares its bytes with another record: it is not changed in place"
//         (a change in place — format, transaction, back-version link — is never made to a record
//         whose bytes overlap those of another slot the page reads once this run's removals are
//         made, not even to one this run removes: it would alter that record too; over a garbage
//         count the removals may change which slots are read)
//   Error "Page #" D " is not written: " reason   (PageNotWrittenText, uPageWriteFailure.h)
//   Error "Data page#" D " cannot be repaired: " message   (anything else raised)

#include <cstdint>
#include <string>

#include "records/uRelationRecordExtracter.h"
#include "uAbstractProcedure.h"
#include "uHeaderTrust.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

class TDataPageRepair : public TAbstractProcedure {
public:
  // transactions: shared by the repairs of one run; null gives the repair its own.
  // extracter: the record reader shared by the repairs of one relation's pages, so that what it
  // finds once per relation (the old versions stored as differences, a walk over all its data
  // pages) is found once, not once per page; null gives the repair its own.
  TDataPageRepair(TLowestDBStructure& lowest, uint32_t dataPage, TRepairDatabase& database,
                  TRecordTransactionTest* transactions = nullptr, TRelationRecordExtracter* extracter = nullptr);

  [[nodiscard]] std::string GetName() const override { return "Data page repair"; }
  // True when the data page itself is unusable.
  [[nodiscard]] bool Run() override;
  // The failures of the last run that leave the page attached (records unreadable, save failed).
  [[nodiscard]] int Failures() const { return failures_; }

private:
  [[nodiscard]] bool Repair();

  uint32_t dataPage_;
  TRepairDatabase& database_;
  TRecordTransactionTest* transactions_;
  TRelationRecordExtracter* extracter_;  // null: the repair reads with a reader of its own
  int failures_ = 0;
};

}  // namespace tolvenik::repair
