#pragma once
// The data pages of a relation whose rows are read.
//
// The census meets every data page of a relation, also a page that carries the sequence of another:
// a page the database released (it keeps its old sequence) or a page copied over another. Where
// several data pages of a relation carry one sequence and hold records that are rows (records that
// are neither continuation fragments nor blob records), the pages that the relation's pointer pages
// list at that sequence (TLowestDBStructure::ListedDataPages) are read, and every other is left out
// with one Warning per page and database:
//
//   "Data page N of relation R carries sequence S, as data page M does, which the relation's
//    pointer pages list; its rows are not read."
//
// All of them are read when no pointer page lists any. A page with page flag 1 (it holds fragments of
// records longer than a page, under sequence 0) is never such a copy.

#include <cstdint>
#include <vector>

namespace tolvenik {

class TLowestDBStructure;

// Page flag 1 of a data page: the page holds fragments of records longer than a page.
inline constexpr uint8_t kDataPageFlagLongRecordFragments = 1;

// The census's data pages of the relation (censusPages, in census order) less those left out.
[[nodiscard]] std::vector<uint32_t> RowDataPages(TLowestDBStructure& lowest, int32_t relationId,
                                                 const std::vector<uint32_t>& censusPages);

}  // namespace tolvenik
