/*
 * Opens the volumes and builds the guarded low-level structure over them as two separate steps, so
 * a caller can act in between; the overload that takes names runs both.
 */
#include "uRepairOpen.h"

#include <new>

#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

std::vector<std::unique_ptr<TGDBFile>> OpenRepairVolumes(const std::vector<std::string>& fileNames) {
  std::vector<std::unique_ptr<TGDBFile>> volumes;
  volumes.reserve(fileNames.size());
  for (const std::string& name : fileNames) volumes.push_back(std::make_unique<TGDBFile>(name, RepairOpen{}));
  return volumes;
}

std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(const std::vector<std::string>& fileNames) {
  return OpenRepairDatabase(OpenRepairVolumes(fileNames));
}

std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(std::vector<std::unique_ptr<TGDBFile>> volumes) {
  try {
    auto lowest = std::make_unique<TLowestDBStructure>(std::move(volumes), CensusProfile::Repair);
    // The guard is built from a reference to the structure that will own it, so the structure has
    // to exist first.
    lowest->InstallWriteGuard(std::make_unique<TRepairWriteGuard>(*lowest));
    return lowest;
  } catch (const std::bad_alloc&) {
    // Callers then handle one exception type, the same as for a file that is no database.
    throw UnrecognizedDatabaseException("Can't open the database: there is not enough memory to read its pages");
  }
}

}  // namespace tolvenik::repair
