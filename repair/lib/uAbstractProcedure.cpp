/*
 * Decides whether a database page is of a given type and whether it is damaged. The free functions
 * judge a page by its type byte and, where the format has one, its checksum. The methods load
 * pages through lowest_, record the verdict in its page map and log what they find. Standard
 * exceptions raised while a page is loaded or checked become an answer, so a scan can go on past
 * an unreadable page.
 */
#include "uAbstractProcedure.h"

#include <exception>
#include <limits>

#include "Logger.h"
#include "base/uODSVersions.h"

namespace tolvenik::repair {

namespace {

constexpr uint16_t kLastUncheckedOdsMajor = 8;  // ODS 8.x pages carry no checksum

[[nodiscard]] bool IsKnownType(uint8_t typeByte) { return typeByte != 0 && typeByte <= kMaxKnownPageType; }

}  // namespace

// Major version 8 fails the first test and 9 passes it; Firebird's ODS 12 and later is then
// excluded by the second.
bool PagesCarryChecksum(uint16_t odsMajor) {
  return odsMajor > kLastUncheckedOdsMajor && !IsFirebirdOds12OrLater(odsMajor);
}

bool IsSoundPage(uint8_t typeByte, uint16_t checksum, uint16_t odsMajor) {
  if (!IsKnownType(typeByte)) return false;
  return !PagesCarryChecksum(odsMajor) || checksum == kSoundChecksum;
}

bool IsSoundPageImage(ByteSpan image, uint16_t odsMajor) {
  // The type and checksum are read at fixed header offsets, so a shorter image is rejected before
  // either is touched.
  if (image.size() < kPageHeaderSize) return false;
  return IsSoundPage(image[kPageTypeOffset], ReadLe<uint16_t>(image, kPageChecksumOffset), odsMajor);
}

bool TAbstractProcedure::IsPageType(const TBasicPage& page, uint8_t pageType) const {
  try {
    return static_cast<uint8_t>(page.GetKnownPageType()) == pageType;
  } catch (const std::exception& e) {
    TLogger::DebugQuiet(std::string("cannot check pageType - errors: ") + e.what());
    return false;
  }
}

bool TAbstractProcedure::IsPageTypeAt(uint8_t pageType, uint64_t pageNo) {
  try {
    // The check must come before the cast: 4294967296 would become page 0 and the wrong page would
    // be tested. The exception is caught below, so the caller just gets false.
    if (pageNo > std::numeric_limits<uint32_t>::max())
      throw UnrecognizedDatabaseException("Page #" + std::to_string(pageNo) + " lies past every page number");
    const auto page = LoadPage<TBasicPage>(&lowest_, static_cast<uint32_t>(pageNo));
    return IsPageType(*page, pageType);
  } catch (const std::exception& e) {
    TLogger::DebugQuiet(std::string("cannot check pageType - errors: ") + e.what());
    return false;
  }
}

bool TAbstractProcedure::IsBadPage(uint64_t pageNo) {
  // The two location checks answer without touching the page map, so the map is only asked about
  // pages that some file holds.
  if (pageNo >= lowest_.GetStoredPageTotal()) {
    TLogger::Error("Page with #" + std::to_string(pageNo) + " is over the end of file.");
    return true;
  }
  const auto n = static_cast<uint32_t>(pageNo);
  if (!lowest_.HoldsPage(n)) {
    TLogger::Error("Page with #" + std::to_string(pageNo) + " is held by no database file.");
    return true;
  }
  TMemTable& map = lowest_.PageMap();
  // Only a good mark saves the read. A page marked bad is loaded and judged again on each call,
  // and its mark can change to good.
  if (map.GetStatus(n) == kPageGood) return false;
  try {
    const auto page = LoadPage<TBasicPage>(&lowest_, n);
    return IsBadPageImage(*page);
  } catch (const std::exception& e) {
    map.SetStatus(kPageBad, n);
    TLogger::Error("Page with #" + std::to_string(pageNo) + " cannot be read: " + e.what());
    return true;
  }
}

bool TAbstractProcedure::IsBadPageImage(const TBasicPage& page) {
  TMemTable& map = lowest_.PageMap();
  const uint32_t n = page.GetPageNo();
  // An undefined type is settled before the checksum is looked at, and has its own log line.
  if (page.GetKnownPageType() == PageType::Undefined) {
    map.SetStatus(kPageBad, n);
    TLogger::Plain(GetName() + ": Undefined page type for pagenum = " + std::to_string(n));
    return true;
  }
  if (IsSoundPage(page.GetPageType(), page.GetChecksum(), lowest_.GetODSMajor())) {
    map.SetStatus(kPageGood, n);
    return false;
  }
  map.SetStatus(kPageBad, n);
  TLogger::DebugQuiet(GetName() + ": Wrong checksum = " + std::to_string(page.GetChecksum()) +
                      " on pagenum = " + std::to_string(n));
  return true;
}

}  // namespace tolvenik::repair
