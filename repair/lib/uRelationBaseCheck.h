#pragma once
// TRelationBaseCheck ("Base relation checking for relation #" and the id): follows one relation's
// pointer pages to its data pages and runs a TDataPageCheck on each, without changing anything.
//
// The pointer pages are those the census found for the relation (ascending page number) and,
// after them, those RDB$PAGES lists for it (page type 4; for RDB$PAGES itself the header's first
// pointer page) that the census did not find: the census lists no page that fails its checks, so
// a relation whose pointer pages are all bad would otherwise look sound.
//
// Log lines (TLogger), P a pointer page, D a data page:
//   DebugQuiet "Gathering PP info"
//   DebugQuiet "Found pointer page #" P " with SqnNumber = " s " and next pointer page #" n
//   Error      "Error while adding pointer page #" P " to relation: " message
//   Error      "Pointer page #" P " that RDB$PAGES lists for the relation is bad"
//   Error      "Page #" P " that RDB$PAGES lists as pointer page of the relation is " what
//   DebugQuiet "Count of pointer pages = " n
//   Error      "Pointer page #" P " links to " ...   (one failure: the chain of next links from the
//              pointer page of lowest sequence loops, or leads to a bad page or to a page that is
//              no pointer page of the relation)
//   DebugQuiet "checking PP#" i
//   Error      "Wrong data page number: cannot transformate to valid Integer. Let's continue with next data page."
//   Error      "Error on pointer page #" P ": wrong data page link over the end of file " D
//   Error      "Error on data page #" D
//   Info       "Pointer page #" P " checking: found " n " errors."
//   Error      "Error while checking pointer page " message
//   Error      "Error in checking relation #" R " Found " n " errors."
// The progress in use (RepairProgress()) runs up to the page count, at each pointer page's number,
// and its current text shows "Processing PP#" P while P is checked.

#include <cstdint>
#include <string>

#include "pages/uDataPointerPage.h"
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
  [[nodiscard]] bool CheckPointerPage(const TDataPointerPage& pointerPage, TRecordTransactionTest* transactions);
  // The chain of next links from the first pointer page; the failures it adds (0 or 1).
  [[nodiscard]] int CheckPointerChain(const TDataPointerPage& first);

  int64_t relationId_;
  TRepairDatabase& database_;
  TRecordTransactionTest* transactions_;  // null: the run judges the header itself
};

}  // namespace tolvenik::repair
