/*
 * Words a failed page write for the log; a guard refusal's own message is returned whole, with no
 * prefix added.
 */
#include "uPageWriteFailure.h"

#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

std::string PageNotWrittenText(uint32_t pageNo, const std::exception& failure) {
  if (const auto* refused = dynamic_cast<const PageWriteRefused*>(&failure)) return refused->what();
  return "Page #" + std::to_string(pageNo) + " is not written: " + failure.what();
}

}  // namespace tolvenik::repair
