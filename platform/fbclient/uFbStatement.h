#pragma once
// A prepared SQL statement on a transaction: positional "?" parameters bound by index from 0 with
// typed binders, execution, rows fetched one by one, typed readers of the current row's columns,
// and the count of rows an insert, update or delete touched. Buffers are sized from the
// descriptors the server gives; every length the server returns is checked before use.
//
// Scales are written as the server writes them: a value v at scale -4 stands for v / 10^4.

#include <ibase.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "uFbValues.h"

namespace tolvenik::fbclient {

class TFbTransaction;
struct TFbLibrary;

// Character set ids of the server, for SetText.
inline constexpr int kCharsetNone = 0;
inline constexpr int kCharsetOctets = 1;
inline constexpr int kCharsetAscii = 2;
inline constexpr int kCharsetUtf8 = 4;
inline constexpr int kCharsetWin1251 = 52;
inline constexpr int kCharsetWin1252 = 53;

// One parameter or column as the server describes it.
struct TFbDescriptor {
  short type = 0;  // SQL_* without the nullable bit
  short scale = 0;
  short subtype = 0;
  short length = 0;
  bool nullable = false;
  std::string name;      // the column's field name
  std::string relation;  // the table it comes from
  std::string alias;     // the name the select list gives it
};

class TFbStatement {
public:
  // Prepares sql on the transaction's attachment, parsed in the given client dialect. The
  // transaction must outlive the statement's executions.
  TFbStatement(TFbTransaction& transaction, const std::string& sql, int dialect = 3);
  TFbStatement(const TFbStatement&) = delete;
  TFbStatement& operator=(const TFbStatement&) = delete;
  ~TFbStatement();

  [[nodiscard]] int ParamCount() const { return static_cast<int>(params_.size()); }
  [[nodiscard]] int ColumnCount() const { return static_cast<int>(columns_.size()); }
  [[nodiscard]] const TFbDescriptor& Param(int index) const;
  [[nodiscard]] const TFbDescriptor& Column(int index) const;

  // Binders. A value goes in as its own type and the server converts it to the parameter's type,
  // except SetInt64 into an exact numeric parameter, which is converted here exactly from the
  // value's scale to the parameter's (an overflow or lost digits is an error).
  void SetNull(int index);
  void SetInt64(int index, std::int64_t value, int scale = 0);
  // The value at its own scale, sent as a 64-bit exact number: the server converts it to the
  // parameter's type and scale, rounding digits the parameter has no room for as it does for a
  // literal.
  void SetScaledInt64(int index, std::int64_t value, int scale);
  void SetFloat(int index, float value);
  void SetDouble(int index, double value);
  void SetDate(int index, const TFbDate& value);
  void SetTime(int index, const TFbTime& value);
  void SetTimestamp(int index, const TFbTimestamp& value);
  // The bytes as they are, declared to be in the given character set; the server transliterates
  // from it. Into a blob parameter the bytes become the blob.
  void SetText(int index, std::string_view bytes, int charset);
  void SetBoolean(int index, bool value);
  // Creates a blob in the transaction holding the bytes, written in segments of at most 32 KiB.
  void SetBlob(int index, std::string_view bytes);

  // Runs the statement with the bound parameters; a select opens its cursor (closing an open one).
  void Execute();
  // The next row of a select (or the one row of a statement that returns values); false at the end.
  bool Fetch();
  // Rows inserted, updated or deleted by the last execution.
  [[nodiscard]] std::int64_t RowsAffected();

  // Readers of the current row.
  [[nodiscard]] bool IsNull(int index) const;
  // An exact numeric column's value at the given scale (exact; an error when digits would be lost).
  [[nodiscard]] std::int64_t GetInt64(int index, int scale = 0) const;
  [[nodiscard]] double GetDouble(int index) const;
  // A text column's bytes as the server sends them (CHAR with its padding); a blob's content.
  [[nodiscard]] std::string GetText(int index) const;
  [[nodiscard]] TFbDate GetDate(int index) const;
  [[nodiscard]] TFbTime GetTime(int index) const;
  [[nodiscard]] TFbTimestamp GetTimestamp(int index) const;
  [[nodiscard]] bool GetBoolean(int index) const;
  [[nodiscard]] std::string GetBlob(int index) const;
  // A blob's content of at most maxBytes bytes: reading stops as soon as the content passes the
  // limit, and a TFbError then tells the limit (a blob of exactly maxBytes bytes is read).
  [[nodiscard]] std::string GetBlob(int index, std::size_t maxBytes) const;

private:
  struct TSlot {
    std::vector<char> data;
    short indicator = 0;
    bool bound = false;
  };
  class TSqlda;

  void Describe(bool bind);
  XSQLVAR& ParamVar(int index);
  // Points the parameter at a buffer of its own type and length, NOT NULL.
  char* Coerce(int index, short type, short scale, short length);
  // The column of the current row; a NULL is an error unless allowed.
  const XSQLVAR& RowVar(int index, const char* reader, bool null_allowed = false) const;
  [[noreturn]] void WrongType(int index, const char* reader) const;
  void CloseCursor();

  const TFbLibrary* lib_;
  TFbTransaction* transaction_;
  isc_db_handle db_;
  isc_stmt_handle handle_ = 0;
  std::string sql_;
  int statement_type_ = 0;
  std::unique_ptr<TSqlda> in_;
  std::unique_ptr<TSqlda> out_;
  std::vector<TFbDescriptor> params_;
  std::vector<TFbDescriptor> columns_;
  std::vector<TSlot> in_slots_;
  std::vector<TSlot> out_slots_;
  bool cursor_open_ = false;
  bool pending_row_ = false;
  bool has_row_ = false;
};

}  // namespace tolvenik::fbclient
