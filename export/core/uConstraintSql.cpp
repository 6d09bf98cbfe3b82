/*
 * Turns one constraint row into the SQL that switches its object off or on, counts the rows
 * violating it, or deletes those rows. The builders first resolve the row's kind and return
 * nothing when it has none; then they branch on the kind and, where the servers differ, on the
 * profile. Counting and deleting go through the same condition helpers, so both select the same
 * rows. Names written as identifiers pass through Identifier, so one the dialect cannot express
 * ends in TConstraintError before a statement is returned. No state is kept between calls.
 */
#include "uConstraintSql.h"

#include <cctype>
#include <optional>
#include <stdexcept>

#include "uTargetConnection.h"

namespace tolvenik::constraintsql {

namespace {

// A self-referencing foreign key names one table twice, in the outer query and in the subquery, so
// its fields must be qualified to tell the two apart. OrphanCondition spells both aliases out in
// its own text, so a change here has to be made there too.
constexpr const char* kChildAlias = "VANTORELL$TBLF";
constexpr const char* kMasterAlias = "VANTORELL$TBLP";
constexpr const char* kNoIndexFields = "There are no index fields pointed...";
constexpr const char* kUnequalKeyFields = "Unequal fields count for foreign key and primary key!";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// For text made only of blanks begin meets end, so the result is empty and the length cannot
// underflow.
std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  // The cast to unsigned char is required: toupper is undefined for a negative value other than
  // EOF, which a char with its top bit set may be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// '$' and '_' may occur within a Firebird name. CheckCondition relies on this to see that the NEW
// in "X$NEW.A" is the tail of a longer word.
bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }

std::string Join(const std::vector<std::string>& parts, const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i == 0 ? "" : separator) + parts[i];
  return joined;
}

std::optional<TConstraintKind> KindOf(const TConstraintItem& item) { return KindFromText(item.kind); }

// A NOT NULL row's field: the whole RDB$SOURCE without surrounding blanks.
std::string NotNullField(const TConstraintItem& item) { return Trim(item.source); }

// The uniqueFlag field serves two kinds. For a domain it is the null flag and any nonzero value
// counts; for an index IsUniqueIndex accepts exactly 1. An absent value means no in both.
bool HasNullFlag(const TConstraintItem& item) { return item.uniqueFlag.has_value() && *item.uniqueFlag != 0; }
bool HasValidation(const TConstraintItem& item) { return !Trim(item.source).empty(); }
bool IsUniqueIndex(const TConstraintItem& item) { return item.uniqueFlag.has_value() && *item.uniqueFlag == 1; }

// The key fields of a foreign key and of its master key, refused when their counts differ or the
// key has none (the statements would be no SQL).
void CheckKeyFields(const std::vector<std::string>& keys, const std::vector<std::string>& masters) {
  // The counts are compared first, so one empty list against a filled one is reported as unequal;
  // only two empty lists reach the second message.
  if (keys.size() != masters.size()) throw TConstraintError(kUnequalKeyFields);
  if (keys.empty()) throw TConstraintError("The foreign key has no fields");
}

// The fields of a UNIQUE constraint or unique index, refused when there are none.
std::vector<std::string> UniqueFields(const TConstraintItem& item) {
  // DuplicateCondition returns an empty string for an empty list, which would leave the subquery
  // of DuplicateSubquery unclosed. CountStatement and DeleteStatement therefore call this first,
  // for the throw alone, and discard the fields.
  auto fields = SplitFields(item.source);
  if (fields.empty()) throw TConstraintError(kNoIndexFields);
  return fields;
}

// Whether the kind's count and deletion compare duplicate keys.
bool CountsDuplicates(TConstraintKind kind, const TConstraintItem& item) {
  return kind == TConstraintKind::Unique || (kind == TConstraintKind::Index && IsUniqueIndex(item));
}

std::string AlterTable(const TConstraintItem& item, int dialect) {
  return "alter table " + Identifier(item.relation, dialect) + " " + " ";
}

