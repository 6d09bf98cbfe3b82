#pragma once
// The generators list of the main window, without the window: its rows (Name, Value), its two
// orders and the texts its pop-up menu copies. The rows come from the engine's generator pages.
// Names are the system's 8-bit texts; the window converts what it shows and copies.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvenik {
class THighestDBStructure;
}

namespace tolvenik::extractor {

// The width of the Name column: longer names are cut to it.
inline constexpr size_t kSequenceNameSize = 255;

struct TSequenceRow {
  std::string name;
  int64_t value = 0;
};

// The list's orders by their index names.
enum class TSequenceOrder {
  Natural,  // as the rows were added
  Name,     // "idxName": by name, byte by byte (letter case counts)
  Value,    // "idxValue": by value, smallest first
};
inline constexpr const char* kSequenceIndexName = "idxName";
inline constexpr const char* kSequenceIndexValue = "idxValue";

// The order of an index name; Natural for an empty or unknown one.
[[nodiscard]] TSequenceOrder SequenceOrderByIndexName(std::string_view indexName);

// The entries of the pop-up menu.
enum class TSequenceCopy { Name, Value, Script };
// "Copy Name", "Copy Value", "Copy Script".
[[nodiscard]] const char* SequenceCopyCaption(TSequenceCopy what);

// What each entry copies of a row:
//   Name    the name; in double quotes with inner double quotes doubled when quoteNames is set
//   Value   the value in decimal
//   Script  "CREATE GENERATOR <name>;" CR LF "SET GENERATOR <name> TO <value>;", names as for Name
[[nodiscard]] std::string SequenceCopyText(const TSequenceRow& row, TSequenceCopy what, bool quoteNames);

class TSequenceList {
public:
  void Clear() { rows_.clear(); }
  // Adds a row; the name is cut to kSequenceNameSize bytes.
  void Append(std::string name, int64_t value);
  // Replaces the rows by the database's readable user generators, in the engine's order; their
  // number.
  int FillFrom(THighestDBStructure& database);

  [[nodiscard]] size_t Count() const { return rows_.size(); }
  [[nodiscard]] bool Empty() const { return rows_.empty(); }
  // The rows as they were added.
  [[nodiscard]] const std::vector<TSequenceRow>& Rows() const { return rows_; }
  // The rows in an order; rows equal in its key keep the order they were added in.
  [[nodiscard]] std::vector<TSequenceRow> Ordered(TSequenceOrder order) const;

private:
  std::vector<TSequenceRow> rows_;
};

}  // namespace tolvenik::extractor
