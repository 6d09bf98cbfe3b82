/*
 * Keeps a table in the target database with a row for an integrity object's name and kind, its
 * definition and its status. The constructor works in a fixed order: SQL profile, character set
 * id, store objects, then the rescans, since each step uses what came before. The rescans write
 * through StoreConstraint, while UpdateConstraint and LoadConstraint write and read a single row.
 * These three work inside a transaction that the caller passes in and must commit, and their
 * exceptions go to that caller. Both writes share BindDefinition, so the parameter order of the
 * SQL texts and the bound indexes must change together.
 */
#include "uDBConstrainter.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "seams/uEngineInterfaces.h"
#include "uConstraintSql.h"
#include "uCreateDbLogic.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// The table declares no key: a row is identified by name and type together, and StoreConstraint
// keeps that pair single by looking before it inserts. STATUS is the one column that may not be
// NULL, so an insert has to supply it.
const char* const kCreateStoreTable =
    "CREATE TABLE VANTORELL$SC$001 (  RDB$CONSTRAINT_NAME CHAR(128) CHARACTER SET UNICODE_FSS, RDB$CONSTRAINT_TYPE "
    "CHAR(128) CHARACTER SET NONE, RDB$RELATION_NAME   CHAR(128) CHARACTER SET UNICODE_FSS, RDB$SOURCE          BLOB "
    "SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, REFRELATION_NAME    CHAR(128) CHARACTER SET UNICODE_FSS, "
    "REFSOURCE           BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, RDB$MATCH_OPTION    CHAR(32) "
    "CHARACTER SET NONE, RDB$UPDATE_RULE     CHAR(32) CHARACTER SET NONE, RDB$DELETE_RULE     CHAR(32) CHARACTER SET "
    "NONE, INTEGERRORMESSAGE   BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, COUNTERRORMESSAGE   BLOB "
    "SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, INCONSISTENTITEMS   INTEGER, STATUS              INTEGER "
    "NOT NULL, RDB$DESCRIPTION     BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET UNICODE_FSS, RDB$UNIQUE_FLAG     "
    "INTEGER, RDB$INDEX_TYPE      INTEGER, INDEXREF            INTEGER, SRCINDNAME          CHAR(128) CHARACTER SET "
    "UNICODE_FSS);";

// The error texts and the count of violating rows are left out on purpose of the SET list, so a
// rescan does not wipe them. The fifteen parameters stand in the same order as in the insert
// below, with name and type last.
const char* const kUpdateRescanned =
    "update VANTORELL$SC$001 set    RDB$RELATION_NAME = ?,   RDB$SOURCE = ?,   REFSOURCE = ?,   REFRELATION_NAME = ?,   "
    "RDB$MATCH_OPTION = ?,   RDB$UPDATE_RULE = ?,   RDB$DELETE_RULE = ?,   STATUS = ?,   RDB$DESCRIPTION = ?,   "
    "RDB$UNIQUE_FLAG = ?,   RDB$INDEX_TYPE  = ?,   INDEXREF = ?,   SRCINDNAME = ?  where    RDB$CONSTRAINT_NAME = ?   "
    "and RDB$CONSTRAINT_TYPE = ?";

// Name and type come at the end of the column list to match the update's WHERE clause. A new row
// starts with NULL in both error texts and in INCONSISTENTITEMS.
const char* const kInsertRescanned =
    "insert into VANTORELL$SC$001 ( RDB$RELATION_NAME, RDB$SOURCE, REFSOURCE, REFRELATION_NAME, RDB$MATCH_OPTION, "
    "RDB$UPDATE_RULE, RDB$DELETE_RULE, STATUS, RDB$DESCRIPTION, RDB$UNIQUE_FLAG, RDB$INDEX_TYPE, INDEXREF, SRCINDNAME, "
    "RDB$CONSTRAINT_NAME, RDB$CONSTRAINT_TYPE) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Parameters 0 to 7 match the two texts above, which lets BindDefinition serve them too. From 8 on
