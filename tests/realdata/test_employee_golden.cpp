// The rows of the three copies of the sample employee database, read straight from their data
// pages, against the rows that the script building that database stores: every row of every table
// the script fills, every stored column, compared by primary key. Computed columns are not stored
// and array columns are never filled by the script (nor read by the engine); both are left out.
//
// The script is replayed in memory (TestSqlReplay): its INSERTs, its UPDATEs and the rows its
// triggers write (the salary history an employee's salary update leaves). Where a file holds other
// rows than the script, the difference is written below as an SQL statement run after the script,
// with its reason; each such statement must change at least one row, so none of them goes stale.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TestDatabase.h"
#include "TestEmployeeGolden.h"
#include "TestSqlReplay.h"
#include "uHighestDBStructure.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
namespace sql = tolvenik::test::sql;

// The replay itself: the row counts of the script and the rows its triggers and updates leave.
TEST(EmployeeScriptReplay, StoresTheSampleRows) {
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const sql::Database& db = sql::EmployeeScript();
  const std::map<std::string, size_t> counts = {{"COUNTRY", 16},          {"JOB", 31},
                                                {"DEPARTMENT", 21},       {"EMPLOYEE", 42},
                                                {"PROJECT", 6},           {"EMPLOYEE_PROJECT", 28},
                                                {"PROJ_DEPT_BUDGET", 24}, {"SALARY_HISTORY", 49},
                                                {"CUSTOMER", 15},         {"SALES", 33}};
  for (const auto& [table, count] : counts) EXPECT_EQ(db.GetTable(table).rows.size(), count) << table;

  // The salary-change trigger: old salary, dialect 3 percentage truncated to four decimals, and
  // the change dates and updaters the script sets afterwards.
  const sql::Table& history = db.GetTable("SALARY_HISTORY");
  std::map<std::string, const sql::Row*> byKey;
  for (const auto& row : history.rows) byKey[history.KeyOf(row)] = &row;
  const sql::Row* baldwin = byKey.at("EMP_NO=34, CHANGE_DATE=1993-09-08, UPDATER_ID=elaine");
  EXPECT_EQ(baldwin->at("OLD_SALARY").ToString(), "59125.00");
  EXPECT_EQ(baldwin->at("PERCENT_CHANGE").ToString(), "4.2499");
  EXPECT_EQ(byKey.at("EMP_NO=11, CHANGE_DATE=1993-12-20, UPDATER_ID=elaine")->at("OLD_SALARY").ToString(), "78448.13");
  for (const auto& row : history.rows) EXPECT_FALSE(row.at("CHANGE_DATE").now) << history.KeyOf(row);

  // The script's CHECK on employee salaries holds for every replayed row, so no UPDATE of the
  // script was rejected by the server (which the replay does not model).
  const sql::Table& job = db.GetTable("JOB");
  for (const auto& e : db.GetTable("EMPLOYEE").rows) {
    const sql::Row* range = nullptr;
    for (const auto& j : job.rows)
      if (sql::Compare(j.at("JOB_CODE"), e.at("JOB_CODE")) == 0 &&
          sql::Compare(j.at("JOB_GRADE"), e.at("JOB_GRADE")) == 0 &&
          sql::Compare(j.at("JOB_COUNTRY"), e.at("JOB_COUNTRY")) == 0)
        range = &j;
    ASSERT_NE(range, nullptr) << e.at("EMP_NO").ToString();
    EXPECT_GE(sql::Compare(e.at("SALARY"), range->at("MIN_SALARY")), 0) << e.at("EMP_NO").ToString();
    EXPECT_LE(sql::Compare(e.at("SALARY"), range->at("MAX_SALARY")), 0) << e.at("EMP_NO").ToString();
  }
}

class EmployeeGolden : public EngineFixture, public ::testing::WithParamInterface<EmployeeGoldenFile> {};

TEST_P(EmployeeGolden, EveryRowEqualsTheScript) {
  const EmployeeGoldenFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  sql::Database db = EmployeeGoldenRows(f);

  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  THighestDBStructure structure(lowest.get());
  (void)structure.GetRelationFieldsList();
  std::map<std::string, int32_t> relationIds;
  for (const auto* r : structure.GetRelationsHelper().Records()) relationIds[r->GetRelationName()] = r->GetRelationID();

  for (const auto& [name, table] : db.Tables()) {
    SCOPED_TRACE(f.name + " " + name);
    ASSERT_TRUE(relationIds.count(name));
    uint64_t unreadable = 0;
    const std::vector<sql::Row> actualRows = ReadTableRows(structure, relationIds[name], table, unreadable);
    EXPECT_EQ(unreadable, 0u);
    std::cout << f.name << " " << name << ": " << actualRows.size()
              << " rows (script and listed differences: " << table.rows.size() << ")\n";
    const auto expected = RowsByKey(table, table.rows, "the script");
    const auto actual = RowsByKey(table, actualRows, "the file");
    for (const auto& [key, row] : expected) {
      const auto it = actual.find(key);
      if (it == actual.end()) {
        ADD_FAILURE() << name << " (" << key << ") is missing from the file";
        continue;
      }
      for (const sql::Column& c : table.columns) {
        if (c.computed || c.type.array) continue;
        const sql::Value& want = row->at(c.name);
        const auto got = it->second->find(c.name);
        if (got == it->second->end()) {
          ADD_FAILURE() << name << " (" << key << ")." << c.name << " was not read";
          continue;
        }
        EXPECT_TRUE(SameStoredValue(want, got->second, c.type))
            << name << " (" << key << ")." << c.name << ": the script stores [" << want.ToString()
            << "], the file holds [" << got->second.ToString() << "]";
      }
    }
    for (const auto& [key, row] : actual)
      if (!expected.count(key)) ADD_FAILURE() << name << " (" << key << ") is in the file but not in the script";
  }
  EXPECT_EQ(log.Count("Error"), 0u) << (log.Texts("Error").empty() ? "" : log.Texts("Error").front());
}

INSTANTIATE_TEST_SUITE_P(TestData, EmployeeGolden, ::testing::ValuesIn(EmployeeGoldenFiles()), EmployeeGoldenParamName);
