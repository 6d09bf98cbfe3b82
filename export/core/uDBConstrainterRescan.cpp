// The rescans: each kind marks its stored rows Deactivated and stores every object the target's
// system tables show, in one transaction of its own. Only objects of user relations are
// registered (Firebird 3 lists UNIQUE constraints of its own system tables), never the store
// table's nor a temporary foreign-key index; on Firebird 3 a primary-key column's NOT NULL is left
// out, since the server refuses to drop it.
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "seams/uEngineInterfaces.h"
#include "uConstraintSql.h"
#include "uDBConstrainter.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uTargetConnection.h"

namespace tolvenik {

namespace {

using fbclient::TFbStatement;
using fbclient::TFbTransaction;

// Window messages run at most this often during a rescan (always for its first row).
constexpr auto kPumpInterval = std::chrono::milliseconds(500);

// A trigger or procedure this system has emptied: its body was replaced by these texts.
constexpr const char* kStubTriggerSource = "AS BEGIN /*removed by VANTORELL*/ POST_EVENT '$$VANTORELL$$'; END";
// Compared with the whole procedure source in ItemFromRow, so a change of a single blank stops the
// match. The emptied body would then be stored over the source saved earlier.
constexpr const char* kStubProcedureSource = "BEGIN /*removed by VANTORELL*/ EXIT; END";

// The relation named by relationColumn is a user relation. No COALESCE: older servers lack it.
std::string OfUserRelation(const std::string& relationColumn) {
  // The column must come with its outer table or alias. A bare RDB$RELATION_NAME would refer to R
  // itself inside the subquery and let system relations through. The text starts with "and", so it
  // can only follow an existing condition.
  return " and exists (select 1 from RDB$RELATIONS R where R.RDB$RELATION_NAME=" + relationColumn +
         " and ((R.RDB$SYSTEM_FLAG is null) or (R.RDB$SYSTEM_FLAG=0)))";
}

// What one kind's rescan says and reads.
struct TRescanTexts {
  // The parts are joined without separators: "select count(*) " + from gives the total, and select
  // + from + order gives the rows. Each part therefore has to bring its own blanks, and sharing
  // the same from text keeps the total in step with the rows.
  std::string scanText;  // status text while the rescan starts
  std::string from;      // shared by the count and the rows
  std::string select;
  std::string order;
  std::string foundText;      // after "Found <total>"
  std::string failurePrefix;  // before CR LF and the failure text
};

// The column names and aliases chosen here are the ones ItemFromRow asks for, so the two switches
// must change together. Objects that are switched off in the target are filtered out for foreign
// keys, triggers and indexes; their stored rows then keep the Deactivated mark and the saved
// definition.
TRescanTexts TextsFor(TConstraintKind kind, const TSqlProfile& profile) {
  switch (kind) {
    case TConstraintKind::NotNull: {
      std::string from =
          " from RDB$RELATION_FIELDS  where  ((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0)) and (RDB$NULL_FLAG=1)  "
          "and RDB$RELATION_NAME<>'VANTORELL$SC$001'" +
          OfUserRelation("RDB$RELATION_FIELDS.RDB$RELATION_NAME");
      // Drops a column that is a segment of its own table's primary-key index. For a table with
      // key ID and NOT NULL on both ID and NAME, only NAME is registered.
      if (profile.firebird3) {
        from +=
            " and not exists (select 1 from RDB$RELATION_CONSTRAINTS P join RDB$INDEX_SEGMENTS S on "
            "S.RDB$INDEX_NAME=P.RDB$INDEX_NAME where P.RDB$CONSTRAINT_TYPE='PRIMARY KEY' and "
            "P.RDB$RELATION_NAME=RDB$RELATION_FIELDS.RDB$RELATION_NAME and "
            "S.RDB$FIELD_NAME=RDB$RELATION_FIELDS.RDB$FIELD_NAME)";
      }
      return {"Scan database for Not Null constraints", from, "select RDB$FIELD_NAME, RDB$RELATION_NAME ",
              " order by RDB$RELATION_NAME, RDB$FIELD_NAME", " Not Null constraints. Registering...",
              "DBConstrainter.RescanNotNulls: "};
    }
    // The server enforces a check through triggers, one before insert and one before update. Type
    // 1, before insert, picks one of them, so a check yields one row and not two. The join on the
    // trigger name also leaves out entries of RDB$CHECK_CONSTRAINTS that have no trigger, as those
    // of NOT NULL constraints.
    case TConstraintKind::Check:
      return {"Scan database for Check constraints",
              " from   RDB$TRIGGERS T,  RDB$CHECK_CONSTRAINTS C where     (T.RDB$TRIGGER_NAME = C.RDB$TRIGGER_NAME)  "
              "and (T.RDB$SYSTEM_FLAG<>1)  and (T.RDB$FLAGS=1)  and (T.RDB$TRIGGER_TYPE=1)  "
              "and T.RDB$RELATION_NAME<>'VANTORELL$SC$001'" +
                  OfUserRelation("T.RDB$RELATION_NAME"),
              "select  C.RDB$CONSTRAINT_NAME as RDB$CONSTRAINT_NAME,  T.RDB$TRIGGER_NAME as RDB$TRIGGER_NAME,  "
              "T.RDB$RELATION_NAME as RDB$RELATION_NAME,  T.RDB$TRIGGER_SOURCE as RDB$TRIGGER_SOURCE ",
              " order by RDB$RELATION_NAME, RDB$CONSTRAINT_NAME", " check constraints. Registering...",
              std::string("DBConstrainter.RescanChecks: ") + kCrLf};
    // F is the foreign key itself and T the primary or unique key it points to, linked through C.
    // The aliases are needed because both sides have columns of the same names.
    case TConstraintKind::ForeignKey:
      return {"Scan database for relation FK constraints",
              " from     RDB$REF_CONSTRAINTS C,     RDB$RELATION_CONSTRAINTS F,     RDB$RELATION_CONSTRAINTS T,     "
              "RDB$INDICES I  where   ((I.RDB$INDEX_INACTIVE is null) or (I.RDB$INDEX_INACTIVE=0))   "
              "and I.RDB$INDEX_NAME = F.RDB$INDEX_NAME    and F.RDB$CONSTRAINT_TYPE='FOREIGN KEY'  "
              "and C.RDB$CONSTRAINT_NAME = F.RDB$CONSTRAINT_NAME    and T.RDB$CONSTRAINT_NAME = C.RDB$CONST_NAME_UQ   "
              "and F.RDB$RELATION_NAME<>'VANTORELL$SC$001'" +
                  OfUserRelation("F.RDB$RELATION_NAME"),
              "select     F.RDB$RELATION_NAME    as RDB$RELATION_NAME,     F.RDB$CONSTRAINT_NAME  as FKCONSTRAINT,     "
              "F.RDB$INDEX_NAME       as FKINDEX,     T.RDB$RELATION_NAME    as MASTERTABLE,     "
              "T.RDB$CONSTRAINT_NAME  as PKCONSTRAINT,     T.RDB$INDEX_NAME       as PKINDEX,     "
              "C.RDB$MATCH_OPTION     as RDB$MATCH_OPTION,     C.RDB$UPDATE_RULE      as RDB$UPDATE_RULE,     "
              "C.RDB$DELETE_RULE      as RDB$DELETE_RULE ",
              " order by F.RDB$RELATION_NAME, T.RDB$RELATION_NAME ", " FK constraints. Registering...",
              "DBConstrainter.RescanFKs: "};
    case TConstraintKind::Unique:
      return {"Scan database for unique constraints",
              " FROM RDB$RELATION_CONSTRAINTS  WHERE  (RDB$CONSTRAINT_TYPE='UNIQUE') and "
              "RDB$RELATION_NAME<>'VANTORELL$SC$001'" +
                  OfUserRelation("RDB$RELATION_CONSTRAINTS.RDB$RELATION_NAME"),
              "SELECT * ", " order by RDB$RELATION_NAME, RDB$CONSTRAINT_NAME", " uniques. Registering...",
              "DBConstrainter.RescanUniques: "};
    // Triggers that carry out check constraints are excluded here, as the Check kind registers
    // them. A trigger on the database rather than on a table has a NULL relation name and fails
    // the relation tests.
    case TConstraintKind::Trigger:
      return {"Scan database for triggers",
              " from RDB$TRIGGERS  where       ((RDB$TRIGGER_INACTIVE<>1) or (RDB$TRIGGER_INACTIVE is null))   "
              "and ((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0))   and (RDB$FLAGS=1)   "
              "and RDB$RELATION_NAME<>'VANTORELL$SC$001'  "
              "and RDB$TRIGGER_NAME not in ( select RDB$TRIGGER_NAME from RDB$CHECK_CONSTRAINTS ) " +
                  OfUserRelation("RDB$TRIGGERS.RDB$RELATION_NAME"),
              "select   RDB$TRIGGER_NAME,   RDB$RELATION_NAME,   RDB$TRIGGER_TYPE,   RDB$TRIGGER_SOURCE,   "
              "RDB$TRIGGER_SEQUENCE,   RDB$TRIGGER_INACTIVE ",
              " order by RDB$RELATION_NAME, RDB$TRIGGER_NAME ", " triggers. Registering...",
              "DBConstrainter.RescanTriggers: "};
    // A procedure belongs to no relation, so neither the store table nor system relations need to
    // be excluded.
    case TConstraintKind::StProc:
      return {"Scan database for stored procedures",
              " from RDB$PROCEDURES  where   ((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0)) ", "select * ",
              " order by RDB$PROCEDURE_NAME ", " stored procedures. Registering...", "DBConstrainter.RescanStProcs: "};
    // An index that backs a primary, unique or foreign key is left out, since it belongs to its
    // constraint. In the LIKE pattern the underscore stands for a single character, so a name
    // needs at least one character after VANTORELL$TEMPFK to be dropped.
    case TConstraintKind::Index:
      return {"Scan database for indices",
              " from RDB$INDICES i   where not exists ( select r.RDB$INDEX_NAME from RDB$RELATION_CONSTRAINTS r "
              "where r.RDB$INDEX_NAME=i.RDB$INDEX_NAME )    "
              "and ((i.RDB$INDEX_INACTIVE<>1) or (i.RDB$INDEX_INACTIVE is null))    "
              "and ((i.RDB$SYSTEM_FLAG IS NULL) or (i.RDB$SYSTEM_FLAG=0))    "
              "and (i.RDB$RELATION_NAME<>'VANTORELL$SC$001')    and not (i.RDB$INDEX_NAME LIKE 'VANTORELL$TEMPFK_%')" +
                  OfUserRelation("i.RDB$RELATION_NAME"),
              " select i.* ", " order by i.RDB$RELATION_NAME, i.RDB$INDEX_NAME ", " indices. Registering...",
              "DBConstrainter.RescanIndices: "};
    // A domain counts when it forbids NULL or has a check of its own; a domain that merely names a
    // type is not registered.
    case TConstraintKind::Domain:
      return {"Scan database for Domain constraints",
              " from   rdb$fields where ((RDB$SYSTEM_FLAG IS NULL) or (RDB$SYSTEM_FLAG=0)) AND ((RDB$NULL_FLAG=1) or "
              "(RDB$VALIDATION_SOURCE IS NOT NULL))",
              "select  RDB$FIELD_NAME, RDB$NULL_FLAG, RDB$VALIDATION_SOURCE ", " order by RDB$FIELD_NAME",
              " domain(s) with constraints. Registering...", "DBConstrainter.RescanDomains: "};
  }
  // Reached for a value outside the enumeration. Rescan calls this function before its try block,
  // so the exception goes on to Rescan's caller.
  throw TConstraintError("unknown constraint kind");
}

// Marks every stored row of the kind with the "?" status; FOREIGN KEY and UNIQUE write their
// condition in parentheses.
std::string StatusStatement(TConstraintKind kind) {
  // The status is a parameter, and the condition looks at the kind alone, so rows of whatever
  // earlier status are marked.
  const std::string head = "update VANTORELL$SC$001 set STATUS = ? where ";
  const std::string condition = "RDB$CONSTRAINT_TYPE='" + KindText(kind) + "'";
  if (kind == TConstraintKind::ForeignKey || kind == TConstraintKind::Unique) return head + "(" + condition + ")";
  return head + condition;
}

// Handles a text of nothing but blanks first, because substr with npos as its start would throw.
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return TrimTrailingBlanks(text.substr(first));
}

// The current row of a source query, its columns found by name: CHAR values without their
// trailing blanks, NULL texts empty, blobs whole.
class TSourceRow {
public:
  // Keeps a reference, so the query must outlive this object. It reads whichever row was fetched
  // last, which lets one object serve the whole loop in Rescan.
  explicit TSourceRow(const TFbStatement& query) : query_(query) {}

