#pragma once
// The three copies of the sample employee database and the rows they hold, as the script that
// builds that sample stores them (TestSqlReplay) plus each copy's listed differences; and the
// conversion of a field read from a file into the replay's values, so that rows read from a file
// (or from a server table filled from it) can be compared with the script's rows.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSqlReplay.h"

namespace tolvenik {
class TAbstractDataField;
class THighestDBStructure;
}  // namespace tolvenik

namespace tolvenik::test {

// A way a file differs from the script: either an edit of the script's text before it is replayed
// (replace must occur exactly once), or a statement run after it (which must change a row).
struct EmployeeDifference {
  std::string replace, with;
  std::string statement;
  std::string reason;
};

struct EmployeeGoldenFile {
  std::string name;
  std::vector<EmployeeDifference> differences;
};
inline void PrintTo(const EmployeeGoldenFile& f, std::ostream* os) { *os << f.name; }

// The copies of the sample in the test data, each with its differences from the script.
[[nodiscard]] const std::vector<EmployeeGoldenFile>& EmployeeGoldenFiles();
// A test name made of the file name.
[[nodiscard]] std::string EmployeeGoldenParamName(const ::testing::TestParamInfo<EmployeeGoldenFile>& info);

// Replays the script after the listed edits of its text; each edit's text must occur once (a
// failure of the running test otherwise).
[[nodiscard]] sql::Database ReplayEmployeeScript(const std::vector<EmployeeDifference>& differences);
// The replay with the edits and then the listed statements, each of which must change a row.
[[nodiscard]] sql::Database EmployeeGoldenRows(const EmployeeGoldenFile& file);

// Civil date of a stored day count (days since 1858-11-17) and time units (1/10000 s).
[[nodiscard]] sql::Timestamp CivilFromStoredDays(int64_t storedDays, uint32_t timeUnits);

// The value a field read from the file holds, in the replay's terms; nothing for a field class
// the comparison does not know.
[[nodiscard]] std::optional<sql::Value> ValueOfField(TAbstractDataField* field);

// Equal as stored: exact numbers with the same scale and digits, FLOAT through single precision,
// DOUBLE to the last digits (the server converts a scaled quotient to double by its own rounding).
[[nodiscard]] bool SameStoredValue(const sql::Value& expected, const sql::Value& actual, const sql::ColumnType& type);

// Reads every row of a relation as the replay's rows (stored, non-array columns of the table);
// unreadable receives the fields the engine could not read.
[[nodiscard]] std::vector<sql::Row> ReadTableRows(THighestDBStructure& structure, int32_t relationId,
                                                  const sql::Table& table, uint64_t& unreadable);

// The rows by their primary key; a key twice is a failure of the running test.
[[nodiscard]] std::map<std::string, const sql::Row*> RowsByKey(const sql::Table& table,
                                                               const std::vector<sql::Row>& rows,
                                                               const std::string& side);

}  // namespace tolvenik::test
