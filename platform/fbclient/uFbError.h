#pragma once
// The one error of the client wrapper: what the server's status vector says (its codes, SQLCODE,
// SQLSTATE and text), or a failure of the wrapper itself (a library that does not load, a value
// that does not fit a parameter), which has no codes.

#include <ibase.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace tolvenik::fbclient {

struct TFbLibrary;

class TFbError : public std::runtime_error {
public:
  // A failure of the wrapper: no status codes.
  explicit TFbError(const std::string& message);

  // The status vector's failure, read at once (its strings belong to the client library). The
  // message is context, a colon and the server's text.
  TFbError(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context);

  // The error codes in the order the vector gives them (warnings after the error are not included).
  [[nodiscard]] const std::vector<ISC_STATUS>& Codes() const { return codes_; }
  [[nodiscard]] bool HasCode(ISC_STATUS code) const;
  [[nodiscard]] int SqlCode() const { return sql_code_; }
  [[nodiscard]] const std::string& SqlState() const { return sql_state_; }
  // The server's text: every line of the vector, joined with "\n".
  [[nodiscard]] const std::string& ServerText() const { return server_text_; }
  // The connection to the server is gone (network failure, server or database shut down). Told by
  // the status codes only: SQLCODE -902 also stands for refusals on a live connection.
  [[nodiscard]] bool IsConnectionLost() const;

private:
  TFbError(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context, std::string text);

  std::vector<ISC_STATUS> codes_;
  int sql_code_ = 0;
  std::string sql_state_;
  std::string server_text_;
};

// The status vector holds an error.
inline bool Failed(const ISC_STATUS* status) { return status[0] == isc_arg_gds && status[1] != 0; }

// Throws TFbError when the status vector holds an error.
void CheckStatus(const TFbLibrary& lib, const ISC_STATUS* status, const std::string& context);

}  // namespace tolvenik::fbclient
