/*
 * Shows a target table's rows as text, a portion at a time, and runs the statements that drop or
 * empty tables. Opening a table starts a read-only transaction, describes the columns and executes
 * a select; fetching then converts rows to text until the end, where the statement and transaction
 * are released but the rows stay. The explorer holds one such content and a pointer to the
 * connection. It closes the content before changing or renewing that connection, because the open
 * cursor depends on it.
 */
#include "uDBExplorer.h"

#include <ibase.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "rows/uDataFields.h"
#include "uData.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {

namespace {


// For messages only; table names in SQL go through IdentifierForDialect, which takes the dialect
// into account.
std::string Quoted(const std::string& table) { return "\"" + table + "\""; }

constexpr int kCharsetIdMask = 0xFF;  // the low byte of a text column's subtype; the collation above
constexpr int kBlobSubtypeText = 1;

std::string TwoDigits(int value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", value);
  return buffer;
}

std::string DateText(const fbclient::TFbDate& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buffer;
}

std::string TimeText(const fbclient::TFbTime& t) {
  return TwoDigits(t.hours) + ":" + TwoDigits(t.minutes) + ":" + TwoDigits(t.seconds);
}

// An exact numeric at its scale: -12345 at scale -2 is "-123.45".
std::string ScaledText(std::int64_t raw, int scale) {
  // A positive scale adds zeros: 12 at scale 2 is "1200", while 0 stays "0".
  if (scale >= 0) {
    std::string text = std::to_string(raw);
    if (raw != 0) text.append(static_cast<std::size_t>(scale), '0');
    return text;
  }
  const bool negative = raw < 0;
  std::string digits = std::to_string(raw);
  // The sign is cut from the text instead of negating the number, since the lowest 64-bit value
  // has no positive counterpart.
  if (negative) digits.erase(0, 1);
  const std::size_t decimals = static_cast<std::size_t>(-scale);
  // Pads until one digit is left before the point: -5 at scale -2 goes from "5" to "005" and ends
  // as "-0.05".
  if (digits.size() <= decimals) digits.insert(0, decimals - digits.size() + 1, '0');
  digits.insert(digits.size() - decimals, ".");
  return (negative ? "-" : "") + digits;
}

TContentColumn DescribeColumn(const fbclient::TFbDescriptor& d, const std::string& connectionCodec) {
  TContentColumn column;
  column.title = d.alias.empty() ? d.name : d.alias;
  int charsetId = -1;
  if (d.type == SQL_TEXT || d.type == SQL_VARYING) charsetId = d.subtype & kCharsetIdMask;
  else if (d.type == SQL_BLOB && d.subtype == kBlobSubtypeText) charsetId = d.scale & kCharsetIdMask;
  if (charsetId < 0) return column;
  // Tested before the connection's codec is considered: these two sets do not say how their bytes
  // are to be read, so the choice is left to the user.
  if (charsetId == fbclient::kCharsetNone || charsetId == fbclient::kCharsetOctets) {
    column.encoding = TCellEncoding::UserChosen;
    return column;
  }
  // The server sends text in the connection's character set; with NONE in the column's own.
  column.encoding = TCellEncoding::Codec;
  column.codec = connectionCodec.empty() ? CodecOfCharsetId(charsetId) : connectionCodec;
  if (column.codec.empty()) column.codec = "CP1252";
  return column;
}

std::string CellText(const fbclient::TFbStatement& statement, int index) {
  const fbclient::TFbDescriptor& d = statement.Column(index);
  switch (d.type) {
    case SQL_SHORT:
    case SQL_LONG:
    // The value is read at the column's own scale, and the same scale then places the decimal
    // point.
    case SQL_INT64: return ScaledText(statement.GetInt64(index, d.scale), d.scale);
    case SQL_FLOAT:
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return FloatToStrGeneral(statement.GetDouble(index));  // a "." whatever the locale
    case SQL_TYPE_DATE: return DateText(statement.GetDate(index));
    case SQL_TYPE_TIME: return TimeText(statement.GetTime(index));
    case SQL_TIMESTAMP: {
      const fbclient::TFbTimestamp stamp = statement.GetTimestamp(index);
      return DateText(stamp.date) + " " + TimeText(stamp.time);
    }
    case SQL_BOOLEAN: return statement.GetBoolean(index) ? "True" : "False";
    case SQL_TEXT:
    case SQL_VARYING: return statement.GetText(index);
    case SQL_BLOB: return d.subtype == kBlobSubtypeText ? statement.GetBlob(index) : "(BLOB)";
    default: return "(" + std::to_string(d.type) + ")";
  }
}

}  // namespace

