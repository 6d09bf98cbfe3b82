#pragma once
// The text of a page write that did not reach the file, for the repair procedures' Error lines:
//   "Page #" N " is not written: " reason
// where the reason is the write guard's (PageWriteRefused) or the failure's message.

#include <cstdint>
#include <exception>
#include <string>

namespace tolvenik::repair {

[[nodiscard]] std::string PageNotWrittenText(uint32_t pageNo, const std::exception& failure);

}  // namespace tolvenik::repair
