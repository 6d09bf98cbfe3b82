#pragma once
// The target table browser without a window: the list of the target's user tables, the rows of one
// table read through a cursor kept open on a read-only transaction (fetched a page at a time as the
// grid scrolls), and the statements that drop a table or delete its rows. Table names go into
// statements only as identifiers of the connection's dialect (IdentifierForDialect), so a name with
// a double quote is written exactly and a name dialect 1 cannot write is refused.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "uCharsets.h"
#include "uFbStatement.h"
#include "uTargetConnection.h"

namespace tolvenik {

class TdmData;

// How a column's bytes are turned into display text.
enum class TCellEncoding {
  Plain,       // numbers, dates, times: ASCII written here
  UserChosen,  // NONE and OCTETS text: the character set the user picks
  Codec,       // text in a known character set: the column's codec
};

struct TContentColumn {
  std::string title;
  TCellEncoding encoding = TCellEncoding::Plain;
  std::string codec;  // an iconv name, for TCellEncoding::Codec
};

// One row: a value per column, nullopt for NULL.
using TContentRow = std::vector<std::optional<std::string>>;

// The rows of one table: "select * from <identifier>" on a read-only read-committed transaction
// of its own; rows come when asked for. Closing ends the cursor and the transaction.
class TTableContent {
public:
  TTableContent() = default;
  TTableContent(const TTableContent&) = delete;
  TTableContent& operator=(const TTableContent&) = delete;
  ~TTableContent();

  // Closes, then opens the table's cursor without fetching a row. Failures raise (closed then).
  void Open(TTargetConnection& connection, const std::string& table);
  void Close();
  [[nodiscard]] bool IsOpen() const { return statement_ != nullptr; }
  [[nodiscard]] const std::string& Table() const { return table_; }

  // Fetches up to count more rows; the number added. At the cursor's end the cursor is released
  // (the rows stay). A failure closes the cursor, keeps the rows read and raises.
  int FetchMore(int count);
  [[nodiscard]] bool CanFetchMore() const { return statement_ != nullptr && !atEnd_; }

  [[nodiscard]] const std::vector<TContentColumn>& Columns() const { return columns_; }
  [[nodiscard]] const std::vector<TContentRow>& Rows() const { return rows_; }

private:
  void Release();

  std::unique_ptr<fbclient::TFbTransaction> transaction_;
  std::unique_ptr<fbclient::TFbStatement> statement_;
  std::string table_;
  std::vector<TContentColumn> columns_;
  std::vector<TContentRow> rows_;
  bool atEnd_ = false;
};

// The texts of the browser's questions and boxes.
inline constexpr const char* kDatabaseManagementCaption = "Database management";
[[nodiscard]] std::string DropQuestion(const std::string& table);
[[nodiscard]] std::string EmptyQuestion(const std::string& table);
[[nodiscard]] std::string DroppedText(const std::string& table);
[[nodiscard]] std::string EmptiedText(const std::string& table);
inline constexpr const char* kEmptyAllQuestion = "Do you really want to empty all tables?";
inline constexpr const char* kAllEmptiedText = "All tables are empty now!";
// "Can't get data from table "<table>"" CR LF <class> ": " CR LF <message>.
[[nodiscard]] std::string CantGetDataText(const std::string& table, const std::string& className,
                                          const std::string& message);

// The statements of the browser's menu, for a name of the connection's dialect; a name dialect 1
// cannot write raises std::runtime_error.
[[nodiscard]] std::string DropTableStatement(const std::string& table, int dialect);
[[nodiscard]] std::string DeleteAllRowsStatement(const std::string& table, int dialect);
[[nodiscard]] std::string SelectAllStatement(const std::string& table, int dialect);

// The browser's state: the database it browses (remembered, never owned), the table list and the
// content of the shown table.
class TDBExplorer {
public:
  // data (may be null) gives the table list's query and refreshes the store's rows after each refill.
  explicit TDBExplorer(TdmData* data) : data_(data) {}

  // Remembers database when given; closes the content when the database changes.
  void SetDatabase(TTargetConnection* database);
  [[nodiscard]] TTargetConnection* Database() const { return database_; }
  [[nodiscard]] bool HasConnectedDatabase() const { return database_ != nullptr && database_->IsConnected(); }

  // The user tables of the remembered database in name order, without views, system tables and
  // the store; empty without a connected database.
  [[nodiscard]] std::vector<std::string> ReadTableList();
  // The store's rows read again (after a refill of the list), when the data module has a store.
  void OpenStoreDataSets();

  // Opens the table's cursor (no rows fetched); a blank name or no database closes the content.
  void ShowTableData(const std::string& table);
  // Reopens the shown table's cursor (the rows come again as asked for); nothing when none is shown.
  void RefreshContent();
  [[nodiscard]] TTableContent& Content() { return content_; }

  // Closes the content, rolls back and reconnects the remembered database when it is connected.
  void Reconnect();

  // Closes the content, reconnects and runs one statement in a transaction of its own (no wait
  // on locks), committed. Failures raise after the rollback.
  void DropTable(const std::string& table);
  std::int64_t EmptyTable(const std::string& table);
  // Deletes the rows of each table in order, committing after each; progress(i, statement) is
  // called before table i. The first failure raises; the tables before it stay empty.
  void EmptyTables(const std::vector<std::string>& tables,
                   const std::function<void(int index, const std::string& statement)>& progress);

private:
  TTargetConnection& RequireDatabase();
  std::int64_t RunStatement(const std::string& sql);

  TdmData* data_ = nullptr;
  TTargetConnection* database_ = nullptr;
  TTableContent content_;
};

}  // namespace tolvenik