// --- TTableContent ---

TTableContent::~TTableContent() { Release(); }

void TTableContent::Open(TTargetConnection& connection, const std::string& table) {
  // Ends the previous table's cursor and empties its columns and rows, so the new ones are not
  // added to the old.
  Close();
  table_ = table;
  const std::string sql = SelectAllStatement(table, connection.Dialect());
  try {
    transaction_ = std::make_unique<fbclient::TFbTransaction>(connection.Attachment(), ReadOnlyTransactionParams());
    statement_ = std::make_unique<fbclient::TFbStatement>(*transaction_, sql, connection.Dialect());
    const std::string connectionCodec = CodecOfCharset(connection.Params().charset);
    for (int i = 0; i < statement_->ColumnCount(); ++i)
      columns_.push_back(DescribeColumn(statement_->Column(i), connectionCodec));
    statement_->Execute();
  } catch (...) {
    // Leaves no half-open table behind: the name, columns, statement and transaction are cleared
    // before the error goes on.
    Close();
    throw;
  }
}

void TTableContent::Release() {
  // The statement was created on the transaction and has to go first. Columns and rows are not
  // touched, so what was fetched can still be shown.
  statement_.reset();
  if (transaction_ && transaction_->IsActive()) {
    try {
      transaction_->Commit();
    } catch (const std::exception&) {
      // A read-only transaction has nothing to keep; the destructor rolls back.
    }
  }
  transaction_.reset();
}

void TTableContent::Close() {
  Release();
  table_.clear();
  columns_.clear();
  rows_.clear();
  atEnd_ = false;
}

int TTableContent::FetchMore(int count) {
  if (!CanFetchMore()) return 0;
  int added = 0;
  try {
    while (added < count) {
      if (!statement_->Fetch()) {
        // Marks the end before the resources go. With 5 rows left and a count of 20, the call
        // returns 5 and the transaction does not stay open while the user looks at them.
        atEnd_ = true;
        Release();
        break;
      }
      TContentRow row(columns_.size());
      // A null column is skipped and its cell keeps its initial state, which tells it from a
      // column holding empty text.
      for (int i = 0; i < static_cast<int>(columns_.size()); ++i)
        if (!statement_->IsNull(i)) row[static_cast<std::size_t>(i)] = CellText(*statement_, i);
      rows_.push_back(std::move(row));
      ++added;
    }
  } catch (...) {
    // A failed fetch ends the reading for good. Rows added before it remain in rows_, although the
    // caller gets the exception and not their number.
    atEnd_ = true;
    Release();
    throw;
  }
  return added;
}

// --- texts and statements ---

std::string DropQuestion(const std::string& table) { return "Drop table " + Quoted(table) + "?"; }
std::string EmptyQuestion(const std::string& table) { return "Empty table " + Quoted(table) + "?"; }
std::string DroppedText(const std::string& table) { return "Table " + Quoted(table) + " has been dropped!"; }
std::string EmptiedText(const std::string& table) { return "Table " + Quoted(table) + " now is empty!"; }

std::string CantGetDataText(const std::string& table, const std::string& className, const std::string& message) {
  return "Can't get data from table " + Quoted(table) + kCrLf + className + ": " + kCrLf + message;
}

std::string DropTableStatement(const std::string& table, int dialect) {
  return "drop table " + IdentifierForDialect(table, dialect);
}

std::string DeleteAllRowsStatement(const std::string& table, int dialect) {
  return "delete from " + IdentifierForDialect(table, dialect);
}

