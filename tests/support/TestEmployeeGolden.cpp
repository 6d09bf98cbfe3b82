/*
 * Builds the rows that the sample employee databases should hold and reads the rows they do hold,
 * both as SQL values that can be compared. The expected side edits the text of the employee
 * script, runs it, then applies further statements for each file. The actual side walks a table
 * through its extractor, turns each field into a value and names it by the script's column.
 * RowsByKey then indexes either side by the table's key, and SameStoredValue compares a pair of
 * values by the column's type.
 */
#include "TestEmployeeGolden.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "TestSupport.h"
#include "rows/uDataFields.h"
#include "rows/uTableExtractor.h"
#include "uHighestDBStructure.h"

namespace tolvenik::test {

namespace {

// The order of the two lists carries over to the order in which their statements run. The shared
// list must come first: it appends a line feed to every proj_desc, and the owner's new text for
// GUIDE, set afterwards, has none.
std::vector<EmployeeDifference> Join(std::vector<EmployeeDifference> a, const std::vector<EmployeeDifference>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// All three files hold the sample of an older version of the script, from before the euro: the
// national currencies, the Italian and French sales jobs and salaries in lire and francs (the
// salary updates and their history follow from them), and no Russia or Romania.
const std::string kPreEuro = "the sample of the script's version from before the euro";
// Each entry holds the script text to find, its replacement, a statement to run after the script,
// and the reason. An empty first text means no edit, an empty statement means nothing to run, and
// an empty replacement deletes the text found, as for Russia and Romania. The spacing inside the
// quoted fragments has to match the script exactly, and a fragment must be long enough to occur
// there once.
const std::vector<EmployeeDifference> kPreEuroSample = {
    {"('Italy',       'Euro')", "('Italy',       'Lira')", "", kPreEuro},
    {"('France',      'Euro')", "('France',      'FFranc')", "", kPreEuro},
    {"('Germany',     'Euro')", "('Germany',     'D-Mark')", "", kPreEuro},
    {"('Netherlands', 'Euro')", "('Netherlands', 'Guilder')", "", kPreEuro},
    {"('Belgium',     'Euro')", "('Belgium',     'BFranc')", "", kPreEuro},
    {"('Austria',     'Euro')", "('Austria',     'Schilling')", "", kPreEuro},
    {"INSERT INTO country (country, currency) VALUES ('Russia',      'Ruble');", "", "", kPreEuro},
    {"INSERT INTO country (country, currency) VALUES ('Romania',     'RLeu');", "", "", kPreEuro},
    {"('SRep',  4, 'Italy', 'Sales Representative',   20000, 100000)",
     "('SRep',  4, 'Italy', 'Sales Representative',   33600000, 168000000)", "", kPreEuro},
    {"('SRep',  4, 'France', 'Sales Representative',  20000, 100000)",
     "('SRep',  4, 'France', 'Sales Representative',  118200, 591000)", "", kPreEuro},
    {"'07/12/93',\n30000, '1')", "'07/12/93',\n90000000, '1')", "", kPreEuro},
    {"'08/23/93', 35000, null)", "'08/23/93', 355000, null)", "", kPreEuro},
    // The blob texts of the samples end with a line feed that the script's literals lack.
    {"", "", "UPDATE job SET job_requirement = job_requirement || '\n' WHERE job_requirement IS NOT NULL",
     "the samples' text blobs end with a line feed"},
    {"", "", "UPDATE project SET proj_desc = proj_desc || '\n' WHERE proj_desc IS NOT NULL",
     "the samples' text blobs end with a line feed"},
};

// The InterBase XE copy belongs to a sample application whose owner changed some rows.
const std::string kOwner = "changed by the owner of this copy (a sample application's database)";
// These are all statements run on the finished sample, so they see the data the edited script
// produced. Each has to change at least one row, or EmployeeGoldenRows reports it.
const std::vector<EmployeeDifference> kIbxeOwnerChanges = {
    {"", "", "INSERT INTO country VALUES ('Brazil', 'Real')", kOwner},
    {"", "",
     "UPDATE project SET proj_desc = 'Develop a prototype for the automobile version of\r\nthe hand-held map browsing "
     "device.\r\n....' WHERE proj_id = 'GUIDE'",
     kOwner + "; edited with CR LF line ends"},
    {"", "", "UPDATE employee_project SET emp_no = 44 WHERE emp_no = 113 AND proj_id = 'GUIDE'", kOwner},
    {"", "", "DELETE FROM employee_project WHERE emp_no = 71 AND proj_id = 'MAPDB'", kOwner},
    {"", "", "INSERT INTO employee_project (emp_no, proj_id) VALUES (20, 'MAPDB')", kOwner},
    {"", "", "INSERT INTO employee_project (emp_no, proj_id) VALUES (28, 'HWRII')", kOwner},
    {"", "", "INSERT INTO employee_project (emp_no, proj_id) VALUES (114, 'HWRII')", kOwner},
    {"", "", "INSERT INTO employee_project (emp_no, proj_id) VALUES (72, 'GUIDE')", kOwner},
    {"", "",
     "UPDATE proj_dept_budget SET projected_budget = 50000 WHERE fiscal_year = 1994 AND proj_id = 'HWRII' AND "
     "dept_no = '622'",
     kOwner},
    {"", "",
     "INSERT INTO proj_dept_budget (fiscal_year, proj_id, dept_no, projected_budget) VALUES (2000, 'MAPDB', '120', "
     "29999)",
     kOwner},
    {"", "",
     "INSERT INTO proj_dept_budget (fiscal_year, proj_id, dept_no, projected_budget) VALUES (2000, 'GUIDE', '123', "
     "100000)",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('901', 'New Department 901', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('902', 'New Department 902', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('903', 'New Department 903', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('904', 'New Department 904', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('905', 'New Department 905', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('906', 'New Department 906', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('907', 'New Department 907', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
    {"", "",
     "INSERT INTO department (dept_no, department, head_dept, mngr_no, budget, location, phone_no) VALUES "
     "('908', 'New Department 908', '000', 105, 100000, 'Scotts Valley', 'N/A')",
     kOwner},
};

}  // namespace

const std::vector<EmployeeGoldenFile>& EmployeeGoldenFiles() {
  // Built at the first call and kept until the program ends, so callers may hold on to the
  // reference. The two Firebird files share one list; the InterBase copy adds its owner's changes
  // to it.
  static const std::vector<EmployeeGoldenFile> files = {
      {"fb21-4k-employee.fdb", kPreEuroSample},
      {"fb25-4k-employee.fdb", kPreEuroSample},
      {"ibxe-1k-employee.ib", Join(kPreEuroSample, kIbxeOwnerChanges)},
  };
  return files;
}

std::string EmployeeGoldenParamName(const ::testing::TestParamInfo<EmployeeGoldenFile>& info) {
  std::string name = info.param.name;
  // GoogleTest accepts only letters, digits and underscores in parameter names:
  // fb21-4k-employee.fdb becomes fb21_4k_employee_fdb. The cast keeps a negative char from
  // reaching isalnum, which is undefined for it.
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

// Replays the script after the listed edits of its text; each edit's text must occur once.
sql::Database ReplayEmployeeScript(const std::vector<EmployeeDifference>& differences) {
  std::string script = sql::EmployeeScriptText();
  for (const EmployeeDifference& d : differences) {
    if (d.replace.empty()) continue;
    const size_t at = script.find(d.replace);
    // The second search starts one character further on, so even an overlapping repeat counts as
    // ambiguous. Edits apply one after another, so a replacement must not create or destroy the
    // text a later entry looks for. A failed edit is reported and skipped, which lets the
    // remaining ones still be checked.
    if (at == std::string::npos || script.find(d.replace, at + 1) != std::string::npos) {
      ADD_FAILURE() << "the script does not hold this text exactly once: " << d.replace << " (" << d.reason << ")";
      continue;
    }
    script.replace(at, d.replace.size(), d.with);
  }
  sql::Database db;
  // The edits are in place before anything runs, so whatever the script computes from the changed
  // literals follows from them.
  db.RunScript(script);
  return db;
}

sql::Database EmployeeGoldenRows(const EmployeeGoldenFile& file) {
  sql::Database db = ReplayEmployeeScript(file.differences);
  for (const EmployeeDifference& d : file.differences) {
    if (d.statement.empty()) continue;
    // A statement that changes no row fails the test without stopping it, so an outdated entry in
    // the list does not go unnoticed.
    EXPECT_GT(db.Run(d.statement), 0u) << "changes no row, so the file no longer differs so: " << d.statement << " ("
                                       << d.reason << ")";
  }
  return db;
}

// By the days-from-civil inverse.
sql::Timestamp CivilFromStoredDays(int64_t storedDays, uint32_t timeUnits) {
  // Stored days count from 1858-11-17 as day 0.
  constexpr int64_t kStoredDayOfUnixEpoch = 40587;  // 1970-01-01
  // 719468 shifts the count to start at 0000-03-01. With years beginning in March, the leap day is
  // the last day of its year and needs no special case below.
  int64_t z = storedDays - kStoredDayOfUnixEpoch + 719468;
  // An era is 400 years, or 146097 days. Division truncates towards zero, so negative days are
  // lowered by 146096 first to round down; this keeps the day within the era between 0 and 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The leap days are taken out before dividing by 365. For stored day 40587, z is 719468, era 4
  // and doe 135080, which gives yoe 369 and doy 306.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and every five of them span 153 days. Day 306 gives mp 10, which
  // is January, day 1; January and February belong to the next civil year, so 369 + 1600 + 1 gives
  // 1970.
  const int64_t mp = (5 * doy + 2) / 153;
  sql::Timestamp t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  // Time units are ten-thousandths of a second and the fraction is dropped: 432000000 units are
  // 43200 seconds, or 12:00:00.
  const uint32_t seconds = timeUnits / 10000;
  t.hour = static_cast<int>(seconds / 3600);
  t.minute = static_cast<int>(seconds / 60 % 60);
  t.second = static_cast<int>(seconds % 60);
  return t;
}

std::optional<sql::Value> ValueOfField(TAbstractDataField* f) {
  if (f->IsNull()) return sql::Value::Null();
  // The scale is read as a signed byte, so that 0xFE counts as -2 and not 254.
  const int scale = static_cast<int8_t>(f->Descriptor().GetScale());
  if (auto* i = dynamic_cast<TInt16DataField*>(f)) return sql::Value::Exact(i->GetValue(), scale);
  if (auto* i = dynamic_cast<TInt32DataField*>(f)) return sql::Value::Exact(i->GetValue(), scale);
  if (auto* i = dynamic_cast<TInt64DataField*>(f)) return sql::Value::Exact(i->GetValue(), scale);
  if (auto* x = dynamic_cast<TFloatDataField*>(f)) return sql::Value::Approx(x->GetValue());
  if (auto* x = dynamic_cast<TDoubleDataField*>(f)) return sql::Value::Approx(x->GetValue());
  if (auto* t = dynamic_cast<TDateTimeDataField*>(f))
    return sql::Value::Time(CivilFromStoredDays(t->GetDayCount(), t->GetTimeCount()));
  // A date without a time gets zero time units, so it compares as midnight.
  if (auto* t = dynamic_cast<TDateDataField*>(f)) return sql::Value::Time(CivilFromStoredDays(t->GetDayCount(), 0));
  if (auto* c = dynamic_cast<TCharDataField*>(f)) return sql::Value::Text(c->GetText());
  if (auto* b = dynamic_cast<TBLOBDataField*>(f)) {
    const ByteSpan bytes = b->GetContents().Bytes();
    // The length is passed along, so zero bytes inside a blob do not cut the text short.
    return sql::Value::Text(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // No value means a field class this function does not handle, which is distinct from an SQL
  // null; ReadTableRows reports it with the class name.
  return std::nullopt;
}

bool SameStoredValue(const sql::Value& expected, const sql::Value& actual, const sql::ColumnType& type) {
  if (expected.kind != actual.kind) return false;
  switch (expected.kind) {
    case sql::ValueKind::Null:
      return true;
    case sql::ValueKind::Exact:
      // The scales must match too: 10 at scale 0 differs from 100 at scale -1, although both are
      // the same number.
      return expected.mantissa == actual.mantissa && expected.scale == actual.scale;
    case sql::ValueKind::Approx:
      // A Float column keeps 32 bits, so the expected double is narrowed as well; otherwise 0.1
      // would not equal its stored form.
      if (type.base == sql::BaseType::Float)
        return static_cast<float>(expected.approx) == static_cast<float>(actual.approx);
      // The tolerance is relative above 1 and absolute below it: 5e-8 for 50000, 1e-12 for 0.5.
      return std::abs(expected.approx - actual.approx) <= 1e-12 * std::max(1.0, std::abs(expected.approx));
    case sql::ValueKind::Text:
      return expected.text == actual.text;
    case sql::ValueKind::Timestamp:
      // An expected value marked `now` has no fixed time to compare with and is unequal to any
      // stored one.
      return !expected.now && expected.time == actual.time;
  }
  return false;
}

std::vector<sql::Row> ReadTableRows(THighestDBStructure& structure, int32_t relationId, const sql::Table& table,
                               uint64_t& unreadable) {
  std::map<int32_t, std::string> nameById;
  for (const auto& row : structure.GetRelationFieldsList())
    if (row.relationId == relationId) nameById[row.fieldId] = row.fieldName;
  std::vector<sql::Row> rows;
  TTableExtractor& t = structure.GetTableExtractor(relationId, kRecordKindNormal);
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!t.GotoPage(i, pageNo, sequence)) continue;
    do {
      TDataRecord* r = t.CurrentRecord();
      // Adds to the caller's counter and does not reset it, so one counter can run over several
      // tables and has to be initialised by the caller.
      unreadable += r->UnreadableCount();
      sql::Row row;
      for (size_t c = 1; c <= r->FieldCount(); ++c) {
        // Field positions start at 1 and field ids at 0, so position 1 is looked up as id 0.
        const auto name = nameById.find(static_cast<int32_t>(c - 1));
        if (name == nameById.end()) {
          ADD_FAILURE() << table.name << ": field id " << c - 1 << " has no name";
          continue;
        }
        const sql::Column* column = table.FindColumn(name->second);
        if (!column) {
          ADD_FAILURE() << table.name << "." << name->second << " is not a column of the script";
          continue;
        }
        // Computed and array columns are left out of the row, so a comparison must not expect them
        // here.
        if (column->computed || column->type.array) continue;
        EXPECT_FALSE(r->IsFieldDeleted(c)) << table.name << "." << column->name;
        const auto value = ValueOfField(r->Field(c));
        if (!value) {
          ADD_FAILURE() << table.name << "." << column->name << ": field class " << r->Field(c)->ClassName();
          continue;
        }
        row[column->name] = *value;
      }
      // The row is kept even if some of its fields were reported and skipped; those columns are
      // then simply absent from it.
      rows.push_back(std::move(row));
    } while (t.Next());
  }
  return rows;
}

std::map<std::string, const sql::Row*> RowsByKey(const sql::Table& table, const std::vector<sql::Row>& rows,
                                             const std::string& side) {
  // The map points into `rows`, which must outlive it and must not grow or be reordered meanwhile.
  // On a repeated key the first row stays and the later one is only reported, with `side` telling
  // which set it came from.
  std::map<std::string, const sql::Row*> out;
  for (const auto& row : rows)
    if (!out.emplace(table.KeyOf(row), &row).second)
      ADD_FAILURE() << side << " " << table.name << " holds the key (" << table.KeyOf(row) << ") twice";
  return out;
}

}  // namespace tolvenik::test
