/*
 * Turns the rows of the system lists into DDL lines. ExtractIndicesDDL drives the work: it takes
 * constraint indices out of the plain index list, prepares the REFERENCES text of each foreign
 * key, then writes the constraint blocks and last the remaining indices. Rows are joined by name
 * through binary search, so the lists must be sorted as TIndexLists states. A row whose partner is
 * not found is logged and skipped, and the rest of the script is still written.
 */
#include "jobs/uIndexDDL.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <stdexcept>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

constexpr const char* kGeneratedConstraintPrefix = "INTEG_";
constexpr const char* kSystemNamePrefix = "RDB$";
constexpr const char* kRuleRestrict = "RESTRICT";

// The constraint kinds, as RDB$CONSTRAINT_TYPE holds them.
constexpr const char* kPrimaryKey = "PRIMARY KEY";
constexpr const char* kUniqueKey = "UNIQUE";
constexpr const char* kForeignKey = "FOREIGN KEY";

std::string Upper(std::string s) {
  // The cast to unsigned char is needed because names are 8-bit bytes, and std::toupper is
  // undefined for a negative value other than EOF.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  // Only the text is put into upper case, so the prefix must be given in upper case or it can
  // never match.
  return text.size() >= prefix.size() && Upper(text.substr(0, prefix.size())) == prefix;
}

// The rows of a list sorted by a name member whose name equals the given one.
template <class Rows, class Row>
auto EqualByName(Rows& rows, std::string Row::*member, const std::string& name) {
  // The search calls the comparison both as (row, name) and as (name, row), and the type of the
  // first argument tells which one it is. The rows must be in std::string order of the given
  // member, or existing matches can be missed. Without a match both iterators are equal.
  return std::equal_range(rows.begin(), rows.end(), name, [member](const auto& a, const auto& b) {
    if constexpr (std::is_same_v<std::decay_t<decltype(a)>, std::string>)
      return a < b.*member;
    else
      return a.*member < b;
  });
}

}  // namespace