std::string SelectAllStatement(const std::string& table, int dialect) {
  return "select * from " + IdentifierForDialect(table, dialect);
}

// --- TDBExplorer ---

void TDBExplorer::SetDatabase(TTargetConnection* database) {
  // Null is ignored and does not clear the choice; choosing the same connection again leaves the
  // shown content open.
  if (database == nullptr || database == database_) return;
  content_.Close();
  database_ = database;
}

std::vector<std::string> TDBExplorer::ReadTableList() {
  std::vector<std::string> list;
  if (!HasConnectedDatabase()) return list;
  if (data_ != nullptr) {
    data_->GetTableList(*database_, list, false);
    return list;
  }
  // Without a shared data module, a temporary one does the same job for this call.
  TdmData module;
  module.GetTableList(*database_, list, false);
  return list;
}

void TDBExplorer::OpenStoreDataSets() {
  if (data_ != nullptr && data_->StoreReady()) data_->OpenStoreDataSets();
}

void TDBExplorer::ShowTableData(const std::string& table) {
  const bool blank = table.find_first_not_of(' ') == std::string::npos;
  if (blank || database_ == nullptr) {
    content_.Close();
    return;
  }
  // Reconnects only if the connection is down. A blank name or a missing database has already
  // closed the content above.
  if (!database_->IsConnected()) database_->Reconnect();
  content_.Open(*database_, table);
}

void TDBExplorer::RefreshContent() {
  if (content_.Table().empty() || database_ == nullptr) return;
  // The name is copied because Open first closes the content, which clears the stored name before
  // the new one is read.
  ShowTableData(std::string(content_.Table()));
}

void TDBExplorer::Reconnect() {
  content_.Close();
  if (HasConnectedDatabase()) database_->Reconnect();
}

TTargetConnection& TDBExplorer::RequireDatabase() {
  if (database_ == nullptr) throw std::logic_error("No target database is chosen");
  return *database_;
}

std::int64_t TDBExplorer::RunStatement(const std::string& sql) {
  TTargetConnection& database = RequireDatabase();
  fbclient::TFbTransactionOptions options;
  options.isolation = fbclient::TFbIsolation::ReadCommitted;
  options.nowait = true;  // a table another attachment holds fails at once
  fbclient::TFbTransaction transaction(database.Attachment(), options);
  std::int64_t rows = 0;
  {
    // The inner block frees the statement before the commit, after its row count has been read. If
    // execution fails, the commit is not reached and the transaction ends without keeping
    // anything.
    fbclient::TFbStatement statement(transaction, sql, database.Dialect());
    statement.Execute();
    rows = statement.RowsAffected();
  }
  transaction.Commit();
  return rows;
}

void TDBExplorer::DropTable(const std::string& table) {
  // The statement is built before reconnecting, so a missing database or a name the dialect cannot
  // write raises while the shown content is still open. Reconnect then closes the explorer's own
  // cursor, which might be reading this very table.
  const std::string sql = DropTableStatement(table, RequireDatabase().Dialect());
  Reconnect();
  RunStatement(sql);
}

std::int64_t TDBExplorer::EmptyTable(const std::string& table) {
  const std::string sql = DeleteAllRowsStatement(table, RequireDatabase().Dialect());
  Reconnect();
  return RunStatement(sql);
}

void TDBExplorer::EmptyTables(const std::vector<std::string>& tables,
                              const std::function<void(int index, const std::string& statement)>& progress) {
  const int dialect = RequireDatabase().Dialect();
  // Every name is checked before the first row goes.
  std::vector<std::string> statements;
  statements.reserve(tables.size());
  for (const std::string& table : tables) statements.push_back(DeleteAllRowsStatement(table, dialect));
  Reconnect();
  for (std::size_t i = 0; i < statements.size(); ++i) {
    // Called before the statement runs, with an index counted from 0. Each table is then committed
    // on its own: if the third fails, the first two stay empty and the later ones keep their rows.
    if (progress) progress(static_cast<int>(i), statements[i]);
    RunStatement(statements[i]);
  }
}

}  // namespace tolvenik