// Used only for the Firebird 3 profile, where switching off drops the constraint. Everything it
// consisted of must then come back from the item: both field lists, the master table, the rules
// and the index name.
std::string ForeignKeyDefinition(const TConstraintItem& item, int dialect) {
  const auto keys = SplitFields(item.source);
  const auto masters = SplitFields(item.refSource);
  CheckKeyFields(keys, masters);
  std::string sql = "ALTER TABLE " + Identifier(item.relation, dialect) + " ADD CONSTRAINT " + Identifier(item.name, dialect) +
                    " FOREIGN KEY (" + FieldsList(item.source, dialect) + ") REFERENCES " +
                    Identifier(item.refRelation, dialect) + " (" + FieldsList(item.refSource, dialect) + ")" +
                    RuleClause("UPDATE", item.updateRule) + RuleClause("DELETE", item.deleteRule);
  // Without this clause the server would choose the index name itself.
  if (!item.srcIndName.empty()) sql += " USING INDEX " + Identifier(item.srcIndName, dialect);
  return sql;
}

// Gives none, one or two statements: the null flag first, then the validation. Each part is
// skipped on its own when the item lacks it.
std::vector<std::string> DomainStatements(const TConstraintItem& item, const TSqlProfile& profile, bool activate) {
  std::vector<std::string> statements;
  const std::string domain = Identifier(item.name, profile.dialect);
  if (HasNullFlag(item)) {
    // The other profile writes the flag straight into RDB$FIELDS. Activation puts back the stored
    // number rather than a fixed 1, and the domain is matched as a literal because the catalogue
    // holds the bare name, without identifier quotes.
    if (profile.firebird3)
      statements.push_back("ALTER DOMAIN " + domain + (activate ? " SET NOT NULL" : " DROP NOT NULL"));
    else
      statements.push_back("update rdb$fields set rdb$null_flag = " + (activate ? std::to_string(*item.uniqueFlag) : "null") +
                           " where rdb$field_name = " + Literal(item.name));
  }
  // The source is appended as stored, so it must bring its own CHECK keyword. Dropping needs no
  // name, since a domain has at most one such constraint.
  if (HasValidation(item)) {
    if (profile.firebird3)
      statements.push_back("ALTER DOMAIN " + domain + (activate ? " ADD CONSTRAINT " + item.source : " DROP CONSTRAINT"));
    else
      statements.push_back("alter domain " + domain + (activate ? " add constraint " + item.source : " drop constraint"));
  }
  return statements;
}

std::vector<std::string> SwitchStatements(const TConstraintItem& item, const TSqlProfile& profile, bool activate) {
  const auto kind = KindOf(item);
  if (!kind) return {};
  const int dialect = profile.dialect;
  switch (*kind) {
    case TConstraintKind::NotNull: {
      const std::string field = NotNullField(item);
      // Firebird 3 alters the column through DDL, so the names are written as identifiers. The
      // catalogue update below compares them with stored text, so there they are literals.
      if (profile.firebird3)
        return {"ALTER TABLE " + Identifier(item.relation, dialect) + " ALTER COLUMN " + Identifier(field, dialect) +
                (activate ? " SET NOT NULL" : " DROP NOT NULL")};
      return {std::string("update RDB$RELATION_FIELDS set RDB$NULL_FLAG = ") + (activate ? "1" : "NULL") +
              "  where (RDB$FIELD_NAME = " + Literal(field) + ") " + " and (RDB$RELATION_NAME = " + Literal(item.relation) + ")"};
    }
    case TConstraintKind::Check:
      // Dropping removes the text from the server, so activation depends on item.source still
      // holding the full clause, CHECK keyword and parentheses included.
      if (activate)
        return {AlterTable(item, dialect) + "add constraint " + Identifier(item.name, dialect) + " " + item.source};
      return {AlterTable(item, dialect) + "drop constraint " + Identifier(item.name, dialect)};
    case TConstraintKind::ForeignKey:
      if (profile.firebird3) {
        if (activate) return {ForeignKeyDefinition(item, dialect)};
        return {"ALTER TABLE " + Identifier(item.relation, dialect) + " DROP CONSTRAINT " + Identifier(item.name, dialect)};
      }
      // Here the constraint stays defined and only its index is marked, so the row is found by
      // srcIndName and not by the constraint's name. The field lists play no part and are not
      // checked on this path.
      return {std::string("update RDB$INDICES SET RDB$INDEX_INACTIVE=") + (activate ? "0" : "3") +
              " WHERE RDB$INDEX_NAME=" + Literal(item.srcIndName)};
    case TConstraintKind::Unique:
      if (activate)
        return {AlterTable(item, dialect) + "add constraint " + Identifier(item.name, dialect) + " UNIQUE (" +
                FieldsList(item.source, dialect) + ")"};
      return {AlterTable(item, dialect) + "drop constraint " + Identifier(item.name, dialect)};
    case TConstraintKind::Trigger:
      return {"ALTER TRIGGER " + Identifier(item.name, dialect) + (activate ? " ACTIVE" : " INACTIVE")};
    case TConstraintKind::StProc: return {};
    case TConstraintKind::Index:
      return {"ALTER INDEX " + Identifier(item.name, dialect) + (activate ? " ACTIVE" : " INACTIVE")};
    case TConstraintKind::Domain: return DomainStatements(item, profile, activate);
  }
  return {};
}