// An SQL identifier in double quotes, inner double quotes doubled.
static std::string QuoteName(const std::string& name) {
  std::string out = "\"";
  for (const char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::string SqlName(const std::string& name, bool quote) { return quote ? QuoteName(name) : name; }

void IndexSegmentsText(const std::vector<TIndexSegmentRow>& segments, const std::string& indexName, bool quote,
                       std::string& text) {
  // An index without segment rows leaves the text empty, which the callers that write statements
  // take as "columns not found".
  text.clear();
  const auto [first, last] = EqualByName(segments, &TIndexSegmentRow::indexName, indexName);
  for (auto it = first; it != last; ++it) {
    if (it != first) text += ", ";
    text += SqlName(it->fieldName, quote);
  }
}

bool IsIntegConstraintName(const std::string& name) {
  if (!StartsWithNoCase(name, kGeneratedConstraintPrefix)) return false;
  const std::string rest = name.substr(std::string(kGeneratedConstraintPrefix).size());
  // One sign is accepted before the digits. "INTEG_" and "INTEG_+" have no digit after it and are
  // refused.
  size_t digits = (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) ? 1 : 0;
  if (digits == rest.size()) return false;
  for (size_t i = digits; i < rest.size(); ++i)
    if (rest[i] < '0' || rest[i] > '9') return false;
  try {
    const long long value = std::stoll(rest);
    // The number must fit 32 bits: "INTEG_2147483647" counts as generated, "INTEG_2147483648" does
    // not and is written out as a constraint name. A number too long even for long long makes
    // std::stoll throw, which also ends in false.
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
  } catch (const std::exception&) {
    return false;
  }
}

void MarkConstraintIndices(TIndexLists& lists) {
  for (const TRelationConstraintRow& c : lists.relationConstraints) {
    if (c.indexName.empty()) continue;
    if (c.constraintType != kPrimaryKey && c.constraintType != kForeignKey && c.constraintType != kUniqueKey) continue;
    const auto [first, last] = EqualByName(lists.indices, &TIndexRow::indexName, c.indexName);
    // The flag is only ever cleared here. Adding the constraint makes the server create its index,
    // so a separate CREATE INDEX for it would be a duplicate.
    for (auto it = first; it != last; ++it) it->pureIndex = false;
  }
}

void FillConstraintReferences(TIndexLists& lists, bool quoteNames) {
  for (TRefConstraintRow& ref : lists.refConstraints) {
    // Emptied first, so that a failed lookup leaves no text; ExtractConstraintsDDL then skips that
    // foreign key. The try block is inside the loop, so one broken reference does not cost the
    // others theirs.
    ref.constraintRegerence.clear();
    try {
      const auto [first, last] =
          EqualByName(lists.relationConstraints, &TRelationConstraintRow::constraintName, ref.constNameUq);
      if (first == last)
        throw std::runtime_error("Not found the constraint \"" + ref.constNameUq + "\" that foreign key \"" +
                                 ref.constraintName + "\" refers to");
      std::string columns;
      IndexSegmentsText(lists.segments, first->indexName, quoteNames, columns);
      std::string text = SqlName(first->relationName, quoteNames) + " (" + columns + ")";
      // A rule that is RESTRICT (or lost) needs no clause.
      if (!ref.updateRule.empty() && ref.updateRule != kRuleRestrict) text += " ON UPDATE " + ref.updateRule;
      if (!ref.deleteRule.empty() && ref.deleteRule != kRuleRestrict) text += " ON DELETE " + ref.deleteRule;
      // The text brings its own semicolon, so the foreign-key statement adds none. A key on
      // CUSTOMER (ID) with update rule CASCADE and delete rule RESTRICT gives "CUSTOMER (ID) ON
      // UPDATE CASCADE;".
      ref.constraintRegerence = text + ";";
    } catch (const std::exception& e) {
      EngineLog().Error("Can not add ConstraintRegerence:" + kCrLf + e.what());
    }
  }
}

void ExtractConstraintsDDL(const TIndexLists& lists, std::vector<std::string>& lines, bool quoteNames) {
  struct Block {
    const char* type;
    const char* heading;
    const char* clause;  // after "ADD " (generated name) or after the constraint name
  };
  // Foreign keys must stay last: the server accepts one only when the primary or unique key it
  // refers to already exists.
  static constexpr Block kBlocks[] = {
      {kPrimaryKey, "/* Primary Keys */", "PRIMARY KEY ("},
      {kUniqueKey, "/* Unique Constraints */", "UNIQUE ("},
      {kForeignKey, "/* Foreign Keys */", "FOREIGN KEY ("},
  };
  IEngineLog& log = EngineLog();
  try {
    const auto& constraints = lists.relationConstraints;
    for (const Block& block : kBlocks) {
      // This compares pointers, not text. It holds because the table is filled from the same
      // constants; the comparison with a row's constraintType below is by content.
      if (block.type != kPrimaryKey) lines.emplace_back();
      lines.emplace_back(block.heading);
      for (const TRelationConstraintRow& c : constraints) {
        if (c.constraintType != block.type || c.indexName.empty()) continue;
        std::string columns;
        IndexSegmentsText(lists.segments, c.indexName, quoteNames, columns);
        if (columns.empty()) {
          log.Error("Not found the columns of index \"" + c.indexName + "\" of constraint \"" + c.constraintName +
                    "\"! The constraint is skipped.");
          continue;
        }
        std::string ending = ");";
        if (block.type == kForeignKey) {
          const auto [first, last] =
              EqualByName(lists.refConstraints, &TRefConstraintRow::constraintName, c.constraintName);
          if (first == last || first->constraintRegerence.empty()) {
            log.Error("Not found the reference of foreign key \"" + c.constraintName +
                      "\"! The constraint is skipped.");
            continue;
          }
          ending = ") REFERENCES " + first->constraintRegerence;
        }
        std::string line = "ALTER TABLE " + SqlName(c.relationName, quoteNames);
        // A generated name gives "ALTER TABLE T ADD PRIMARY KEY (ID);" and lets the server choose
        // a new one, while a name such as PK_T gives "ALTER TABLE T ADD CONSTRAINT PK_T PRIMARY
        // KEY (ID);".
        if (IsIntegConstraintName(c.constraintName))
          line += " ADD ";
        else
          line += " ADD CONSTRAINT " + SqlName(c.constraintName, quoteNames) + " ";
        lines.push_back(line + block.clause + columns + ending);
      }
    }
  } catch (const std::exception& e) {
    log.Error("Can not extract Relation Constraints" + kCrLf + e.what());
  }
}

void ExtractIndicesDDL(TIndexLists& lists, std::vector<std::string>& lines, bool quoteNames) {
  // Both preparing steps must come first: the constraint blocks read the reference texts, and the
  // index loop reads the pureIndex flags.
  MarkConstraintIndices(lists);
  FillConstraintReferences(lists, quoteNames);
  ExtractConstraintsDDL(lists, lines, quoteNames);

  lines.emplace_back();
  lines.emplace_back("/* Indices */");
  for (const TIndexRow& index : lists.indices) {
    // By name alone an index is a system one only when its relation has the prefix too.
    // RDB$PRIMARY1 on CUSTOMER does not pass for one, and it is left out only if a constraint has
    // claimed it.
    const bool system = index.systemFlag != 0 || (StartsWithNoCase(index.indexName, kSystemNamePrefix) &&
                                                  StartsWithNoCase(index.relationName, kSystemNamePrefix));
    if (system || !index.pureIndex || index.indexName.empty() || index.relationName.empty()) continue;
    std::string columns;
    IndexSegmentsText(lists.segments, index.indexName, quoteNames, columns);
    if (columns.empty()) {
      EngineLog().Error("Not found the columns of index \"" + index.indexName + "\"! The index is skipped.");
      continue;
    }
    std::string line = "CREATE ";
    if (index.uniqueFlag != 0) line += "UNIQUE ";
    if (index.indexType != 0) line += "DESCENDING ";
    lines.push_back(line + "INDEX " + SqlName(index.indexName, quoteNames) + " ON " +
                    SqlName(index.relationName, quoteNames) + " (" + columns + ");");
    // The index is created active and then switched off by a statement of its own, which therefore
    // has to follow the CREATE line.
    if (index.indexInactive != 0) lines.push_back("ALTER INDEX " + SqlName(index.indexName, quoteNames) + " INACTIVE;");
  }
}

}  // namespace tolvenik