// they differ: the error texts and the count take 8 to 10, and the key moves to 14 and 15.
// RDB$UNIQUE_FLAG and RDB$INDEX_TYPE are not touched.
const char* const kUpdateState =
    "update VANTORELL$SC$001 set   RDB$RELATION_NAME = ?,  RDB$SOURCE = ?,  REFSOURCE = ?,  REFRELATION_NAME = ?,  "
    "RDB$MATCH_OPTION = ?,  RDB$UPDATE_RULE = ?,  RDB$DELETE_RULE = ?,  STATUS = ?,  INTEGERRORMESSAGE = ?,   "
    "COUNTERRORMESSAGE = ?,   INCONSISTENTITEMS = ?,   RDB$DESCRIPTION = ?,  INDEXREF = ?,  SRCINDNAME = ? where       "
    "RDB$CONSTRAINT_NAME = ?  and RDB$CONSTRAINT_TYPE = ?";

// An absent value is stored as NULL, which stays distinct from a flag whose value is 0.
void SetNullable(TFbStatement& statement, int index, const std::optional<std::int64_t>& value) {
  if (value)
    statement.SetInt64(index, *value);
  else
    statement.SetNull(index);
}

// Fetches at most one row, so the selected columns do not matter. The query is closed on return,
// before the caller goes on to run DDL or a write in the same transaction.
bool RowExists(TFbTransaction& transaction, const std::string& sql, int dialect) {
  TFbStatement query(transaction, sql, dialect);
  query.Execute();
  return query.Fetch();
}

// An empty text blob is written as an empty blob, as the buffer holds it.
void SetBuffer(TFbStatement& statement, int index, const std::string& bytes) { statement.SetBlob(index, bytes); }

}  // namespace

// With a closed connection the manager stays not ready and shows no message. A failure to read the
// database information also leaves it not ready, but is logged and shown.
DBConstrainter::DBConstrainter(TTargetConnection& connection, bool dontAsk, bool quoteNames) : connection_(connection) {
  if (!connection_.IsConnected()) return;
  try {
    // The database's own dialect, not the connection's: a check written for a dialect-3 database
    // compares columns in double quotes, which a dialect-1 statement would read as strings.
    const fbclient::TFbDatabaseInfo info = connection_.Attachment().Info();
    // A reported dialect of 1 or 3 is taken as it is; with another value, such as 2, the
    // connection's dialect is used.
    profile_ = SqlProfileFor(info.server_version, info.dialect == 1 || info.dialect == 3 ? info.dialect
                                                                                          : connection_.Dialect());
  } catch (const std::exception& e) {
    const std::string text = "DBConstrainter.CheckAndCreateStoreConstraintTable: " + kCrLf + GetFIBErrorText(e);
    EngineLog().ExportError(text);
    EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error);
    return;
  }
  // Has to follow the profile, whose dialect its query uses, and precede the rescans, whose names
  // are bound with this id.
  charsetId_ = ReadConnectionCharsetId();
  ready_ = CheckAndCreateStoreConstraintTable(dontAsk);
  // The ready flag speaks for the store alone: a rescan that fails reports its own error and
  // leaves the flag true.
  if (ready_) RescanAll(quoteNames);
}

// Looks the connection's character set name up in the target's system table. An empty name, a name
// without a row and a failed query all give kCharsetNone; the failed query also logs a warning,
// and none of them stops the constructor.
int DBConstrainter::ReadConnectionCharsetId() {
  const std::string name = TCreateDbLogic::Trim(connection_.Params().charset);
  if (name.empty()) return fbclient::kCharsetNone;
  try {
    TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    TFbStatement query(transaction,
                       "select RDB$CHARACTER_SET_ID from RDB$CHARACTER_SETS where RDB$CHARACTER_SET_NAME = " +
                           constraintsql::Literal(name),
                       profile_.dialect);
    query.Execute();
    int id = fbclient::kCharsetNone;
    if (query.Fetch() && !query.IsNull(0)) id = static_cast<int>(query.GetInt64(0));
    transaction.Commit();
    return id;
  } catch (const std::exception& e) {
    EngineLog().ExportWarning("The character set " + name + " of the connection is not known to the target: " +
                              GetFIBErrorText(e));
    return fbclient::kCharsetNone;
  }
}