// The rows of a foreign key's table that have no master row, from "where" on; shared by the
// count and the deletion.
std::string OrphanCondition(const TConstraintItem& item, int dialect) {
  // The text begins with the alias of the outer table, so callers must append it directly after
  // the table name, as in "delete from T" followed by this.
  return " VANTORELL$TBLF where  not exists ( select 1 from " + Identifier(item.refRelation, dialect) +
         " VANTORELL$TBLP where " + KeyJoin(item.source, item.refSource, dialect) + " ) " + " and (" +
         KeyPresence(item.source, item.refSource, dialect) + ")";
}

std::string DuplicateSubquery(const TConstraintItem& item, const TSqlProfile& profile) {
  const std::string relation = Identifier(item.relation, profile.dialect);
  // T1 is the outer row that is counted or deleted, T2 the row it is compared with. The
  // parenthesis opened before "select" is closed by the end of DuplicateCondition, so neither text
  // is complete without the other.
  return relation + " T1 where exists " + " (select * from " + relation + " T2 where " +
         DuplicateCondition(item.source, profile);
}

}  // namespace

std::string Literal(const std::string& text) {
  std::string literal = "'";
  for (const char c : text) {
    literal += c;
    // The second apostrophe follows the one just copied, so A'B becomes 'A''B' and cannot end the
    // literal early.
    if (c == '\'') literal += '\'';
  }
  return literal + "'";
}

std::string Identifier(const std::string& name, int dialect) {
  if (name.empty()) throw TConstraintError("An empty name cannot be written as an identifier");
  // A refusal by the connection's helper is rethrown with the same message as TConstraintError, so
  // callers of the builders meet one error type for bad names.
  try {
    return IdentifierForDialect(name, dialect);
  } catch (const std::runtime_error& refused) {
    throw TConstraintError(refused.what());
  }
}

std::vector<std::string> SplitFields(const std::string& list) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    // For "A, ,B" the pieces are "A", a blank and "B"; the blank one is trimmed to nothing and
    // dropped, leaving two fields. The last piece has no comma after it and ends the loop. An
    // empty list gives an empty result.
    const std::size_t comma = list.find(',', start);
    std::string field = Trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!field.empty()) fields.push_back(std::move(field));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return fields;
}

std::string FieldsList(const std::string& list, int dialect) {
  std::vector<std::string> identifiers;
  for (const auto& field : SplitFields(list)) identifiers.push_back(Identifier(field, dialect));
  return Join(identifiers, ", ");
}

std::string KeyJoin(const std::string& keyFields, const std::string& masterFields, int dialect) {
  const auto keys = SplitFields(keyFields);
  const auto masters = SplitFields(masterFields);
  CheckKeyFields(keys, masters);
  std::vector<std::string> parts;
  // Fields are paired by position: keys "A,B" with masters "X,Y" compare A with X and B with Y, so
  // the order of both lists matters.
  for (std::size_t i = 0; i < keys.size(); ++i)
    parts.push_back(std::string("(") + kChildAlias + "." + Identifier(keys[i], dialect) + "=" + kMasterAlias + "." +
                    Identifier(masters[i], dialect) + ")");
  return Join(parts, " and ");
}