  // Only CHAR columns are padded by the server, so only they are trimmed. Trailing blanks in a
  // VARCHAR or a source blob are part of the value and are kept.
  [[nodiscard]] std::string Text(const std::string& column) const {
    const int index = IndexOf(column);
    if (query_.IsNull(index)) return {};
    const std::string value = query_.GetText(index);
    return query_.Column(index).type == SQL_TEXT ? TrimTrailingBlanks(value) : value;
  }
  // NULL stays apart from 0 here; callers that treat them alike add value_or(0) themselves.
  [[nodiscard]] std::optional<std::int64_t> Int(const std::string& column) const {
    const int index = IndexOf(column);
    if (query_.IsNull(index)) return std::nullopt;
    return query_.GetInt64(index);
  }

private:
  // A column with an alias is found by that alias alone: F.RDB$CONSTRAINT_NAME answers to
  // FKCONSTRAINT, not to its own name. A name that matches nothing throws, which ends the rescan
  // and rolls it back.
  [[nodiscard]] int IndexOf(const std::string& column) const {
    for (int i = 0; i < query_.ColumnCount(); ++i) {
      const auto& descriptor = query_.Column(i);
      if (descriptor.alias == column || (descriptor.alias.empty() && descriptor.name == column)) return i;
    }
    throw TConstraintError("The query has no column " + column);
  }

