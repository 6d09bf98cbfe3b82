#pragma once
// Opening synthetic and real databases in tests: write the builder's pages to a temporary folder,
// open them as volumes and build the low-level structure over them.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "TestSupport.h"
#include "file/uGDBFile.h"
#include "census/uLowestDBStructure.h"
#include "rows/uTableExtractor.h"

namespace tolvenik::test {

// A write guard that lets every write through and counts the writes it let through: the guard
// that tests writing pages through the structure install (the structure refuses writes without
// one).
class TPermissiveWriteGuard final : public IPageWriteGuard {
public:
  [[nodiscard]] bool AllowWrite(uint32_t, ByteSpan, ByteSpan) override {
    ++writes;
    return true;
  }
  int writes = 0;
};

// Opens the files as the volumes of one database (the first volume's ODS pair for all).
[[nodiscard]] std::vector<std::unique_ptr<TGDBFile>> OpenVolumes(const std::vector<std::string>& paths,
                                                                FileOpenMode mode = FileOpenMode::ReadShared);
// Opened for writing (ReadWriteExclusive), the structure has a TPermissiveWriteGuard installed.
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenLowest(const std::vector<std::string>& paths,
                                                             FileOpenMode mode = FileOpenMode::ReadShared);
// Writes the synthetic database into the folder as one file and builds the structure over it.
[[nodiscard]] std::unique_ptr<TLowestDBStructure> OpenSynth(const synth::SynthDb& db, const TempDir& dir,
                                                            const std::string& name = "synth.fdb");

// The data pages the census lists for the relations, in list order.
[[nodiscard]] std::vector<uint32_t> DataPagesOf(TLowestDBStructure& lowest, const std::vector<int32_t>& relations);
// Zeroes every byte of the given pages of a single-volume file.
void ZeroPages(const std::filesystem::path& file, const std::vector<uint32_t>& pages, uint32_t pageSize);

// Calls row(record) for every row of the table iterator, data page by data page.
void ForEachRow(TTableExtractor& table, const std::function<void(TDataRecord&)>& row);
// The text of every column of every row.
[[nodiscard]] std::vector<std::vector<std::string>> RowTexts(TTableExtractor& table);

}  // namespace tolvenik::test