std::string KeyPresence(const std::string& keyFields, const std::string& masterFields, int dialect) {
  const auto keys = SplitFields(keyFields);
  // The master list is needed only for the check. Since the parts are joined by "and", a key with
  // even one NULL field is not taken for an orphan.
  CheckKeyFields(keys, SplitFields(masterFields));
  std::vector<std::string> parts;
  for (const auto& key : keys) parts.push_back(std::string("( ") + kChildAlias + "." + Identifier(key, dialect) + " is not null )");
  return Join(parts, " and ");
}

std::string DuplicateCondition(const std::string& fields, const TSqlProfile& profile) {
  const auto names = SplitFields(fields);
  if (names.empty()) return {};
  std::string condition;
  std::vector<std::string> anyPresent;
  for (const auto& name : names) {
    const std::string f = Identifier(name, profile.dialect);
    // In SQL, NULL = NULL is not true, so the second half is what makes two NULLs in the same
    // field match.
    condition += " ((T2." + f + "=T1." + f + ") or (T2." + f + " is null and T1." + f + " is null )) and ";
    anyPresent.push_back("T1." + f + " is not null");
  }
  // At least one field of T1 must be filled. For fields A and B the row (NULL, 1) can still be a
  // duplicate, while (NULL, NULL) cannot.
  if (profile.firebird3) condition += " (" + Join(anyPresent, " or ") + ") and ";
  // Of three equal rows with rising keys k1, k2 and k3, the first two each find a higher one and
  // k3 does not: the count is 2 and k3 stays. The last parenthesis closes the caller's subquery.
  return condition + " (T2.RDB$DB_KEY > T1.RDB$DB_KEY))";
}

// For "CHECK (NEW.A > 0)" the first loop stops at the parenthesis, the second skips "NEW.", copies
// "A > 0" and returns when the closing parenthesis brings depth to 0.
std::string CheckCondition(const std::string& source) {
  const std::size_t size = source.size();
  // The end of the string, quoted identifier or comment that starts at i, or i when none does.
  const auto skipQuoted = [&](std::size_t i) -> std::size_t {
    const char c = source[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < size) {
        if (source[j] == c) {
          if (j + 1 < size && source[j + 1] == c) {
            j += 2;  // a doubled quote stays inside
            continue;
          }
          return j + 1;
        }
        ++j;
      }
      // An unterminated string runs to the end of the source, as an unterminated comment does
      // below, so the main loop finds no closing parenthesis and the function throws.
      return size;
    }
    if (c == '/' && i + 1 < size && source[i + 1] == '*') {
      const std::size_t end = source.find("*/", i + 2);
      return end == std::string::npos ? size : end + 2;
    }
    if (c == '-' && i + 1 < size && source[i + 1] == '-') {
      const std::size_t end = source.find('\n', i + 2);
      // The newline is taken along with the comment. If it were lost, the text copied after it
      // would become part of the comment.
      return end == std::string::npos ? size : end + 1;
    }
    return i;
  };

  std::size_t i = 0;
  while (i < size && source[i] != '(') {
    // Quoted text and comments ahead of the condition are stepped over, so a parenthesis inside
    // them is not mistaken for its start.
    const std::size_t next = skipQuoted(i);
    i = next == i ? i + 1 : next;
  }
  if (i >= size) throw TConstraintError("The check source has no condition in parentheses: " + source);

  std::string condition;
  int depth = 1;
  for (std::size_t j = i + 1; j < size;) {
    const std::size_t next = skipQuoted(j);
    if (next != j) {
      condition.append(source, j, next - j);
      j = next;
      continue;
    }
    const char c = source[j];
    if (c == '(') ++depth;
    // The check comes before the character is copied, so the outer closing parenthesis is left out
    // while inner pairs are kept.
    if (c == ')' && --depth == 0) return condition;
    // Without this test a name that merely ends in NEW, as in "RENEW.A", would lose its last
    // letters.
    const bool wordStart = j == 0 || !IsWordChar(source[j - 1]);
    if (wordStart && j + 4 <= size && Upper(source.substr(j, 3)) == "NEW" && source[j + 3] == '.') {
      j += 4;  // the record qualifier: the name it qualifies stands alone in the condition
      continue;
    }
    condition += c;
    ++j;
  }
  throw TConstraintError("The check source's condition has no closing parenthesis: " + source);
}

