#pragma once
// One row of the constraint store in memory: an integrity object of the target (NOT NULL, CHECK,
// FOREIGN KEY, UNIQUE, TRIGGER, STPROC, INDEX, DOMAIN) with the texts that rebuild it, its state
// and the results of the last clean-up, and the four operations that switch it off and on, count
// the target's rows that violate it and delete them. The operations run in the caller's
// transaction and never commit.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <optional>
#include <string>

namespace tolvenik {

namespace fbclient {
class TFbStatement;
class TFbTransaction;
}  // namespace fbclient

// The store's table, its two indexes, its generator and the prefix of the temporary indexes that
// stand in for foreign keys.
inline constexpr const char* kStoreTable = "VANTORELL$SC$001";
inline constexpr const char* kStoreTypeIndex = "VANTORELL$ISC$CT";
inline constexpr const char* kStoreNameIndex = "VANTORELL$ISC$CN";
inline constexpr const char* kStoreGenerator = "VANTORELL$GSC";
inline constexpr const char* kTempFkIndexPrefix = "VANTORELL$TEMPFK_";

enum class TConstraintKind { NotNull, Check, ForeignKey, Unique, Trigger, StProc, Index, Domain };
inline constexpr TConstraintKind kAllConstraintKinds[] = {
    TConstraintKind::NotNull, TConstraintKind::Check,  TConstraintKind::ForeignKey, TConstraintKind::Unique,
    TConstraintKind::Trigger, TConstraintKind::StProc, TConstraintKind::Index,      TConstraintKind::Domain};

// The kind as the store's RDB$CONSTRAINT_TYPE holds it: "NOT NULL", "CHECK", "FOREIGN KEY", ...
[[nodiscard]] const std::string& KindText(TConstraintKind kind);
[[nodiscard]] std::optional<TConstraintKind> KindFromText(const std::string& text);

// The store's status values.
inline constexpr std::uint8_t kStatusActive = 0;
inline constexpr std::uint8_t kStatusInactive = 1;
inline constexpr std::uint8_t kStatusDeactivated = 2;

// How statements are written for one target: Firebird 3.0 and later refuse updates of the system
// tables, so NOT NULL flags and foreign keys are switched with the server's DDL there; older
// servers get the system-table updates. Identifiers are written for the connection's dialect.
struct TSqlProfile {
  bool firebird3 = true;
  int dialect = 3;
};

// The profile for the server's version text (as the attachment's info gives it, e.g.
// "LI-V3.0.11.33703 Firebird 3.0"): Firebird with a major version of 3 or more writes DDL; any
// other text keeps the system-table updates.
[[nodiscard]] TSqlProfile SqlProfileFor(const std::string& serverVersion, int dialect);

// A failure the system raises itself (a refused name, unequal key fields); its class name in
// failure texts is "Exception".
class TConstraintError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The text every failure is recorded and logged with: for a server error the server's text, CR LF,
// then the failure's class name, ": " and its message; for any other failure the class name, ": "
// and the message.
[[nodiscard]] std::string GetFIBErrorText(const std::exception& failure);

class TConstraintItem {
public:
  std::string name;         // RDB$CONSTRAINT_NAME; NOT NULL: relation ":" field
  std::string relation;     // RDB$RELATION_NAME
  std::string refRelation;  // REFRELATION_NAME
  std::string kind;         // RDB$CONSTRAINT_TYPE
  std::string source;       // RDB$SOURCE
  std::string refSource;    // REFSOURCE
  std::string matchOption;  // RDB$MATCH_OPTION
  std::string updateRule;   // RDB$UPDATE_RULE
  std::string deleteRule;   // RDB$DELETE_RULE
  std::string integErrorMessage;   // INTEGERRORMESSAGE
  std::string countErrorMessage;   // COUNTERRORMESSAGE
  std::int64_t inconsistentItems = -1;  // INCONSISTENTITEMS; -1 not counted or failed
  std::uint8_t status = kStatusActive;  // STATUS
  std::string description;              // RDB$DESCRIPTION
  std::optional<std::int64_t> uniqueFlag;  // RDB$UNIQUE_FLAG (a domain's null flag)
  std::optional<std::int64_t> indexType;   // RDB$INDEX_TYPE
  std::optional<std::int64_t> indexRef;    // INDEXREF
  std::string srcIndName;                  // SRCINDNAME

  void Clear() { *this = TConstraintItem{}; }
  // Reads every column of the store row the statement stands on (columns found by name); CHAR
  // values without their trailing blanks; a NULL count reads 0, a NULL SRCINDNAME empty.
  void LoadFromQuery(const fbclient::TFbStatement& query);

  // Display texts: wrapped in double quotes when quote, with inner double quotes doubled.
  [[nodiscard]] std::string NameText(bool quote) const;
  [[nodiscard]] std::string RelationText(bool quote) const;
  [[nodiscard]] std::string RefRelationText(bool quote) const;
  // The whole buffer, wrapped in double quotes when quote.
  [[nodiscard]] std::string SourceText(bool quote) const;
  [[nodiscard]] std::string RefSourceText(bool quote) const;
  // CR LF and the text added when the buffer is not empty; else the text becomes the contents.
  void AppendIntegErrorMessage(const std::string& text);

  // The kind's statements run on the transaction, each prepared, run and closed. A refused name or
  // any server error raises.
  void Deactivate(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool quoteNames);
  void Activate(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool quoteNames);
  // The violating rows (-1 when counting failed; the failure is then in countErrorMessage and the
  // log, never raised); also stored in inconsistentItems.
  std::int64_t CountInconsistent(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool quoteNames);
  // Deletes the violating rows and gives their number; raises on a failure, after the warning line.
  std::int64_t DeleteInconsistent(fbclient::TFbTransaction& transaction, const TSqlProfile& profile, bool quoteNames);
};

}  // namespace tolvenik
