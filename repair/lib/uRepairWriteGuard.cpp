/*
 * Decides whether one page write goes ahead: true lets it through, false marks it as needless, and
 * an exception refuses it. Image length and page 0 are checked first, then either the rules for
 * growing the database or a comparison with the page on disk. The role is state held in the guard,
 * so a scope object sets it before the writes and puts it back afterwards.
 */
#include "uRepairWriteGuard.h"

#include <algorithm>

#include "uAbstractProcedure.h"
#include "uRepairPages.h"

namespace tolvenik::repair {

namespace {

[[nodiscard]] std::string TypeText(ByteSpan image) {
  return image.empty() ? std::string("an empty page") : "a page of type " + std::to_string(image[kPageTypeOffset]);
}

}  // namespace

PageWriteRefused::PageWriteRefused(uint32_t pageNo, const std::string& reason)
    : std::runtime_error("Page #" + std::to_string(pageNo) + " is not written: " + reason),
      pageNo_(pageNo),
      reason_(reason) {}

bool IsGuardSoundPage(ByteSpan image, uint16_t odsMajor) { return IsSoundPageImage(image, odsMajor); }

// The growth limit is fixed here, so pages added later do not raise it. With 1000 pages of 4 KiB
// on ODS 12, the PIP at page 1 covers pages 0 to 32543 and the limit is 32544; an unsupported page
// size gives 0, which refuses every added page. Its initializer reads two members that must stay
// declared before it.
TRepairWriteGuard::TRepairWriteGuard(const TLowestDBStructure& lowest)
    : lowest_(&lowest),
      pageSize_(lowest.GetPageSize()),
      odsMajor_(lowest.GetODSMajor()),
      ppp_(PagesPerPip(lowest)),
      openPageEnd_(lowest.GetPageEnd()),
      growthEnd_(LastPipCoverageEnd(openPageEnd_, ppp_)) {}

bool TRepairWriteGuard::AllowWrite(uint32_t pageNo, ByteSpan image, ByteSpan onDisk) {
  if (image.size() != pageSize_)
    throw PageWriteRefused(pageNo, "its image has " + std::to_string(image.size()) + " bytes, not one page of " +
                                       std::to_string(pageSize_));
  // The recovery role lifts only this check; page 0 still goes through those below.
  if (pageNo == 0 && role_ != WriteRole::HeaderRecovery)
    throw PageWriteRefused(pageNo, "the database header page is written only by the header page recovery");
  if (onDisk.empty()) {
    const uint64_t next = lowest_->GetPageEnd();
    if (pageNo != next)
      throw PageWriteRefused(pageNo, "it lies past the end of the database, and only the next page (#" +
                                         std::to_string(next) + ") may be added");
    if (pageNo >= growthEnd_)
      throw PageWriteRefused(pageNo, "it lies past the end of the database, beyond the pages that its last page "
                                     "inventory page covers (the first page beyond them is #" +
                                         std::to_string(growthEnd_) + ")");
    if (role_ != WriteRole::PipRepair && IsPipPosition(pageNo, ppp_))
      throw PageWriteRefused(pageNo, "it lies past the end of the database at the place of a page inventory page");
    return true;
  }
  const uint8_t diskType = onDisk[kPageTypeOffset];
  const bool otherType = image.empty() || image[kPageTypeOffset] != diskType;
  if (otherType && IsGuardSoundPage(onDisk, odsMajor_)) {
    // A sound B-tree page may give way to another type, so it goes on to the final comparison.
    const bool btree = diskType == static_cast<uint8_t>(PageType::Index);
    if (!btree)
      throw PageWriteRefused(pageNo, "a sound page of type " + std::to_string(diskType) + " would be overwritten by " +
                                         TypeText(image));
  } else if (otherType && diskType == static_cast<uint8_t>(PageType::Data)) {
    // Its type is known, so its checksum is its only fault: its records are still there.
    throw PageWriteRefused(pageNo, "a data page whose only fault is its checksum would be overwritten by " +
                                       TypeText(image));
  }
  // Both ranges carry their ends, so a difference in length counts as a change.
  return !std::equal(image.begin(), image.end(), onDisk.begin(), onDisk.end());
}

TWriteRoleScope::TWriteRoleScope(const TLowestDBStructure& lowest, WriteRole role)
    : guard_(dynamic_cast<TRepairWriteGuard*>(lowest.GetWriteGuard())) {
  if (!guard_) return;
  previous_ = guard_->Role();
  guard_->SetRole(role);
}

// The guard must outlive the scope, which keeps its address.
TWriteRoleScope::~TWriteRoleScope() {
  if (guard_) guard_->SetRole(previous_);
}

}  // namespace tolvenik::repair