// Used for names, rules and kinds. Sources, descriptions and error texts go through SetBuffer as
// blobs and carry no character set id.
void DBConstrainter::SetName(fbclient::TFbStatement& statement, int index, const std::string& text) const {
  statement.SetText(index, text, charsetId_);
}

// Checks for each object before creating it, so it can be run again on a database that has some or
// all of them. Table, indexes and generator use separate transactions, and a failure at the
// generator therefore leaves a committed table in place.
bool DBConstrainter::CheckAndCreateStoreConstraintTable(bool dontAsk) {
  if (!connection_.IsConnected()) return false;
  try {
    const int dialect = profile_.dialect;
    TFbTransaction transaction(connection_.Attachment());
    const bool exists = RowExists(
        transaction, "SELECT RDB$RELATION_ID FROM RDB$RELATIONS WHERE RDB$RELATION_NAME='VANTORELL$SC$001'", dialect);
    if (!exists) {
      // A refusal returns before anything has been written; the constructor then stays not ready
      // and skips the rescans.
      if (!dontAsk &&
          !EngineUi().AskYesNo("To run export the extractor has to create persistent table to store deactivated "
                               "constraints" +
                                   kCrLf + "Do you allow to create it and continue?",
                               ApplicationTitle()))
        return false;
      TFbStatement create(transaction, kCreateStoreTable, dialect);
      create.Execute();
      // The indexes are made in other transactions, which can see the new table only after this
      // commit.
      transaction.Commit();
    }
    // The two indexes only speed the store up: a failure to make one never fails the check.
    const std::pair<const char*, const char*> indexes[] = {{kStoreTypeIndex, " (RDB$CONSTRAINT_TYPE)"},
                                                           {kStoreNameIndex, " (RDB$CONSTRAINT_NAME)"}};
    // One transaction for each index keeps a failure on the first from undoing or blocking the
    // second.
    for (const auto& [index, columns] : indexes) {
      TFbTransaction indexTransaction(connection_.Attachment());
      try {
        TFbStatement count(indexTransaction,
                           std::string("select count(*) from RDB$INDICES where RDB$INDEX_NAME='") + index + "'", dialect);
        count.Execute();
        // The count query yields one row even when nothing matches, so it is the value 0, not a
        // missing row, that means the index has to be made.
        if (count.Fetch() && count.GetInt64(0) == 0)
          TFbStatement(indexTransaction, std::string("CREATE INDEX ") + index + " ON " + kStoreTable + columns, dialect)
              .Execute();
        indexTransaction.Commit();
      } catch (const std::exception& e) {
        // Rolled back when the transaction ends.
        EngineLog().ExportWarning(std::string("The index ") + index + " of the constraint store was not made: " +
                                  GetFIBErrorText(e));
      }
    }
    TFbTransaction generatorTransaction(connection_.Attachment());
    const bool generatorExists = RowExists(
        generatorTransaction, "SELECT RDB$GENERATOR_NAME FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME='VANTORELL$GSC'",
        dialect);
    // An existing generator keeps its value. Setting it to 0 again would hand out numbers that
    // earlier temporary indexes may still bear in their names.
    if (!generatorExists) {
      TFbStatement create(generatorTransaction, "CREATE GENERATOR VANTORELL$GSC", dialect);
      create.Execute();
      // A generator only exists for SET GENERATOR once its creation is committed.
      generatorTransaction.CommitRetaining();
      TFbStatement set(generatorTransaction, "SET GENERATOR VANTORELL$GSC TO 0", dialect);
      set.Execute();
    }
    generatorTransaction.Commit();
    return true;
  } catch (const std::exception& e) {
    const std::string text = "DBConstrainter.CheckAndCreateStoreConstraintTable: " + kCrLf + GetFIBErrorText(e);
    EngineLog().ExportError(text);
    EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error);
    return false;
  }
}

