#pragma once
// TRelationBaseCheck ("Base relation checking for relation #" and the id): follows one relation's
// pointer pages to its data pages and runs a TDataPageCheck on each, without changing anything.
//
// The pointer pages are those the census found for the relation (ascending page number) and,
// after them, those RDB$PAGES lists for it (page type 4; for RDB$PAGES itself the header's first
// pointer page) that the census did not find: the census lists no page that fails its checks, so
// a relation whose pointer pages are all bad would otherwise look sound. A relation with no pointer
// page at all is a fault, never sound.
//
// The chain of next links starts at the pointer page RDB$PAGES lists as sequence 0 of the relation
// (for RDB$PAGES itself the header's first pointer page); each link must lead to the pointer page of
// the next sequence, and every pointer page kept must be reached.
//
// Log lines (TLogger), P a pointer page, D a data page:
//   DebugQuiet "Gathering PP info"
//   DebugQuiet "Found pointer page #" P " with SqnNumber = " s " and next pointer page #" n
//   Error      "Error while adding pointer page #" P " to relation: " message
//   Error      "Pointer page #" P " that RDB$PAGES lists for the relation is bad"
//   Error      "Page #" P " that RDB$PAGES lists as pointer page of the relation is " what
//   DebugQuiet "Count of pointer pages = " n
//   Error      "Relation #" R " has no pointer page"   (a failure, when none is kept and none failed)
//   Error      "The pointer page of sequence 0 of the relation is listed nowhere" or
//              " (#" P ") is not kept"   (a failure)
//   Error      "Pointer page #" P " that starts the chain has sequence " s ", not 0"   (a failure)
//   Error      "Pointer page #" P " links to " ...   (one failure: the chain loops, or leads to a
//              bad page, to a page that is no pointer page of the relation or to one whose sequence
//              is not the next)
//   Error      "Pointer page #" P " of sequence " s " is not reached by the chain of next links"
//              (one failure for all such pages)
//   DebugQuiet "checking PP#" i
//   Error      "Pointer page #" P " counts " n " entries, more than the " E " it has room for: the bytes
//              after them are no entries"   (a failure of the pointer page; only the entries before
//              its fill map, DataPagesPerPointerPage in uRelationPages.h, are judged)
//   Error      "Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page."
//              (the entry is no number: a failure of the pointer page)
//   Error      "Error on pointer page #" P ": wrong data page link over the end of file " D
//   Error      "Error on data page #" D
//   Info       "Pointer page #" P " checking: found " n " errors."
//   Error      "Error while checking pointer page " message
//   Error      "Error in checking relation #" R " Found " n " errors."
//   Error      "Error in checking relation #" R ": " message   (anything raised in the check, read of
//              RDB$PAGES and lack of memory included: the relation failed)
// The progress in use (RepairProgress()) runs up to the page count, at each pointer page's number,
// and its current text shows "Processing PP#" P while P is checked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pages/uDataPointerPage.h"
#include "records/uRelationRecordExtracter.h"
#include "uAbstractProcedure.h"
#include "uDataPageCheck.h"
#include "uHeaderTrust.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

class TRelationBaseCheck : public TAbstractProcedure {
public:
  // transactions: shared by the checks of one run; null gives the check its own.
  TRelationBaseCheck(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database,
                     TRecordTransactionTest* transactions = nullptr);

  [[nodiscard]] std::string GetName() const override {
    return "Base relation checking for relation #" + std::to_string(relationId_);
  }
  // True when any pointer page or data page of the relation failed.
  [[nodiscard]] bool Run() override;
  // True when any entry of the pointer page failed.
  [[nodiscard]] bool CheckPointerPage(const TDataPointerPage& pointerPage);

private:
  [[nodiscard]] bool CheckPointerPage(const TDataPointerPage& pointerPage, TRecordTransactionTest* transactions,
                                      TRelationRecordExtracter& extracter);
  [[nodiscard]] bool RunChecks();
  // The chain of next links from the pointer page of sequence 0 over the kept pointer pages; the
  // failures it adds (0 or 1).
  [[nodiscard]] int CheckPointerChain(const std::vector<std::unique_ptr<TDataPointerPage>>& kept);

  int64_t relationId_;
  TRepairDatabase& database_;
  TRecordTransactionTest* transactions_;  // null: the run judges the header itself
};

}  // namespace tolvenik::repair
