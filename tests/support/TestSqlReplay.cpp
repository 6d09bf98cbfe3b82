/*
 * Replays an SQL script into in-memory tables so that tests can compare rows and schema with it.
 * Text goes through Tokenize and SplitStatements, then Executor parses each statement with Parser
 * and applies it to the Database it refers to. Trigger bodies are kept as expression trees and run
 * when rows change, while keys, checks and NOT NULL are recorded without being enforced. Values
 * entering a column pass through StoreAs, which converts them to the column's type. Unsupported
 * input mostly ends in SqlReplayError, and earlier changes stay in place. SchemaOnlyScript works
 * on the raw script text instead.
 */
#include "TestSqlReplay.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>

#include "TestSupport.h"

namespace tolvenik::test::sql {

// ---------------------------------------------------------------------------------------------
// Values

Value Value::Exact(int64_t mantissa, int scale) {
  // The number is mantissa times ten to the power of scale, so Exact(12345, -2) is 123.45 and
  // Exact(12, 3) is 12000.
  Value v;
  v.kind = ValueKind::Exact;
  v.mantissa = mantissa;
  v.scale = scale;
  return v;
}

Value Value::Approx(double value) {
  Value v;
  v.kind = ValueKind::Approx;
  v.approx = value;
  return v;
}

Value Value::Text(std::string text) {
  Value v;
  v.kind = ValueKind::Text;
  v.text = std::move(text);
  return v;
}

Value Value::Time(Timestamp t) {
  Value v;
  v.kind = ValueKind::Timestamp;
  v.time = t;
  return v;
}

namespace {

// Writes the decimal digits without going through double. For (-5, -2) the magnitude "5" is padded
// to "005", the point goes in two places from the end, and the result is "-0.05". A positive scale
// appends zeros instead, so (12, 3) gives "12000", while zero stays "0".
std::string ExactText(int64_t mantissa, int scale) {
  if (scale >= 0) {
    std::string s = std::to_string(mantissa);
    if (mantissa != 0) s.append(static_cast<size_t>(scale), '0');
    return s;
  }
  const bool negative = mantissa < 0;
  // Negation is done in unsigned arithmetic because the magnitude of the smallest int64_t does not
  // fit in int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(mantissa) : static_cast<uint64_t>(mantissa);
  std::string digits = std::to_string(magnitude);
  const size_t decimals = static_cast<size_t>(-scale);
  // Pads so that at least one digit stands before the point; the insert position below would
  // otherwise underflow for numbers with fewer digits than decimals.
  if (digits.size() <= decimals) digits.insert(0, decimals + 1 - digits.size(), '0');
  digits.insert(digits.size() - decimals, ".");
  return (negative ? "-" : "") + digits;
}

std::string TimestampText(const Timestamp& t) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", t.year, t.month, t.day);
  std::string s = buf;
  // Midnight is written as a date alone, so a DATE value and a TIMESTAMP at 00:00:00 give the same
  // text.
  if (t.hour || t.minute || t.second) {
    std::snprintf(buf, sizeof buf, " %02d:%02d:%02d", t.hour, t.minute, t.second);
    s += buf;
  }
  return s;
}

int64_t Pow10(int n) {
  // 10^18 is the largest power of ten that int64_t holds. The limit also bounds how far AtScale
  // and RoundToScale can shift a value in one step.
  if (n < 0 || n > 18) throw SqlReplayError("scale out of range: " + std::to_string(n));
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

int64_t Multiply(int64_t a, int64_t b) {
  int64_t r = 0;
  // The builtin reports overflow without signed wraparound, which C++ leaves undefined, so an
  // exact result is either correct or an exception.
  if (__builtin_mul_overflow(a, b, &r)) throw SqlReplayError("exact number overflows 64 bits");
  return r;
}

int64_t AddChecked(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw SqlReplayError("exact number overflows 64 bits");
  return r;
}

// The mantissa of an exact value at a smaller (more negative) or equal scale.
int64_t AtScale(const Value& v, int scale) {
  // A larger scale would have to drop digits, which is the job of RoundToScale; this function only
  // multiplies and stays exact.
  if (scale > v.scale) throw SqlReplayError("internal: cannot widen to a larger scale");
  // For 1.5, held as (15, -1), a request for scale -3 gives 15 * 10^2 = 1500.
  return Multiply(v.mantissa, Pow10(v.scale - scale));
}

// Rounds half away from zero to the given scale.
int64_t RoundToScale(const Value& v, int scale) {
  // At an equal or finer scale nothing is rounded, and AtScale only appends zeros.
  if (scale <= v.scale) return AtScale(v, scale);
  const int64_t divisor = Pow10(scale - v.scale);
  const int64_t q = v.mantissa / divisor;
  const int64_t r = v.mantissa % divisor;
  // C++ division truncates toward zero and the remainder takes the dividend's sign, so the step
  // away from zero depends on that sign. 2.345 to scale -2 has q = 234 and r = 5, and 2 * 5 >= 10
  // gives 235; -2.345 gives -235 in the same way.
  if (2 * (r < 0 ? -r : r) >= divisor) return v.mantissa < 0 ? q - 1 : q + 1;
  return q;
}

double ToDouble(const Value& v) {
  switch (v.kind) {
    case ValueKind::Exact:
      // At least one of the two powers is 1. Negative scales divide by a whole power of ten, which
      // double holds exactly in this range, rather than multiply by an inexact fraction such as
      // 0.01.
      return static_cast<double>(v.mantissa) / static_cast<double>(Pow10(-std::min(v.scale, 0))) *
             static_cast<double>(Pow10(std::max(v.scale, 0)));
    case ValueKind::Approx:
      return v.approx;
    default:
      throw SqlReplayError("not a number: " + v.ToString());
  }
}

std::string Upper(std::string s) {
  // std::toupper is undefined for negative values other than EOF, hence the cast for bytes above
  // 127.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimRight(const std::string& s) {
  // Only blanks are removed, since they are what StoreAs pads CHAR values with; tabs and newlines
  // count as content.
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? std::string() : s.substr(0, end + 1);
}

std::string Trim(const std::string& s) {
  const size_t begin = s.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(" \t\r\n") + 1 - begin);
}

// An exact number from text: [-+]digits[.digits]; nothing when the text is not one.
std::optional<Value> ParseExact(const std::string& text) {
  // The scale comes from the digits as written: "-12.50" becomes mantissa -1250 with scale -2,
  // keeping the trailing zero. A text with no digit, such as "" or ".", yields nothing.
  const std::string s = Trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  int64_t mantissa = 0;
  int scale = 0;
  bool digits = false, point = false;
  for (; i < s.size(); ++i) {
    // Only the first point is taken here. A second one falls through to the digit test and makes
    // the whole text not a number.
    if (s[i] == '.' && !point) {
      point = true;
      continue;
    }
    if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
    // Malformed text returns nothing, but a well-formed number too large for 64 bits throws, so
    // callers do not mistake it for text of another kind.
    mantissa = AddChecked(Multiply(mantissa, 10), s[i] - '0');
    digits = true;
    if (point) --scale;
  }
  if (!digits) return std::nullopt;
  return Value::Exact(negative ? -mantissa : mantissa, scale);
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Under the Gregorian rule 2000 is a leap year and 1900 is not. The table lookup below needs a
  // month from 1 to 12, which the caller has to test first.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

// 'MM/DD/YY', 'MM/DD/YYYY', 'YYYY-MM-DD [hh:mm[:ss]]', 'D-MON-YYYY'; 'NOW' is a moment the
// script does not fix.
Value ParseTimestamp(const std::string& text) {
  // Upper case lets NOW and the month names match in any letter case.
  const std::string s = Upper(Trim(text));
  if (s == "NOW") {
    Value v = Value::Time({});
    // The flag marks the value as not fixed: ToString prints NOW for it and Compare refuses it, so
    // the empty time inside is not used as a date there.
    v.now = true;
    return v;
  }
  Timestamp t;
  int a = 0, b = 0, c = 0, consumed = 0;
  char mon[4] = {};
  static const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  // %n stores how many characters were read, and comparing that with the length rejects text after
  // the date. The forms are tried in turn, and a failed sscanf may leave partial values in a, b
  // and c, so t is filled only after a form has matched.
  if (std::sscanf(s.c_str(), "%d/%d/%d%n", &a, &b, &c, &consumed) == 3 && consumed == static_cast<int>(s.size())) {
    t.month = a;
    t.day = b;
    t.year = c;
    // The century depends on how many digits the year was written with, not on its value.
    // "12/28/92" becomes 1992 and "1/5/49" becomes 2049, while a four-digit year is kept.
    if (s.size() - s.rfind('/') - 1 <= 2) t.year += c >= 50 ? 1900 : 2000;
  } else if (std::sscanf(s.c_str(), "%d-%3[A-Z]-%d%n", &a, mon, &c, &consumed) == 3 &&
             consumed == static_cast<int>(s.size())) {
    t.day = a;
    t.year = c;
    for (int m = 0; m < 12; ++m)
      if (std::string(mon) == kMonths[m]) t.month = m + 1;
  } else if (std::sscanf(s.c_str(), "%d-%d-%d%n", &a, &b, &c, &consumed) == 3) {
    t.year = a;
    t.month = b;
    t.day = c;
    const std::string rest = Trim(s.substr(static_cast<size_t>(consumed)));
    // Hour and minute are required once anything follows the date; seconds may be left out.
    if (!rest.empty() && std::sscanf(rest.c_str(), "%d:%d:%d", &t.hour, &t.minute, &t.second) < 2)
      throw SqlReplayError("not a timestamp: " + text);
  } else {
    throw SqlReplayError("not a timestamp: " + text);
  }
  // The month range is tested first because DaysInMonth indexes its table with it.
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > DaysInMonth(t.year, t.month))
    throw SqlReplayError("not a date: " + text);
  return Value::Time(t);
}

}  // namespace

