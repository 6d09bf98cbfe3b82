#pragma once
// The connection to a target database as the export holds it: the parameters it was opened with
// (kept for a reconnect), the live attachment and the connection's SQL dialect, which is lowered to
// the database's own dialect when the chosen one is higher. Passwords go into the client's
// parameter block only; they are never logged.

#include <optional>
#include <string>

#include "uFbAttachment.h"
#include "uFbTransaction.h"

namespace tolvenik {

struct TTargetParams {
  std::string database;  // server prefix followed by the path
  std::string library;   // the client library; empty: the system's default
  std::string user;
  std::string password;
  std::string role;
  std::string charset;
  int dialect = 3;
};

class TTargetConnection {
public:
  TTargetConnection() = default;
  TTargetConnection(const TTargetConnection&) = delete;
  TTargetConnection& operator=(const TTargetConnection&) = delete;

  // Disconnects, then attaches with params.
  void Connect(const TTargetParams& params);
  // Disconnects, then creates the database through the client's create call and stays attached.
  void Create(const TTargetParams& params, const fbclient::TFbCreateParams& create);
  // Quiet when not connected.
  void Disconnect();
  // Disconnects and attaches again with the last parameters.
  void Reconnect();

  [[nodiscard]] bool IsConnected() const { return attachment_.has_value() && attachment_->IsAttached(); }
  // The connection's dialect: the chosen one, or the database's own when that is lower.
  [[nodiscard]] int Dialect() const { return dialect_; }
  [[nodiscard]] const TTargetParams& Params() const { return params_; }
  // Throws std::logic_error when not connected.
  [[nodiscard]] fbclient::TFbAttachment& Attachment();

private:
  std::optional<fbclient::TFbAttachment> attachment_;
  TTargetParams params_;
  int dialect_ = 3;
};

// A CHAR value of the catalogue without the blanks that pad it.
[[nodiscard]] std::string TrimTrailingBlanks(std::string text);

// The options of every short reading transaction: read only, no wait, read committed with record
// versions.
[[nodiscard]] fbclient::TFbTransactionOptions ReadOnlyTransactionParams();

// A name from the database's catalogue written as an identifier of the connection's dialect:
// in double quotes (quotes inside doubled) for dialect 3; as it stands for dialect 1, where only
// plain names (letters, digits, "_" and "$", starting with a letter) can be written at all; any
// other name throws std::runtime_error. So no text of a database ever goes into a statement raw.
[[nodiscard]] std::string IdentifierForDialect(const std::string& name, int dialect);

}  // namespace tolvenik
