// The export into a live target on the real files, against the private Firebird 3 server.
//
// The sample employee databases: the target's schema is built by the employee script (without its
// CREATE DATABASE and without every statement that stores rows) through the script runner, all
// relations are exported into it, and every table is read back through the server and compared
// with the rows the engine reads from the file and with the rows the script stores (plus the
// file's listed differences).
//
// The structure: every listed relation's DDL is run in a fresh target as the structure export of
// the main window runs it; the relations the server refuses are the truth about each file and are
// listed below with the reason. Into the structure made from the damaged file all relations are
// exported, and each table must hold exactly the rows the engine reads, every refused row logged
// with its record number and page.

#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "TestDatabase.h"
#include "TestEmployeeGolden.h"
#include "TestServer.h"
#include "TestSqlReplay.h"
#include "TestSupport.h"
#include "TestTargetDatabases.h"
#include "rows/uDataFields.h"
#include "rows/uTableExtractor.h"
#include "uData.h"
#include "uExportAll.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uHighestDBStructure.h"
#include "uRelationList.h"
#include "uScriptRunner.h"

namespace tolvenik {
namespace {

namespace sql = test::sql;
using test::EmployeeGoldenFile;

// ---------------------------------------------------------------------------------------------
// The employee script as a schema only.

TEST(ExportRealSchemaScript, KeepsTheSchemaAndDropsTheRows) {
  const std::string script =
      "set sql dialect 3;\ncreate database 'x.fdb';\n/* create database 'y'; */\nCREATE TABLE t (a INTEGER);\n"
      "INSERT INTO t VALUES (1);\nupdate t set a = 2;\n-- a comment; with a semicolon\nDELETE FROM t;\n"
      "SET TERM !! ;\nCREATE TRIGGER g FOR t BEFORE INSERT AS BEGIN INSERT INTO t VALUES (';'); END !!\n"
      "SET TERM ; !!\nCOMMIT;\n";
  EXPECT_EQ(sql::SchemaOnlyScript(script),
            "set sql dialect 3;\nCREATE TABLE t (a INTEGER);\nSET TERM !! ;\n"
            "CREATE TRIGGER g FOR t BEFORE INSERT AS BEGIN INSERT INTO t VALUES (';'); END !!\nSET TERM ; !!\n"
            "COMMIT;\n");
}

// ---------------------------------------------------------------------------------------------
// Values read back from the server, in the replay's terms.

// The value of a column of the current row; nothing for a type the comparison does not know.
std::optional<sql::Value> ServerValue(const fbclient::TFbStatement& query, int i) {
  if (query.IsNull(i)) return sql::Value::Null();
  const fbclient::TFbDescriptor& d = query.Column(i);
  switch (d.type) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64: return sql::Value::Exact(query.GetInt64(i, d.scale), d.scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return sql::Value::Approx(query.GetDouble(i));
    case SQL_TEXT:
    case SQL_VARYING: return sql::Value::Text(query.GetText(i));
    case SQL_BLOB: return sql::Value::Text(query.GetBlob(i));
    case SQL_TYPE_DATE: {
      const fbclient::TFbDate date = query.GetDate(i);
      return sql::Value::Time({date.year, date.month, date.day, 0, 0, 0});
    }
    case SQL_TIMESTAMP: {
      const fbclient::TFbTimestamp t = query.GetTimestamp(i);
      return sql::Value::Time({t.date.year, t.date.month, t.date.day, t.time.hours, t.time.minutes, t.time.seconds});
    }
    default: return std::nullopt;
  }
}

// Texts without their trailing blanks: a CHAR column comes back padded to its length.
sql::Value Unpadded(sql::Value value) {
  if (value.kind == sql::ValueKind::Text)
    while (!value.text.empty() && value.text.back() == ' ') value.text.pop_back();
  return value;
}

// One row as column name -> value (columns of unknown types left out).
using ValueRow = std::map<std::string, sql::Value>;

std::string Trimmed(std::string name) {
  while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
  return name;
}

// A row as one text, for comparisons without a key: the columns in name order, approximate
// numbers to single precision.
std::string RowText(const ValueRow& row, const std::set<std::string>& columns) {
  std::string text;
  for (const std::string& name : columns) {
    const auto it = row.find(name);
    std::string value = "(absent)";
    if (it != row.end()) {
      const sql::Value v = Unpadded(it->second);
      if (v.kind == sql::ValueKind::Approx) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.7g", v.approx);
        value = buffer;
      } else {
        value = v.ToString();
      }
    }
    text += name + "=" + value + "; ";
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// The fixture: a target database of the private server, the data module connected to it, a source
// file opened with the engine and its relation list filled as the main window fills it.

struct Source {
  test::TempDir dir;
  std::unique_ptr<TLowestDBStructure> lowest;
  std::unique_ptr<THighestDBStructure> highest;
  extractor::TRelationList list;
};

bool IsPlaceholder(const std::string& ddl) {
  for (const char* placeholder : {kViewDDLPlaceholder, kExternalTableDDLPlaceholder, kSystemTableDDLPlaceholder,
                                  kTemporaryTableDDLPlaceholder})
    if (ddl == placeholder) return true;
  return false;
}

// A line of the log that tells of a failure.
bool IsErrorLine(const test::LogLine& line) { return line.level == "Error" || line.level == "ExportError"; }

class ExportRealServer : public test::EngineFixture, public test::TargetDatabases {
protected:
  void SetUp() override { TOLVENIK_REQUIRE_SERVER(server_); }

  void TearDown() override {
    data_.Disconnect();
    if (server_) DropCreatedNoPasswordIn(log.lines);
  }

  // A new empty dialect-3 database with the character set.
  std::string NewTarget(const std::string& stem, const std::string& charset) {
    return MakeDatabase("export_real_" + stem, 3, charset);
  }

  // Runs the script against the database through the script runner's isql run.
  void RunScript(const std::string& path, const std::string& charset, const std::string& script) {
    const QString isql = exportui::LocateIsql(QStringLiteral("isql-fb"));
    ASSERT_FALSE(isql.isEmpty()) << "Firebird's isql-fb is not installed";
    const exportui::TScriptTarget target{Prefix() + ":" + path, server_->user, server_->password, "", charset, 3};
    const test::TempDir folder;
    const std::filesystem::path file = folder / "schema.sql";
    std::ofstream(file, std::ios::binary) << script;
    const exportui::TIsqlRun run = exportui::RunIsqlProcess(
        isql, exportui::IsqlArguments(target, QString::fromStdString(file.string())), exportui::IsqlEnvironment(target),
        QString::fromStdString(folder.Path().string()), {}, {});
    ASSERT_TRUE(run.started) << run.startError.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.isEmpty()) << run.output.toStdString();
  }

  // Logs the data module in as the target dialog would, the store made without a question.
  void Connect(const std::string& path, const std::string& charset) {
    TTargetParams params = TargetParams(path);
    params.charset = charset;
    const TTargetDialog dialog = [params](TTargetConnection& connection, const TTargetRequest&) {
      connection.Connect(params);
    };
    ASSERT_TRUE(data_.LoginToDatabase(dialog, 3, charset, quoteNames_, true, 0, {}));
    ExpectNoErrorLines("log-in");
  }

  // Opens a copy of the file with the engine and fills the relation list as the main window does.
  std::unique_ptr<Source> Open(const std::string& name) {
    auto source = std::make_unique<Source>();
    const std::filesystem::path copy = source->dir.CopyTestFile(name);
    source->lowest = test::OpenLowest({copy.string()});
    source->highest = std::make_unique<THighestDBStructure>(source->lowest.get());
    extractor::TRelationListOptions options;
    options.quoteNames = quoteNames_;
    options.recordKindFilter = kRecordKindNormal;
    extractor::FillRelationList(*source->highest, options, source->list);
    return source;
  }

  static std::vector<TExportRelation> Relations(const Source& source) {
    std::vector<TExportRelation> relations;
    for (size_t i = 0; i < source.list.Count(); ++i) {
      const extractor::TRelationListRow& row = source.list.Row(i);
      relations.push_back({row.name, row.relationId, row.fieldsCount, row.pageCount});
    }
    return relations;
  }

  int ExportAll(Source& source, int mode) {
    TExportOptions options;
    return ExportAllTables(data_, {source.highest.get(), kRecordKindNormal}, Relations(source), mode, options, {},
                           data_.Terminated, quoteNames_, "1000", {});
  }

  // Runs every listed relation's DDL as the structure export does; the names of the relations
  // whose DDL the server refused.
  std::vector<std::string> ExportStructure(Source& source) {
    std::vector<std::string> refused;
    for (size_t i = 0; i < source.list.Count(); ++i) {
      const extractor::TRelationListRow row = source.list.Row(i);
      const std::string* ddl = source.list.DdlText(row);
      if (row.fieldsCount == 0 || ddl == nullptr || IsPlaceholder(*ddl)) continue;
      try {
        ExecuteRelationDDL(data_, row.relationId, *ddl, source.highest.get());
      } catch (const std::exception&) {
        refused.push_back(row.name);
      }
    }
    return refused;
  }

  // Every row of the table, read through a connection of its own.
  std::vector<ValueRow> ServerRows(const std::string& path, const std::string& charset, const std::string& table) {
    fbclient::TFbConnectParams params = Client(path);
    params.charset = charset;
    fbclient::TFbAttachment db = fbclient::TFbAttachment::Attach(params);
    fbclient::TFbTransaction transaction(db);
    fbclient::TFbStatement query(transaction, "select * from \"" + table + "\"");
    query.Execute();
    std::vector<ValueRow> rows;
    while (query.Fetch()) {
      ValueRow row;
      for (int i = 0; i < query.ColumnCount(); ++i)
        if (const auto value = ServerValue(query, i)) row[Trimmed(query.Column(i).name)] = *value;
      rows.push_back(std::move(row));
    }
    transaction.Commit();
    return rows;
  }

  // A target whose schema the employee script built, the data module connected to it.
  std::string SchemaTarget(const std::string& charset) {
    const std::string path = NewTarget("employee", charset);
    RunScript(path, charset, sql::SchemaOnlyScript(sql::EmployeeScriptText()));
    Connect(path, charset);
    return path;
  }

  // The relation ids of the listed relations by name.
  static std::map<std::string, int32_t> RelationIds(const Source& source) {
    std::map<std::string, int32_t> ids;
    for (size_t i = 0; i < source.list.Count(); ++i) ids[source.list.Row(i).name] = source.list.Row(i).relationId;
    return ids;
  }

  // The rows the engine reads from the file for a table of the script.
  static std::vector<sql::Row> FileRows(Source& source, const sql::Table& table) {
    uint64_t unreadable = 0;
    std::vector<sql::Row> rows = test::ReadTableRows(*source.highest, RelationIds(source).at(table.name), table, unreadable);
    EXPECT_EQ(unreadable, 0u) << table.name;
    return rows;
  }

  // Reads every table of the script back and compares it with (a) the rows the engine reads from
  // the file and (b) the golden rows, both less the rows refused() names. Computed columns are not
  // compared (the export leaves them out), array columns must arrive NULL. The refused keys by table.
  using TRefusal = std::function<bool(const std::string& table, const sql::Row& row)>;
  std::map<std::string, std::set<std::string>> CompareTables(const std::string& path, const std::string& charset,
                                                             Source& source, const EmployeeGoldenFile& file,
                                                             const TRefusal& refused) {
    const sql::Database golden = test::EmployeeGoldenRows(file);
    std::map<std::string, std::set<std::string>> refusedKeys;
    for (const auto& [name, table] : golden.Tables()) {
      SCOPED_TRACE(file.name + " " + name);
      const std::vector<sql::Row> engineRows = FileRows(source, table);
      std::vector<sql::Row> serverRows;
      for (const ValueRow& row : ServerRows(path, charset, name)) {
        sql::Row stored;
        for (const sql::Column& c : table.columns) {
          if (c.computed) continue;
          const auto it = row.find(c.name);
          if (c.type.array) {
            EXPECT_TRUE(it != row.end() && it->second.IsNull()) << c.name << ": an array column arrives NULL";
            continue;
          }
          if (it != row.end()) stored[c.name] = it->second;
        }
        serverRows.push_back(std::move(stored));
      }
      const auto inServer = test::RowsByKey(table, serverRows, "the target");
      const auto fromFile = test::RowsByKey(table, engineRows, "the file");
      const auto inScript = test::RowsByKey(table, table.rows, "the script");
      std::set<std::string>& refusedHere = refusedKeys[name];
      for (const auto& [key, row] : fromFile)
        if (refused(name, *row)) refusedHere.insert(key);
      for (const auto* side : {&fromFile, &inScript}) {
        const std::string what = side == &fromFile ? "the file" : "the script";
        for (const auto& [key, want] : *side) {
          const auto got = inServer.find(key);
          if (refusedHere.count(key)) {
            EXPECT_TRUE(got == inServer.end()) << name << " (" << key << ") was refused, yet it is in the target";
            continue;
          }
          if (got == inServer.end()) {
            ADD_FAILURE() << name << " (" << key << ") of " << what << " is missing from the target";
            continue;
          }
          for (const sql::Column& c : table.columns) {
            if (c.computed || c.type.array) continue;
            const auto value = got->second->find(c.name);
            if (value == got->second->end()) {
              ADD_FAILURE() << name << " (" << key << ")." << c.name << " was not read back";
              continue;
            }
            EXPECT_TRUE(test::SameStoredValue(Unpadded(want->at(c.name)), Unpadded(value->second), c.type))
                << name << " (" << key << ")." << c.name << ": " << what << " holds [" << want->at(c.name).ToString()
                << "], the target [" << value->second.ToString() << "]";
          }
        }
        for (const auto& [key, row] : inServer)
          if (!side->count(key)) ADD_FAILURE() << name << " (" << key << ") is in the target but not in " << what;
      }
    }
    return refusedKeys;
  }

  // The engine's warnings are the given ones, besides the data pages of the sample that hold no
  // record (the Firebird 2.1 copy's job table has two).
  void ExpectEngineWarnings(const std::vector<std::string>& expected) {
    std::vector<std::string> warnings;
    static const std::regex emptyPage(R"(^Page \d+ of relation \d+ \(real page #\d+\) has no readable data$)");
    for (const std::string& w : log.Texts("Warning"))
      if (!std::regex_match(w, emptyPage)) warnings.push_back(w);
    EXPECT_EQ(warnings, expected);
  }

  // The lines of the levels that tell of failures, emptied afterwards.
  std::vector<std::string> TakeErrorLines() {
    std::vector<std::string> errors;
    for (const auto& line : log.lines)
      if (IsErrorLine(line)) errors.push_back(line.level + ": " + line.text);
    log.Clear();
    return errors;
  }

  void ExpectNoErrorLines(const std::string& stage) {
    const std::vector<std::string> errors = TakeErrorLines();
    EXPECT_TRUE(errors.empty()) << stage << ": " << errors.size() << " error line(s), the first: " << errors.front();
  }

  TdmData data_;
  bool quoteNames_ = true;
};

// ---------------------------------------------------------------------------------------------
// The employee samples.

struct EmployeeCase {
  EmployeeGoldenFile file;
  std::string charset;  // of the target database and of the connections
};
void PrintTo(const EmployeeCase& c, std::ostream* os) { *os << c.file.name << " " << c.charset; }

std::vector<EmployeeCase> EmployeeCases() {
  std::vector<EmployeeCase> cases;
  for (const EmployeeGoldenFile& f : test::EmployeeGoldenFiles()) cases.push_back({f, "NONE"});
  cases.push_back({test::EmployeeGoldenFiles()[1], "UTF8"});
  return cases;
}

std::string EmployeeCaseName(const ::testing::TestParamInfo<EmployeeCase>& info) {
  std::string name = info.param.file.name + "_" + info.param.charset;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

class ExportRealEmployeeServer : public ExportRealServer, public ::testing::WithParamInterface<EmployeeCase> {};

// A record the server refused, as its log line tells it.
struct RefusedRecord {
  std::string table;
  int64_t number = 0;
  int64_t page = 0;
  std::string text;
};

// Splits the export's error lines into refused records and the rest.
void SplitErrors(const std::vector<test::LogLine>& lines, std::vector<RefusedRecord>& refused,
                 std::vector<std::string>& others) {
  static const std::regex place(
      R"(^Error on export of record #(\d+) on phisical page:(\d+) \(sequnce #\d+\); Source: (.*) RelID: \d+\r\n)");
  for (const test::LogLine& line : lines) {
    if (!IsErrorLine(line)) continue;
    std::smatch m;
    if (line.level == "ExportError" && std::regex_search(line.text, m, place))
      refused.push_back({m[3].str(), std::stoll(m[1].str()), std::stoll(m[2].str()), line.text});
    else
      others.push_back(line.level + ": " + line.text);
  }
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// The warnings of an export of a sample: the computed columns left out, and each array column
// whose values went in as NULL with their number (only rows that went in count).
// The values the file holds in an array column (its rows whose NULL bitmap says the array is there);
// the export sends them as NULL and counts them.
size_t ArrayValues(THighestDBStructure& highest, int32_t relationId, const std::string& field) {
  const TRDBFormat* newest = highest.GetTableExtractor(relationId, kRecordKindNormal).NewestFormat();
  size_t column = 0;
  for (int32_t i = 1; newest != nullptr && i <= static_cast<int32_t>(newest->StorableFieldCount()); ++i) {
    std::string name;
    highest.GetFieldName(relationId, i, name);
    if (name == field) column = static_cast<size_t>(i);
  }
  EXPECT_NE(column, 0u) << field;
  size_t values = 0;
  test::ForEachRow(highest.GetTableExtractor(relationId, kRecordKindNormal), [&](TDataRecord& record) {
    const auto* array = dynamic_cast<const TArrayDataField*>(record.Field(column));
    if (array != nullptr && array->HadValue()) ++values;
  });
  return values;
}

// jobRows, budgetRows: the array values of the rows that went in.
std::vector<std::string> SampleWarnings(size_t jobRows, size_t budgetRows) {
  std::vector<std::string> warnings = {
      "Destination table \"EMPLOYEE\"; Field FULL_NAME is calculated! Will be skipped...",
      "Destination table \"SALARY_HISTORY\"; Field NEW_SALARY is calculated! Will be skipped...",
      "Destination table \"SALES\"; Field AGED is calculated! Will be skipped..."};
  if (jobRows > 0)
    warnings.push_back("Destination table \"JOB\"; Field LANGUAGE_REQ is an array: " + std::to_string(jobRows) +
                       " value(s) exported as NULL");
  if (budgetRows > 0)
    warnings.push_back("Destination table \"PROJ_DEPT_BUDGET\"; Field QUART_HEAD_CNT is an array: " +
                       std::to_string(budgetRows) + " value(s) exported as NULL");
  return Sorted(warnings);
}

// The rows the "Not Manage" export cannot put into the script's schema. The foreign keys stay on
// and the relations go in relation-id order, so every row whose reference is not in the target
// yet is refused: every department (each names a manager, an employee that comes later, or a head
// department that was itself refused), hence every employee (its department), every project with
// a team leader, and every row of the tables that refer to employees or projects (the project
// members, the budgets, the salary history, the sales). Countries, jobs and customers refer to
// nothing missing.
bool RefusedWithKeysOn(const std::string& table, const sql::Row& row) {
  static const std::set<std::string> allRows = {"DEPARTMENT",     "EMPLOYEE",       "EMPLOYEE_PROJECT",
                                                "PROJ_DEPT_BUDGET", "SALARY_HISTORY", "SALES"};
  if (allRows.count(table)) return true;
  return table == "PROJECT" && !row.at("TEAM_LEADER").IsNull();
}

TEST_P(ExportRealEmployeeServer, NotManageFillsTheScriptsSchemaWithTheFilesRows) {
  const EmployeeCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(c.file.name);
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const std::string path = SchemaTarget(c.charset);
  if (HasFatalFailure()) return;
  const std::unique_ptr<Source> source = Open(c.file.name);
  ExpectNoErrorLines("relation list");
  const sql::Database& script = sql::EmployeeScript();
  const std::map<std::string, int32_t> ids = RelationIds(*source);
  // Relations of the file the script does not make have no table in the target.
  std::vector<std::string> withoutTable;
  for (const auto& [name, id] : ids)
    if (!script.Tables().count(name)) withoutTable.push_back(name);

  // The rows the file holds, and which of them the server will refuse.
  std::map<std::string, std::vector<sql::Row>> fileRows;
  std::map<std::string, size_t> expectedRefused;
  size_t tablesWithRows = 0;
  for (const auto& [name, table] : script.Tables()) {
    fileRows[name] = FileRows(*source, table);
    size_t refused = 0;
    for (const sql::Row& row : fileRows[name]) refused += RefusedWithKeysOn(name, row) ? 1 : 0;
    if (refused > 0) expectedRefused[name] = refused;
    if (refused < fileRows[name].size()) ++tablesWithRows;
  }
  // A shipped order of a customer on hold breaks a CHECK of the sales table; that CHECK looks the
  // customer up, so it only bites when the customers went in before the sales (a lower relation
  // id). The server tries the CHECK before the foreign keys.
  size_t onHoldShipped = 0;
  if (ids.at("CUSTOMER") < ids.at("SALES")) {
    std::set<std::string> onHold;
    for (const sql::Row& customer : fileRows["CUSTOMER"])
      if (Unpadded(customer.at("ON_HOLD")).text == "*") onHold.insert(customer.at("CUST_NO").ToString());
    for (const sql::Row& sale : fileRows["SALES"])
      if (Unpadded(sale.at("ORDER_STATUS")).text == "shipped" && onHold.count(sale.at("CUST_NO").ToString()))
        ++onHoldShipped;
  }

  log.Clear();

  EXPECT_EQ(ExportAll(*source, kIntegrityNotManage), static_cast<int>(tablesWithRows));
  // Only the job rows went in of the tables with array columns: the budgets' arrays were not
  // exported at all.
  EXPECT_EQ(Sorted(log.Texts("ExportWarning")),
            SampleWarnings(ArrayValues(*source->highest, ids.at("JOB"), "LANGUAGE_REQ"), 0));
  ExpectEngineWarnings({std::to_string(ids.size()) + " tables has been processed."});
  for (const auto& line : log.lines)
    EXPECT_TRUE(line.text.rfind("Deactivate", 0) != 0 && line.text.rfind("Activate", 0) != 0) << line.text;

  std::vector<RefusedRecord> refused;
  std::vector<std::string> others;
  SplitErrors(log.lines, refused, others);
  // A relation without a table is refused, and its readable records are named as not exported.
  std::vector<std::string> expectedOthers;
  for (const std::string& name : withoutTable) {
    expectedOthers.push_back("ExportError: " + name + " RelID=" + std::to_string(ids.at(name)) + ": \r\nCannot prepare \"select * from \"" + name + "\"\": ");
    expectedOthers.push_back("ExportError: ");
  }
  ASSERT_EQ(others.size(), expectedOthers.size()) << (others.empty() ? "" : others.front());
  for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(others[i].rfind(expectedOthers[i], 0), 0u) << others[i];
  for (size_t i = 1; i < others.size(); i += 2) {
    const std::string& name = withoutTable[i / 2];
    EXPECT_NE(others[i].find(" readable record(s) of " + name + " (RelID=" + std::to_string(ids.at(name)) +
                             ") were not exported."),
              std::string::npos)
        << others[i];
  }
  std::map<std::string, size_t> refusedByTable;
  size_t checks = 0;
  for (const RefusedRecord& r : refused) {
    ++refusedByTable[r.table];
    const bool foreignKey = r.text.find("violation of FOREIGN KEY constraint") != std::string::npos;
    const bool onHoldCheck = r.table == "SALES" && r.text.find("Operation violates CHECK constraint") != std::string::npos;
    EXPECT_TRUE(foreignKey || onHoldCheck) << r.text;
    checks += onHoldCheck ? 1 : 0;
  }
  EXPECT_EQ(refusedByTable, expectedRefused);
  EXPECT_EQ(checks, onHoldShipped);
  log.Clear();

  const auto refusedKeys = CompareTables(path, c.charset, *source, c.file, RefusedWithKeysOn);
  for (const auto& [table, keys] : refusedKeys) EXPECT_EQ(keys.size(), expectedRefused[table]) << table;
  ExpectNoErrorLines("read back");
  std::cout << c.file.name << ": " << refused.size() << " rows refused (" << checks << " by the CHECK on shipped "
            << "orders of customers on hold), " << tablesWithRows << " tables filled\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, ExportRealEmployeeServer, ::testing::ValuesIn(EmployeeCases()), EmployeeCaseName);

// "More restored data" over the script's schema: every kind but the unique constraints is switched
// off before the rows go in and on again afterwards; every row of the file arrives.
TEST_F(ExportRealServer, MoreRestoredDataBracketsTheEmployeeExport) {
  const EmployeeGoldenFile& file = test::EmployeeGoldenFiles()[1];
  TOLVENIK_REQUIRE_TESTDATA(file.name);
  TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql");
  const std::string path = SchemaTarget("NONE");
  if (HasFatalFailure()) return;
  const std::unique_ptr<Source> source = Open(file.name);
  ExpectNoErrorLines("relation list");
  const size_t jobRows = ArrayValues(*source->highest, RelationIds(*source).at("JOB"), "LANGUAGE_REQ");
  const size_t budgetRows = ArrayValues(*source->highest, RelationIds(*source).at("PROJ_DEPT_BUDGET"), "QUART_HEAD_CNT");
  log.Clear();

  EXPECT_EQ(ExportAll(*source, kIntegrityMoreData), 10);
  std::vector<std::string> bracket;
  for (const auto& line : log.lines)
    if (line.level == "ExportInfo" && (line.text.rfind("Deactivate", 0) == 0 || line.text.rfind("Activate", 0) == 0))
      bracket.push_back(line.text);
  EXPECT_EQ(bracket, (std::vector<std::string>{"Deactivate triggers", "Deactivate domain constraints",
                                               "Deactivate not null constraints", "Deactivate check constraints",
                                               "Deactivate FK", "Deactivate indices", "Activate indices",
                                               "Activate not null constraints", "Activate check constraints",
                                               "Activate FK constraints", "Activate domain constraints",
                                               "Activate triggers"}));
  // Each kind's objects were switched one by one, off and on again.
  EXPECT_TRUE(log.Has("ExportInfo", "Deactivating constraint \"INTEG_80\" of \"CHECK\""));
  EXPECT_TRUE(log.Has("ExportInfo", "Activating constraint \"INTEG_80\" of \"CHECK\""));
  EXPECT_EQ(Sorted(log.Texts("ExportWarning")), SampleWarnings(jobRows, budgetRows));
  ExpectEngineWarnings({});
  ExpectNoErrorLines("export with the bracket");
  for (const TConstraintKind kind : {TConstraintKind::ForeignKey, TConstraintKind::Check, TConstraintKind::NotNull,
                                     TConstraintKind::Trigger, TConstraintKind::Index, TConstraintKind::Domain})
    EXPECT_EQ(data_.CountDeactivated(kind), 0) << "kind " << static_cast<int>(kind) << " is on again";

  CompareTables(path, "NONE", *source, file, [](const std::string&, const sql::Row&) { return false; });
  ExpectNoErrorLines("read back");
}

// ---------------------------------------------------------------------------------------------
// The structure.

struct StructureCase {
  std::string file;
  std::vector<std::string> created;     // the tables the structure export makes, in name order
  std::vector<std::string> refused;     // the relations whose DDL the server refuses
  std::vector<std::string> errorLines;  // what else the runs log as errors
};
void PrintTo(const StructureCase& c, std::ostream* os) { *os << c.file; }

std::string StructureCaseName(const ::testing::TestParamInfo<StructureCase>& info) {
  std::string name = info.param.file;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

const std::vector<std::string> kSampleTables = {"COUNTRY",          "CUSTOMER",       "DEPARTMENT", "EMPLOYEE",
                                                "EMPLOYEE_PROJECT", "JOB",            "PROJECT",    "PROJ_DEPT_BUDGET",
                                                "SALARY_HISTORY",   "SALES"};

std::vector<std::string> With(std::vector<std::string> names, const std::string& name) {
  names.push_back(name);
  return Sorted(names);
}

// No listed relation of these files is refused: the DDL of the samples is what the engine reads
// from whole formats, and of the damaged file's relations (whose system relations are gone: no
// names, and formats for two relations only) just one has fields to declare; the other one's
// format holds none, so the export passes it by, like every relation without a format. Building
// the DDL reads the damaged file's RDB$DATABASE, which is unreadable.
const std::vector<StructureCase> kStructureCases = {
    {"fb21-4k-employee.fdb", kSampleTables, {}, {}},
    {"fb25-4k-employee.fdb", kSampleTables, {}, {}},
    {"ibxe-1k-employee.ib", With(kSampleTables, "BIOLIFE"), {}, {}},
    {"ods10.1-1k-damaged.gdb",
     {"unknown_name_151"},
     {},
     {"Error: Cannot read record for PageNum=336; RecNumber=0", "Error: Found no records in RDB$DATABASE!"}},
};

class ExportRealStructureServer : public ExportRealServer, public ::testing::WithParamInterface<StructureCase> {};

TEST_P(ExportRealStructureServer, TheServerRefusesExactlyTheListedRelations) {
  const StructureCase& c = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(c.file);
  const std::string path = NewTarget("structure", "NONE");
  Connect(path, "NONE");
  if (HasFatalFailure()) return;
  const std::unique_ptr<Source> source = Open(c.file);
  if (c.file.find("damaged") == std::string::npos)
    ExpectNoErrorLines("relation list");
  else
    log.Clear();  // the damaged file's list logs its damaged pages; the census tests check those
  EXPECT_EQ(ExportStructure(*source), c.refused);
  std::vector<RefusedRecord> none;
  std::vector<std::string> errors;
  SplitErrors(log.lines, none, errors);
  std::vector<std::string> refusals;
  for (const std::string& e : errors)
    if (e.rfind("ExportError: Error while executing script to create relation RelID=", 0) == 0) refusals.push_back(e);
  EXPECT_EQ(refusals.size(), c.refused.size());
  errors.erase(std::remove_if(errors.begin(), errors.end(),
                              [](const std::string& e) { return e.rfind("ExportError: Error while executing", 0) == 0; }),
               errors.end());
  EXPECT_EQ(errors, c.errorLines);
  log.Clear();

  std::vector<std::string> tables;
  data_.GetTableList(data_.ExportDataBase(), tables, false);
  EXPECT_EQ(Sorted(tables), c.created);
}

INSTANTIATE_TEST_SUITE_P(TestData, ExportRealStructureServer, ::testing::ValuesIn(kStructureCases), StructureCaseName);

// One record as the export walks it: its number among the relation's tried records, its page and
// its values by column name.
struct WalkedRecord {
  int64_t number = 0;
  int64_t page = 0;
  ValueRow values;
};

// The records of the relation in the export's order; the columns mapped as the export maps them
// (the k-th field that is not deleted is the relation's k-th field).
std::vector<WalkedRecord> WalkRecords(THighestDBStructure& highest, const TExportRelation& relation) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= relation.fieldsCount; ++i) {
    std::string name;
    highest.GetFieldName(relation.relationId, i, name);
    names.push_back(name);
  }
  std::vector<WalkedRecord> records;
  TTableExtractor& table = highest.GetTableExtractor(relation.relationId, kRecordKindNormal);
  int64_t tried = 0;
  for (int index = 1; index <= relation.pageCount; ++index) {
    int64_t page = -1;
    int32_t sequence = 0;
    bool ok = table.GotoPage(index, page, sequence);
    if (page < 0) break;
    while (ok) {
      ++tried;
      TDataRecord* record = table.CurrentRecord();
      if (record == nullptr) break;
      WalkedRecord walked{tried, page, {}};
      size_t k = 0;
      for (size_t j = 1; j <= record->FieldCount() && k < names.size(); ++j) {
        if (record->IsFieldDeleted(j)) continue;
        if (record->Field(j)->Descriptor().GetType() != kDTypeArray)
          if (const auto value = test::ValueOfField(record->Field(j))) walked.values[names[k]] = *value;
        ++k;
      }
      records.push_back(std::move(walked));
      try {
        ok = table.Next();
      } catch (const std::exception&) {
        ok = false;
      }
    }
  }
  return records;
}

// Into the structure the damaged file's DDL made, every relation is exported: a relation without
// fields is refused with its reason, and the table that was made holds exactly the rows the engine
// reads, less the rows the server refused, each of which is logged with its record number and page.
// (The file's system relations are gone, so only one relation has fields, and its one data page
// holds no readable record: nothing arrives, and nothing is refused.)
TEST_F(ExportRealServer, DamagedFileArrivesAsTheEngineReadsIt) {
  const std::string file = "ods10.1-1k-damaged.gdb";
  TOLVENIK_REQUIRE_TESTDATA(file);
  const std::string path = NewTarget("damaged", "NONE");
  Connect(path, "NONE");
  if (HasFatalFailure()) return;
  const std::unique_ptr<Source> source = Open(file);
  EXPECT_TRUE(ExportStructure(*source).empty());
  log.Clear();  // what the list and the structure log is checked above

  const std::vector<TExportRelation> relations = Relations(*source);
  std::vector<std::string> tables;
  data_.GetTableList(data_.ExportDataBase(), tables, false);
  ASSERT_EQ(tables, std::vector<std::string>{"unknown_name_151"});
  // The one table that was made gets no row: its relation's only data page holds no readable record.
  EXPECT_EQ(ExportAll(*source, kIntegrityNotManage), 0);
  EXPECT_TRUE(log.Has("Warning", "Page 1 of relation 151 (real page #2652) has no readable data"));
  EXPECT_TRUE(log.HasContaining("ExportInfo", "Into table \"unknown_name_151\" (from RelID:151) 0 records has been added"));

  std::vector<RefusedRecord> refused;
  std::vector<std::string> others;
  SplitErrors(log.lines, refused, others);
  // Every relation without fields is refused with the reason, and one whose rows the engine reads
  // says first how many of them go nowhere and why (relation 149: the field descriptors of its
  // format are lost); reading the unreadable RDB$DATABASE for the character set of each relation's
  // texts logs its failure.
  std::vector<std::string> noFields;
  for (const TExportRelation& r : relations) {
    if (r.fieldsCount != 0) continue;
    if (const size_t readable = WalkRecords(*source->highest, r).size(); readable > 0)
      noFields.push_back("ExportError: " + std::to_string(readable) + " readable record(s) of " + r.name + " (RelID=" +
                         std::to_string(r.relationId) + ") cannot be exported: its record format #1 describes no field "
                         "(the format's field descriptors are empty or damaged).");
    noFields.push_back("ExportError: " + r.name + " RelID=" + std::to_string(r.relationId) + ": \r\nThe source table (" +
                         r.name + ") has no fields!\r\nTable may be deleted from source database. Try to use external "
                         "metadata.\r\nExport for this table is unavailable!");
  }
  std::vector<std::string> reasons;
  for (const std::string& e : others) {
    if (e == "Error: Found no records in RDB$DATABASE!" || e.rfind("Error: Cannot read record for PageNum=", 0) == 0)
      continue;
    reasons.push_back(e);
  }
  EXPECT_EQ(reasons, noFields);
  log.Clear();

  for (const TExportRelation& relation : relations) {
    if (relation.name != "unknown_name_151") continue;
    const std::vector<WalkedRecord> records = WalkRecords(*source->highest, relation);
    const std::vector<ValueRow> rows = ServerRows(path, "NONE", relation.name);
    std::set<std::string> columns;
    for (const WalkedRecord& r : records)
      for (const auto& [name, value] : r.values) columns.insert(name);
    std::map<int64_t, int64_t> refusedHere;
    for (const RefusedRecord& r : refused) {
      EXPECT_EQ(r.table, relation.name);
      refusedHere[r.number] = r.page;
    }
    std::multiset<std::string> expected, actual;
    for (const WalkedRecord& r : records) {
      const auto it = refusedHere.find(r.number);
      if (it == refusedHere.end()) {
        expected.insert(RowText(r.values, columns));
        continue;
      }
      EXPECT_EQ(it->second, r.page) << "record #" << r.number;
      refusedHere.erase(it);
    }
    EXPECT_TRUE(refusedHere.empty()) << "a refused record the walk does not know";
    for (const ValueRow& row : rows) actual.insert(RowText(row, columns));
    EXPECT_EQ(actual, expected);
    EXPECT_TRUE(records.empty());
  }
  ExpectNoErrorLines("read back");
}

}  // namespace
}  // namespace tolvenik