std::string Value::ToString() const {
  switch (kind) {
    case ValueKind::Null:
      return "NULL";
    case ValueKind::Exact:
      return ExactText(mantissa, scale);
    case ValueKind::Approx: {
      char buf[40];
      // Fifteen significant digits are what a double carries reliably, so 0.1 prints as "0.1" and
      // not with its binary tail.
      std::snprintf(buf, sizeof buf, "%.15g", approx);
      return buf;
    }
    case ValueKind::Text:
      return text;
    case ValueKind::Timestamp:
      return now ? "NOW" : TimestampText(time);
  }
  return {};
}

// Converts a value the way an assignment to a column does: text is parsed, numbers are rounded to
// the column's scale, and CHAR is padded. InsertRow, Update and trigger assignments store through
// here, so rows hold values in their column's form. NULL passes for any type; NOT NULL is not
// tested.
Value StoreAs(const Value& v, const ColumnType& type) {
  if (v.IsNull()) return v;
  if (type.array) throw SqlReplayError("array columns are not replayed");
  switch (type.base) {
    case BaseType::Char:
    case BaseType::Varchar: {
      std::string text = v.kind == ValueKind::Text ? v.text : v.ToString();
      // Text that is too long is refused rather than cut, with the length counted in bytes. This
      // must precede the padding below, whose unsigned subtraction would wrap for a longer text.
      if (static_cast<int>(text.size()) > type.length)
        throw SqlReplayError("string truncation: '" + text + "' into " + std::to_string(type.length) + " characters");
      // "ab" in a CHAR(4) is stored as "ab" and two blanks. Compare and Table::KeyOf trim them
      // again.
      if (type.base == BaseType::Char) text.append(static_cast<size_t>(type.length) - text.size(), ' ');
      return Value::Text(std::move(text));
    }
    case BaseType::Blob:
      if (v.kind != ValueKind::Text) throw SqlReplayError("only text is stored into blobs: " + v.ToString());
      return v;
    case BaseType::Smallint:
    case BaseType::Integer:
    case BaseType::Bigint: {
      Value exact = v;
      // Text becomes an exact number first and is then rounded like one: '12.345' for scale -2
      // goes from (12345, -3) to 1235, that is 12.35.
      if (v.kind == ValueKind::Text) {
        auto parsed = ParseExact(v.text);
        if (!parsed) throw SqlReplayError("not a number: '" + v.text + "'");
        exact = *parsed;
      } else if (v.kind == ValueKind::Approx) {
        // An approximate value is scaled up before rounding: 1.239 for scale -2 becomes 123.9,
        // then 124, that is 1.24.
        return Value::Exact(std::llround(v.approx * std::pow(10.0, -type.scale)), type.scale);
      } else if (v.kind != ValueKind::Exact) {
        throw SqlReplayError("not a number: " + v.ToString());
      }
      return Value::Exact(RoundToScale(exact, type.scale), type.scale);
    }
    case BaseType::Float:
    case BaseType::Double: {
      double d = 0;
      if (v.kind == ValueKind::Text) {
        auto parsed = ParseExact(v.text);
        if (!parsed) throw SqlReplayError("not a number: '" + v.text + "'");
        d = ToDouble(*parsed);
      } else {
        d = ToDouble(v);
      }
      // Passing through float drops the digits a FLOAT column cannot hold, so later comparisons
      // see the stored precision.
      if (type.base == BaseType::Float) d = static_cast<float>(d);
      return Value::Approx(d);
    }
    case BaseType::Date:
    case BaseType::Time:
    case BaseType::Timestamp: {
      if (type.base == BaseType::Time) throw SqlReplayError("TIME columns are not replayed");
      Value t = v.kind == ValueKind::Text ? ParseTimestamp(v.text) : v;
      if (t.kind != ValueKind::Timestamp) throw SqlReplayError("not a timestamp: " + v.ToString());
      // A DATE column keeps only the day, so two moments on the same day are stored as equal.
      if (type.base == BaseType::Date) t.time.hour = t.time.minute = t.time.second = 0;
      return t;
    }
  }
  throw SqlReplayError("unknown column type");
}

// Returns -1, 0 or 1, or nothing when either side is NULL, which Truth passes on as SQL's unknown.
// Operands of different kinds are brought to a common kind first, and pairs without one throw.
std::optional<int> Compare(const Value& a, const Value& b) {
  if (a.IsNull() || b.IsNull()) return std::nullopt;
  const auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
  // Trailing blanks do not count, so a padded CHAR value equals the same text in a VARCHAR or a
  // literal.
  if (a.kind == ValueKind::Text && b.kind == ValueKind::Text) return sign(TrimRight(a.text), TrimRight(b.text));
  if (a.kind == ValueKind::Text || b.kind == ValueKind::Text) {
    // Text is converted toward the other operand's kind, so '1.50' compared with a number is
    // compared as a number and not as characters.
    const Value& text = a.kind == ValueKind::Text ? a : b;
    const Value& other = a.kind == ValueKind::Text ? b : a;
    Value converted;
    if (other.kind == ValueKind::Timestamp) {
      converted = ParseTimestamp(text.text);
    } else {
      auto parsed = ParseExact(text.text);
      if (!parsed) throw SqlReplayError("not a number: '" + text.text + "'");
      converted = *parsed;
    }
    // The converted value is no longer text, so the recursion goes one level deep. The operands
    // keep their places, since swapping them would reverse the sign.
    return a.kind == ValueKind::Text ? Compare(converted, b) : Compare(a, converted);
  }
  if (a.kind == ValueKind::Timestamp || b.kind == ValueKind::Timestamp) {
    if (a.kind != b.kind) throw SqlReplayError("a timestamp compared with a number");
    if (a.now || b.now) throw SqlReplayError("'NOW' cannot be compared");
    return sign(a.time, b.time);
  }
  if (a.kind == ValueKind::Exact && b.kind == ValueKind::Exact) {
    // Both mantissas are brought to the finer scale, so 1.5 and 1.50 are both 150 at scale -2 and
    // compare equal without rounding.
    const int scale = std::min(a.scale, b.scale);
    return sign(AtScale(a, scale), AtScale(b, scale));
  }
  return sign(ToDouble(a), ToDouble(b));
}

const Column* Table::FindColumn(const std::string& name) const {
  // Names match exactly, in the case Tokenize gave them. The pointer aims into columns and stays
  // valid only while that vector is unchanged; null means there is no such column.
  for (const auto& c : columns)
    if (c.name == name) return &c;
  return nullptr;
}

// Builds a readable key such as "A=1, B=x", in the order in which the key was declared. CHAR
// padding is trimmed, a key column absent from the row shows as "?", and a table without a primary
// key gives an empty string.
std::string Table::KeyOf(const Row& row) const {
  std::string key;
  for (const auto& k : primaryKey) {
    if (!key.empty()) key += ", ";
    const auto it = row.find(k);
    key += k + "=" + (it == row.end() ? std::string("?") : TrimRight(it->second.ToString()));
  }
  return key;
}

// ---------------------------------------------------------------------------------------------
// Tokens

