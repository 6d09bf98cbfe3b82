/*
 * Picks the real files a damage campaign runs over and the number of rounds, from environment
 * variables read at each call. Hit then relates a result to the damage, by intersecting what a
 * value depends on with what was changed.
 */
#include "TestCampaign.h"

#include <cstdlib>
#include <set>

#include "base/uODSVersions.h"

namespace tolvenik::test {

bool FullCampaign() {
  const char* v = std::getenv("TOLVENIK_CAMPAIGN");
  return v && std::string(v) == "full";
}

int CampaignRounds() {
  const char* v = std::getenv("TOLVENIK_CAMPAIGN_ROUNDS");
  // Text without a leading number gives 0 and so one round, while "3x" gives three.
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1;
}

std::vector<RealFile> CampaignFiles() {
  static const std::set<std::string> chosen = {
      "ods08.0-1k-test.gdb",        "ods10.0-1k-msg.gdb",  "ods10.1-1k-damaged.gdb", "fb20-4k-partially-restored.fdb",
      "fb21-16k-codorna.fdb",       "fb25-4k-employee.fdb", "fb25-8k-surfcam.fdb",   "ib75-4k-events.gdb",
      "ibxe-1k-employee.ib",        "ibxe-4k-dbdemos.gdb",
  };
  std::vector<RealFile> out;
  for (const auto& f : KnownPairRealFiles())
    if (FullCampaign() || chosen.count(f.name)) out.push_back(f);
  return out;
}

bool SmallBlobPages(const RealFile& f) { return TODSPair{f.odsMajor, f.odsMinor} == TODSPair{15, 0}; }

std::string OdsLabel(const RealFile& f) {
  const auto i = FindKnownODS({f.odsMajor, f.odsMinor});
  return i ? std::string(kKnownODSPairs[*i].label) : std::string();
}

bool Hit(const damage::Footprint& f, const damage::Damage& d) {
  for (uint32_t p : f.pages)
    if (d.pages.count(p)) return true;
  // Damage to a whole page need not list its slots, so the slot's page is checked too.
  for (const damage::SlotAt& s : f.slots)
    if (d.slots.count(s) || d.pages.count(s.page)) return true;
  return false;
}

}  // namespace tolvenik::test
