#pragma once
// Every user row of a database as the engine reads it: by (relation, data page, slot), each row
// with its format number, its values as text (a blob as its bytes), its nulls and its blob ids. The
// salvage and repair tests compare a file's rows before and after something was done to it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "TestDamage.h"
#include "uHighestDBStructure.h"

namespace tolvenik::test {

struct RowKey {
  int32_t relation = 0;
  int64_t page = 0;
  int64_t slot = 0;
  auto operator<=>(const RowKey&) const = default;
};

struct Row {
  int format = -1;  // the format number in the record's header
  std::vector<std::string> values;
  std::vector<bool> nulls;
  uint64_t unreadable = 0;
  std::vector<damage::BlobRef> blobs;
};

using RowMap = std::map<RowKey, Row>;

// Reads the rows of one relation, page by page, into rows.
void ReadRows(THighestDBStructure& s, int32_t rel, RowMap& rows);

// The user relations: those RDB$RELATIONS names and those only the census knows (ids from the
// first user relation id on). Reads the census when it has not been read.
[[nodiscard]] std::set<int32_t> UserRelations(THighestDBStructure& s);

// Opens the file read-only and reads every user relation's rows. A relation whose reading raises
// is named in failures (with the message) and its rows read so far are kept.
[[nodiscard]] RowMap ReadAllUserRows(const std::filesystem::path& file, std::vector<std::string>* failures = nullptr);

// "relation R page P slot S".
[[nodiscard]] std::string Describe(const RowKey& k);

}  // namespace tolvenik::test
