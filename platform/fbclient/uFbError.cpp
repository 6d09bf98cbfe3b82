/*
 * Turns a client library's status vector into an exception that owns all it needs. Codes, SQLCODE,
 * SQLSTATE and text are copied out while the error is constructed, so the vector may be reused
 * afterwards. Callers normally pass through CheckStatus right after an API call.
 */
#include "uFbError.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "uFbLibrary.h"

namespace tolvenik::fbclient {
namespace {

// Walks the vector by argument kind. A counted string takes three slots (kind, length, pointer),
// the others two. For gds, A, cstring, 5, p, gds, B, end it stops at slots 0, 2, 5 and 7 and
// returns A and B. A wrong step would read a pointer as a kind.
std::vector<ISC_STATUS> ErrorCodes(const ISC_STATUS* status) {
  std::vector<ISC_STATUS> codes;
  int i = 0;
  while (i + 1 < ISC_STATUS_LENGTH && status[i] != isc_arg_end && status[i] != isc_arg_warning) {
    const ISC_STATUS kind = status[i];
    if (kind == isc_arg_gds && status[i + 1] != 0) codes.push_back(status[i + 1]);
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  return codes;
}

// Reads ISC_STATUS_LENGTH slots, so status must be a full status array. The library moves cursor
// forward with each message and returns 0 when none is left.
std::string InterpretAll(const TFbLibrary& lib, const ISC_STATUS* status) {
  std::array<ISC_STATUS, ISC_STATUS_LENGTH> copy{};
  std::copy_n(status, ISC_STATUS_LENGTH, copy.begin());
  const ISC_STATUS* cursor = copy.data();
  std::string text;
  std::array<char, 1024> line{};
  while (lib.interpret(line.data(), static_cast<unsigned>(line.size()), &cursor) > 0) {
    if (!text.empty()) text += '\n';
    text.append(line.data(), strnlen(line.data(), line.size()));
  }
  return text;
}

}  // namespace

TFbError::TFbError(const std::string& message) : std::runtime_error(message) {}

TFbError::TFbError(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context)
    : TFbError(lib, status, context, InterpretAll(lib, status)) {}

// Takes the text ready-made because both the base class message and server_text_ need it. The base
// is initialized first, so moving text into the member comes after its last use.
TFbError::TFbError(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context, std::string text)
    : std::runtime_error(context + ": " + text),
      codes_(ErrorCodes(status)),
      sql_code_(static_cast<int>(lib.sqlcode(status))),
      server_text_(std::move(text)) {
  std::array<char, 8> state{};
  lib.sqlstate(state.data(), status);
  // An SQLSTATE is five characters; the limit holds even if no terminator follows them.
  sql_state_.assign(state.data(), strnlen(state.data(), 5));
}

bool TFbError::HasCode(ISC_STATUS code) const { return std::find(codes_.begin(), codes_.end(), code) != codes_.end(); }

// Looks through all codes, since the network error may stand behind a more general first code.
bool TFbError::IsConnectionLost() const {
  static constexpr ISC_STATUS kLost[] = {
      isc_network_error, isc_net_read_err,       isc_net_write_err, isc_lost_db_connection,
      isc_conn_lost,     isc_att_shutdown,       isc_shutdown,      isc_net_server_shutdown,
  };
  return std::any_of(std::begin(kLost), std::end(kLost), [this](ISC_STATUS code) { return HasCode(code); });
}

// A vector that carries only warnings does not count as failed and passes silently.
void CheckStatus(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context) {
  if (Failed(status)) throw TFbError(lib, status, context);
}

}  // namespace tolvenik::fbclient
