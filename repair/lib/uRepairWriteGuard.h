#pragma once
// The repair program's write guard: the one check every page write passes before it reaches the
// file (the low-level structure calls it, uPageWriteGuard.h). It knows who writes: the caller sets
// a write role for a scope (TWriteRoleScope); outside any scope the role is Procedure.
//
// A write of page N with image I, where D is the page on disk (nothing when no volume holds N):
//   1. I is not one page long (the page size): refused.
//   2. N = 0 (the database header page): refused unless the role is HeaderRecovery.
//   3. D is sound (IsGuardSoundPage below) and I's type byte differs from D's: refused, except
//      where D is a B-tree page (type 7); a sound PIP is overwritten by nothing but a PIP, whatever
//      the role. A data page D whose only fault is its checksum (its records are still there) is
//      overwritten by nothing but a data page either. Any other bad D may be overwritten by any page.
//   4. No volume holds N (the write grows the last volume): refused unless N is the next page, the
//      page count (TLowestDBStructure::GetPageEnd: the highest page number + 1), and N is below the
//      end of what the last PIP covers (LastPipCoverageEnd of the page count when the guard was
//      made, uRepairPages.h); refused as well where N is a PIP position, unless the role is
//      PipRepair (a server takes the page at that place for a PIP).
//   5. I equals D byte for byte: nothing is written, and nothing is refused.
// A refusal raises PageWriteRefused, which names the page and the reason; the file is unchanged.
// The caller logs it and counts a failure.

#include <cstdint>
#include <stdexcept>
#include <string>

#include "census/uLowestDBStructure.h"
#include "seams/uPageWriteGuard.h"

namespace tolvenik::repair {

enum class WriteRole {
  Procedure,       // any check or repair not named below
  HeaderRecovery,  // the header page recovery: the only writer of page 0
  PipRepair,       // the page inventory page repair
};

class PageWriteRefused : public std::runtime_error {
public:
  PageWriteRefused(uint32_t pageNo, const std::string& reason);
  [[nodiscard]] uint32_t PageNo() const { return pageNo_; }
  [[nodiscard]] const std::string& Reason() const { return reason_; }

private:
  uint32_t pageNo_;
  std::string reason_;
};

// The guard's judgement of a page on disk, the same as the procedures' (IsSoundPageImage): a known
// type (1..12) and, where the pages carry one (PagesCarryChecksum), the checksum 12345. An image
// shorter than the page header is not sound.
[[nodiscard]] bool IsGuardSoundPage(ByteSpan image, uint16_t odsMajor);

class TRepairWriteGuard final : public IPageWriteGuard {
public:
  // Takes the page size, the ODS and the page count of the structure as they are now; asks the
  // structure for its page count on every write past the end. The structure outlives the guard.
  explicit TRepairWriteGuard(const TLowestDBStructure& lowest);

  [[nodiscard]] bool AllowWrite(uint32_t pageNo, ByteSpan image, ByteSpan onDisk) override;

  [[nodiscard]] WriteRole Role() const { return role_; }
  void SetRole(WriteRole role) { role_ = role; }
  // The first page number that a write past the end may not reach.
  [[nodiscard]] uint64_t GrowthEnd() const { return growthEnd_; }
  // The page count when the guard was made (the database as opened): pages from it on were added
  // by writes.
  [[nodiscard]] uint64_t OpenPageEnd() const { return openPageEnd_; }

private:
  const TLowestDBStructure* lowest_;
  uint32_t pageSize_;
  uint16_t odsMajor_;
  uint32_t ppp_;
  uint64_t openPageEnd_;
  uint64_t growthEnd_;
  WriteRole role_ = WriteRole::Procedure;
};

// Sets the write role of the structure's repair guard for one scope and restores the previous role
// afterwards; does nothing when the structure has no repair guard.
class TWriteRoleScope {
public:
  TWriteRoleScope(const TLowestDBStructure& lowest, WriteRole role);
  ~TWriteRoleScope();
  TWriteRoleScope(const TWriteRoleScope&) = delete;
  TWriteRoleScope& operator=(const TWriteRoleScope&) = delete;

private:
  TRepairWriteGuard* guard_;
  WriteRole previous_ = WriteRole::Procedure;
};

}  // namespace tolvenik::repair
