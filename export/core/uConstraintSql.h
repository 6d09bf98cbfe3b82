#pragma once
// The SQL texts of the constraint store's rows: how an integrity object is switched off and on, how
// the rows that violate it are counted and deleted, for both server profiles. Pure text: nothing
// here touches a server, so every statement can be checked as written.
//
// Names come from the target's own catalogue and are used exactly: on a dialect-3 target always in
// double quotes with inner quotes doubled; on dialect 1 a name that is no plain upper-case
// identifier cannot be written, and the builder throws TConstraintError before any statement
// exists. Names compared as literals have their apostrophes doubled.

#include <string>
#include <vector>

#include "uConstraintItem.h"

namespace tolvenik::constraintsql {

// 'text' with every apostrophe inside doubled.
[[nodiscard]] std::string Literal(const std::string& text);
// The name as an identifier of the dialect (see above); throws TConstraintError, also for an empty
// name.
[[nodiscard]] std::string Identifier(const std::string& name, int dialect);

// A fields list ("A, B") split at commas with the blanks around each name removed; empty names
// dropped.
[[nodiscard]] std::vector<std::string> SplitFields(const std::string& list);
// The fields as identifiers joined by ", ".
[[nodiscard]] std::string FieldsList(const std::string& list, int dialect);

// A foreign key's join to its master row ("(VANTORELL$TBLF.<key i>=VANTORELL$TBLP.<master i>)" joined
// by " and ") and the presence of its key ("( VANTORELL$TBLF.<key> is not null )" joined by " and ").
// Both throw TConstraintError when the lists differ in length or are empty.
[[nodiscard]] std::string KeyJoin(const std::string& keyFields, const std::string& masterFields, int dialect);
[[nodiscard]] std::string KeyPresence(const std::string& keyFields, const std::string& masterFields, int dialect);

// The condition under which row T2 duplicates row T1 on the fields and T1 is the one to delete
// (NULLs in the same field count as equal; the highest RDB$DB_KEY stays), closing the subquery the
// caller opens. Firebird 3 accepts any number of keys whose fields are all NULL, so that profile
// never takes such a key for a duplicate. Empty for an empty list.
[[nodiscard]] std::string DuplicateCondition(const std::string& fields, const TSqlProfile& profile);

// The condition a CHECK constraint's stored source ("CHECK (NEW.A > 0)") stands for: the expression
// inside the parentheses that follow CHECK, with the record qualifier NEW. (any letter case)
// dropped wherever it qualifies a name. Text in apostrophes, quoted identifiers and comments are
// kept as they stand. Throws TConstraintError when the source holds no complete parenthesised
// expression.
[[nodiscard]] std::string CheckCondition(const std::string& source);

// The referential rule clause for a stored rule: "RESTRICT" and an empty rule give nothing;
// "NO ACTION", "CASCADE", "SET NULL", "SET DEFAULT" give " ON <event> <rule>"; any other text throws.
[[nodiscard]] std::string RuleClause(const std::string& event, const std::string& rule);

// The statements that switch the item's object off / on, in the order they run; empty when the
// kind has none (STPROC, a DOMAIN with neither part).
[[nodiscard]] std::vector<std::string> DeactivateStatements(const TConstraintItem& item, const TSqlProfile& profile);
[[nodiscard]] std::vector<std::string> ActivateStatements(const TConstraintItem& item, const TSqlProfile& profile);

// The statement whose first column counts the item's violating rows; empty when the kind counts
// nothing (TRIGGER, STPROC, a non-unique INDEX) or counts per column (DOMAIN). A UNIQUE constraint
// or unique index counts the rows its deletion removes. Throws TConstraintError for a unique
// index without fields and for foreign-key field lists of unequal length (or none).
[[nodiscard]] std::string CountStatement(const TConstraintItem& item, const TSqlProfile& profile);
// The statement that deletes the item's violating rows; empty when the kind deletes nothing or per
// column (DOMAIN). Throws as CountStatement does.
[[nodiscard]] std::string DeleteStatement(const TConstraintItem& item, const TSqlProfile& profile);

// A DOMAIN's columns: the statement listing the table columns (views excluded) that use it, giving
// RDB$FIELD_NAME and RDB$RELATION_NAME.
[[nodiscard]] std::string DomainColumnsStatement(const std::string& domain);
// The NOT NULL part of a DOMAIN checked over one column: the count and the deletion of its NULL
// rows. Relation and field are the names read from the catalogue (blanks removed).
[[nodiscard]] std::string DomainColumnCountStatement(const std::string& relation, const std::string& field, int dialect);
[[nodiscard]] std::string DomainColumnDeleteStatement(const std::string& relation, const std::string& field, int dialect);

}  // namespace tolvenik::constraintsql
