/*
 * Removes from a relation's census pages those whose rows would compete with a page of the same
 * sequence that the pointer pages list. Pages are grouped by sequence, and just the groups with
 * several row-holding pages are checked against the listed ones; the rest pass through in census
 * order.
 */
#include "records/uRowDataPages.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_set>

#include "census/uLowestDBStructure.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

// Whether the page holds a record that is a row (deleted and old versions too).
bool HoldsRows(TLowestDBStructure& lowest, uint32_t pageNo) {
  // Stops at the first row found. An unreadable page counts as holding none, so it is not left out
  // here and its later reading can report the error.
  try {
    const auto page = LoadPage<TDataPage>(&lowest, pageNo);
    if (page->TestFlag(kDataPageFlagLongRecordFragments)) return false;
    for (size_t i = 0; i < page->GetSlotCount(); ++i) {
      const ByteSpan bytes = page->GetSlotBytes(i);
      if (bytes.empty()) continue;
      const TRecordHeader header(bytes);
      if (!header.TestFlag(RecordFlag::Fragment) && !header.TestFlag(RecordFlag::Blob)) return true;
    }
  } catch (const std::exception&) {
    // a page that cannot be read gives no rows; its reading reports it
  }
  return false;
}

}  // namespace

std::vector<uint32_t> RowDataPages(TLowestDBStructure& lowest, int32_t relationId,
                                   const std::vector<uint32_t>& censusPages) {
  const TMemTable& census = lowest.LoadPages();
  std::map<int32_t, std::vector<uint32_t>> bySequence;
  for (uint32_t p : censusPages)
    if (const TCensusEntry* e = census.Find(p)) bySequence[e->sequence].push_back(p);

  std::unordered_set<uint32_t> leftOut;
  for (const auto& [sequence, pages] : bySequence) {
    // A sequence held by one page needs no decision, so its page is not loaded.
    if (pages.size() < 2) continue;
    std::vector<uint32_t> withRows;
    for (uint32_t p : pages)
      if (HoldsRows(lowest, p)) withRows.push_back(p);
    if (withRows.size() < 2) continue;
    const auto& listed = lowest.ListedDataPages(relationId);
    // Every listed page stays; the first is picked just to be named in the warning. If pages 120,
    // 340 and 560 share a sequence and 340 alone is listed, 120 and 560 are left out.
    const auto kept = std::find_if(withRows.begin(), withRows.end(), [&](uint32_t p) { return listed.count(p) > 0; });
    if (kept == withRows.end()) continue;  // no pointer page lists any: all are read
    for (uint32_t p : withRows) {
      if (listed.count(p)) continue;
      // Exclusion comes before the report check, so a page already reported is still left out on
      // later calls.
      leftOut.insert(p);
      if (lowest.FirstReport(p, PageReport::DuplicateSequence))
        EngineLog().Warning("Data page " + std::to_string(p) + " of relation " + std::to_string(relationId) +
                            " carries sequence " + std::to_string(static_cast<uint32_t>(sequence)) +
                            ", as data page " + std::to_string(*kept) +
                            " does, which the relation's pointer pages list; its rows are not read.");
    }
  }
  if (leftOut.empty()) return censusPages;
  std::vector<uint32_t> rows;
  rows.reserve(censusPages.size() - leftOut.size());
  for (uint32_t p : censusPages)
    if (!leftOut.count(p)) rows.push_back(p);
  return rows;
}

}  // namespace tolvenik
