#pragma once
// Opening a database in the repair program: every volume read-write under the exclusive lock
// (TGDBFile's RepairOpen), then the low-level structure with the repair census.

#include <memory>
#include <string>
#include <vector>

#include "census/uLowestDBStructure.h"
#include "file/uGDBFile.h"

namespace tolvenik::repair {

// Opens the files in order; the first that fails ends the open (the volumes opened before it are
// closed) and its UnrecognizedDatabaseException goes on to the caller.
[[nodiscard]] std::vector<std::unique_ptr<TGDBFile>> OpenRepairVolumes(const std::vector<std::string>& fileNames);

// OpenRepairVolumes, then the structure over them (CensusProfile::Repair): the census runs at once.
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(const std::vector<std::string>& fileNames);

}  // namespace tolvenik::repair
