#pragma once
// TTIPReparing, "Index Root Pages and Transaction Inventory Pages repairing": the second procedure
// of the repair list. It works from the RDB$PAGES records (TRepairDatabase::GetPagesRecords): it
// replaces damaged index root pages by a copy of a sound one, then relinks the chain of
// transaction inventory pages (TIPs). Run is true when either part failed or found what it could
// not mend.
//
// RDB$PAGES record: P its page number, t its page type, s its page sequence, r its relation id;
// the record suffix is " pageType = " t " pageSequence = " s " relationID = " r.
//
// A record whose columns cannot be read: Error "The RDB$PAGES record on page #" D " slot #" n
// " cannot be read: " message; it counts as a failure and is passed over.
//
// RepairIndexRoots: every record of type 6 whose page P is not 0 and is bad (IsBadPage; a page
// past the end counts as bad) gets the image of the first donor of kIndexRootDonors that lies in
// the file, is sound, is of type 6 and reads as an index root page: its page header (checksum
// included), with the relation id r and nothing after it (no index descriptor: the donor's name
// another relation's B-tree pages). The relation's indexes are then rebuilt by a backup and
// restore. No such donor: Error "Cannot find good IRP - too heavy corruption.", nothing written,
// a failure. A P where a PIP lies (uRepairPages.h) is not written: Error "Index root page #" P
// " is not replaced: it is where a page inventory page lies.", a failure; nor a P that another
// record names with another type k (which of the two is wrong cannot be told): Error "Index root
// page #" P " is not replaced: RDB$PAGES names it as a page of type " k " as well.", a failure; nor
// a P that no write could add (between volumes, past the end other than the next page, or beyond
// what the last PIP covers; the TIP plan's reasons below, R): Error "RDB$PAGES record of an index
// root page is passed over: " R and the suffix, a failure.
//
// RepairTIPChain plans the whole chain before it writes a page:
//   1. the header's counters are judged (HeaderCanBeTrusted). Trusted: Info "Transactions on page "
//      T ", expected TIPS count = " (next / T) + 1, T the transactions a TIP holds
//      (TransactionsPerTip). Not trusted: Warning "The header page cannot be trusted (" reason "):
//      a replaced TIP keeps the transaction states of the TIP before it.";
//   2. the records of type 3; none: Error "Error - no TIPs found. Database is corrupted too
//      heavily.", true. Else Info "Found " n " TIPs.";
//   3. dropped, each with Error "RDB$PAGES record of a TIP is dropped: " why and the suffix:
//      a record naming page 0 ("it names page #0"), a PIP position ("page #P is where a page
//      inventory page lies"), a negative sequence ("its sequence is negative"), a sound page of
//      another type ("page #P is a sound page of type k"), a data page whose only fault is its
//      checksum ("page #P is a data page whose only fault is its checksum": the write guard keeps
//      it), a damaged page that a record of another
//      type k names as well ("page #P is named by an RDB$PAGES record of type k as well"); then, in
//      sequence order (of one sequence a sound TIP first, then one whose only fault is its checksum,
//      then a bad one, else list order), a page
//      named before ("page #P is named by an earlier TIP record"), a sequence held before ("the
//      sequence s is held by an earlier TIP record"), and a page that no volume holds and that the
//      write could not add, so that no TIP is linked to a page never written: between volumes
//      ("page #P is held by no database file"), not the page after the end as the chain has grown
//      it so far ("page #P lies past the end of the database and cannot be added (only page #E
//      can)"), or beyond what the last PIP covers ("page #P lies beyond the pages that the last page
//      inventory page covers");
//   4. nothing kept: the "no TIPs found" error, true. The first kept TIP (the lowest sequence)
//      neither sound nor bad by its checksum only: Error "Cannot repair TIPs - first TIP page is
//      corrupted.", nothing written, true;
//   5. each kept TIP D, N the next kept one (0 for the last): DebugQuiet "Process TIP with #" D and
//      "Next TIP is " N. A sound TIP gets the next link N. A TIP in the file whose only fault is its
//      checksum (its type byte says TIP) keeps its transaction states, which are the server's, and
//      gets the sound checksum and the next link N: Info "TIP page #" D " has a bad checksum only:
//      its transaction states are kept - fixing...", after the write Info "Fixed. Next TIP number
//      = " N. Any other bad one (or one past the end) gets the
//      image of the kept TIP before it, with the next link N: Info "Found bad TIP page with #" D
//      "- fixing..." (past the end) or "Found bad TIP page - fixing...", after the write Info
//      "Fixed. Next TIP number = " N. With a trusted header its states are rewritten: transaction t
//      of the page (t = s * T + index) committed below the header's next transaction, active (0)
//      from it on; without, it keeps the states of the copied image.
//   Every page image of the chain is made before the first write.
//   An exception: Error "Critical error while reparing TIP: " message; true.
// Every page goes to the file through Save/SaveAs and the write guard, which skips an image equal
// to the page on disk: a sound chain is not written. A write that fails or is refused: Error
// PageNotWrittenText (uPageWriteFailure.h), a failure, and the next item follows.

#include <array>
#include <cstdint>
#include <string>

#include "pages/uTransactionPage.h"
#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

// The pages tried, in order, as the image of a damaged index root page.
inline constexpr std::array<uint32_t, 4> kIndexRootDonors = {55, 56, 25, 26};

// Sets the state of every transaction of the TIP: committed for the page's transactions below
// next, active from next on. The page's first transaction is firstTransaction.
void SetTipStatesBelow(TTransactionPage& tip, uint64_t firstTransaction, uint64_t next);

class TTIPReparing : public TAbstractProcedure {
public:
  // The structures are not owned.
  TTIPReparing(TLowestDBStructure& lowest, TRepairDatabase& database)
      : TAbstractProcedure(lowest), database_(database) {}

  [[nodiscard]] std::string GetName() const override {
    return "Index Root Pages and Transaction Inventory Pages repairing";
  }
  [[nodiscard]] bool Run() override;

  // True when an index root page could not be replaced.
  [[nodiscard]] bool RepairIndexRoots();
  // True when the chain could not be repaired or a record was dropped.
  [[nodiscard]] bool RepairTIPChain();

private:
  TRepairDatabase& database_;
};

}  // namespace tolvenik::repair
