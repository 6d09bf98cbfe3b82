#include "TestDatabase.h"

namespace tolvenik::test {

std::vector<std::unique_ptr<TGDBFile>> OpenVolumes(const std::vector<std::string>& paths, FileOpenMode mode) {
  std::vector<std::unique_ptr<TGDBFile>> volumes;
  bool ask = false;
  TODSPair pair;
  for (const auto& path : paths) volumes.push_back(std::make_unique<TGDBFile>(path, ask, pair, mode));
  return volumes;
}

std::unique_ptr<TLowestDBStructure> OpenLowest(const std::vector<std::string>& paths, FileOpenMode mode) {
  return std::make_unique<TLowestDBStructure>(OpenVolumes(paths, mode), 0.0, 0.0, false);
}

std::unique_ptr<TLowestDBStructure> OpenSynth(const synth::SynthDb& db, const TempDir& dir, const std::string& name) {
  const auto path = (dir / name).string();
  db.WriteFile(path);
  return OpenLowest({path});
}

}  // namespace tolvenik::test