namespace {

struct Token {
  // End is the default kind, so a default-made Token serves as the end marker that Parser::Peek
  // returns.
  enum Kind { Ident, Number, String, Punct, End } kind = End;
  std::string text;  // identifiers upper case (quoted identifiers as written)
};

// Turns script text into tokens, dropping blanks and comments. Keywords are not told apart from
// names: both are Ident, and Parser decides from their place in the statement.
std::vector<Token> Tokenize(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const char c = s[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      // A comment that is not closed runs to the end of the input; an unclosed string or quoted
      // name throws.
      const size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      const size_t end = s.find('\n', i);
      i = end == std::string::npos ? n : end + 1;
    } else if (c == '\'') {
      std::string text;
      ++i;
      for (;;) {
        if (i >= n) throw SqlReplayError("unterminated string");
        if (s[i] == '\'') {
          // A doubled quote stands for one quote inside the string, so 'it''s' gives the text
          // it's; a single quote ends it.
          if (i + 1 < n && s[i + 1] == '\'') {
            text += '\'';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        text += s[i++];
      }
      out.push_back({Token::String, text});
    } else if (c == '"') {
      const size_t end = s.find('"', i + 1);
      if (end == std::string::npos) throw SqlReplayError("unterminated quoted name");
      // A quoted name keeps its case, so it matches only a name spelled the same way, whereas a
      // plain name is stored in upper case.
      out.push_back({Token::Ident, s.substr(i + 1, end - i - 1)});
      i = end + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      // A sign is a separate token that Parser::Factor handles. Something like 1.2.3 is taken as
      // one token here and refused later by ParseExact.
      size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      out.push_back({Token::Number, s.substr(i, j - i)});
      i = j;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = i;
      while (j < n && (std::isalnum(static_cast<unsigned char>(s[j])) || s[j] == '_' || s[j] == '$')) ++j;
      out.push_back({Token::Ident, Upper(s.substr(i, j - i))});
      i = j;
    } else {
      static const char* kPairs[] = {"<>", "!=", "<=", ">=", "||", "!!"};
      std::string text(1, c);
      // A two-character operator wins over its first character, so "<=" is not read as "<" and
      // "=". "!!" is paired so that it can serve as a statement terminator, which SplitStatements
      // compares with a single token.
      for (const char* p : kPairs)
        if (s.compare(i, 2, p) == 0) text = p;
      out.push_back({Token::Punct, text});
      i += text.size();
    }
  }
  return out;
}

// Splits into statements by the terminator in force (SET TERM changes it).
std::vector<std::vector<Token>> SplitStatements(const std::vector<Token>& tokens) {
  std::vector<std::vector<Token>> out;
  std::string terminator = ";";
  std::vector<Token> current;
  for (const Token& t : tokens) {
    // Only a Punct token ends a statement, so a semicolon inside a string does not.
    if (t.kind == Token::Punct && t.text == terminator) {
      // The new terminator is the third token. With "SET TERM ^ ;" the statement ends at ";" and
      // "^" takes over, so semicolons inside a trigger body no longer split it; "SET TERM ; ^"
      // ends at "^" and switches back. These statements are not passed on.
      if (current.size() >= 3 && current[0].text == "SET" && current[1].text == "TERM") {
        terminator = current[2].text;
      } else if (!current.empty()) {
        out.push_back(std::move(current));
      }
      // The vector may have been moved from just above; clearing it puts it in a known empty state
      // before it is reused.
      current.clear();
      continue;
    }
    current.push_back(t);
  }
  // The last statement may lack a terminator.
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Expressions, conditions and trigger statements

struct Expr {
  // A node of an expression tree. Binary operators use args[0] and args[1]; Negate, UpperFn and
  // the step of GenId use args[0]. A fresh node is a Literal, which is how Parser represents NULL.
  // Nodes copy their text, so a trigger body outlives the tokens it was parsed from.
  enum Op { Literal, Column, Negate, Add, Subtract, Multiply, Divide, Concat, GenId, UpperFn, User } op = Literal;
  Value literal;
  std::string qualifier, name;  // Column: OLD, NEW, a table name or empty; GenId: the generator
  std::vector<std::shared_ptr<const Expr>> args;
};

struct Cond {
  // Compare keeps its right side in list[0], Between its bounds in list[0] and list[1], and In all
  // its items in list. Not uses only a, while And and Or use both a and b.
  enum Op { Compare, In, Between, IsNull, Not, And, Or } op = Compare;
  std::string comparison;
  std::shared_ptr<const Expr> left;
  std::vector<std::shared_ptr<const Expr>> list;
  std::shared_ptr<const Cond> a, b;
};

struct Stmt {
  // A trigger statement; kind tells which of the fields below are filled. ParseTriggerStatement
  // builds it and Executor::Execute runs it.
  enum Kind { Block, If, Insert, Assign, PostEvent } kind = Block;
  std::vector<std::shared_ptr<const Stmt>> statements;  // Block
  std::shared_ptr<const Cond> condition;                // If
  std::shared_ptr<const Stmt> then, otherwise;          // If
  std::string table;                                    // Insert
  std::vector<std::string> columns;                     // Insert
  std::vector<std::shared_ptr<const Expr>> values;      // Insert
  std::string qualifier, column;                        // Assign
  std::shared_ptr<const Expr> value;                    // Assign, PostEvent
};

namespace {

// A recursive-descent parser over one statement. Each level of precedence has its own method that
// calls the next tighter one: Condition, AndCondition, NotCondition and Predicate for conditions,
// and Expression, Term and Factor for values. It refers to the caller's tokens, which must outlive
// it.
class Parser {
 public:
  explicit Parser(const std::vector<Token>& tokens) : t_(tokens) {}

  [[nodiscard]] const Token& Peek(size_t ahead = 0) const {
    // Static, so the returned reference remains valid when the position lies past the end.
    static const Token kEnd;
    return pos_ + ahead < t_.size() ? t_[pos_ + ahead] : kEnd;
  }
  [[nodiscard]] bool AtEnd() const { return pos_ >= t_.size(); }
  const Token& Next() {
    if (AtEnd()) throw SqlReplayError("unexpected end of statement");
    return t_[pos_++];
  }
  [[nodiscard]] bool Is(const std::string& text, size_t ahead = 0) const {
    const Token& t = Peek(ahead);
    // String tokens never match, so a literal such as 'FROM' is not mistaken for a keyword.
    return t.kind != Token::End && t.kind != Token::String && t.text == text;
  }
  bool Accept(const std::string& text) {
    // The position moves only on a match, so callers can try alternatives one after another.
    if (!Is(text)) return false;
    ++pos_;
    return true;
  }
  void Expect(const std::string& text) {
    if (!Accept(text)) throw SqlReplayError("expected " + text + " before " + Describe());
  }
  std::string Name() {
    const Token& t = Next();
    // Keywords pass too, since Tokenize gives them the same kind, so a column may be called by a
    // word that is a keyword elsewhere.
    if (t.kind != Token::Ident) throw SqlReplayError("expected a name, found " + t.text);
    return t.text;
  }
  [[nodiscard]] std::string Describe() const { return AtEnd() ? "the end" : "'" + Peek().text + "'"; }
  // Skips a balanced parenthesised group starting at '('.
  void SkipGroup() {
    Expect("(");
    for (int depth = 1; depth > 0;) {
      // Next throws at the end of the statement, so a missing closing parenthesis does not loop
      // forever. Parentheses inside strings are not counted because they are not Punct tokens.
      const Token& t = Next();
      if (t.kind == Token::Punct && t.text == "(") ++depth;
      if (t.kind == Token::Punct && t.text == ")") --depth;
    }
  }
  size_t Position() const { return pos_; }
  void Rewind(size_t pos) { pos_ = pos; }
  // The tokens [from, to) as written, one blank between them (none after a leading sign).
  [[nodiscard]] std::string Source(size_t from, size_t to) const {
    std::string out;
    for (size_t i = from; i < to && i < t_.size(); ++i) {
      // A leading sign stays attached, so the tokens "-" and "1" give "-1", while "1 + 2" keeps
      // its blanks.
      if (!out.empty() && out != "-" && out != "+") out += ' ';
      if (t_[i].kind == Token::String) {
        out += '\'';
        // Tokenize reduced doubled quotes to one; they are doubled again so that the text is valid
        // SQL.
        for (const char c : t_[i].text) out += c == '\'' ? std::string("''") : std::string(1, c);
        out += '\'';
      } else {
        out += t_[i].text;
      }
    }
    return out;
  }

  std::vector<std::string> NameList() {
    std::vector<std::string> names;
    Expect("(");
    do names.push_back(Name());
    while (Accept(","));
    Expect(")");
    return names;
  }

  std::shared_ptr<const Expr> Expression() {
    // Operators of equal rank group to the left: each new node takes the tree so far as its left
    // operand, so 10 - 4 - 3 is (10 - 4) - 3 = 3. Concatenation shares this rank.
    auto left = Term();
    for (;;) {
      Expr::Op op;
      if (Accept("+"))
        op = Expr::Add;
      else if (Accept("-"))
        op = Expr::Subtract;
      else if (Accept("||"))
        op = Expr::Concat;
      else
        return left;
      auto e = std::make_shared<Expr>();
      e->op = op;
      e->args = {left, Term()};
      left = e;
    }
  }

  std::shared_ptr<const Cond> Condition() {
    // OR binds loosest, so a OR b AND c is read as a OR (b AND c).
    auto left = AndCondition();
    while (Accept("OR")) left = Binary(Cond::Or, left, AndCondition());
    return left;
  }

 private:
  static std::shared_ptr<const Cond> Binary(Cond::Op op, std::shared_ptr<const Cond> a, std::shared_ptr<const Cond> b) {
    auto c = std::make_shared<Cond>();
    c->op = op;
    c->a = std::move(a);
    c->b = std::move(b);
    return c;
  }

  std::shared_ptr<const Cond> AndCondition() {
    auto left = NotCondition();
    while (Accept("AND")) left = Binary(Cond::And, left, NotCondition());
    return left;
  }

  std::shared_ptr<const Cond> NotCondition() {
    // NOT takes the next single condition, so NOT x = 1 AND y = 2 negates only the first
    // comparison.
    if (Accept("NOT")) return Binary(Cond::Not, NotCondition(), nullptr);
    if (Is("(")) {  // a parenthesised condition, or an expression that starts with '('
      const size_t start = Position();
      // An opening parenthesis does not tell which kind of group follows, so a condition is tried
      // first. For (a + b) > 3 the attempt throws at ")", where a comparison was expected; the
      // position is then reset and Predicate reads the group as an expression.
      try {
        Expect("(");
        auto inner = Condition();
        Expect(")");
        // An operator after the closing parenthesis means that the group is an operand of
        // something larger, so the attempt is dropped here too.
        if (!Is("=") && !Is("<>") && !Is("!=") && !Is("<") && !Is(">") && !Is("<=") && !Is(">=") && !Is("+") &&
            !Is("-") && !Is("*") && !Is("/") && !Is("IN") && !Is("IS") && !Is("BETWEEN") && !Is("NOT"))
          return inner;
      } catch (const SqlReplayError&) {
      }
      Rewind(start);
    }
    return Predicate();
  }

  std::shared_ptr<const Cond> Predicate() {
    auto c = std::make_shared<Cond>();
    c->left = Expression();
    if (Accept("IS")) {
      const bool negated = Accept("NOT");
      Expect("NULL");
      c->op = Cond::IsNull;
      return negated ? Binary(Cond::Not, c, nullptr) : c;
    }
    // This NOT belongs to NOT IN or NOT BETWEEN and wraps the finished node, so that the evaluator
    // needs no negated forms.
    const bool negated = Accept("NOT");
    if (Accept("IN")) {
      c->op = Cond::In;
      Expect("(");
      do c->list.push_back(Expression());
      while (Accept(","));
      Expect(")");
    } else if (Accept("BETWEEN")) {
      c->op = Cond::Between;
      c->list.push_back(Expression());
      // Expression stops before AND, so this AND separates the bounds and is not taken as a
      // logical operator; AndCondition sees only a later one.
      Expect("AND");
      c->list.push_back(Expression());
    } else {
      if (negated) throw SqlReplayError("NOT before a comparison");
      const Token& t = Next();
      static const char* kOps[] = {"=", "<>", "!=", "<", ">", "<=", ">="};
      if (std::none_of(std::begin(kOps), std::end(kOps), [&](const char* op) { return t.text == op; }))
        throw SqlReplayError("expected a comparison, found " + t.text);
      c->op = Cond::Compare;
      // Both spellings of "not equal" are stored as "<>", so Truth has one case for them.
      c->comparison = t.text == "!=" ? "<>" : t.text;
      c->list.push_back(Expression());
    }
    return negated ? Binary(Cond::Not, c, nullptr) : c;
  }

  std::shared_ptr<const Expr> Term() {
    auto left = Factor();
    for (;;) {
      Expr::Op op;
      if (Accept("*"))
        op = Expr::Multiply;
      else if (Accept("/"))
        op = Expr::Divide;
      else
        return left;
      auto e = std::make_shared<Expr>();
      e->op = op;
      e->args = {left, Factor()};
      left = e;
    }
  }

  std::shared_ptr<const Expr> Factor() {
    auto e = std::make_shared<Expr>();
    // The sign applies to the next factor only, so -2 * 3 is (-2) * 3. It becomes a Negate node
    // and not a negative literal, which ParseDefault has to allow for.
    if (Accept("-")) {
      e->op = Expr::Negate;
      e->args = {Factor()};
      return e;
    }
    if (Accept("+")) return Factor();
    if (Accept("(")) {
      auto inner = Expression();
      Expect(")");
      return inner;
    }
    const Token& t = Next();
    switch (t.kind) {
      case Token::Number: {
        auto exact = ParseExact(t.text);
        if (!exact) throw SqlReplayError("not a number: " + t.text);
        e->literal = *exact;
        return e;
      }
      case Token::String:
        e->literal = Value::Text(t.text);
        return e;
      case Token::Ident:
        // Relies on a fresh node being a Literal with a NULL value.
        if (t.text == "NULL") return e;
        if (t.text == "USER" || t.text == "CURRENT_USER") {
          e->op = Expr::User;
          return e;
        }
        // The parenthesis is part of the test, so a column with this name would still be read as a
        // column.
        if (t.text == "GEN_ID" && Is("(")) {
          Expect("(");
          e->op = Expr::GenId;
          e->name = Name();
          Expect(",");
          e->args = {Expression()};
          Expect(")");
          return e;
        }
        if (t.text == "UPPER" && Is("(")) {
          Expect("(");
          e->op = Expr::UpperFn;
          e->args = {Expression()};
          Expect(")");
          return e;
        }
        // Stops at parse time; otherwise an unknown function would be taken for a column and fail
        // later with a misleading message.
        if (Is("(")) throw SqlReplayError("function " + t.text + " is not replayed");
        e->op = Expr::Column;
        e->name = t.text;
        if (Accept(".")) {
          // The first name becomes the qualifier only after the dot is seen: NEW.X has qualifier
          // NEW and name X, while a plain X has an empty qualifier.
          e->qualifier = t.text;
          e->name = Name();
        }
        return e;
      default:
        throw SqlReplayError("unexpected " + t.text);
    }
  }

  const std::vector<Token>& t_;
  size_t pos_ = 0;
};

// Parses one statement and leaves its closing semicolon to the enclosing block, except before an
// ELSE. Blocks and IF branches recurse, and unsupported statements throw when the trigger is
// created rather than when it first fires.
std::shared_ptr<const Stmt> ParseTriggerStatement(Parser& p) {
  auto s = std::make_shared<Stmt>();
  if (p.Accept("BEGIN")) {
    s->kind = Stmt::Block;
    // If END is missing, the nested call throws at the end of the tokens, so the loop stops.
    while (!p.Accept("END")) {
      s->statements.push_back(ParseTriggerStatement(p));
      while (p.Accept(";")) {
      }
    }
    return s;
  }
  if (p.Accept("IF")) {
    s->kind = Stmt::If;
    p.Expect("(");
    s->condition = p.Condition();
    p.Expect(")");
    p.Expect("THEN");
    s->then = ParseTriggerStatement(p);
    // The semicolon ending the THEN branch comes before ELSE and must be consumed first, or the
    // ELSE would not be seen. An ELSE goes to the nearest open IF.
    p.Accept(";");
    if (p.Accept("ELSE")) s->otherwise = ParseTriggerStatement(p);
    return s;
  }
  if (p.Accept("INSERT")) {
    s->kind = Stmt::Insert;
    p.Expect("INTO");
    s->table = p.Name();
    s->columns = p.NameList();
    p.Expect("VALUES");
    p.Expect("(");
    do s->values.push_back(p.Expression());
    while (p.Accept(","));
    p.Expect(")");
    return s;
  }
  if (p.Accept("POST_EVENT")) {
    s->kind = Stmt::PostEvent;
    s->value = p.Expression();
    return s;
  }
  // The lookahead for the dot ensures that this is an assignment to a row field before any token
  // is consumed.
  if ((p.Is("NEW") || p.Is("OLD")) && p.Is(".", 1)) {
    s->kind = Stmt::Assign;
    s->qualifier = p.Name();
    p.Expect(".");
    s->column = p.Name();
    p.Expect("=");
    s->value = p.Expression();
    return s;
  }
  throw SqlReplayError("trigger statement not replayed: " + p.Describe());
}

// A column type from a type name or a domain; the domain too when it is one.
ColumnType ParseType(Parser& p, const std::map<std::string, Domain>& domains, const Domain** domain) {
  ColumnType t;
  const std::string name = p.Name();
  // Reads an optional "(n)" and returns the fallback when there is none, which is 1 for CHAR.
  const auto length = [&](int fallback) {
    if (!p.Accept("(")) return fallback;
    const int n = std::stoi(p.Next().text);
    p.Expect(")");
    return n;
  };
  // VARYING is consumed only after CHAR or CHARACTER, because the && tests the name first. This
  // branch must precede the plain CHAR one, which would leave VARYING unread.
  if (name == "VARCHAR" || ((name == "CHAR" || name == "CHARACTER") && p.Accept("VARYING"))) {
    t.base = BaseType::Varchar;
    t.length = length(0);
  } else if (name == "CHAR" || name == "CHARACTER") {
    t.base = BaseType::Char;
    t.length = length(1);
  } else if (name == "SMALLINT") {
    t.base = BaseType::Smallint;
  } else if (name == "INTEGER" || name == "INT") {
    t.base = BaseType::Integer;
  } else if (name == "BIGINT") {
    t.base = BaseType::Bigint;
  } else if (name == "NUMERIC" || name == "DECIMAL") {
    int precision = 9, scale = 0;
    if (p.Accept("(")) {
      precision = std::stoi(p.Next().text);
      if (p.Accept(",")) scale = std::stoi(p.Next().text);
      p.Expect(")");
    }
    // The declared precision picks the storage: up to 4 digits Smallint, up to 9 Integer, above
    // that Bigint. NUMERIC(10,2) is thus a Bigint with scale -2, and a NUMERIC without parentheses
    // is an Integer with scale 0.
    t.base = precision > 9 ? BaseType::Bigint : (precision > 4 ? BaseType::Integer : BaseType::Smallint);
    t.scale = -scale;
    t.numeric = name == "NUMERIC" ? NumericKind::Numeric : NumericKind::Decimal;
    t.precision = precision;
  } else if (name == "FLOAT") {
    t.base = BaseType::Float;
  } else if (name == "DOUBLE") {
    p.Expect("PRECISION");
    t.base = BaseType::Double;
  } else if (name == "DATE") {
    t.base = BaseType::Date;
  } else if (name == "TIME") {
    t.base = BaseType::Time;
  } else if (name == "TIMESTAMP") {
    t.base = BaseType::Timestamp;
  } else if (name == "BLOB") {
    t.base = BaseType::Blob;
    if (p.Accept("(")) {  // BLOB(segment length[, sub-type])
      t.segmentLength = std::stoi(p.Next().text);
      if (p.Accept(",")) t.blobSubType = std::stoi(p.Next().text);
      p.Expect(")");
    }
    // SUB_TYPE and SEGMENT SIZE may come in either order; each is optional, and a later one
    // overrides the value from the short form.
    for (;;) {
      if (p.Accept("SUB_TYPE")) {
        const Token& sub = p.Next();
        t.blobSubType = sub.kind == Token::Number ? std::stoi(sub.text) : (sub.text == "TEXT" ? 1 : 0);
      } else if (p.Accept("SEGMENT")) {
        p.Expect("SIZE");
        t.segmentLength = std::stoi(p.Next().text);
      } else {
        break;
      }
    }
  } else if (const auto d = domains.find(name); d != domains.end()) {
    // The type is copied, but the caller also gets a pointer into the map so that it can take over
    // the domain's name and default. It may pass null when it does not need them.
    t = d->second.type;
    if (domain) *domain = &d->second;
  } else {
    throw SqlReplayError("unknown type " + name);
  }
  if (p.Accept("[")) {  // [n] or [from:to], a comma between dimensions
    t.dimensions = 1;
    // One dimension is assumed and each comma adds one, so [1:5, 1:3] has two. The bounds
    // themselves are not kept.
    while (!p.Accept("]"))
      if (p.Next().text == ",") ++t.dimensions;
    t.array = true;
  }
  if (p.Accept("CHARACTER")) {
    p.Expect("SET");
    p.Name();
  }
  return t;
}

// The value after DEFAULT, and its text as written.
Value ParseDefault(Parser& p, std::optional<std::string>& source) {
  const size_t from = p.Position();
  auto e = p.Expression();
  // The source is rebuilt from the tokens, so its spacing is normalized and plain names are in
  // upper case.
  source = p.Source(from, p.Position());
  if (e->op == Expr::Literal) return e->literal;
  // Factor reads -1 as the negation of 1, so this one form is folded into a literal; other
  // computed defaults are refused.
  if (e->op == Expr::Negate && e->args[0]->op == Expr::Literal && e->args[0]->literal.kind == ValueKind::Exact)
    return Value::Exact(-e->args[0]->literal.mantissa, e->args[0]->literal.scale);
  // A replay has no logged-in user, so USER gives this fixed name, the same one Executor::Evaluate
  // returns.
  if (e->op == Expr::User) return Value::Text("SYSDBA");
  throw SqlReplayError("default value not replayed");
}

// A table constraint after its optional CONSTRAINT name: PRIMARY KEY, UNIQUE, FOREIGN KEY or CHECK.
// False when none starts here.
bool ParseTableConstraint(Parser& p, Table& table) {
  if (p.Accept("PRIMARY")) {
    p.Expect("KEY");
    table.primaryKey = p.NameList();
  } else if (p.Accept("UNIQUE")) {
    table.uniqueKeys.push_back(p.NameList());
  } else if (p.Accept("FOREIGN")) {
    p.Expect("KEY");
    ForeignKey fk;
    fk.columns = p.NameList();
    p.Expect("REFERENCES");
    fk.table = p.Name();
    // When REFERENCES names no columns, referenced stays empty. The loop further down then skips
    // actions such as ON DELETE up to the comma or parenthesis that ends the constraint.
    if (p.Is("(")) fk.referenced = p.NameList();
    table.foreignKeys.push_back(std::move(fk));
    while (!p.AtEnd() && !p.Is(",") && !p.Is(")")) p.Next();  // ON DELETE ..., ON UPDATE ...
  } else if (p.Accept("CHECK")) {
    p.SkipGroup();
    // The condition is skipped unread; only the number of checks is kept.
    ++table.checks;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Running statements

class Executor {
 public:
  // Runs statements against the database it refers to and keeps no state of its own between them,
  // so RunScript and Run can each make a fresh one.
  explicit Executor(Database& db) : db_(db) {}

  // The rows an expression can see. UPDATE and DELETE set table and row for plain column names; a
  // trigger sets oldRow, newRow and target and leaves row null, so there a column must be written
  // with OLD or NEW. A plain INSERT uses an empty scope.
  struct Scope {
    const Table* table = nullptr;
    const Row* row = nullptr;
    const Row* oldRow = nullptr;
    Row* newRow = nullptr;
    const Table* target = nullptr;  // in a trigger: its table
  };

  // Returns how many rows an INSERT, UPDATE or DELETE touched directly, and 0 for other
  // statements. Rows inserted by triggers are not counted.
  size_t RunStatement(const std::vector<Token>& tokens) {
    Parser p(tokens);
    if (p.AtEnd()) return 0;
    const std::string verb = p.Name();
    if (verb == "CREATE") return Create(p);
    if (verb == "SET" && p.Accept("GENERATOR")) {
      const std::string name = p.Name();
      p.Expect("TO");
      const bool negative = p.Accept("-");
      const int64_t value = std::stoll(p.Next().text);
      // generatorOrder_ remembers the first appearance of each name, so a generator that is set
      // again keeps its place and is not listed twice.
      if (!db_.generators_.count(name)) db_.generatorOrder_.push_back(name);
      db_.generators_[name] = negative ? -value : value;
      return 0;
    }
    if (verb == "ALTER" && p.Accept("TRIGGER")) {
      const std::string name = p.Name();
      auto it = std::find_if(db_.triggers_.begin(), db_.triggers_.end(),
                             [&](const Database::Trigger& t) { return t.name == name; });
      if (it == db_.triggers_.end()) throw SqlReplayError("no trigger " + name);
      if (p.Accept("ACTIVE"))
        it->active = true;
      else if (p.Accept("INACTIVE"))
        it->active = false;
      else
        throw SqlReplayError("ALTER TRIGGER " + name + " not replayed");
      return 0;
    }
    if (verb == "ALTER" && p.Accept("TABLE")) {
      Table& table = GetTable(p.Name());
      p.Expect("ADD");
      if (p.Accept("CONSTRAINT")) p.Name();
      // The constraint is only noted on the table; rows already present are not tested against it.
      if (ParseTableConstraint(p, table)) return 0;
      throw SqlReplayError("ALTER TABLE ... ADD of a column is not replayed");
    }
    if (verb == "ALTER" && p.Accept("INDEX")) {
      const std::string name = p.Name();
      auto it = std::find_if(db_.indices_.begin(), db_.indices_.end(), [&](const Index& i) { return i.name == name; });
      if (it == db_.indices_.end()) throw SqlReplayError("no index " + name);
      if (p.Accept("ACTIVE"))
        it->active = true;
      else if (p.Accept("INACTIVE"))
        it->active = false;
      else
        throw SqlReplayError("ALTER INDEX " + name + " not replayed");
      return 0;
    }
    if (verb == "INSERT") return Insert(p);
    if (verb == "UPDATE") return Update(p);
    if (verb == "DELETE") return Delete(p);
    if (verb == "DROP") throw SqlReplayError("DROP is not replayed");
    return 0;  // views, indices, procedures, grants, COMMIT and the like store no rows
  }

 private:
  Table& GetTable(const std::string& name) {
    const auto it = db_.tables_.find(name);
    if (it == db_.tables_.end()) throw SqlReplayError("no table " + name);
    return it->second;
  }

  size_t Create(Parser& p) {
    if (p.Accept("DOMAIN")) {
      Domain d;
      d.name = p.Name();
      p.Accept("AS");
      d.type = ParseType(p, db_.domains_, nullptr);
      while (!p.AtEnd()) {
        if (p.Accept("DEFAULT")) {
          d.defaultValue = ParseDefault(p, d.defaultSource);
        } else if (p.Accept("NOT")) {
          p.Expect("NULL");
          d.notNull = true;
        } else if (p.Accept("CHECK")) {
          p.SkipGroup();
        } else if (p.Accept("COLLATE")) {
          p.Name();
        } else {
          throw SqlReplayError("CREATE DOMAIN " + d.name + ": unexpected " + p.Describe());
        }
      }
      db_.domains_[d.name] = d;
      return 0;
    }
    if (p.Accept("GENERATOR") || p.Accept("SEQUENCE")) {
      const std::string name = p.Name();
      // Recreating a known generator resets it to 0 without a second entry in the order list.
      if (!db_.generators_.count(name)) db_.generatorOrder_.push_back(name);
      db_.generators_[name] = 0;
      return 0;
    }
    if (p.Accept("TABLE")) return CreateTable(p);
    if (p.Accept("VIEW")) {
      View v;
      v.name = p.Name();
      if (p.Is("(")) {
        v.columns = p.NameList();
        p.Expect("AS");
      } else {
        p.Expect("AS");
        p.Expect("SELECT");
        p.Accept("DISTINCT");
        // Each item of the SELECT list names its column: by AS, else by its last name.
        std::string last;
        int depth = 0;
        // A FROM inside parentheses belongs to a subquery or function, so only one at depth 0 ends
        // the list.
        while (!(depth == 0 && p.Is("FROM"))) {
          const Token& t = p.Next();
          if (t.kind == Token::Punct && t.text == "(") ++depth;
          if (t.kind == Token::Punct && t.text == ")") --depth;
          if (t.kind == Token::Ident) last = t.text;
          // Commas inside parentheses separate arguments, not columns. For "SELECT t.A, F(B, C) AS
          // D FROM" the names collected are A and D.
          if (depth == 0 && t.kind == Token::Punct && t.text == ",") {
            v.columns.push_back(last);
            last.clear();
          }
        }
        // FROM ends the last item in place of a comma, so it is added here.
        v.columns.push_back(last);
      }
      db_.views_[v.name] = v;
      return 0;
    }
    {
      // UNIQUE and the direction come before the word INDEX, so they are read on trial. If INDEX
      // does not follow, the position goes back and the statement is tried as a trigger.
      const size_t start = p.Position();
      Index index;
      index.unique = p.Accept("UNIQUE");
      if (p.Accept("DESC") || p.Accept("DESCENDING"))
        index.descending = true;
      else if (!p.Accept("ASC"))
        p.Accept("ASCENDING");
      if (p.Accept("INDEX")) {
        index.name = p.Name();
        p.Expect("ON");
        index.table = p.Name();
        if (p.Accept("COMPUTED")) throw SqlReplayError("expression index " + index.name + " is not replayed");
        index.columns = p.NameList();
        db_.indices_.push_back(std::move(index));
        return 0;
      }
      p.Rewind(start);
    }
    if (p.Accept("TRIGGER")) {
      Database::Trigger t;
      t.name = p.Name();
      p.Expect("FOR");
      t.table = p.Name();
      if (p.Accept("INACTIVE"))
        t.active = false;
      else
        p.Accept("ACTIVE");
      if (p.Accept("BEFORE"))
        t.before = true;
      else
        p.Expect("AFTER");
      t.event = p.Name();
      if (p.Accept("POSITION")) p.Next();
      p.Expect("AS");
      if (p.Is("DECLARE")) throw SqlReplayError("trigger variables are not replayed");
      // The body is parsed once here and kept as a tree, which FireTriggers then runs for each
      // affected row.
      t.body = ParseTriggerStatement(p);
      db_.triggers_.push_back(std::move(t));
      return 0;
    }
    return 0;  // procedures, exceptions
  }

  size_t CreateTable(Parser& p) {
    Table table;
    table.name = p.Name();
    p.Expect("(");
    for (;;) {
      if (p.Accept("CONSTRAINT")) p.Name();
      // Each item in the list is either a table constraint or a column; a column is assumed when
      // no constraint keyword starts the item.
      if (!ParseTableConstraint(p, table)) {
        Column c;
        c.name = p.Name();
        if (p.Accept("COMPUTED")) {
          c.computed = true;
          p.Accept("BY");
          p.SkipGroup();
        } else {
          const Domain* domain = nullptr;
          c.type = ParseType(p, db_.domains_, &domain);
          if (domain) {
            // The domain's default is copied now. A DEFAULT on the column itself is parsed in the
            // loop below and replaces it.
            c.domain = domain->name;
            c.defaultValue = domain->defaultValue;
          }
        }
        // Column clauses are accepted in any order until the comma or parenthesis that ends the
        // column. Nested parentheses are consumed by SkipGroup or NameList, so they do not end the
        // loop early.
        while (!p.Is(",") && !p.Is(")")) {
          if (p.Accept("CONSTRAINT")) p.Name();
          if (p.Accept("DEFAULT")) {
            c.defaultValue = ParseDefault(p, c.defaultSource);
          } else if (p.Accept("NOT")) {
            p.Expect("NULL");
            c.notNull = true;
          } else if (p.Accept("PRIMARY")) {
            p.Expect("KEY");
            table.primaryKey = {c.name};
          } else if (p.Accept("UNIQUE")) {
            table.uniqueKeys.push_back({c.name});
          } else if (p.Accept("REFERENCES")) {
            ForeignKey fk{{c.name}, p.Name(), {}};
            if (p.Is("(")) fk.referenced = p.NameList();
            table.foreignKeys.push_back(std::move(fk));
          } else if (p.Accept("CHECK")) {
            p.SkipGroup();
            ++table.checks;
          } else if (p.Accept("COLLATE")) {
            p.Name();
          } else {
            throw SqlReplayError("column " + table.name + "." + c.name + ": unexpected " + p.Describe());
          }
        }
        table.columns.push_back(std::move(c));
      }
      if (p.Accept(")")) break;
      p.Expect(",");
    }
    // The table is stored only once the whole statement has parsed, so a failed CREATE TABLE
    // leaves no partial table.
    db_.tables_[table.name] = std::move(table);
    return 0;
  }

  size_t Insert(Parser& p) {
    p.Expect("INTO");
    const std::string name = p.Name();
    std::vector<std::string> columns;
    if (p.Is("(")) columns = p.NameList();
    p.Expect("VALUES");
    p.Expect("(");
    std::vector<std::shared_ptr<const Expr>> values;
    do values.push_back(p.Expression());
    while (p.Accept(","));
    p.Expect(")");
    if (!p.AtEnd()) throw SqlReplayError("INSERT: unexpected " + p.Describe());
    // The empty scope makes a column reference in VALUES throw, as there is no row to read it
    // from.
    InsertRow(name, columns, values, Scope{});
    return 1;
  }

  // Shared by the INSERT statement and by INSERT inside a trigger, where scope lets the values
  // read OLD and NEW. It works in four steps: defaults, given values, BEFORE triggers, then
  // storing the row followed by AFTER triggers.
  void InsertRow(const std::string& name, std::vector<std::string> columns,
                 const std::vector<std::shared_ptr<const Expr>>& values, const Scope& scope) {
    const Table& table = GetTable(name);
    // Without a column list the values go to the columns in declared order, leaving out computed
    // ones, which are not stored.
    if (columns.empty())
      for (const auto& c : table.columns)
        if (!c.computed) columns.push_back(c.name);
    if (columns.size() != values.size())
      throw SqlReplayError("INSERT INTO " + name + ": column and value counts differ");
    // Starting from all stored columns ensures that an unnamed column holds its default or NULL,
    // so Lookup can find it.
    Row row;
    for (const auto& c : table.columns)
      if (!c.computed) row[c.name] = c.defaultValue ? StoreAs(*c.defaultValue, c.type) : Value::Null();
    for (size_t i = 0; i < columns.size(); ++i)
      row[columns[i]] = StoreAs(Evaluate(*values[i], scope), ColumnOf(table, columns[i]).type);
    // BEFORE triggers get the row itself, so what they assign, such as a key from GEN_ID, must be
    // in place before the row is added to the table.
    FireTriggers(name, "INSERT", true, nullptr, &row);
    // The row is stored first so that an AFTER trigger runs with it already in the table.
    GetTable(name).rows.push_back(row);
    FireTriggers(name, "INSERT", false, nullptr, &row);
  }

  size_t Update(Parser& p) {
    const std::string name = p.Name();
    p.Expect("SET");
    std::vector<std::pair<std::string, std::shared_ptr<const Expr>>> sets;
    do {
      const std::string column = p.Name();
      p.Expect("=");
      sets.emplace_back(column, p.Expression());
    } while (p.Accept(","));
    std::shared_ptr<const Cond> where;
    if (p.Accept("WHERE")) where = p.Condition();
    if (!p.AtEnd()) throw SqlReplayError("UPDATE: unexpected " + p.Describe());
    size_t changed = 0;
    for (size_t i = 0; i < GetTable(name).rows.size(); ++i) {
      const Table& table = GetTable(name);
      // A copy, because a trigger may insert into this table and make the vector move its rows.
      const Row oldRow = table.rows[i];
      const Scope scope{&table, &oldRow, nullptr, nullptr};
      if (where && !Test(*where, scope)) continue;
      // Expressions read the old row while results go to the new one, so SET A = B, B = A swaps
      // the two columns.
      Row newRow = oldRow;
      for (const auto& [column, expr] : sets)
        newRow[column] = StoreAs(Evaluate(*expr, scope), ColumnOf(table, column).type);
      FireTriggers(name, "UPDATE", true, &oldRow, &newRow);
      // The row is reached again by index, which stays right when triggers append rows, while a
      // reference taken before they ran might not.
      GetTable(name).rows[i] = newRow;
      FireTriggers(name, "UPDATE", false, &oldRow, &newRow);
      ++changed;
    }
    return changed;
  }

  size_t Delete(Parser& p) {
    p.Expect("FROM");
    const std::string name = p.Name();
    std::shared_ptr<const Cond> where;
    if (p.Accept("WHERE")) where = p.Condition();
    if (!p.AtEnd()) throw SqlReplayError("DELETE: unexpected " + p.Describe());
    Table& table = GetTable(name);
    size_t deleted = 0;
    // The index advances only past rows that are kept; after an erase the next row has moved into
    // the same position.
    for (size_t i = 0; i < table.rows.size();) {
      // Copied because the AFTER triggers still read OLD once the row is gone from the table.
      const Row oldRow = table.rows[i];
      if (where && !Test(*where, Scope{&table, &oldRow, nullptr, nullptr})) {
        ++i;
        continue;
      }
      FireTriggers(name, "DELETE", true, &oldRow, nullptr);
      table.rows.erase(table.rows.begin() + static_cast<std::ptrdiff_t>(i));
      FireTriggers(name, "DELETE", false, &oldRow, nullptr);
      ++deleted;
    }
    return deleted;
  }

  // Runs the active triggers matching table, event and phase, in the order in which they were
  // created. oldRow is null for INSERT and newRow is null for DELETE, so a body that reads the
  // missing one throws in Lookup.
  void FireTriggers(const std::string& table, const std::string& event, bool before, const Row* oldRow, Row* newRow) {
    for (const auto& t : db_.triggers_) {
      if (!t.active || t.table != table || t.event != event || t.before != before) continue;
      // An AFTER trigger sees a copy of the new row, so the row already stored and the caller's
      // own stay as they are.
      Row newCopy = newRow ? *newRow : Row{};
      Scope scope{nullptr, nullptr, oldRow, before ? newRow : (newRow ? &newCopy : nullptr), &GetTable(table)};
      Execute(*t.body, scope, before);
    }
  }

  // mayAssign is true only in BEFORE triggers and is passed down unchanged through blocks and
  // branches.
  void Execute(const Stmt& s, const Scope& scope, bool mayAssign) {
    switch (s.kind) {
      case Stmt::Block:
        for (const auto& inner : s.statements) Execute(*inner, scope, mayAssign);
        return;
      case Stmt::If:
        // An unknown condition counts as false, so IF (NEW.X > 1) with a NULL X takes the ELSE
        // branch.
        if (Test(*s.condition, scope))
          Execute(*s.then, scope, mayAssign);
        else if (s.otherwise)
          Execute(*s.otherwise, scope, mayAssign);
        return;
      case Stmt::Insert:
        InsertRow(s.table, s.columns, s.values, scope);
        return;
      case Stmt::PostEvent:
        // Nothing listens for events in a replay, so the expression is not even evaluated.
        return;
      case Stmt::Assign: {
        // Only NEW in a BEFORE trigger can still affect the stored row; other assignments throw
        // rather than being lost silently.
        if (s.qualifier != "NEW" || !mayAssign || !scope.newRow)
          throw SqlReplayError("assignment to " + s.qualifier + "." + s.column + " not replayed");
        (*scope.newRow)[s.column] = StoreAs(Evaluate(*s.value, scope), ColumnOf(*scope.target, s.column).type);
        return;
      }
    }
  }

  // For columns about to be written: throws for an unknown name and for a computed column, so the
  // caller always gets a usable type for StoreAs.
  static const Column& ColumnOf(const Table& table, const std::string& name) {
    const Column* c = table.FindColumn(name);
    if (!c) throw SqlReplayError("no column " + table.name + "." + name);
    if (c->computed) throw SqlReplayError("computed column " + table.name + "." + name + " cannot be stored");
    return *c;
  }

  Value Lookup(const std::string& qualifier, const std::string& name, const Scope& scope) {
    // The pointer stays null when the scope has no such row or the qualifier names another table,
    // and both cases throw below.
    const Row* row = nullptr;
    if (qualifier == "OLD")
      row = scope.oldRow;
    else if (qualifier == "NEW")
      row = scope.newRow;
    else if (qualifier.empty() || (scope.table && qualifier == scope.table->name))
      row = scope.row;
    if (!row) throw SqlReplayError("no row for " + qualifier + (qualifier.empty() ? "" : ".") + name);
    // Rows hold only stored columns, so reading a computed column also ends in the "no column"
    // error.
    const auto it = row->find(name);
    if (it == row->end()) throw SqlReplayError("no column " + name);
    return it->second;
  }

  // Walks the tree and returns the value. It is not free of effects, since GEN_ID changes a
  // generator, so evaluating an expression twice may give two results.
  Value Evaluate(const Expr& e, const Scope& scope) {
    switch (e.op) {
      case Expr::Literal:
        return e.literal;
      case Expr::Column:
        return Lookup(e.qualifier, e.name, scope);
      case Expr::User:
        return Value::Text("SYSDBA");
      case Expr::GenId: {
        const auto it = db_.generators_.find(e.name);
        if (it == db_.generators_.end()) throw SqlReplayError("no generator " + e.name);
        const Value step = Evaluate(*e.args[0], scope);
        if (step.kind != ValueKind::Exact || step.scale != 0) throw SqlReplayError("GEN_ID step must be an integer");
        // The generator is advanced first and the new value returned: at 145 a step of 1 gives
        // 146, and a step of 0 reads the current value.
        it->second = AddChecked(it->second, step.mantissa);
        return Value::Exact(it->second, 0);
      }
      case Expr::UpperFn: {
        Value v = Evaluate(*e.args[0], scope);
        if (v.kind == ValueKind::Text) v.text = Upper(v.text);
        return v;
      }
      case Expr::Negate: {
        Value v = Evaluate(*e.args[0], scope);
        if (v.kind == ValueKind::Exact)
          v.mantissa = -v.mantissa;
        else if (v.kind == ValueKind::Approx)
          v.approx = -v.approx;
        else if (!v.IsNull())
          throw SqlReplayError("cannot negate " + v.ToString());
        return v;
      }
      default:
        break;
    }
    const Value a = Evaluate(*e.args[0], scope);
    const Value b = Evaluate(*e.args[1], scope);
    // NULL on either side makes the result NULL, for concatenation too. It is tested before
    // Numeric, which would throw on it.
    if (a.IsNull() || b.IsNull()) return Value::Null();
    if (e.op == Expr::Concat) return Value::Text(a.ToString() + b.ToString());
    const Value x = Numeric(a), y = Numeric(b);
    if (x.kind == ValueKind::Exact && y.kind == ValueKind::Exact) {
      switch (e.op) {
        case Expr::Add:
        case Expr::Subtract: {
          // The finer scale wins, so nothing is rounded: 1.5 + 0.25 becomes 150 + 25 = 175 at
          // scale -2, that is 1.75.
          const int scale = std::min(x.scale, y.scale);
          const int64_t m = AtScale(y, scale);
          return Value::Exact(AddChecked(AtScale(x, scale), e.op == Expr::Add ? m : -m), scale);
        }
        case Expr::Multiply:
          // Scales add up: 1.5 * 0.25 is 15 * 25 = 375 at scale -3, that is 0.375.
          return Value::Exact(Multiply(x.mantissa, y.mantissa), x.scale + y.scale);
        case Expr::Divide: {
          // Dialect 3: the quotient has the sum of the scales and is truncated.
          if (y.mantissa == 0) throw SqlReplayError("division by zero");
          // The dividend is first enlarged by twice the divisor's decimals so that the quotient
          // lands on the summed scale. 1.00 / 3.00 is 100 * 10^4 / 300 = 3333 at scale -4, that is
          // 0.3333; the integers 7 / 2 give 3.
          return Value::Exact(Multiply(x.mantissa, Pow10(-2 * y.scale)) / y.mantissa, x.scale + y.scale);
        }
        default:
          break;
      }
    }
    // Reached when at least one side is approximate, and the result is then approximate as well.
    const double dx = ToDouble(x), dy = ToDouble(y);
    switch (e.op) {
      case Expr::Add:
        return Value::Approx(dx + dy);
      case Expr::Subtract:
        return Value::Approx(dx - dy);
      case Expr::Multiply:
        return Value::Approx(dx * dy);
      case Expr::Divide:
        return Value::Approx(dx / dy);
      default:
        throw SqlReplayError("internal: unknown operator");
    }
  }

  static Value Numeric(const Value& v) {
    if (v.kind == ValueKind::Exact || v.kind == ValueKind::Approx) return v;
    // Text that looks like a number takes part in arithmetic as an exact value, so '2' + 1 is 3.
    if (v.kind == ValueKind::Text)
      if (auto parsed = ParseExact(v.text)) return *parsed;
    throw SqlReplayError("not a number: " + v.ToString());
  }

  bool Test(const Cond& c, const Scope& scope) {
    // WHERE and IF act only on a condition that is true, so unknown is turned into false here, at
    // the outermost level. Doing it deeper would make NOT of an unknown come out true.
    const std::optional<bool> r = Truth(c, scope);
    return r.value_or(false);
  }

  // Three-valued: nothing is SQL's unknown.
  std::optional<bool> Truth(const Cond& c, const Scope& scope) {
    switch (c.op) {
      case Cond::Not: {
        const auto r = Truth(*c.a, scope);
        return r ? std::optional<bool>(!*r) : std::nullopt;
      }
      case Cond::And: {
        // Both sides are evaluated before deciding, so an error or a GEN_ID on the right takes
        // effect even when the left is false. A false side settles AND although the other is
        // unknown.
        const auto a = Truth(*c.a, scope), b = Truth(*c.b, scope);
        if ((a && !*a) || (b && !*b)) return false;
        if (!a || !b) return std::nullopt;
        return true;
      }
      case Cond::Or: {
        const auto a = Truth(*c.a, scope), b = Truth(*c.b, scope);
        // A true side settles OR even when the other is unknown.
        if ((a && *a) || (b && *b)) return true;
        if (!a || !b) return std::nullopt;
        return false;
      }
      case Cond::IsNull:
        return Evaluate(*c.left, scope).IsNull();
      case Cond::Compare: {
        const auto r = Compare(Evaluate(*c.left, scope), Evaluate(*c.list[0], scope));
        if (!r) return std::nullopt;
        if (c.comparison == "=") return *r == 0;
        if (c.comparison == "<>") return *r != 0;
        if (c.comparison == "<") return *r < 0;
        if (c.comparison == ">") return *r > 0;
        if (c.comparison == "<=") return *r <= 0;
        // Only ">=" is left, as Predicate admits no other operator and has already turned "!="
        // into "<>".
        return *r >= 0;
      }
      case Cond::In: {
        const Value left = Evaluate(*c.left, scope);
        // A NULL in the list matters only when nothing matches: 1 IN (1, NULL) is true, but 2 IN
        // (1, NULL) is unknown, and so is its negation.
        bool unknown = false;
        for (const auto& item : c.list) {
          const auto r = Compare(left, Evaluate(*item, scope));
          if (!r)
            unknown = true;
          else if (*r == 0)
            return true;
        }
        return unknown ? std::nullopt : std::optional<bool>(false);
      }
      case Cond::Between: {
        const Value left = Evaluate(*c.left, scope);
        const auto low = Compare(left, Evaluate(*c.list[0], scope));
        const auto high = Compare(left, Evaluate(*c.list[1], scope));
        if (!low || !high) return std::nullopt;
        return *low >= 0 && *high <= 0;
      }
    }
    return std::nullopt;
  }

  Database& db_;
};

void Database::RunScript(const std::string& script) {
  Executor run(*this);
  // The whole script is split before the first statement runs, so an unclosed string throws with
  // the database unchanged. An error in a later statement leaves the effects of those before it.
  for (const auto& statement : SplitStatements(Tokenize(script))) run.RunStatement(statement);
}

size_t Database::Run(const std::string& statement) {
  Executor run(*this);
  size_t affected = 0;
  for (const auto& s : SplitStatements(Tokenize(statement))) affected += run.RunStatement(s);
  return affected;
}

const Table& Database::GetTable(const std::string& name) const {
  // Upper-casing lets tests name a table in any case. Executor::GetTable does without it because
  // its names come from Tokenize.
  const auto it = tables_.find(Upper(name));
  if (it == tables_.end()) throw SqlReplayError("no table " + name);
  return it->second;
}

std::vector<Generator> Database::Generators() const {
  std::vector<Generator> out;
  // The map's at() relies on each name in generatorOrder_ having been put in both places by CREATE
  // GENERATOR or SET GENERATOR.
  for (const auto& name : generatorOrder_) out.push_back({name, generators_.at(name)});
  return out;
}

FieldStorage StorageOf(const ColumnType& type) {
  // Integers declared as NUMERIC or DECIMAL carry 1 or 2 here, and plain ones 0. NUMERIC(9,2) is
  // stored as Integer, so its result is {8, 4, -2, 1}.
  const int subType = type.numeric == NumericKind::Numeric ? 1 : type.numeric == NumericKind::Decimal ? 2 : 0;
  switch (type.base) {
    case BaseType::Char: return {14, type.length, 0, 0};
    case BaseType::Varchar: return {37, type.length, 0, 0};
    case BaseType::Smallint: return {7, 2, type.scale, subType};
    case BaseType::Integer: return {8, 4, type.scale, subType};
    case BaseType::Bigint: return {16, 8, type.scale, subType};
    case BaseType::Float: return {10, 4, 0, 0};
    case BaseType::Double: return {27, 8, 0, 0};
    case BaseType::Date: return {12, 4, 0, 0};
    case BaseType::Time: return {13, 4, 0, 0};
    case BaseType::Timestamp: return {35, 8, 0, 0};
    // For a blob the last value is the declared sub-type, not the NUMERIC or DECIMAL mark.
    case BaseType::Blob: return {261, 8, 0, type.blobSubType};
  }
  return {};
}

namespace {

bool StartsWithWord(const std::string& upper, const std::string& word) {
  // The character after the word must not be a letter or digit, so "UPDATES" does not count as
  // UPDATE.
  return upper.rfind(word, 0) == 0 && (upper.size() == word.size() || !std::isalnum(static_cast<unsigned char>(upper[word.size()])));
}

// The statement's text from its first word on (comments and blanks before it dropped).
std::string FromFirstWord(const std::string& statement) {
  // Comments before a statement have to go, or one above an INSERT would hide the word that
  // SchemaOnlyScript tests for.
  size_t i = 0;
  while (i < statement.size()) {
    if (std::isspace(static_cast<unsigned char>(statement[i]))) {
      ++i;
    } else if (statement.compare(i, 2, "/*") == 0) {
      const size_t end = statement.find("*/", i + 2);
      i = end == std::string::npos ? statement.size() : end + 2;
    } else if (statement.compare(i, 2, "--") == 0) {
      const size_t end = statement.find('\n', i);
      i = end == std::string::npos ? statement.size() : end + 1;
    } else {
      break;
    }
  }
  return statement.substr(i);
}

}  // namespace

// Copies the script without its row changes and CREATE DATABASE. It scans the raw text rather than
// tokens, so the statements kept retain their case, spacing and inner comments. Other statements,
// SET GENERATOR among them, pass through.
std::string SchemaOnlyScript(const std::string& script) {
  std::string out;
  std::string terminator = ";";
  std::string statement;
  size_t i = 0;
  const auto finish = [&] {
    const std::string text = FromFirstWord(statement);
    const std::string upper = Upper(text);
    // Cleared before any return, so the next statement starts empty whether this one is kept or
    // dropped.
    statement.clear();
    if (text.empty()) return;
    if (StartsWithWord(upper, "INSERT") || StartsWithWord(upper, "UPDATE") || StartsWithWord(upper, "DELETE") ||
        upper.rfind("CREATE DATABASE", 0) == 0)
      return;
    // Written with the terminator still in force. "SET TERM ^ ;" must itself end with ";", so the
    // switch to "^" comes only after this line.
    out += text + terminator + "\n";
    if (upper.rfind("SET TERM", 0) == 0) {
      std::string rest = text.substr(8);
      rest.erase(0, rest.find_first_not_of(" \t\r\n"));
      terminator = rest.substr(0, rest.find_first_of(" \t\r\n"));
    }
  };
  while (i < script.size()) {
    const char c = script[i];
    // Comments and quoted text are copied whole before the terminator is looked for, so a
    // semicolon inside them does not end the statement.
    if (script.compare(i, 2, "/*") == 0) {
      const size_t end = std::min(script.size(), script.find("*/", i + 2) == std::string::npos
                                                     ? script.size()
                                                     : script.find("*/", i + 2) + 2);
      statement += script.substr(i, end - i);
      i = end;
    } else if (script.compare(i, 2, "--") == 0) {
      // Stops before the newline, which the next pass copies as an ordinary character, so the
      // comment still ends where it did.
      const size_t end = std::min(script.size(), script.find('\n', i));
      statement += script.substr(i, end - i);
      i = end;
    } else if (c == '\'' || c == '"') {
      size_t end = i + 1;
      while (end < script.size()) {
        if (script[end] == c) {
          // A doubled quote is part of the text, so the scan steps over both characters instead of
          // stopping at the first.
          if (end + 1 < script.size() && script[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      end = std::min(end + 1, script.size());
      statement += script.substr(i, end - i);
      i = end;
    } else if (script.compare(i, terminator.size(), terminator) == 0) {
      i += terminator.size();
      finish();
    } else {
      statement += c;
      ++i;
    }
  }
  // Handles a last statement without a terminator, which is written with one; if only blanks or
  // comments are left, nothing is added.
  finish();
  return out;
}

const std::string& EmployeeScriptText() {
  // The file is read on the first call and kept for the rest of the run. If reading throws, the
  // static stays uninitialized and the next call tries again.
  static const std::string text = [] {
    const auto path = TestDataDir() / "reference" / "employee.sql";
    // Binary mode keeps line endings as they are in the file on each platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }();
  return text;
}

const Database& EmployeeScript() {
  // The script is replayed once and the result shared by the callers. It is const, so RunScript
  // and Run cannot be called on it and one test cannot alter what another sees.
  static const Database db = [] {
    Database d;
    d.RunScript(EmployeeScriptText());
    return d;
  }();
  return db;
}

}  // namespace tolvenik::test::sql
