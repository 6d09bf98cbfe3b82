#pragma once
// What the campaigns over damaged copies of real files share: the files they take, the switches
// that widen them, and whether the damage touched the bytes a value depends on.
//
// The files are a subset of those with a known ODS pair, chosen for different ODS versions and page
// sizes, so that the sanitizer build stays within its time budget; TOLVENIK_CAMPAIGN=full takes all
// of them and TOLVENIK_CAMPAIGN_ROUNDS=n damages each file n times with different seeds.

#include <string>
#include <vector>

#include "TestDamage.h"
#include "TestSupport.h"

namespace tolvenik::test {

// TOLVENIK_CAMPAIGN=full.
[[nodiscard]] bool FullCampaign();
// TOLVENIK_CAMPAIGN_ROUNDS, 1 when unset or not a positive number.
[[nodiscard]] int CampaignRounds();
// The subset, or every file with a known ODS pair in the full campaign.
[[nodiscard]] std::vector<RealFile> CampaignFiles();
// ODS 15.0 keeps blob records on pages of their own.
[[nodiscard]] bool SmallBlobPages(const RealFile& f);
// The label the open's ODS question takes for the file's pair.
[[nodiscard]] std::string OdsLabel(const RealFile& f);
// The damage touched a page or a slot of the footprint.
[[nodiscard]] bool Hit(const damage::Footprint& f, const damage::Damage& d);

}  // namespace tolvenik::test
