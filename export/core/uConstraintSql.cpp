#include "uConstraintSql.h"

#include <stdexcept>

namespace tolvenik::constraintsql {

namespace {
[[noreturn]] void Pending() { throw std::logic_error("not built yet"); }
}  // namespace

std::string Literal(const std::string&) { Pending(); }
std::string Identifier(const std::string&, int) { Pending(); }
std::vector<std::string> SplitFields(const std::string&) { Pending(); }
std::string FieldsList(const std::string&, int) { Pending(); }
std::string CheckCondition(const std::string&) { Pending(); }
std::string RuleClause(const std::string&, const std::string&) { Pending(); }
std::vector<std::string> DeactivateStatements(const TConstraintItem&, const TSqlProfile&) { Pending(); }
std::vector<std::string> ActivateStatements(const TConstraintItem&, const TSqlProfile&) { Pending(); }
std::string CountStatement(const TConstraintItem&, const TSqlProfile&) { Pending(); }
std::string DeleteStatement(const TConstraintItem&, const TSqlProfile&) { Pending(); }
std::string DomainColumnsStatement(const std::string&) { Pending(); }
std::string DomainColumnCountStatement(const std::string&, const std::string&, int) { Pending(); }
std::string DomainColumnDeleteStatement(const std::string&, const std::string&, int) { Pending(); }

}  // namespace tolvenik::constraintsql
