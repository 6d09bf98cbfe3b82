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

void ForEachRow(TTableExtractor& table, const std::function<void(TDataRecord&)>& row) {
  for (int i = 1; i <= static_cast<int>(table.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!table.GotoPage(i, pageNo, sequence)) continue;
    do {
      if (TDataRecord* r = table.CurrentRecord()) row(*r);
    } while (table.Next());
  }
}

std::vector<std::vector<std::string>> RowTexts(TTableExtractor& table) {
  std::vector<std::vector<std::string>> rows;
  ForEachRow(table, [&](TDataRecord& r) {
    std::vector<std::string> texts(r.FieldCount());
    for (size_t c = 1; c <= r.FieldCount(); ++c) r.FieldAsString(c, texts[c - 1]);
    rows.push_back(std::move(texts));
  });
  return rows;
}

}  // namespace tolvenik::test
