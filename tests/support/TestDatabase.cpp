/*
 * Puts databases on disk, opens their files as one low-level structure and reads back pages and
 * rows. OpenSynth writes a file and goes through OpenLowest, which takes its volumes from
 * OpenVolumes. RowTexts gathers what ForEachRow passes to its callback.
 */
#include "TestDatabase.h"

#include <algorithm>
#include <fstream>

namespace tolvenik::test {

std::vector<std::unique_ptr<TGDBFile>> OpenVolumes(const std::vector<std::string>& paths, FileOpenMode mode) {
  std::vector<std::unique_ptr<TGDBFile>> volumes;
  bool ask = false;
  TODSPair pair;
  // Volumes are built in path order with the same flag and pair object handed to each, so the
  // database's first file has to come first in the list.
  for (const auto& path : paths) volumes.push_back(std::make_unique<TGDBFile>(path, ask, pair, mode));
  return volumes;
}

std::unique_ptr<TLowestDBStructure> OpenLowest(const std::vector<std::string>& paths, FileOpenMode mode) {
  auto lowest = std::make_unique<TLowestDBStructure>(OpenVolumes(paths, mode), 0.0, 0.0, false);
  if (mode == FileOpenMode::ReadWriteExclusive) lowest->InstallWriteGuard(std::make_unique<TPermissiveWriteGuard>());
  return lowest;
}

std::unique_ptr<TLowestDBStructure> OpenSynth(const synth::SynthDb& db, const TempDir& dir, const std::string& name) {
  const auto path = (dir / name).string();
  db.WriteFile(path);
  return OpenLowest({path});
}

std::vector<uint32_t> DataPagesOf(TLowestDBStructure& lowest, const std::vector<int32_t>& relations) {
  std::vector<uint32_t> pages;
  const TDatapagesLists& lists = lowest.GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    const auto* list = lists.GetByIndex(i, rel);
    // Pages follow the census order, not the order of `relations`, and a relation named twice
    // there still adds its pages once.
    if (list && std::find(relations.begin(), relations.end(), rel) != relations.end())
      pages.insert(pages.end(), list->begin(), list->end());
  }
  return pages;
}

void ZeroPages(const std::filesystem::path& file, const std::vector<uint32_t>& pages, uint32_t pageSize) {
  // Opening for reading as well keeps the existing contents; output mode alone would truncate the
  // file.
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  ASSERT_TRUE(f.is_open()) << file;
  const std::vector<char> zeros(pageSize, 0);
  for (uint32_t p : pages) {
    // The cast comes before the product: page 1048576 of 4096 bytes starts at 4 GiB, which wraps
    // to 0 in 32 bits.
    f.seekp(static_cast<std::streamoff>(p) * pageSize);
    f.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
  }
  ASSERT_TRUE(f.good()) << file;
}

void ForEachRow(TTableExtractor& table, const std::function<void(TDataRecord&)>& row) {
  for (int i = 1; i <= static_cast<int>(table.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!table.GotoPage(i, pageNo, sequence)) continue;
    // GotoPage already stands on a row, so Next comes only after that row is handled.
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