  const TFbStatement& query_;
};

// Segments ID at position 0 and CODE at position 1 give "ID, CODE". The order matters for foreign
// keys, where the fields of both sides are paired by position. An index without segments, such as
// one on an expression, gives an empty text.
std::string IndexFields(TFbTransaction& transaction, const std::string& indexName, int dialect) {
  TFbStatement query(transaction,
                     "SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS WHERE RDB$INDEX_NAME=" +
                         constraintsql::Literal(indexName) + " order by RDB$FIELD_POSITION",
                     dialect);
  query.Execute();
  std::string fields;
  while (query.Fetch()) {
    // Missing or blank names are skipped before the separator is added, so the list holds no empty
    // entries.
    if (query.IsNull(0)) continue;
    const std::string field = Trim(query.GetText(0));
    if (field.empty()) continue;
    if (!fields.empty()) fields += ", ";
    fields += field;
  }
  return fields;
}

// The store item of one source row; none when the row is skipped.
std::optional<TConstraintItem> ItemFromRow(TConstraintKind kind, const TSourceRow& row, TFbTransaction& transaction,
                                           int dialect) {
  // Active is the default for the kinds that carry no inactive flag; triggers and indexes replace
  // it below.
  TConstraintItem item;
  item.status = kStatusActive;
  item.kind = KindText(kind);
  switch (kind) {
    case TConstraintKind::NotNull:
      item.relation = row.Text("RDB$RELATION_NAME");
      item.source = row.Text("RDB$FIELD_NAME");
      // The query reads no constraint name for a NOT NULL column, so one is built from table and
      // column: ORDERS and ID give "ORDERS:ID". It is the key of the store row, and a changed
      // format would no longer match rows already stored.
      item.name = item.relation + ":" + item.source;
      break;
    case TConstraintKind::Check:
      item.name = row.Text("RDB$CONSTRAINT_NAME");
      item.relation = row.Text("RDB$RELATION_NAME");
      item.source = row.Text("RDB$TRIGGER_SOURCE");
      break;
    case TConstraintKind::ForeignKey:
      item.srcIndName = row.Text("FKINDEX");
      item.relation = row.Text("RDB$RELATION_NAME");
      item.name = row.Text("FKCONSTRAINT");
      // This query runs inside the loop, in the same transaction, while the source query is still
      // open on its current row.
      item.source = IndexFields(transaction, item.srcIndName, dialect);
      item.refRelation = row.Text("MASTERTABLE");
      // The master's index serves just to read its fields; of the two index names, the item keeps
      // the foreign key's own.
      item.refSource = IndexFields(transaction, row.Text("PKINDEX"), dialect);
      item.matchOption = row.Text("RDB$MATCH_OPTION");
      item.updateRule = row.Text("RDB$UPDATE_RULE");
      item.deleteRule = row.Text("RDB$DELETE_RULE");
      break;
    case TConstraintKind::Unique:
      // The query admits no type but UNIQUE, and Text strips the CHAR padding, so the stored kind
      // can match the one used by the status update.
      item.kind = row.Text("RDB$CONSTRAINT_TYPE");
      item.name = row.Text("RDB$CONSTRAINT_NAME");
      item.relation = row.Text("RDB$RELATION_NAME");
      item.source = IndexFields(transaction, row.Text("RDB$INDEX_NAME"), dialect);
      break;
    case TConstraintKind::Trigger: {
      const std::string source = row.Text("RDB$TRIGGER_SOURCE");
      // Skipping the row keeps the original source that an earlier rescan saved. Its store row
      // stays Deactivated from the mark set at the start, whereas storing it would replace the
      // source with the stub.
      if (source == kStubTriggerSource) return std::nullopt;
      item.name = row.Text("RDB$TRIGGER_NAME");
      item.relation = row.Text("RDB$RELATION_NAME");
      item.source = source;
      // NULL counts as 0 and so as active. The query has already left out triggers whose flag is
      // 1.
      item.status = row.Int("RDB$TRIGGER_INACTIVE").value_or(0) == 0 ? kStatusActive : kStatusInactive;
      break;
    }
    case TConstraintKind::StProc: {
      const std::string source = row.Text("RDB$PROCEDURE_SOURCE");
      // As with triggers, an emptied procedure is passed over, so the saved body is not
      // overwritten.
      if (source == kStubProcedureSource) return std::nullopt;
      item.name = row.Text("RDB$PROCEDURE_NAME");
      item.source = source;
      break;
    }
    case TConstraintKind::Index:
      item.name = row.Text("RDB$INDEX_NAME");
      item.relation = row.Text("RDB$RELATION_NAME");
      item.uniqueFlag = row.Int("RDB$UNIQUE_FLAG");
      item.indexType = row.Int("RDB$INDEX_TYPE");
      // Uses the name set above, so it cannot move before it.
      item.source = IndexFields(transaction, item.name, dialect);
      item.status = row.Int("RDB$INDEX_INACTIVE").value_or(0) == 0 ? kStatusActive : kStatusInactive;
      break;
    case TConstraintKind::Domain:
      item.name = row.Text("RDB$FIELD_NAME");
      item.source = row.Text("RDB$VALIDATION_SOURCE");
      // The unique flag's column holds the NULL flag for domains: 1 means NOT NULL. A domain with
      // only a NOT NULL rule has an empty source, and a domain has no relation.
      item.uniqueFlag = row.Int("RDB$NULL_FLAG");
      break;
  }
  return item;
}

}  // namespace

