#pragma once
// Small synthetic databases for the repair checks: RDB$PAGES with its pointer page at page 3 and
// the TIP row that a sound database has, written to a folder and opened as the repair program opens
// them; and a log capture that also keeps the important lines.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "RepairLogCapture.h"
#include "SynthDb.h"
#include "SynthSystem.h"
#include "TestSupport.h"
#include "uRepairOpen.h"

namespace tolvenik::test {

// The all-log lines and, apart, the "Important messages" lines.
class RepairLogCapture : public AllLogCapture {
public:
  void AppendImportant(const std::string& text) override { important.push_back(text); }
  void Clear() {
    lines.clear();
    important.clear();
  }
  [[nodiscard]] bool Has(const std::string& line) const {
    for (const std::string& l : lines)
      if (l == line) return true;
    return false;
  }
  [[nodiscard]] size_t CountStartingWith(const std::string& prefix) const {
    size_t n = 0;
    for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<std::string> important;
};

// A builder with RDB$PAGES (pointer page 3, data page 4) and its row for the TIP at page 2.
struct PagesDb {
  explicit PagesDb(const synth::SynthOptions& options = {}) : db(options), pagesData(synth::AddPagesRelation(db)) {
    synth::AddPagesRecord(db, pagesData, {.page = 2, .relation = 0, .sequence = 0, .type = 3});
  }
  synth::SlotRef Row(const synth::PagesRow& row) { return synth::AddPagesRecord(db, pagesData, row); }

  synth::SynthDb db;
  uint32_t pagesData;
};

// The pages of a relation made by AddRelationPages.
struct RelationPages {
  std::vector<uint32_t> pointers;
  std::vector<uint32_t> data;
};

// Pointer pages of `perPointer` data pages each, every data page with the record `row` in slot 0,
// chained by their next links; list(page, sequence, type) lists each page in RDB$PAGES in the order
// made (type 5 a data page, 4 a pointer page).
inline RelationPages AddRelationPages(synth::SynthDb& db, uint16_t relation, size_t pointerPages, size_t perPointer,
                                      const synth::SynthRecord& row,
                                      const std::function<void(uint32_t, uint32_t, int16_t)>& list) {
  constexpr int16_t kPointerType = 4;
  constexpr int16_t kDataType = 5;
  RelationPages r;
  for (size_t p = 0; p < pointerPages; ++p) {
    std::vector<uint32_t> data;
    for (size_t i = 0; i < perPointer; ++i) {
      const auto sequence = static_cast<uint32_t>(r.data.size());
      data.push_back(db.AddDataPage(relation, sequence));
      db.AddRecord(data.back(), row);
      list(data.back(), sequence, kDataType);
      r.data.push_back(data.back());
    }
    r.pointers.push_back(db.AddPointerPage(relation, static_cast<uint32_t>(p), 0, data));
    list(r.pointers.back(), static_cast<uint32_t>(p), kPointerType);
  }
  for (size_t p = 0; p + 1 < r.pointers.size(); ++p) db.SetNextPointer(r.pointers[p], r.pointers[p + 1]);
  return r;
}

// Writes the database into the folder and opens it as the repair program does.
inline std::unique_ptr<TLowestDBStructure> OpenForRepair(const synth::SynthDb& db, const TempDir& dir,
                                                         const std::string& name = "db.fdb") {
  const std::string path = (dir / name).string();
  db.WriteFile(path);
  return repair::OpenRepairDatabase({path});
}

}  // namespace tolvenik::test
