/*
 * Opens or creates a database through a client library's entry points and keeps the resulting
 * handle in a movable owner. Attach and Create follow one path: find the library, build a
 * parameter block, make the call, then turn a failing status vector into an exception. A nonzero
 * handle_ means attached, and the destructor, the moves and RequireAttached all go by it. Info
 * sends a list of item tags and decodes the answer clump by clump through TInfoReader.
 */
#include "uFbAttachment.h"

#include <array>
#include <utility>

#include "uFbBlocks.h"
#include "uFbError.h"
#include "uFbLibrary.h"

namespace tolvenik::fbclient {
namespace {

// Empty texts add no clump at all, so the client library or server applies its own default. The
// dialect has no such empty value and is written unconditionally.
TParamBlock ConnectBlock(const TFbConnectParams& params) {
  TParamBlock dpb(isc_dpb_version1);
  if (!params.user.empty()) dpb.AddString(isc_dpb_user_name, params.user, "The user name");
  if (!params.password.empty()) dpb.AddString(isc_dpb_password, params.password, "The password");
  if (!params.role.empty()) dpb.AddString(isc_dpb_sql_role_name, params.role, "The role name");
  if (!params.charset.empty()) dpb.AddString(isc_dpb_lc_ctype, params.charset, "The character set name");
  dpb.AddInt(isc_dpb_sql_dialect, params.dialect);
  return dpb;
}

const TFbLibrary& LibraryOf(const TFbConnectParams& params) {
  return LoadClientLibrary(params.client_library.empty() ? std::string(kDefaultClientLibrary) : params.client_library);
}

// The API takes the length as a signed short. A path of 32768 bytes would turn negative in the
// cast, so it is refused before the call.
short PathLength(const std::string& database) {
  if (database.size() > 32767) throw TFbError("The database path is too long");
  return static_cast<short>(database.size());
}

// Completes the error context: user "ann" gives "Cannot attach to db as ann", and an empty user
// adds nothing.
std::string AsUser(const TFbConnectParams& params) { return params.user.empty() ? std::string() : " as " + params.user; }

}  // namespace

TFbAttachment::TFbAttachment(const TFbLibrary& lib, const TFbConnectParams& params)
    : lib_(&lib), database_(params.database), dialect_(params.dialect) {}

// The handle is written straight into result, so result owns the connection from the moment the
// call succeeds. When CheckStatus throws, result is destroyed on the way out and its destructor
// looks at handle_ as usual.
TFbAttachment TFbAttachment::Attach(const TFbConnectParams& params) {
  TFbAttachment result(LibraryOf(params), params);
  const TParamBlock dpb = ConnectBlock(params);
  ISC_STATUS_ARRAY status{};
  result.lib_->attach_database(status, PathLength(params.database), params.database.c_str(), &result.handle_, dpb.Size(),
                               dpb.Data());
  CheckStatus(*result.lib_, status, "Cannot attach to " + params.database + AsUser(params));
  return result;
}

// Builds on the connect block, so the creating user, role and character set are given as for an
// attach. The new database's own properties follow as further clumps.
TFbAttachment TFbAttachment::Create(const TFbConnectParams& params, const TFbCreateParams& create) {
  TFbAttachment result(LibraryOf(params), params);
  TParamBlock dpb = ConnectBlock(params);
  dpb.AddInt(isc_dpb_page_size, create.page_size);
  if (!create.default_charset.empty())
    dpb.AddString(isc_dpb_set_db_charset, create.default_charset, "The default character set name");
  dpb.AddInt(isc_dpb_set_db_sql_dialect, create.dialect);
  if (create.set_forced_writes) dpb.AddInt(isc_dpb_force_write, create.forced_writes ? 1 : 0);
  ISC_STATUS_ARRAY status{};
  // The create call takes the client dialect and the new database's dialect from the block; the
  // new database's own dialect is what isc_dpb_set_db_sql_dialect says.
  result.lib_->create_database(status, PathLength(params.database), params.database.c_str(), &result.handle_, dpb.Size(),
                               dpb.Data(), 0);
  CheckStatus(*result.lib_, status, "Cannot create " + params.database + AsUser(params));
  return result;
}

// The source's handle becomes 0, so its destructor detaches nothing and the connection keeps a
// single owner.
TFbAttachment::TFbAttachment(TFbAttachment&& other) noexcept
    : lib_(other.lib_), handle_(std::exchange(other.handle_, 0)), database_(std::move(other.database_)), dialect_(other.dialect_) {}

TFbAttachment& TFbAttachment::operator=(TFbAttachment&& other) noexcept {
  if (this != &other) {
    // The old connection must be detached before lib_ is overwritten, because its handle belongs
    // to the old library. The status is dropped, since a noexcept function cannot report it.
    if (handle_ != 0) {
      ISC_STATUS_ARRAY status{};
      lib_->detach_database(status, &handle_);
    }
    lib_ = other.lib_;
    handle_ = std::exchange(other.handle_, 0);
    database_ = std::move(other.database_);
    dialect_ = other.dialect_;
  }
  return *this;
}

// A destructor must not throw, so a failed detach goes unnoticed here. Call Detach to learn of it.
TFbAttachment::~TFbAttachment() {
  if (handle_ != 0) {
    ISC_STATUS_ARRAY status{};
    lib_->detach_database(status, &handle_);
  }
}

// The argument completes "Cannot ...", so pass a verb phrase such as "detach".
void TFbAttachment::RequireAttached(const char* what) const {
  if (handle_ == 0) throw TFbError(std::string("Cannot ") + what + ": not attached to " + database_);
}

void TFbAttachment::Detach() {
  RequireAttached("detach");
  ISC_STATUS_ARRAY status{};
  lib_->detach_database(status, &handle_);
  // A failed detach leaves nothing usable behind: the handle is dropped either way.
  handle_ = 0;
  // The status array is local and still holds the result after the handle was cleared, so the
  // failure can be reported last.
  CheckStatus(*lib_, status, "Cannot detach from " + database_);
}

void TFbAttachment::Drop() {
  RequireAttached("drop the database");
  ISC_STATUS_ARRAY status{};
  lib_->drop_database(status, &handle_);
  // Unlike in Detach, the check comes before the handle is cleared. A failed drop throws with
  // handle_ not reset here, so a connection that survives can still be used or detached by the
  // destructor.
  CheckStatus(*lib_, status, "Cannot drop " + database_);
  handle_ = 0;
}

TFbDatabaseInfo TFbAttachment::Info() {
  RequireAttached("read the database's info");
  static constexpr char kItems[] = {isc_info_db_sql_dialect, isc_info_db_id,           isc_info_page_size,
                                    isc_info_forced_writes,  isc_info_firebird_version, isc_info_isc_version,
                                    isc_info_end};
  std::array<char, 1024> answer{};
  ISC_STATUS_ARRAY status{};
  lib_->database_info(status, &handle_, static_cast<short>(sizeof kItems), kItems, static_cast<short>(answer.size()),
                      answer.data());
  CheckStatus(*lib_, status, "Cannot read the info of " + database_);

  // Text lists (file name, version): a count, then length-prefixed strings.
  auto first_string = [](std::string_view value) {
    // The bytes 1, 3, 'a', 'b', 'c' give "abc": the count is skipped, the length 3 fits the 3
    // bytes left after the two prefix bytes, and strings after the first are ignored. A value
    // without both prefix bytes gives an empty text.
    if (value.size() < 2) return std::string();
    const auto length = static_cast<unsigned char>(value[1]);
    if (length > value.size() - 2) throw TFbError("A text of the server's info answer runs past its item");
    return std::string(value.substr(2, length));
  };

  TFbDatabaseInfo info;
  TInfoReader reader(std::string_view(answer.data(), answer.size()));
  char tag = 0;
  std::string_view value;
  // Items are matched by tag, so their order in the answer does not matter. One the server leaves
  // out keeps its default from TFbDatabaseInfo.
  while (reader.Next(tag, value)) {
    switch (tag) {
      case isc_info_db_sql_dialect: info.dialect = static_cast<int>(ReadLittleEndian(value)); break;
      case isc_info_db_id: info.file_name = first_string(value); break;
      case isc_info_page_size: info.page_size = static_cast<int>(ReadLittleEndian(value)); break;
      case isc_info_forced_writes: info.forced_writes = ReadLittleEndian(value) != 0; break;
      case isc_info_firebird_version: info.server_version = first_string(value); break;
      case isc_info_isc_version:
        // A fallback for servers that send no Firebird version. The case above assigns without
        // this test, so the Firebird text wins whichever item comes first.
        if (info.server_version.empty()) info.server_version = first_string(value);
        break;
      default: break;
    }
  }
  return info;
}

}  // namespace tolvenik::fbclient
