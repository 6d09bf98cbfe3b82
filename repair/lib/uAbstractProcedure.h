#pragma once
// TAbstractProcedure: the base of every check and repair of the repair program.
//
// A procedure has a display name and one operation that runs it against the open database, and
// shares the page tests below: a page's type, and whether a page is sound, judged against the
// check status that the page map keeps per page (kPageNotChecked after the census, then kPageGood
// or kPageBad). Only IsBadPageImage stores the status; IsBadPage reads it, so that a page found
// good is not read again while the database stays open, and a page found bad is read and judged
// again on every call.
//
// A page is sound when its type byte is a known type (1..12) and, unless the ODS major version as
// stored is 8 or less, its checksum is 12345. A Firebird 2.x major (0x800B) counts as above 8.
//
// Log lines (TLogger), Name being GetName():
//   IsBadPage, page number at or past the stored page count   Error   "Page with #N is over the end of file."
//   IsBadPage, a number that no volume holds (between volumes,
//     or a page its cut-short volume lacks): never read         Error   "Page with #N is held by no database file."
//   IsBadPage, a page that cannot be read                       Error   "Page with #N cannot be read: " reason
//   IsBadPageImage, unknown type                                Plain   Name ": Undefined page type for pagenum = " N
//   IsBadPageImage, wrong checksum                              DebugQuiet  Name ": Wrong checksum = " c " on pagenum = " N
//   IsPageType(At), the type cannot be read                     DebugQuiet  "cannot check pageType - errors: " reason

#include <cstdint>
#include <string>

#include "census/uLowestDBStructure.h"
#include "pages/uBasicPage.h"

namespace tolvenik::repair {

// Whether the pages of a database of this stored ODS major carry the checksum 12345: not ODS 8.x
// and not Firebird ODS 12 or later (the major with the flag 0x8000); InterBase ODS 13, 15 and 16
// do. The one rule of the checks and of the write guard.
[[nodiscard]] bool PagesCarryChecksum(uint16_t odsMajor);
// The soundness judgement of a page header, without logging or status: a known type and, where
// the pages carry one, the checksum 12345.
[[nodiscard]] bool IsSoundPage(uint8_t typeByte, uint16_t checksum, uint16_t odsMajor);
// The same judgement of raw page bytes; an image shorter than the page header is not sound.
[[nodiscard]] bool IsSoundPageImage(ByteSpan image, uint16_t odsMajor);

class TAbstractProcedure {
public:
  // The structure is not owned; it outlives the procedure.
  explicit TAbstractProcedure(TLowestDBStructure& lowest) : lowest_(lowest) {}
  virtual ~TAbstractProcedure() = default;
  TAbstractProcedure(const TAbstractProcedure&) = delete;
  TAbstractProcedure& operator=(const TAbstractProcedure&) = delete;

  // The display name in the procedure grid and the log.
  [[nodiscard]] virtual std::string GetName() const = 0;
  // Runs the procedure: false when it completed, true when it failed or found damage.
  [[nodiscard]] virtual bool Run() = 0;

  // The page's known type (its type byte, 0 above 12) is the given type.
  [[nodiscard]] bool IsPageType(const TBasicPage& page, uint8_t pageType) const;
  // Reads page N and tests it as IsPageType; false when it cannot be read.
  [[nodiscard]] bool IsPageTypeAt(uint8_t pageType, uint64_t pageNo);
  // True when page N lies past the end of the database, has no volume, or is judged bad.
  [[nodiscard]] bool IsBadPage(uint64_t pageNo);
  // Judges a page in memory and stores its check status.
  [[nodiscard]] bool IsBadPageImage(const TBasicPage& page);

protected:
  [[nodiscard]] TLowestDBStructure& Lowest() const { return lowest_; }

private:
  TLowestDBStructure& lowest_;
};

}  // namespace tolvenik::repair
