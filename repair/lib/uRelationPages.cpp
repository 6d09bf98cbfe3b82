/*
 * Finds a relation's pointer pages from two sources, the page census and the RDB$PAGES records,
 * and computes how many entries one such page has room for. The two lists are returned separately
 * and may differ, so combining them is left to the caller. An unreadable header page or record
 * shortens the listed set instead of raising.
 */
#include "uRelationPages.h"

#include <exception>
#include <string>

#include "Logger.h"
#include "base/uODSVersions.h"
#include "pages/uDataPointerPage.h"

namespace tolvenik::repair {

uint64_t DataPagesPerPointerPage(uint32_t pageSize, uint16_t storedOdsMajor) {
  const uint64_t fillBits = IsFirebirdOds12OrLater(storedOdsMajor) ? 8 : 2;
  // Without this the unsigned subtraction below would wrap for a page shorter than its fixed part.
  if (pageSize <= kPointerEntriesOffset) return 0;
  // For 4096 bytes with 8 fill bits: 4064 * 8 / 40 = 812, the remainder dropped.
  return (uint64_t{pageSize} - kPointerEntriesOffset) * 8 / (kPointerEntrySize * 8 + fillBits);
}

std::vector<uint32_t> CensusPointerPages(TLowestDBStructure& lowest, int64_t relationId) {
  std::vector<uint32_t> pages;
  const TMemTable& map = lowest.LoadPages();
  for (const uint32_t p : lowest.PointerPages()) {
    const TCensusEntry* entry = map.Find(p);
    if (entry && entry->relation == relationId) pages.push_back(p);
  }
  return pages;
}

std::set<uint32_t> ListedPointerPages(TRepairDatabase& database, int64_t relationId) {
  std::set<uint32_t> pages;
  if (relationId == kPagesRelationId) {
    try {
      pages.insert(database.GetHeaderPage().GetPagesPointerPage());
    } catch (const std::exception& e) {
      TLogger::DebugQuiet(std::string("The header page names no pointer page of RDB$PAGES: ") + e.what());
    }
  } else {
    for (const TPagesRecord* record : database.GetPagesRecords()) {
      try {
        if (record->GetRelationID() == relationId && record->GetPageType() == kPointerPageRecordType)
          pages.insert(static_cast<uint32_t>(record->GetPageNumber()));
      } catch (const std::exception&) {
        // An unreadable RDB$PAGES record lists nothing.
      }
    }
  }
  pages.erase(0);
  return pages;
}

}  // namespace tolvenik::repair
