#include "uTargetConnection.h"

#include <stdexcept>
#include <string>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

fbclient::TFbConnectParams ClientParams(const TTargetParams& params) {
  fbclient::TFbConnectParams result;
  result.client_library = params.library;
  result.database = params.database;
  result.user = params.user;
  result.password = params.password;
  result.role = params.role;
  result.charset = params.charset;
  result.dialect = params.dialect;
  return result;
}

}  // namespace

void TTargetConnection::Connect(const TTargetParams& params) {
  Disconnect();
  params_ = params;
  dialect_ = params.dialect;
  attachment_.emplace(fbclient::TFbAttachment::Attach(ClientParams(params)));
  int own = 0;
  try {
    own = attachment_->Info().dialect;
  } catch (...) {
    Disconnect();  // an attachment whose information cannot be read is not kept
    throw;
  }
  if (own > 0 && own < dialect_) dialect_ = own;
}

void TTargetConnection::Create(const TTargetParams& params, const fbclient::TFbCreateParams& create) {
  Disconnect();
  params_ = params;
  dialect_ = params.dialect;
  attachment_.emplace(fbclient::TFbAttachment::Create(ClientParams(params), create));
}

void TTargetConnection::Disconnect() {
  if (!attachment_) return;
  // A failed detach (a connection already lost) leaves nothing usable: the attachment is dropped
  // either way, and the failure is logged, so that connecting again is never stopped by it.
  std::optional<fbclient::TFbAttachment> old;
  old.swap(attachment_);
  try {
    if (old->IsAttached()) old->Detach();
  } catch (const std::exception& e) {
    EngineLog().Warning(std::string("Detaching from the target database failed: ") + e.what());
  }
}

void TTargetConnection::Reconnect() {
  const TTargetParams params = params_;
  Connect(params);
}

fbclient::TFbAttachment& TTargetConnection::Attachment() {
  if (!IsConnected()) throw std::logic_error("No target database is connected");
  return *attachment_;
}

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

fbclient::TFbTransactionOptions ReadOnlyTransactionParams() {
  fbclient::TFbTransactionOptions options;
  options.read_only = true;
  options.nowait = true;
  options.isolation = fbclient::TFbIsolation::ReadCommitted;
  return options;
}

std::string IdentifierForDialect(const std::string& name, int dialect) {
  if (dialect != 1) {
    std::string quoted = "\"";
    for (const char c : name) {
      quoted += c;
      if (c == '"') quoted += '"';
    }
    return quoted + '"';
  }
  // Dialect 1 folds a name without quotes to upper case: only such a name stands for itself.
  const auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
  bool plain = !name.empty() && letter(name.front());
  for (const char c : name)
    plain = plain && (letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '$');
  if (!plain) throw std::runtime_error("The name " + name + " cannot be written in SQL dialect 1");
  return name;
}

}  // namespace tolvenik
