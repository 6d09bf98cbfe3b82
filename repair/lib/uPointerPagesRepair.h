#pragma once
// TPointerRepair ("Pointer pages repair"): rebuilds the pointer pages of one relation that
// RDB$PAGES lists but that are missing or damaged.
//
// The chain is planned before any write. The RDB$PAGES records of the relation's pointer pages
// (page type 4) are taken in page-sequence order (records of one sequence in the order read) and
// passed over, with an Error line each, when they name no page (0 or below), a negative sequence
// (no pointer page has one: the record is garbage), a page or a sequence an earlier record already
// names, a sound page of another type or a sound pointer page of another relation: such a page is
// never overwritten. Each kept page links to the next kept one (the last
// to 0). Then each kept page that is bad:
//   - when it is a pointer page of the relation with the listed sequence whose only fault is its
//     checksum, it keeps the entries that lead to sound data pages of the relation (the others
//     before its fill map become 0; the fill map stays) and its other fields, and gets the next
//     link of the plan, the last-page flag that goes with it and the checksum 12345;
//   - else it is rebuilt from nothing: type 4, checksum 12345, the sequence, the next link and
//     the relation, and the flags 1 when it is the last of the chain (next 0), else 0: the server
//     reads no pointer page of the relation after the one with that flag, and looks for the next
//     one after a page without it. Its entries are the census's sound data pages of the relation
//     that hold a record (the server frees a data page when its last record goes, and may give it
//     out again), that no sound pointer page of the relation lists and whose data-page sequence q
//     falls in its range:
//     entry q - S × E of the page of sequence S, for S × E <= q < (S + 1) × E, E the data pages
//     one pointer page stands for (as the entries of the relation's sound pointer pages of
//     sequences above 0 tell, never more than the page's fill map has room for; without them,
//     that room: DataPagesPerPointerPage, uRelationPages.h); the first page of a sequence. Its
//     count is the last entry used + 1.
//     CreatePointerPage alone writes such a page without entries.
// A sound pointer page of the relation is left as it is. A page that cannot be written gives an
// Error line and a failure, and the work goes on.
//
// Log lines (TLogger), P a pointer page:
//   Error "RDB$PAGES lists page #" P " as pointer page of sequence " S " of relation #" R ", but " what
//         ": the record is passed over"  (what: "it names no page", "its sequence is negative",
//         "the page is listed again", "the sequence is listed again", "it is a sound page of type "
//         name, "it is a sound pointer page of relation " X, "it cannot be read: " message)
//   DebugQuiet "Creating new pointer page #" P,  Info "Created new pointer page #" P
//   Info  "Pointer page #" P " lists " n " data pages of the relation that no other pointer page lists"
//   Info  "Pointer page #" P " had a bad checksum: kept " k " entries of sound data pages of the relation, cleared " z
//   Error "Page #" P " is not written: " reason   (PageNotWrittenText, uPageWriteFailure.h)
//   Error "Cannot repair pointer pages for relation#" R

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "uAbstractProcedure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

class TPointerRepair : public TAbstractProcedure {
public:
  TPointerRepair(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database);

  [[nodiscard]] std::string GetName() const override { return "Pointer pages repair"; }
  // True when the run failed, or a page could not be written.
  [[nodiscard]] bool Run() override;
  // Writes a fresh, empty pointer page of the relation at pageNo; true when it could not be written.
  [[nodiscard]] bool CreatePointerPage(uint32_t sequence, uint32_t next, uint32_t pageNo);

private:
  [[nodiscard]] bool Repair();
  // The repair of a listed pointer page whose only fault is its checksum; nothing when the page is
  // not such a page, else true when it could not be written.
  [[nodiscard]] std::optional<bool> KeepSoundEntries(uint32_t sequence, uint32_t next, uint32_t pageNo);
  struct TUnlistedDataPages {
    uint64_t capacity = 0;        // the entries a pointer page holds
    uint64_t perPointerPage = 0;  // the data-page sequences one pointer page stands for
    std::multimap<uint64_t, uint32_t> bySequence;  // data-page sequence -> page, ascending page
  };
  // The census's sound data pages of the relation that none of the sound pointer pages among these
  // lists, by their sequence.
  [[nodiscard]] TUnlistedDataPages FindUnlistedDataPages(const std::set<uint32_t>& pointerPages);
  // Whether the data page holds at least one record (a slot with bytes).
  [[nodiscard]] bool HoldsRecords(uint32_t dataPage);
  [[nodiscard]] bool BuildPointerPage(uint32_t sequence, uint32_t next, uint32_t pageNo,
                                      const std::vector<std::string>& entries);

  int64_t relationId_;
  TRepairDatabase& database_;
};

}  // namespace tolvenik::repair
