#pragma once
// Where a relation's pointer pages are: the census's pointer pages of the relation, and those
// RDB$PAGES lists for it. Shared by the relation check and the relation repair.
#include <cstdint>
#include <set>
#include <vector>

#include "census/uLowestDBStructure.h"
#include "uRepairDatabase.h"

namespace tolvenik::repair {

inline constexpr int16_t kPointerPageRecordType = 4;  // RDB$PAGE_TYPE of a pointer page
inline constexpr int64_t kPagesRelationId = 0;        // RDB$PAGES

// The data pages one pointer page stands for: each entry (4 bytes) has fill-state bits in a map
// after the entries, 2 bits each up to Firebird's ODS 12 (InterBase included), 8 from it on, so
// (page size - 32) * 8 / (32 + bits): 233 for 1024-byte pages of the older ODS, 956 for 4096.
[[nodiscard]] uint64_t DataPagesPerPointerPage(uint32_t pageSize, uint16_t storedOdsMajor);

// The pointer pages of the relation that the census found, in census order (ascending page number).
[[nodiscard]] std::vector<uint32_t> CensusPointerPages(TLowestDBStructure& lowest, int64_t relationId);

// The pointer pages that RDB$PAGES lists for the relation (for RDB$PAGES itself, the header's
// first pointer page), ascending; page 0 is none. An unreadable record lists nothing.
[[nodiscard]] std::set<uint32_t> ListedPointerPages(TRepairDatabase& database, int64_t relationId);

}  // namespace tolvenik::repair