// The first eight parameters of both writes: what rebuilds the object, and its status.
void DBConstrainter::BindDefinition(TFbStatement& statement, const TConstraintItem& item) const {
  // The indexes follow the SET and column lists of the three texts, where REFSOURCE stands before
  // REFRELATION_NAME.
  SetName(statement, 0, item.relation);
  SetBuffer(statement, 1, item.source);
  SetBuffer(statement, 2, item.refSource);
  SetName(statement, 3, item.refRelation);
  SetName(statement, 4, item.matchOption);
  SetName(statement, 5, item.updateRule);
  SetName(statement, 6, item.deleteRule);
  statement.SetInt64(7, item.status);
}

// Looks the row up and writes it in the same transaction. If one rescan meets the same name and
// kind twice, the second write finds the first one's row and updates it.
void DBConstrainter::StoreConstraint(TFbTransaction& transaction, const TConstraintItem& item) {
  const int dialect = profile_.dialect;
  const bool exists = RowExists(transaction,
                                "select RDB$CONSTRAINT_NAME from VANTORELL$SC$001 where      RDB$CONSTRAINT_NAME=" +
                                    constraintsql::Literal(item.name) + "  and RDB$CONSTRAINT_TYPE=" +
                                    constraintsql::Literal(item.kind) + " ",
                                dialect);
  // Either text takes the same fifteen parameters in the same order, so the binding below need not
  // know which one was chosen.
  TFbStatement store(transaction, exists ? kUpdateRescanned : kInsertRescanned, dialect);
  BindDefinition(store, item);
  SetBuffer(store, 8, item.description);
  SetNullable(store, 9, item.uniqueFlag);
  SetNullable(store, 10, item.indexType);
  SetNullable(store, 11, item.indexRef);
  SetName(store, 12, item.srcIndName);
  SetName(store, 13, item.name);
  SetName(store, 14, item.kind);
  store.Execute();
}

// Does not report whether a row was found: when name and kind match nothing, the update succeeds
// and changes no row.
void DBConstrainter::UpdateConstraint(TFbTransaction& transaction, const TConstraintItem& item) {
  TFbStatement update(transaction, kUpdateState, profile_.dialect);
  BindDefinition(update, item);
  SetBuffer(update, 8, item.integErrorMessage);
  SetBuffer(update, 9, item.countErrorMessage);
  // The column is a 32-bit integer; a count beyond it is written as its largest value.
  const std::int64_t count = std::min<std::int64_t>(item.inconsistentItems, 2147483647);
  // A count of 3000000000 is stored as 2147483647, while a count of 12 is stored as 12.
  update.SetInt64(10, count);
  SetBuffer(update, 11, item.description);
  SetNullable(update, 12, item.indexRef);
  SetName(update, 13, item.srcIndName);
  SetName(update, 14, item.name);
  SetName(update, 15, item.kind);
  update.Execute();
}

// The kind comes before the name here. The query runs in the caller's transaction, so it also sees
// rows written there and not yet committed.
std::unique_ptr<TConstraintItem> DBConstrainter::LoadConstraint(TFbTransaction& transaction, const std::string& kind,
                                                                const std::string& name) {
  TFbStatement query(transaction,
                     "select * from VANTORELL$SC$001 where  RDB$CONSTRAINT_TYPE=" + constraintsql::Literal(kind) +
                         "  and RDB$CONSTRAINT_NAME=" + constraintsql::Literal(name),
                     profile_.dialect);
  query.Execute();
  if (!query.Fetch()) return nullptr;
  auto item = std::make_unique<TConstraintItem>();
  // Reads the query's current row, so it has to run while the query is open and after the
  // successful fetch.
  item->LoadFromQuery(query);
  return item;
}

}  // namespace tolvenik