// Reads in the caller's transaction and gives the same text the rescans store as an index's
// source.
std::string DBConstrainter::GetIndexFields(fbclient::TFbTransaction& transaction, const std::string& indexName) {
  return IndexFields(transaction, indexName, profile_.dialect);
}

// Marks the kind's rows, counts the objects, then stores them one by one. What still bears the
// mark at the end is no longer active in the target or was skipped as emptied. An exception inside
// the try block is reported here and not passed on.
void DBConstrainter::Rescan(TConstraintKind kind) {
  const TRescanTexts texts = TextsFor(kind, Profile());
  IEngineHost& host = EngineHost();
  host.SetStatusText(texts.scanText);
  // Held in an optional declared outside the try block, so that the handler can end the
  // transaction before it shows the box.
  std::optional<TFbTransaction> transaction;
  try {
    transaction.emplace(connection_.Attachment());
    const int dialect = profile_.dialect;
    {
      // Must run before the first item is stored, or it would overwrite the fresh statuses. With
      // three triggers stored and one since switched off, all three are marked, two return to
      // Active and the third stays Deactivated.
      TFbStatement status(*transaction, StatusStatement(kind), dialect);
      status.SetInt64(0, kStatusDeactivated);
      status.Execute();
    }
    std::int64_t total = 0;
    {
      // The total feeds the status text and the progress range; the loop below ends when the fetch
      // finds no more rows.
      TFbStatement count(*transaction, "select count(*) " + texts.from, dialect);
      count.Execute();
      if (count.Fetch() && !count.IsNull(0)) total = count.GetInt64(0);
    }
    TFbStatement source(*transaction, texts.select + texts.from + texts.order, dialect);
    source.Execute();
    host.SetStatusText("Found " + std::to_string(total) + texts.foundText);
    const TSourceRow row(source);
    std::optional<std::chrono::steady_clock::time_point> lastPump;
    for (std::int64_t number = 1; source.Fetch(); ++number) {
      host.SetProgress(0, static_cast<double>(total), static_cast<double>(number));
      const auto now = std::chrono::steady_clock::now();
      // With rows arriving at 0, 200 and 600 ms, messages are pumped for the first and the third.
      // Pumping for each row would slow a long rescan down.
      if (!lastPump || now - *lastPump > kPumpInterval) {
        host.ProcessMessages();
        lastPump = now;
      }
      // Uses the transaction that set the marks, so the look-up in StoreConstraint sees the marked
      // rows and updates them.
      if (const auto item = ItemFromRow(kind, row, *transaction, dialect)) StoreConstraint(*transaction, *item);
    }
    // Marks and items become visible together. A failure on a late row discards them all, and the
    // kind's rows return to the state they had before.
    transaction->Commit();
  } catch (const std::exception& failure) {
    const std::string text = texts.failurePrefix + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    // Rolled back before the box waits for the user: the kind's rows are not held meanwhile.
    transaction.reset();
    EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error);
  }
  // Released while still active, the transaction is rolled back.
  transaction.reset();
  // Reached after success and after a handled failure alike, so the host is not left with an old
  // progress bar or status text.
  host.SetProgress(0, 0, 0);
  host.SetStatusText("");
}

// Each kind commits by itself, so kinds finished before a failure keep their results.
void DBConstrainter::RescanAll(bool /*quoteNames: no effect*/) {
  try {
    // Rescan handles its own database errors, so the loop goes on to the next kind. What still
    // escapes it, such as an exception from the host while the texts are set, ends the loop in the
    // handler below.
    for (const TConstraintKind kind : {TConstraintKind::ForeignKey, TConstraintKind::Unique, TConstraintKind::Check,
                                       TConstraintKind::NotNull, TConstraintKind::Trigger, TConstraintKind::Domain,
                                       TConstraintKind::Index}) {
      Rescan(kind);
    }
  } catch (const std::exception& failure) {
    const std::string text = std::string("Can't prepare data to store constraint.") + kCrLf + GetFIBErrorText(failure);
    EngineLog().ExportError(text);
    EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error);
  }
}

}  // namespace tolvenik
