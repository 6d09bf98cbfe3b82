#pragma once
// TDataPageCheck ("Data page check"): judges one data page of a relation and the records on it,
// without changing anything (only the page map's check status changes).
//
// The records judged are the normal records and back versions that the record reader delivers
// for the page (record-kind filter 6, the plain record class); deleted records, blob records,
// fragment pieces and records with flag 9 are not among them. Per record i (from 0):
//   - its transaction above the header's next transaction is a fault, when the header can be
//     trusted (TRecordTransactionTest, uHeaderTrust.h); otherwise the test is skipped, with one
//     Warning per run;
//   - a back-version link that is not 0 must lead to a sound data page. The first piece of a
//     fragmented record (22-byte header) is tested through both header layouts, which share the
//     link, so a bad link counts twice there;
//   - the first piece of a fragmented record must link to a sound page, and the chain of pieces
//     behind it must end (a piece without the incomplete flag) without reaching a piece twice (one
//     set of pieces met per page: two records sharing tail pieces is a fault too), each piece on a
//     data page of the same relation, and its pieces must join to no more than kMaxJoinedRawSize
//     bytes and number no more than kMaxFragmentPieces (the record reader's bounds; a longer chain
//     is "truncated").
// Nothing the page holds may go unjudged: a slot count past the page or garbage, each damaged slot
// each record shorter than its header, and each record of the selected kinds that the reader could
// not deliver (undecodable, or it raised) is a fault of its own.
//
// Log lines (TLogger), D the data page, i the record:
//   the page is bad (IsBadPage)              Error "Data page#" D " has critical errors"
//   not a data page                          Error "Expected data page at#" D " but found pageType: " name
//   another relation's page                  Error "DP#" D " has wrong rel#:" relation   (records still judged)
//   transaction above the next one           Error "Record #" i " on dp#" D " has wrong tr# " transaction
//   back-version page bad                    Error "Rec#" i " on DP#" D " has bad BACKVERSION:" page
//   back-version page not a data page        Error "Rec#" i " on DP#" D " - bad type for BACKVERSION page:" page
//   fragment link page bad                   Error "Rec#" i " on DP#" D " has bad link to fragment:" page
//   the chain behind it broken              Error "Rec#" i " on DP#" D " has a broken fragment chain: " what
//     (it returns to a piece, reaches a bad page, one that is no data page or another relation's,
//     an empty slot, a record that is no fragment or shorter than its header, or it is truncated)
//   count past the page                      Error "DP#" D " declares " n " slots, but only " f " fit in the page"
//   count garbage                            Error "DP#" D " declares " n " slots, but only " r " can be read"
//   damaged slot s                           Error "Slot #" s " on DP#" D " is damaged"
//   record shorter than its header          Error "Record in slot #" s " on DP#" D " is shorter than its header"
//   record in slot s not delivered           Error "Record in slot #" s " on DP#" D " cannot be read"
//   faults found                             Error "Found " n "  record errors on datapage#" D
//   the records cannot be read               Error "Error while loading records for data page#" D
//   the page cannot be read                  Error "Data page#" D " corrupted and cannot be read: " message
//   anything else raised in the check        Error "Data page#" D " cannot be checked: " message  (a failure)

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"
#include "records/uRelationRecordExtracter.h"
#include "uAbstractProcedure.h"
#include "uHeaderTrust.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The data page as the check and the repair start from it: sound, readable and a data page.
// Returns it, or null when it is unusable (its Error line logged: "has critical errors",
// "corrupted and cannot be read" or "Expected data page at#").
[[nodiscard]] std::unique_ptr<TDataPage> LoadUsableDataPage(TAbstractProcedure& procedure, TLowestDBStructure& lowest,
                                                            uint32_t dataPage);

class TDataPageCheck : public TAbstractProcedure {
public:
  // transactions: shared by the checks of one run; null gives the check its own.
  // extracter: the record reader shared by the checks of one relation's pages, so that what it finds
  // once per relation (the old versions stored as differences) is found once; null gives the check
  // its own.
  TDataPageCheck(TLowestDBStructure& lowest, uint16_t relationId, uint32_t dataPage, TRepairDatabase& database,
                 TRecordTransactionTest* transactions = nullptr, TRelationRecordExtracter* extracter = nullptr);

  [[nodiscard]] std::string GetName() const override { return "Data page check"; }
  // True when the page is unusable or any record on it is faulty.
  [[nodiscard]] bool Run() override;

private:
  // What the checks need of a record the reader delivered: its slot, its header, and the bytes of a
  // blob record.
  struct TDeliveredRecord {
    int32_t slot = -1;
    std::optional<TRecordHeader> header;
    std::vector<uint8_t> blobRaw;
  };
  // Faults of the slot array and records the reader could not deliver; one Error line each.
  [[nodiscard]] int CountDroppedSlots(const TDataPage& page, const std::vector<TDeliveredRecord>& records);
  [[nodiscard]] bool RunChecks();
  // What breaks the chain of pieces behind the first piece in the slot of the page; empty when it
  // is whole. The pieces met are kept for the whole page: a piece that a chain reaches again, its
  // own or another record's, breaks it.
  [[nodiscard]] std::string BrokenFragmentChain(const TDataPage& page, int32_t slot);

  uint16_t relationId_;
  uint32_t dataPage_;
  TRepairDatabase& database_;
  TRecordTransactionTest* transactions_;                // null: the check judges the header itself
  TRelationRecordExtracter* extracter_;                 // null: the check reads with a reader of its own
  std::set<std::pair<uint32_t, uint32_t>> piecesSeen_;  // (page, line) of the pieces met in this run
};

}  // namespace tolvenik::repair
