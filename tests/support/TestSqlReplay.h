#pragma once
// Replays an SQL script that builds a database (the sample employee script) in memory, so that a
// test can compare the rows a database file holds with the rows the script stores, and the system
// relations of the file with the schema the script declares.
//
// What it understands, and nothing more (anything else that would change stored rows raises
// SqlReplayError, so a script it cannot follow fails the test instead of being misread):
//   - CREATE DOMAIN (type, DEFAULT, NOT NULL, CHECK), CREATE TABLE (column types, DEFAULT,
//     COMPUTED BY, NOT NULL, column and table PRIMARY KEY, UNIQUE, FOREIGN KEY or REFERENCES,
//     CHECK), ALTER TABLE ... ADD of a key or a CHECK, CREATE [UNIQUE] [ASCENDING|DESCENDING]
//     INDEX, ALTER INDEX ACTIVE/INACTIVE, CREATE VIEW (its columns), CREATE GENERATOR, SET
//     GENERATOR, CREATE TRIGGER (bodies of IF/THEN, INSERT, assignments to NEW columns,
//     POST_EVENT), ALTER TRIGGER ACTIVE/INACTIVE, SET TERM;
//   - INSERT ... VALUES, UPDATE ... SET ... WHERE, DELETE ... WHERE, with expressions of literals,
//     columns, OLD./NEW. columns, USER, GEN_ID, + - * / and conditions of = <> < > <= >=, IN,
//     BETWEEN, IS NULL, NOT, AND, OR;
//   - everything else (procedures, exceptions, grants, COMMIT) is skipped: it stores no rows and
//     declares nothing the tests compare.
//
// Values follow SQL dialect 3: exact numbers keep their scale (a product adds the scales, a
// quotient has the sum of the scales and is truncated), a stored exact number is rounded half away
// from zero to its column's scale, FLOAT columns keep a single-precision value, and a two-digit year
// is taken in the 1900s from 50 on and in the 2000s below.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvenik::test::sql {

class SqlReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Stmt;  // a parsed trigger statement
class Executor;

struct Timestamp {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  auto operator<=>(const Timestamp&) const = default;
};

enum class ValueKind { Null, Exact, Approx, Text, Timestamp };

struct Value {
  ValueKind kind = ValueKind::Null;
  int64_t mantissa = 0;  // Exact: value = mantissa * 10^scale
  int scale = 0;
  double approx = 0;  // Approx
  std::string text;   // Text (also the contents of a text blob)
  Timestamp time{};   // Timestamp
  bool now = false;   // Timestamp: 'NOW', a moment the script does not fix

  static Value Null() { return {}; }
  static Value Exact(int64_t mantissa, int scale);
  static Value Approx(double value);
  static Value Text(std::string text);
  static Value Time(Timestamp t);

  [[nodiscard]] bool IsNull() const { return kind == ValueKind::Null; }
  // For messages and keys: NULL, 123.45, 'text', 1993-12-20 (time left out at midnight).
  [[nodiscard]] std::string ToString() const;
};

enum class BaseType { Char, Varchar, Smallint, Integer, Bigint, Float, Double, Date, Time, Timestamp, Blob };

// NUMERIC and DECIMAL are stored as SMALLINT, INTEGER or BIGINT by their precision; this keeps
// which of them was declared.
enum class NumericKind { None, Numeric, Decimal };

struct ColumnType {
  BaseType base = BaseType::Integer;
  int length = 0;  // characters of CHAR and VARCHAR
  int scale = 0;   // exact numbers: 0 or negative
  bool array = false;
  // As declared, beyond what the stored values need.
  NumericKind numeric = NumericKind::None;
  int precision = 0;      // NUMERIC and DECIMAL: the declared digits
  int dimensions = 0;     // of an array
  int segmentLength = 0;  // BLOB(segment length, sub-type)
  int blobSubType = 0;
};

struct Column {
  std::string name;  // upper case
  ColumnType type;
  bool computed = false;
  std::optional<Value> defaultValue;  // the column's own, else its domain's
  std::string domain;                 // the domain it is declared with; empty for a built-in type
  bool notNull = false;               // NOT NULL on the column itself (not its domain's)
  std::optional<std::string> defaultSource;  // its own DEFAULT as written, e.g. 'NOW' or NULL
};

using Row = std::map<std::string, Value>;  // column name -> value

