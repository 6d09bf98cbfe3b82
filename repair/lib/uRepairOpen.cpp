#include "uRepairOpen.h"

namespace tolvenik::repair {

std::vector<std::unique_ptr<TGDBFile>> OpenRepairVolumes(const std::vector<std::string>& fileNames) {
  std::vector<std::unique_ptr<TGDBFile>> volumes;
  volumes.reserve(fileNames.size());
  for (const std::string& name : fileNames) volumes.push_back(std::make_unique<TGDBFile>(name, RepairOpen{}));
  return volumes;
}

std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(const std::vector<std::string>& fileNames) {
  return std::make_unique<TLowestDBStructure>(OpenRepairVolumes(fileNames), CensusProfile::Repair);
}

}  // namespace tolvenik::repair
