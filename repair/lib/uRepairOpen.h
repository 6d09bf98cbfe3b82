#pragma once
// Opening a database in the repair program: every volume read-write under the exclusive flock
// (TGDBFile's RepairOpen: it keeps out the Firebird server and every other flock user), then the
// low-level structure with the repair census.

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
// The structure comes with its repair write guard installed (TRepairWriteGuard, owned by the
// structure). Running out of memory (a census over a page size that the user kept) fails the open
// with UnrecognizedDatabaseException.
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(const std::vector<std::string>& fileNames);
// The same over volumes opened before (OpenRepairVolumes).
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenRepairDatabase(std::vector<std::unique_ptr<TGDBFile>> volumes);

}  // namespace tolvenik::repair