struct ForeignKey {
  std::vector<std::string> columns;
  std::string table;                    // the table it references
  std::vector<std::string> referenced;  // that table's columns; empty: its primary key
};

struct Table {
  std::string name;
  std::vector<Column> columns;  // in the order declared, computed ones too
  std::vector<std::string> primaryKey;
  std::vector<std::vector<std::string>> uniqueKeys;
  std::vector<ForeignKey> foreignKeys;  // also those ALTER TABLE adds
  size_t checks = 0;                    // CHECK constraints of the table and of its columns
  std::vector<Row> rows;
  [[nodiscard]] const Column* FindColumn(const std::string& name) const;
  // The primary key's values of a row, as text: "JOB_CODE=CEO, JOB_GRADE=1, ...".
  [[nodiscard]] std::string KeyOf(const Row& row) const;
};

struct Domain {
  std::string name;
  ColumnType type;
  std::optional<Value> defaultValue;
  std::optional<std::string> defaultSource;  // as written
  bool notNull = false;
};

struct Index {
  std::string name, table;
  std::vector<std::string> columns;
  bool unique = false, descending = false;
  bool active = true;  // as the last ALTER INDEX leaves it
};

struct View {
  std::string name;
  std::vector<std::string> columns;  // its column list, else the names its SELECT list gives
};

struct Generator {
  std::string name;
  int64_t value = 0;  // what it holds at the end of the script
};

class Database {
 public:
  // Runs every statement of the script; SqlReplayError on what it cannot follow.
  void RunScript(const std::string& script);
  // Runs one statement (without its terminator); the number of rows it inserted, changed or
  // deleted (0 for statements that store no rows).
  size_t Run(const std::string& statement);

  [[nodiscard]] const std::map<std::string, Table>& Tables() const { return tables_; }
  [[nodiscard]] const Table& GetTable(const std::string& name) const;
  [[nodiscard]] const std::map<std::string, Domain>& Domains() const { return domains_; }
  [[nodiscard]] const std::vector<Index>& Indices() const { return indices_; }
  [[nodiscard]] const std::map<std::string, View>& Views() const { return views_; }
  // In the order the script creates them.
  [[nodiscard]] std::vector<Generator> Generators() const;

 private:
  friend class Executor;
  struct Trigger {
    std::string name, table;
    bool before = false;
    std::string event;  // INSERT, UPDATE or DELETE
    bool active = true;
    std::shared_ptr<const Stmt> body;
  };
  std::map<std::string, Domain> domains_;
  std::map<std::string, Table> tables_;
  std::vector<Index> indices_;
  std::map<std::string, View> views_;
  std::map<std::string, int64_t> generators_;
  std::vector<std::string> generatorOrder_;
  std::vector<Trigger> triggers_;
};

// Converts a value to what a column of the type stores (rounding exact numbers to the column's
// scale, a FLOAT through single precision, dates from text); SqlReplayError when it cannot.
[[nodiscard]] Value StoreAs(const Value& v, const ColumnType& type);
// How a column of the type is stored in RDB$FIELDS of a dialect 3 database: the field type code,
// the length in bytes (characters for CHAR and VARCHAR), the scale and the sub-type (1 NUMERIC,
// 2 DECIMAL, a blob's sub-type).
struct FieldStorage {
  int type = 0, length = 0, scale = 0, subType = 0;
};
[[nodiscard]] FieldStorage StorageOf(const ColumnType& type);

// The sample employee script of the test data (reference/employee.sql): its text, and its replay,
// run once and shared. Both raise std::runtime_error when the file is missing (a test first skips
// through TOLVENIK_REQUIRE_TESTDATA("reference/employee.sql")).
[[nodiscard]] const std::string& EmployeeScriptText();
[[nodiscard]] const Database& EmployeeScript();
// The script as a schema only: without CREATE DATABASE and without the INSERT, UPDATE and DELETE
// statements (those inside procedure and trigger bodies stay). Statements end at the terminator
// SET TERM sets; comments and quoted texts are stepped over.
[[nodiscard]] std::string SchemaOnlyScript(const std::string& script);

// Three-way comparison in SQL terms (text compared without trailing blanks, numbers by value,
// text converted to the other side's kind); nothing when either side is NULL.
[[nodiscard]] std::optional<int> Compare(const Value& a, const Value& b);

}  // namespace tolvenik::test::sql
