#include "uConstraintItem.h"

#include <array>
#include <cctype>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "seams/uEngineInterfaces.h"
#include "uConstraintSql.h"
#include "uFbError.h"
#include "uFbStatement.h"

namespace tolvenik {

namespace {

constexpr const char* kNoIndexFields = "There are no index fields pointed...";

const std::array<std::string, 8>& KindTexts() {
  static const std::array<std::string, 8> texts = {"NOT NULL", "CHECK", "FOREIGN KEY", "UNIQUE",
                                                   "TRIGGER",  "STPROC", "INDEX",      "DOMAIN"};
  return texts;
}

std::string TrimRight(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

std::string DisplayName(const std::string& text, bool quote) { return quote ? Quoted(text) : text; }

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Runs the statements in order, each prepared, run and freed.
// Runs the statements in order. On the older servers the switches are updates of the system
// tables: one that changes no row switched nothing, and says so rather than pass for done.
void RunAll(fbclient::TFbTransaction& transaction, const std::vector<std::string>& statements, const TSqlProfile& profile) {
  for (const auto& sql : statements) {
    fbclient::TFbStatement statement(transaction, sql, profile.dialect);
    statement.Execute();
    const bool systemUpdate = !profile.firebird3 && sql.size() > 7 && (sql.compare(0, 7, "update ") == 0 ||
                                                                         sql.compare(0, 7, "UPDATE ") == 0);
    if (systemUpdate && statement.RowsAffected() == 0)
      throw TConstraintError("The system tables hold no such object; nothing was changed by: " + sql);
  }
}

// The first column of the statement's first row; 0 when no row comes back.
std::int64_t RunCount(fbclient::TFbTransaction& transaction, const std::string& sql, int dialect) {
  fbclient::TFbStatement statement(transaction, sql, dialect);
  statement.Execute();
  if (!statement.Fetch() || statement.IsNull(0)) return 0;
  return statement.GetInt64(0);
}

std::int64_t RunDelete(fbclient::TFbTransaction& transaction, const std::string& sql, int dialect) {
  fbclient::TFbStatement statement(transaction, sql, dialect);
  statement.Execute();
  return statement.RowsAffected();
}

struct TDomainColumn {
  std::string relation;
  std::string field;
};

// The table columns that use the domain, names without their padding.
std::vector<TDomainColumn> DomainColumns(fbclient::TFbTransaction& transaction, const std::string& domain, int dialect) {
  fbclient::TFbStatement statement(transaction, constraintsql::DomainColumnsStatement(domain), dialect);
  statement.Execute();
  std::vector<TDomainColumn> columns;
  while (statement.Fetch()) {
    TDomainColumn column;
    if (!statement.IsNull(0)) column.field = TrimRight(statement.GetText(0));
    if (!statement.IsNull(1)) column.relation = TrimRight(statement.GetText(1));
    columns.push_back(std::move(column));
  }
  return columns;
}

// The NOT NULL part of a domain over every table column that uses it: onColumn runs one column's
// statement and is given its relation and field. A failure of a column ends the whole walk with a
// failure that names the column.
void ForEachDomainColumn(const TConstraintItem& item, fbclient::TFbTransaction& transaction, const TSqlProfile& profile,
                         bool quoteNames, bool counting,
                         const std::function<void(const std::string&, const std::string&)>& onColumn) {
  const bool hasNullFlag = item.uniqueFlag.has_value() && *item.uniqueFlag != 0;
  for (const auto& column : DomainColumns(transaction, item.name, profile.dialect)) {
    const std::string where = item.name + " as " + DisplayName(column.relation, quoteNames) + "." +
                              DisplayName(column.field, quoteNames);
    EngineHost().SetStatusText((counting ? "Query for domain " : "Cleaning up domain ") + where);
    if (!hasNullFlag) continue;
    try {
      onColumn(column.relation, column.field);
    } catch (const std::exception& failure) {
      throw TConstraintError((counting ? "Error while counting II for domain " : "Error while cleanin up II for domain ") + where +
                             kCrLf + GetFIBErrorText(failure));
    }
  }
}

}  // namespace

const std::string& KindText(TConstraintKind kind) { return KindTexts()[static_cast<std::size_t>(kind)]; }

std::optional<TConstraintKind> KindFromText(const std::string& text) {
  const std::string trimmed = TrimRight(text);
  for (const TConstraintKind kind : kAllConstraintKinds)
    if (KindText(kind) == trimmed) return kind;
  return std::nullopt;
}

TSqlProfile SqlProfileFor(const std::string& serverVersion, int dialect) {
  TSqlProfile profile;
  profile.dialect = dialect;
  profile.firebird3 = false;
  // The product's own version follows its name ("... Firebird 3.0"); the number after "-V" is the
  // implementation's, which a Firebird 1.0 reports as 6.x.
  const std::string product = "Firebird ";
  const std::size_t marker = serverVersion.rfind(product);
  if (marker == std::string::npos) return profile;
  int major = 0;
  std::size_t i = marker + product.size();
  bool any = false;
  for (; i < serverVersion.size() && std::isdigit(static_cast<unsigned char>(serverVersion[i])) != 0 && major < 1000; ++i) {
    major = major * 10 + (serverVersion[i] - '0');
    any = true;
  }
  profile.firebird3 = any && major >= 3;
  return profile;
}

std::string GetFIBErrorText(const std::exception& failure) {
  if (const auto* server = dynamic_cast<const fbclient::TFbError*>(&failure)) {
    if (!server->Codes().empty()) return server->ServerText() + kCrLf + "TFbError: " + server->what();
    return std::string("TFbError: ") + server->what();
  }
  return std::string("Exception: ") + failure.what();
}

void TConstraintItem::LoadFromQuery(const fbclient::TFbStatement& query) {
  Clear();
  const auto text = [&](int i) { return query.IsNull(i) ? std::string() : TrimRight(query.GetText(i)); };
  const auto blob = [&](int i) { return query.IsNull(i) ? std::string() : query.GetText(i); };
  const auto integer = [&](int i) -> std::optional<std::int64_t> {
    if (query.IsNull(i)) return std::nullopt;
    return query.GetInt64(i);
  };
  for (int i = 0; i < query.ColumnCount(); ++i) {
    const auto& column = query.Column(i);
    const std::string key = Upper(TrimRight(column.alias.empty() ? column.name : column.alias));
    if (key == "RDB$CONSTRAINT_NAME") name = text(i);
    else if (key == "RDB$CONSTRAINT_TYPE") kind = text(i);
    else if (key == "RDB$RELATION_NAME") relation = text(i);
    else if (key == "RDB$SOURCE") source = blob(i);
    else if (key == "REFRELATION_NAME") refRelation = text(i);
    else if (key == "REFSOURCE") refSource = blob(i);
    else if (key == "RDB$MATCH_OPTION") matchOption = text(i);
    else if (key == "RDB$UPDATE_RULE") updateRule = text(i);
    else if (key == "RDB$DELETE_RULE") deleteRule = text(i);
    else if (key == "INTEGERRORMESSAGE") integErrorMessage = blob(i);
    else if (key == "COUNTERRORMESSAGE") countErrorMessage = blob(i);
    else if (key == "INCONSISTENTITEMS") inconsistentItems = integer(i).value_or(0);
    else if (key == "STATUS") {
      const auto value = integer(i);
      if (value && *value >= 0 && *value <= std::numeric_limits<std::uint8_t>::max()) status = static_cast<std::uint8_t>(*value);
    } else if (key == "RDB$DESCRIPTION") description = blob(i);
    else if (key == "RDB$UNIQUE_FLAG") uniqueFlag = integer(i);
    else if (key == "RDB$INDEX_TYPE") indexType = integer(i);
    else if (key == "INDEXREF") indexRef = integer(i);
    else if (key == "SRCINDNAME") srcIndName = text(i);
  }
}

std::string TConstraintItem::NameText(bool quote) const { return DisplayName(name, quote); }
std::string TConstraintItem::RelationText(bool quote) const { return DisplayName(relation, quote); }
std::string TConstraintItem::RefRelationText(bool quote) const { return DisplayName(refRelation, quote); }
std::string TConstraintItem::SourceText(bool quote) const { return quote ? "\"" + source + "\"" : source; }
std::string TConstraintItem::RefSourceText(bool quote) const { return quote ? "\"" + refSource + "\"" : refSource; }

void TConstraintItem::AppendIntegErrorMessage(const std::string& text) {
  if (!integErrorMessage.empty()) integErrorMessage += kCrLf;
  integErrorMessage += text;
}

void TConstraintItem::Deactivate(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool /*quoteNames*/) {
  RunAll(transaction, constraintsql::DeactivateStatements(*this, profile), profile);
}

void TConstraintItem::Activate(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool /*quoteNames*/) {
  RunAll(transaction, constraintsql::ActivateStatements(*this, profile), profile);
}

std::int64_t TConstraintItem::CountInconsistent(fbclient::TFbTransaction& transaction, const TSqlProfile& profile,
                                                bool quoteNames) {
  countErrorMessage.clear();
  inconsistentItems = 0;
  const auto kindValue = KindFromText(kind);
  if (kindValue == TConstraintKind::Trigger) return 0;

  EngineHost().SetStatusText("Sent query to count inconsistent items for " + NameText(quoteNames));
  try {
    if (kindValue == TConstraintKind::Index && uniqueFlag == 1 && constraintsql::SplitFields(source).empty()) {
      countErrorMessage = kNoIndexFields;
      inconsistentItems = -1;
    } else if (kindValue == TConstraintKind::Domain) {
      ForEachDomainColumn(*this, transaction, profile, quoteNames, true, [&](const std::string& rel, const std::string& field) {
        const std::string sql = constraintsql::DomainColumnCountStatement(rel, field, profile.dialect);
        inconsistentItems += RunCount(transaction, sql, profile.dialect);
      });
    } else {
      const std::string sql = constraintsql::CountStatement(*this, profile);
      if (!sql.empty()) inconsistentItems = RunCount(transaction, sql, profile.dialect);
    }
  } catch (const std::exception& failure) {
    countErrorMessage = GetFIBErrorText(failure);
    inconsistentItems = -1;
    EngineLog().ExportError("Can't count inconsistent items for \"" + kind + "\": " + countErrorMessage);
  } catch (...) {
    countErrorMessage = "Exception: an unknown failure";
    inconsistentItems = -1;
    EngineLog().ExportError("Can't count inconsistent items for \"" + kind + "\": " + countErrorMessage);
  }
  EngineHost().SetStatusText("");
  return inconsistentItems;
}

std::int64_t TConstraintItem::DeleteInconsistent(fbclient::TFbTransaction& transaction, const TSqlProfile& profile,
                                                 bool quoteNames) {
  std::int64_t deleted = 0;
  const auto warn = [&] {
    EngineLog().ExportWarning("Marked for deletion " + std::to_string(deleted) + " rows of inconsistent items for constraint \"" +
                              NameText(quoteNames) + "\" of \"" + kind + "\"");
  };
  try {
    if (KindFromText(kind) == TConstraintKind::Domain) {
      ForEachDomainColumn(*this, transaction, profile, quoteNames, false, [&](const std::string& rel, const std::string& field) {
        const std::string sql = constraintsql::DomainColumnDeleteStatement(rel, field, profile.dialect);
        deleted += RunDelete(transaction, sql, profile.dialect);
      });
    } else {
      const std::string sql = constraintsql::DeleteStatement(*this, profile);
      if (!sql.empty()) deleted = RunDelete(transaction, sql, profile.dialect);
    }
  } catch (...) {
    warn();
    throw;
  }
  warn();
  return deleted;
}

}  // namespace tolvenik
