#pragma once
// Opening synthetic and real databases in tests: write the builder's pages to a temporary folder,
// open them as volumes and build the low-level structure over them.

#include <memory>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestSupport.h"
#include "file/uGDBFile.h"
#include "census/uLowestDBStructure.h"

namespace tolvenik::test {

// Opens the files as the volumes of one database (the first volume's ODS pair for all).
[[nodiscard]] std::vector<std::unique_ptr<TGDBFile>> OpenVolumes(const std::vector<std::string>& paths,
                                                                FileOpenMode mode = FileOpenMode::ReadShared);
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenLowest(const std::vector<std::string>& paths,
                                                             FileOpenMode mode = FileOpenMode::ReadShared);
// Writes the synthetic database into the folder as one file and builds the structure over it.
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenSynth(const synth::SynthDb& db, const TempDir& dir,
                                                            const std::string& name = "synth.fdb");

}  // namespace tolvenik::test
