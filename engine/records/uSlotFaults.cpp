/*
 * Turns the slot check that a page has already made into log lines: a page without faults leaves
 * at once, and one with faults writes only when FirstReport grants it the slot-array report for
 * its page number.
 */
#include "records/uSlotFaults.h"

#include <string>

#include "census/uLowestDBStructure.h"
#include "pages/uDataPage.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik {

void ReportSlotFaults(TLowestDBStructure& lowest, const TDataPage& page) {
  const TSlotCheck& check = page.GetSlotCheck();
  const bool pastPage = check.declared > check.fitting;
  if (!pastPage && !check.IsCountGarbage() && check.damaged.empty()) return;
  const uint32_t pageNo = page.GetPageNo();
  // Asked only after a fault is known, so a page without faults does not use up its report.
  if (!lowest.FirstReport(pageNo, PageReport::SlotArray)) return;
  IEngineLog& log = EngineLog();
  const std::string what =
      (page.GetPageType() == static_cast<uint8_t>(PageType::SmallBlobs) ? "Small-blob page " : "Data page ") +
      std::to_string(pageNo);
  const std::string declared = std::to_string(check.declared);
  if (pastPage)
    log.Warning(what + " claims " + declared + " record slots, but only " + std::to_string(check.fitting) +
                " fit in the page; reading " + std::to_string(check.fitting) + ".");
  if (check.IsCountGarbage())
    log.Warning(what + " declares " + declared +
                " record slots, but the records of its leading slots lie inside a slot array that long: the count "
                "is damaged; reading the first " +
                std::to_string(check.records.size()) + " slots.");
  // These lines are added to a count warning, not given instead of it: a damaged count and two
  // damaged slots make three lines.
  for (size_t slot : check.damaged)
    log.Error("Cannot read record for PageNum=" + std::to_string(pageNo) + "; RecNumber=" + std::to_string(slot));
}

}  // namespace tolvenik