std::string RuleClause(const std::string& event, const std::string& rule) {
  // Letter case and outer blanks do not matter: " cascade " for DELETE gives " ON DELETE CASCADE".
  // Inner blanks do, so "SET  NULL" with two spaces throws.
  const std::string normalized = Upper(Trim(rule));
  if (normalized.empty() || normalized == "RESTRICT") return {};
  if (normalized == "NO ACTION" || normalized == "CASCADE" || normalized == "SET NULL" || normalized == "SET DEFAULT")
    return " ON " + event + " " + normalized;
  throw TConstraintError("Unknown referential rule \"" + rule + "\" for ON " + event);
}

std::vector<std::string> DeactivateStatements(const TConstraintItem& item, const TSqlProfile& profile) {
  return SwitchStatements(item, profile, false);
}

std::vector<std::string> ActivateStatements(const TConstraintItem& item, const TSqlProfile& profile) {
  return SwitchStatements(item, profile, true);
}

std::string CountStatement(const TConstraintItem& item, const TSqlProfile& profile) {
  const auto kind = KindOf(item);
  if (!kind) return {};
  const int dialect = profile.dialect;
  switch (*kind) {
    case TConstraintKind::NotNull:
      return "select count(*) from " + Identifier(item.relation, dialect) + " where " + Identifier(NotNullField(item), dialect) +
             " is null";
    case TConstraintKind::Check:
      // Where the condition is NULL, "not" gives NULL as well and the row is not selected, so only
      // rows for which the condition is false count.
      return "select count(*) from " + Identifier(item.relation, dialect) + " where not (" + CheckCondition(item.source) + ")";
    case TConstraintKind::ForeignKey:
      return "select count(*) from " + Identifier(item.relation, dialect) + OrphanCondition(item, dialect);
    case TConstraintKind::Unique:
    case TConstraintKind::Index:
      // An index whose flag is absent or not 1 permits duplicates, so it has no violating rows to
      // look for.
      if (!CountsDuplicates(*kind, item)) return {};
      (void)UniqueFields(item);
      return "select count(*) from " + DuplicateSubquery(item, profile);
    case TConstraintKind::Trigger:
    case TConstraintKind::StProc:
    case TConstraintKind::Domain: return {};
  }
  return {};
}

std::string DeleteStatement(const TConstraintItem& item, const TSqlProfile& profile) {
  const auto kind = KindOf(item);
  if (!kind) return {};
  const int dialect = profile.dialect;
  // Each branch must keep the same condition as its counterpart in CountStatement; otherwise the
  // number counted would differ from the rows removed.
  switch (*kind) {
    case TConstraintKind::NotNull:
      return "delete from " + Identifier(item.relation, dialect) + " where " + Identifier(NotNullField(item), dialect) + " is null";
    case TConstraintKind::Check:
      return "delete from " + Identifier(item.relation, dialect) + " where not (" + CheckCondition(item.source) + ")";
    case TConstraintKind::ForeignKey: return "delete from " + Identifier(item.relation, dialect) + OrphanCondition(item, dialect);
    case TConstraintKind::Unique:
    case TConstraintKind::Index:
      if (!CountsDuplicates(*kind, item)) return {};
      (void)UniqueFields(item);
      return "delete from " + DuplicateSubquery(item, profile);
    case TConstraintKind::Trigger:
    case TConstraintKind::StProc:
    case TConstraintKind::Domain: return {};
  }
  return {};
}

std::string DomainColumnsStatement(const std::string& domain) {
  return "select RDB$FIELD_NAME, RDB$RELATION_NAME from RDB$RELATION_FIELDS where (RDB$VIEW_CONTEXT is NULL) and "
         "(RDB$FIELD_SOURCE=" +
         Literal(domain) + ")";
}

// CountStatement and DeleteStatement give nothing for a domain, because its NULLs lie in the
// columns of several tables. This pair is meant for one row of DomainColumnsStatement at a time.
std::string DomainColumnCountStatement(const std::string& relation, const std::string& field, int dialect) {
  return "select count(*) from " + Identifier(relation, dialect) + " where  ( " + Identifier(field, dialect) + " is null ) ";
}

std::string DomainColumnDeleteStatement(const std::string& relation, const std::string& field, int dialect) {
  return "delete from " + Identifier(relation, dialect) + " where  ( " + Identifier(field, dialect) + " is null ) ";
}

}  // namespace tolvenik::constraintsql
