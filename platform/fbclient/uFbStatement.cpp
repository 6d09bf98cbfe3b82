/*
 * Prepares one SQL statement through the client library's function table, binds its parameters,
 * runs it and reads its rows. The constructor prepares on the server, then Describe builds two
 * descriptor areas whose entries point into per-variable buffers; binders and readers copy bytes
 * in and out of those buffers. The order is to bind every parameter, Execute, Fetch until it
 * returns false, and read columns after each successful Fetch. Three flags carry the state between
 * these calls: an open cursor, a row delivered by the execution itself, and a current row.
 * Bindings stay until they are replaced.
 */
#include "uFbStatement.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include "uFbAttachment.h"
#include "uFbBlocks.h"
#include "uFbError.h"
#include "uFbLibrary.h"
#include "uFbTransaction.h"

namespace tolvenik::fbclient {
namespace {

// The segment calls take the size as an unsigned short, so this has to stay at or below 65535.
constexpr std::size_t kBlobSegment = 32 * 1024;
constexpr short kMaxVarying = 32765;  // a VARCHAR's bytes after its two-byte length

// Copies with memcpy because a char buffer promises no alignment for T. The size is not checked
// here: data must hold at least sizeof(T) bytes, which the length check in Describe gives for
// fixed-size columns.
template <typename T>
T ReadAs(const char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

template <typename T>
void WriteAs(char* data, T value) {
  std::memcpy(data, &value, sizeof value);
}

// The text is taken by its length, not up to a terminating zero. A name field in XSQLVAR has 32
// bytes, so a length of 33 or -1 throws instead of reading outside it.
std::string NameOf(const char* text, short length, const char* what) {
  if (length < 0 || length > 32) throw TFbError(std::string("The server described a ") + what + " of " + std::to_string(length) + " bytes");
  return std::string(text, static_cast<std::size_t>(length));
}

bool IsExact(short type) { return type == SQL_SHORT || type == SQL_LONG || type == SQL_INT64; }

// The length a variable of a fixed-size type has; 0 for text and types of no fixed size.
short FixedLength(short type) {
  switch (type) {
    case SQL_BOOLEAN: return 1;
    case SQL_SHORT: return 2;
    case SQL_LONG:
    case SQL_FLOAT:
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME: return 4;
    case SQL_INT64:
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
    case SQL_TIMESTAMP:
    case SQL_BLOB:
    case SQL_ARRAY:
    case SQL_QUAD: return 8;
    default: return 0;
  }
}

}  // namespace

// An XSQLDA of n variables in memory of its own.
class TFbStatement::TSqlda {
public:
  // The client takes sqln as the room available and reports the count it needs in sqld. The rest
  // of the block starts zeroed.
  explicit TSqlda(int n) : memory_(new std::max_align_t[Units(n)]()) {
    Get()->version = SQLDA_VERSION1;
    Get()->sqln = static_cast<ISC_SHORT>(n);
  }
  XSQLDA* Get() { return reinterpret_cast<XSQLDA*>(memory_.get()); }

private:
  // Rounds up to whole units, so that the block is large enough and suitably aligned: with 16-byte
  // units, 100 bytes give (100 + 15) / 16 = 7 units, 112 bytes.
  static std::size_t Units(int n) { return (XSQLDA_LENGTH(n) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t); }
  std::unique_ptr<std::max_align_t[]> memory_;
};

// The database handle is copied, while the transaction is kept by pointer and asked for its handle
// at each use. A constructor that throws runs no destructor, so the catch block has to drop the
// statement itself.
TFbStatement::TFbStatement(TFbTransaction& transaction, const std::string& sql, int dialect)
    : lib_(&transaction.Attachment().Library()), transaction_(&transaction), db_(*transaction.Attachment().Handle()), sql_(sql) {
  if (!transaction.IsActive()) throw TFbError("Cannot prepare a statement: the transaction is not active");
  ISC_STATUS_ARRAY status{};
  lib_->dsql_allocate_statement(status, &db_, &handle_);
  CheckStatus(*lib_, status, "Cannot allocate a statement on " + transaction.Attachment().Database());
  // A statement that cannot be prepared or described is freed on the server before the error goes on.
  try {
    // A text of 64 KiB or more goes by its terminating zero.
    const auto length = static_cast<unsigned short>(sql.size() < 65536 ? sql.size() : 0);
    lib_->dsql_prepare(status, transaction.Handle(), &handle_, length, sql.c_str(), static_cast<unsigned short>(dialect), nullptr);
    CheckStatus(*lib_, status, "Cannot prepare \"" + sql + "\"");

    static constexpr char kTypeItem[] = {isc_info_sql_stmt_type};
    std::array<char, 32> answer{};
    lib_->dsql_sql_info(status, &handle_, sizeof kTypeItem, kTypeItem, static_cast<short>(answer.size()), answer.data());
    CheckStatus(*lib_, status, "Cannot read the type of \"" + sql + "\"");
    TInfoReader reader(std::string_view(answer.data(), answer.size()));
    char tag = 0;
    std::string_view value;
    while (reader.Next(tag, value))
      if (tag == isc_info_sql_stmt_type) statement_type_ = static_cast<int>(ReadLittleEndian(value));

    Describe(false);
    Describe(true);
  } catch (...) {
    ISC_STATUS_ARRAY ignored{};
    lib_->dsql_free_statement(ignored, &handle_, DSQL_drop);
    handle_ = 0;
    throw;
  }
}

TFbStatement::~TFbStatement() {
  if (handle_ != 0) {
    ISC_STATUS_ARRAY status{};
    lib_->dsql_free_statement(status, &handle_, DSQL_drop);
  }
}

// Serves both directions: bind picks the parameters, otherwise the result columns. Each variable
// ends up pointing into its slot, so the slot vectors must not be resized afterwards; if a slot's
// data grows, sqldata has to be set again, as Coerce does.
void TFbStatement::Describe(bool bind) {
  auto& sqlda = bind ? in_ : out_;
  auto& descriptors = bind ? params_ : columns_;
  auto& slots = bind ? in_slots_ : out_slots_;
  auto describe = bind ? lib_->dsql_describe_bind : lib_->dsql_describe;
  ISC_STATUS_ARRAY status{};
  int n = 1;
  // The first try has room for one variable. A statement with 5 columns reports sqld 5, so a
  // second area of 5 is made and described again; a count of 0 or 1 ends the loop at once.
  for (;;) {
    sqlda = std::make_unique<TSqlda>(n);
    describe(status, &handle_, SQLDA_VERSION1, sqlda->Get());
    CheckStatus(*lib_, status, std::string("Cannot describe the ") + (bind ? "parameters" : "columns") + " of \"" + sql_ + "\"");
    const int needed = sqlda->Get()->sqld;
    if (needed < 0) throw TFbError("The server described a negative count of variables");
    if (needed <= n) break;
    n = needed;
  }
  const int count = sqlda->Get()->sqld;
  descriptors.resize(static_cast<std::size_t>(count));
  slots.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = sqlda->Get()->sqlvar[i];
    TFbDescriptor& d = descriptors[static_cast<std::size_t>(i)];
    // The lowest bit of sqltype marks a nullable variable: 449 splits into type 448, SQL_VARYING,
    // and nullable true.
    d.type = static_cast<short>(var.sqltype & ~1);
    d.nullable = (var.sqltype & 1) != 0;
    d.scale = var.sqlscale;
    d.subtype = var.sqlsubtype;
    d.length = var.sqllen;
    // The readers and binders read and write a fixed-size type's whole width.
    const short fixed = FixedLength(d.type);
    if (var.sqllen < 0 || (fixed != 0 && var.sqllen != fixed))
      throw TFbError("The server described a variable of type " + std::to_string(d.type) + " with " + std::to_string(var.sqllen) +
                     " bytes");
    d.name = NameOf(var.sqlname, var.sqlname_length, "name");
    d.relation = NameOf(var.relname, var.relname_length, "table name");
    d.alias = NameOf(var.aliasname, var.aliasname_length, "alias");
    TSlot& slot = slots[static_cast<std::size_t>(i)];
    // The described length of a VARCHAR leaves out the two-byte count in front, so one of 10 bytes
    // needs a buffer of 12. A length of 0 still gets one byte, because an empty vector may have a
    // null data pointer.
    const std::size_t size = static_cast<std::size_t>(var.sqllen) + (d.type == SQL_VARYING ? 2 : 0);
    slot.data.assign(size > 0 ? size : 1, 0);
    var.sqldata = slot.data.data();
    var.sqlind = &slot.indicator;
    var.sqltype = static_cast<ISC_SHORT>(d.type | 1);  // an indicator always
  }
}

const TFbDescriptor& TFbStatement::Param(int index) const {
  if (index < 0 || index >= ParamCount())
    throw TFbError("No parameter " + std::to_string(index) + " in \"" + sql_ + "\" (it has " + std::to_string(ParamCount()) + ")");
  return params_[static_cast<std::size_t>(index)];
}

const TFbDescriptor& TFbStatement::Column(int index) const {
  if (index < 0 || index >= ColumnCount())
    throw TFbError("No column " + std::to_string(index) + " in \"" + sql_ + "\" (it has " + std::to_string(ColumnCount()) + ")");
  return columns_[static_cast<std::size_t>(index)];
}

XSQLVAR& TFbStatement::ParamVar(int index) {
  (void)Param(index);
  return in_->Get()->sqlvar[index];
}

// Rewrites the variable to the type of the value being sent, while params_ keeps what the server
// described, so later bindings still decide by the original type. The caller must write the value
// to the returned buffer, since the parameter already counts as bound and not null.
char* TFbStatement::Coerce(int index, short type, short scale, short length) {
  XSQLVAR& var = ParamVar(index);
  TSlot& slot = in_slots_[static_cast<std::size_t>(index)];
  const std::size_t size = static_cast<std::size_t>(length) + (type == SQL_VARYING ? 2 : 0);
  // Growing may move the buffer, which is why sqldata is set again below.
  if (slot.data.size() < size) slot.data.resize(size);
  // A subtype belongs to its type: the described one while the type stays, none otherwise.
  const TFbDescriptor& d = params_[static_cast<std::size_t>(index)];
  var.sqlsubtype = type == d.type ? d.subtype : 0;
  var.sqltype = static_cast<ISC_SHORT>(type | 1);
  var.sqlscale = scale;
  var.sqllen = length;
  var.sqldata = slot.data.data();
  slot.indicator = 0;
  slot.bound = true;
  return slot.data.data();
}

// Type, length and buffer stay from the previous binding or the description; the negative
// indicator alone makes the value NULL. Coerce sets it back to 0 when a value follows.
void TFbStatement::SetNull(int index) {
  XSQLVAR& var = ParamVar(index);
  TSlot& slot = in_slots_[static_cast<std::size_t>(index)];
  var.sqltype = static_cast<ISC_SHORT>(var.sqltype | 1);
  slot.indicator = -1;
  slot.bound = true;
}

// A parameter that is not an exact number gets the value as a 64-bit integer with its own scale.
// Otherwise the value is first brought to the parameter's scale: 400 at scale 0 becomes 40000 at
// scale -2, which fits SQL_LONG but not SQL_SHORT with its limit of 32767. The checks come before
// Coerce, so a failure leaves the earlier binding as it was.
void TFbStatement::SetInt64(int index, std::int64_t value, int scale) {
  const TFbDescriptor& d = Param(index);
  if (!IsExact(d.type)) {
    WriteAs(Coerce(index, SQL_INT64, static_cast<short>(scale), 8), value);
    return;
  }
  const std::int64_t v = Rescale(value, scale, d.scale);
  auto fits = [v](auto probe) {
    using T = decltype(probe);
    return v >= std::numeric_limits<T>::min() && v <= std::numeric_limits<T>::max();
  };
  if ((d.type == SQL_SHORT && !fits(std::int16_t{})) || (d.type == SQL_LONG && !fits(std::int32_t{})))
    throw TFbError("Numeric overflow: " + std::to_string(value) + " at scale " + std::to_string(scale) + " does not fit parameter " +
                   std::to_string(index) + " of \"" + sql_ + "\"");
  char* data = Coerce(index, d.type, d.scale, d.length);
  if (d.type == SQL_SHORT) WriteAs(data, static_cast<std::int16_t>(v));
  else if (d.type == SQL_LONG) WriteAs(data, static_cast<std::int32_t>(v));
  else WriteAs(data, v);
}

void TFbStatement::SetScaledInt64(int index, std::int64_t value, int scale) {
  (void)Param(index);
  WriteAs(Coerce(index, SQL_INT64, static_cast<short>(scale), 8), value);
}

void TFbStatement::SetFloat(int index, float value) { WriteAs(Coerce(index, SQL_FLOAT, 0, 4), value); }

void TFbStatement::SetDouble(int index, double value) { WriteAs(Coerce(index, SQL_DOUBLE, 0, 8), value); }

void TFbStatement::SetDate(int index, const TFbDate& value) {
  // Encoded before Coerce, so an exception from the encoder leaves the earlier binding in place;
  // SetTime and SetTimestamp keep the same order.
  const ISC_DATE days = EncodeDate(value);
  WriteAs(Coerce(index, SQL_TYPE_DATE, 0, sizeof(ISC_DATE)), days);
}

void TFbStatement::SetTime(int index, const TFbTime& value) {
  const ISC_TIME count = EncodeTime(value);
  WriteAs(Coerce(index, SQL_TYPE_TIME, 0, sizeof(ISC_TIME)), count);
}

void TFbStatement::SetTimestamp(int index, const TFbTimestamp& value) {
  const ISC_TIMESTAMP stamp{EncodeDate(value.date), EncodeTime(value.time)};
  WriteAs(Coerce(index, SQL_TIMESTAMP, 0, sizeof(ISC_TIMESTAMP)), stamp);
}

// Outside blobs, text goes as a VARCHAR whatever the parameter's type, with the byte count in the
// first two bytes. A blob parameter takes another path, where charset plays no part.
void TFbStatement::SetText(int index, std::string_view bytes, int charset) {
  if (Param(index).type == SQL_BLOB) {
    SetBlob(index, bytes);
    return;
  }
  if (bytes.size() > static_cast<std::size_t>(kMaxVarying))
    throw TFbError("A text of " + std::to_string(bytes.size()) + " bytes is too long for parameter " + std::to_string(index) +
                   " of \"" + sql_ + "\"");
  if (charset < 0 || charset > 255) throw TFbError("No character set id " + std::to_string(charset));
  // Into a text parameter the text keeps the described length when it fits, so that the message
  // the client sends keeps its shape from one execution to the next.
  const TFbDescriptor& d = Param(index);
  // With a described length of 10, a text of 3 bytes is declared as 10 with a count of 3, and a
  // text of 12 is declared as 12. The size limit checked above lets the length fit a short.
  const bool fits = (d.type == SQL_VARYING || d.type == SQL_TEXT) && bytes.size() <= static_cast<std::size_t>(d.length);
  const auto length = static_cast<short>(fits ? d.length : bytes.size());
  char* data = Coerce(index, SQL_VARYING, 0, length);
  WriteAs(data, static_cast<std::int16_t>(bytes.size()));
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (!bytes.empty()) std::memcpy(data + 2, bytes.data(), bytes.size());
  // The client API takes a text variable's character set from its subtype.
  ParamVar(index).sqlsubtype = static_cast<ISC_SHORT>(charset);
}

void TFbStatement::SetBoolean(int index, bool value) {
  WriteAs(Coerce(index, SQL_BOOLEAN, 0, 1), static_cast<unsigned char>(value ? 1 : 0));
}

// The bytes go to the server at once, and the parameter then receives the 8-byte id of the new
// blob. The id is bound last, so a failure on the way leaves the earlier binding unchanged. Empty
// input still creates a blob, with no segments.
void TFbStatement::SetBlob(int index, std::string_view bytes) {
  (void)Param(index);
  if (!transaction_->IsActive()) throw TFbError("Cannot write a blob: the transaction is not active");
  ISC_STATUS_ARRAY status{};
  isc_blob_handle blob = 0;
  ISC_QUAD id{};
  lib_->create_blob2(status, &db_, transaction_->Handle(), &blob, &id, 0, nullptr);
  CheckStatus(*lib_, status, "Cannot create a blob for parameter " + std::to_string(index) + " of \"" + sql_ + "\"");
  for (std::size_t offset = 0; offset < bytes.size(); offset += kBlobSegment) {
    // 70000 bytes go as 32768, 32768 and 4464.
    const std::size_t size = std::min(kBlobSegment, bytes.size() - offset);
    if (lib_->put_segment(status, &blob, static_cast<unsigned short>(size), bytes.data() + offset) != 0) {
      // Built before the cancel call, which gets a status array of its own, so the write failure
      // is the one reported.
      TFbError error(*lib_, status, "Cannot write a blob for parameter " + std::to_string(index) + " of \"" + sql_ + "\"");
      ISC_STATUS_ARRAY cancel_status{};
      lib_->cancel_blob(cancel_status, &blob);
      throw error;
    }
  }
  lib_->close_blob(status, &blob);
  CheckStatus(*lib_, status, "Cannot close a blob for parameter " + std::to_string(index) + " of \"" + sql_ + "\"");
  const TFbDescriptor& d = Param(index);
  const short scale = d.type == SQL_BLOB ? d.scale : 0;
  WriteAs(Coerce(index, SQL_BLOB, scale, sizeof(ISC_QUAD)), id);
}

void TFbStatement::CloseCursor() {
  if (!cursor_open_) return;
  // Cleared before the call, so a close that fails is not tried again by the next Execute.
  // DSQL_close ends the cursor but keeps the prepared statement, unlike DSQL_drop.
  cursor_open_ = false;
  ISC_STATUS_ARRAY status{};
  lib_->dsql_free_statement(status, &handle_, DSQL_close);
  CheckStatus(*lib_, status, "Cannot close the cursor of \"" + sql_ + "\"");
}

void TFbStatement::Execute() {
  if (!transaction_->IsActive()) throw TFbError("Cannot execute \"" + sql_ + "\": the transaction is not active");
  // The bound flags are not reset after an execution, so a later run needs new values only for the
  // parameters that change.
  for (std::size_t i = 0; i < in_slots_.size(); ++i)
    if (!in_slots_[i].bound) throw TFbError("Parameter " + std::to_string(i) + " of \"" + sql_ + "\" is not set");
  // Cleared before the server is called, so a failed execution leaves no row of the previous one
  // readable.
  has_row_ = false;
  pending_row_ = false;
  CloseCursor();
  XSQLDA* in = params_.empty() ? nullptr : in_->Get();
  const bool select = statement_type_ == isc_info_sql_stmt_select || statement_type_ == isc_info_sql_stmt_select_for_upd;
  // A select delivers its rows through the cursor and gets no output area here. A statement such
  // as INSERT with RETURNING puts its row straight into out_ during the call.
  XSQLDA* out = !select && !columns_.empty() ? out_->Get() : nullptr;
  ISC_STATUS_ARRAY status{};
  lib_->dsql_execute2(status, transaction_->Handle(), &handle_, SQLDA_VERSION1, in, out);
  // The context is made only on failure: this runs once per row.
  if (Failed(status)) throw TFbError(*lib_, status, "Cannot execute \"" + sql_ + "\"");
  cursor_open_ = select;
  pending_row_ = out != nullptr;
}

bool TFbStatement::Fetch() {
  // The execution already filled the buffers. That row is handed out once: the next call finds no
  // open cursor and returns false.
  if (pending_row_) {
    pending_row_ = false;
    has_row_ = true;
    return true;
  }
  // Readers refuse the buffers from here on unless a new row arrives.
  has_row_ = false;
  if (!cursor_open_) return false;
  ISC_STATUS_ARRAY status{};
  const ISC_STATUS result = lib_->dsql_fetch(status, &handle_, SQLDA_VERSION1, out_->Get());
  // 100 is the client's code for the end of the rows. The cursor is closed here, and further calls
  // return false until the next Execute.
  if (result == 100) {
    CloseCursor();
    return false;
  }
  if (Failed(status)) throw TFbError(*lib_, status, "Cannot fetch from \"" + sql_ + "\"");
  has_row_ = true;
  return true;
}

// The answer is nested: the records item holds a list of its own with a count per kind of
// operation, so a second reader walks its value.
std::int64_t TFbStatement::RowsAffected() {
  static constexpr char kItems[] = {isc_info_sql_records, isc_info_end};
  std::array<char, 128> answer{};
  ISC_STATUS_ARRAY status{};
  lib_->dsql_sql_info(status, &handle_, sizeof kItems, kItems, static_cast<short>(answer.size()), answer.data());
  CheckStatus(*lib_, status, "Cannot read the row counts of \"" + sql_ + "\"");
  std::int64_t inserted = 0, updated = 0, deleted = 0;
  TInfoReader reader(std::string_view(answer.data(), answer.size()));
  char tag = 0;
  std::string_view value;
  while (reader.Next(tag, value)) {
    if (tag != isc_info_sql_records) continue;
    TInfoReader counts(value);
    char count_tag = 0;
    std::string_view count;
    while (counts.Next(count_tag, count)) {
      if (count_tag == isc_info_req_insert_count) inserted = ReadLittleEndian(count);
      else if (count_tag == isc_info_req_update_count) updated = ReadLittleEndian(count);
      else if (count_tag == isc_info_req_delete_count) deleted = ReadLittleEndian(count);
    }
  }
  // The statement's own kind picks the count, and other kinds give the sum: with 2 rows inserted
  // and 3 updated, an update returns 3 and a procedure call 5.
  switch (statement_type_) {
    case isc_info_sql_stmt_insert: return inserted;
    case isc_info_sql_stmt_update: return updated;
    case isc_info_sql_stmt_delete: return deleted;
    default: return inserted + updated + deleted;
  }
}

// Readers pass through here before touching a buffer: the index is checked first, then the current
// row, then NULL. The returned variable points at the fetch buffer, so its data lasts only until
// the next Fetch or Execute.
const XSQLVAR& TFbStatement::RowVar(int index, const char* reader, bool null_allowed) const {
  (void)Column(index);
  if (!has_row_) throw TFbError(std::string(reader) + ": no current row of \"" + sql_ + "\"");
  const XSQLVAR& var = out_->Get()->sqlvar[index];
  if (*var.sqlind < 0 && !null_allowed)
    throw TFbError(std::string(reader) + ": column " + std::to_string(index) + " (" + columns_[static_cast<std::size_t>(index)].alias +
                   ") is NULL");
  return var;
}

// Because this does not return, readers can go on after a type check and end a switch without a
// value.
void TFbStatement::WrongType(int index, const char* reader) const {
  throw TFbError(std::string(reader) + ": column " + std::to_string(index) + " (" + Column(index).alias + ") of \"" + sql_ +
                 "\" has type " + std::to_string(Column(index).type));
}

bool TFbStatement::IsNull(int index) const { return *RowVar(index, "IsNull", true).sqlind < 0; }

// Reads the width that belongs to the column's type, then converts the scale: a raw 12345 at scale
// -2 is 123.45, so scale -4 gives 1234500, while scale 0 would lose digits.
std::int64_t TFbStatement::GetInt64(int index, int scale) const {
  const XSQLVAR& var = RowVar(index, "GetInt64");
  const short type = Column(index).type;
  std::int64_t raw = 0;
  if (type == SQL_SHORT) raw = ReadAs<std::int16_t>(var.sqldata);
  else if (type == SQL_LONG) raw = ReadAs<std::int32_t>(var.sqldata);
  else if (type == SQL_INT64) raw = ReadAs<std::int64_t>(var.sqldata);
  else WrongType(index, "GetInt64");
  return Rescale(raw, var.sqlscale, scale);
}

double TFbStatement::GetDouble(int index) const {
  const XSQLVAR& var = RowVar(index, "GetDouble");
  switch (Column(index).type) {
    case SQL_FLOAT: return ReadAs<float>(var.sqldata);
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return ReadAs<double>(var.sqldata);
    case SQL_SHORT:
    case SQL_LONG:
    // Divided by the exact power of ten: 3 at scale -1 reads 0.3, not 0.30000000000000004.
    case SQL_INT64:
      // GetInt64 is asked for the column's own scale, so the raw number comes back unchanged.
      // Beyond 2^53 the double may round it: 9007199254740993 becomes 9007199254740992.
      return var.sqlscale < 0 ? static_cast<double>(GetInt64(index, var.sqlscale)) / std::pow(10.0, -var.sqlscale)
                              : static_cast<double>(GetInt64(index, var.sqlscale)) * std::pow(10.0, var.sqlscale);
    default: WrongType(index, "GetDouble");
  }
}

std::string TFbStatement::GetText(int index) const {
  const XSQLVAR& var = RowVar(index, "GetText");
  switch (Column(index).type) {
    case SQL_TEXT: return std::string(var.sqldata, static_cast<std::size_t>(var.sqllen));
    case SQL_VARYING: {
      // Read as unsigned, so a negative count shows up as a large one, -1 as 65535, and fails the
      // comparison below, which keeps the copy inside the buffer.
      const auto length = ReadAs<std::uint16_t>(var.sqldata);
      if (length > var.sqllen)
        throw TFbError("The server sent " + std::to_string(length) + " bytes for column " + std::to_string(index) + " of " +
                       std::to_string(var.sqllen));
      return std::string(var.sqldata + 2, length);
    }
    case SQL_BLOB: return GetBlob(index);
    default: WrongType(index, "GetText");
  }
}

TFbDate TFbStatement::GetDate(int index) const {
  const XSQLVAR& var = RowVar(index, "GetDate");
  if (Column(index).type != SQL_TYPE_DATE) WrongType(index, "GetDate");
  return DecodeDate(ReadAs<ISC_DATE>(var.sqldata));
}

TFbTime TFbStatement::GetTime(int index) const {
  const XSQLVAR& var = RowVar(index, "GetTime");
  if (Column(index).type != SQL_TYPE_TIME) WrongType(index, "GetTime");
  return DecodeTime(ReadAs<ISC_TIME>(var.sqldata));
}

TFbTimestamp TFbStatement::GetTimestamp(int index) const {
  const XSQLVAR& var = RowVar(index, "GetTimestamp");
  if (Column(index).type != SQL_TIMESTAMP) WrongType(index, "GetTimestamp");
  const auto stamp = ReadAs<ISC_TIMESTAMP>(var.sqldata);
  return TFbTimestamp{DecodeDate(stamp.timestamp_date), DecodeTime(stamp.timestamp_time)};
}

bool TFbStatement::GetBoolean(int index) const {
  const XSQLVAR& var = RowVar(index, "GetBoolean");
  if (Column(index).type != SQL_BOOLEAN) WrongType(index, "GetBoolean");
  return ReadAs<unsigned char>(var.sqldata) != 0;
}

std::string TFbStatement::GetBlob(int index) const { return GetBlob(index, std::numeric_limits<std::size_t>::max()); }

std::string TFbStatement::GetBlob(int index, std::size_t maxBytes) const {
  const XSQLVAR& var = RowVar(index, "GetBlob");
  if (Column(index).type != SQL_BLOB) WrongType(index, "GetBlob");
  auto id = ReadAs<ISC_QUAD>(var.sqldata);
  // Copied because the call takes a pointer to a mutable handle and this method is const.
  isc_db_handle db = db_;
  isc_blob_handle blob = 0;
  ISC_STATUS_ARRAY status{};
  const std::string context = "Cannot read the blob of column " + std::to_string(index) + " of \"" + sql_ + "\"";
  lib_->open_blob2(status, &db, transaction_->Handle(), &blob, &id, 0, nullptr);
  CheckStatus(*lib_, status, context);
  std::string content;
  std::vector<char> segment(kBlobSegment);
  for (;;) {
    unsigned short got = 0;
    const ISC_STATUS result = lib_->get_segment(status, &blob, &got, static_cast<unsigned short>(segment.size()), segment.data());
    // isc_segment means the buffer took only part of a segment; the next call continues with the
    // rest, so it counts as data here.
    if (result != 0 && result != isc_segment) {
      // The end of the blob arrives as an error status and leads to the normal close below.
      if (status[1] == isc_segstr_eof) break;
      TFbError error(*lib_, status, context);
      ISC_STATUS_ARRAY close_status{};
      lib_->close_blob(close_status, &blob);
      throw error;
    }
    if (got > segment.size()) {
      ISC_STATUS_ARRAY close_status{};
      lib_->close_blob(close_status, &blob);
      throw TFbError(context + ": the server sent a segment longer than the buffer");
    }
    // A subtraction cannot overflow when maxBytes is the largest size_t, and content never exceeds
    // maxBytes, so it does not wrap either. With a limit of 40000 and 32768 bytes read, 7232 more
    // are accepted and 7233 throw.
    if (got > maxBytes - content.size()) {
      ISC_STATUS_ARRAY close_status{};
      lib_->close_blob(close_status, &blob);
      throw TFbError(context + ": the blob is longer than the limit of " + std::to_string(maxBytes) + " bytes");
    }
    content.append(segment.data(), got);
  }
  lib_->close_blob(status, &blob);
  CheckStatus(*lib_, status, context);
  return content;
}

}  // namespace tolvenik::fbclient
