/*
 * Holds the logic behind a dialog that logs in to a target database or creates one, with questions
 * and messages going through ITargetUi. The constructor fills the form from the request and from
 * values remembered for the process; ConnectClick then runs the login or the creation and
 * remembers the form's library, path and server. A login connects first and only then compares
 * dialect and character set with the database's own, connecting again if the user accepts a
 * correction. Both ways report a std::exception in a message and return false.
 */
#include "uCreateDbLogic.h"

#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "uFbStatement.h"
#include "uFbTransaction.h"

namespace tolvenik {
namespace {

constexpr std::uint32_t kFirebirdOdsFlag = 0x8000;
constexpr std::uint32_t kFirstFirebirdMajor = 32779;  // 0x8000 | 11: Firebird 2.x

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  // The size test must come first: std::equal with a single iterator for b reads as many
  // characters as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

bool IsBundledUdfModule(const std::string& name) {
  return name == "fbudf" || name == "fbudf.dll" || name == "ib_udf" || name == "ib_udf.dll";
}

}  // namespace

std::string WrongParameterQuestion(const std::string& what, const std::string& native, const std::string& chosen) {
  return "Attention!" + kCrLf + "Native " + what + " for this database is " + native + kCrLf + "But you have selected " +
         chosen + kCrLf + "Do you want to correct it?";
}

std::string NativeCharsetName(const std::optional<std::string>& value) {
  return value ? TCreateDbLogic::Trim(*value) : std::string();
}

bool CharsetDiffers(const std::string& native, const std::string& chosen) {
  // Blanks and letter case are ignored, so "utf8 " and "UTF8" do not raise a question.
  return !SameIgnoringCase(TCreateDbLogic::Trim(native), TCreateDbLogic::Trim(chosen));
}

TRememberedTarget& RememberedTarget() {
  // Created on first use and kept until the process ends. Callers get a reference, so the
  // constructor and ConnectClick of each dialog change the same object.
  static TRememberedTarget remembered;
  return remembered;
}

// The high 32 bits are the major number, the low 32 the minor. Major 32780 with minor 0 gives
// 32780 - 32768 = 12, hence "LIBS/12.0/libfbclient.so"; major 10 with minor 0 gives
// "LIBS/10.0/libgds.so", but with minor 1 the Firebird client. Version 0 means unknown and
// proposes nothing.
std::string ProposedClientLibrary(const std::string& programFolder, std::uint64_t odsVersion) {
  if (odsVersion == 0) return {};
  const auto major = static_cast<std::uint32_t>(odsVersion >> 32);
  const auto minor = static_cast<std::uint32_t>(odsVersion & 0xFFFFFFFFu);
  const std::uint32_t shown = major >= kFirstFirebirdMajor ? major - kFirebirdOdsFlag : major;
  const bool firebird = (major == 10 && minor > 0) || major >= kFirstFirebirdMajor;
  std::string folder = programFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + "LIBS/" + std::to_string(shown) + "." + std::to_string(minor) + "/" +
         (firebird ? "libfbclient.so" : "libgds.so");
}

bool LibraryFileExists(const std::string& name) {
  if (name.empty()) return false;
  // A name with a slash is a path and must be a regular file, so a folder does not pass. The
  // error_code overload makes a failed look-up count as false instead of throwing.
  if (name.find('/') != std::string::npos) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
  }
  // A bare name is what the dynamic loader finds. Only a library loaded already is asked for; else
  // the loader's folders are looked at without loading anything (no library's own code runs while
  // the user types).
  if (void* handle = dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD)) {
    // A successful dlopen raises the library's reference count even with RTLD_NOLOAD, so it has to
    // be given back.
    dlclose(handle);
    return true;
  }
  std::vector<std::string> folders;
  if (const char* paths = std::getenv("LD_LIBRARY_PATH")) {
    std::string list = paths;
    for (size_t start = 0; start <= list.size();) {
      // When no colon is left, min turns npos into the list's size, and the next start lies beyond
      // it and ends the loop. For "/a::/b" the pieces are "/a", an empty one that is skipped, and
      // "/b".
      const size_t end = std::min(list.find(':', start), list.size());
      if (end > start) folders.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const char* folder : {"/lib/x86_64-linux-gnu", "/usr/lib/x86_64-linux-gnu", "/lib64", "/usr/lib64", "/lib",
                             "/usr/lib", "/usr/local/lib"})
    folders.emplace_back(folder);
  std::error_code error;
  for (const std::string& folder : folders)
    if (std::filesystem::exists(std::filesystem::path(folder) / name, error)) return true;
  return false;
}

std::string TCreateDbLogic::Trim(const std::string& text) {
  // Control characters count as blanks as well. The unsigned parameter keeps bytes above 127, such
  // as those of UTF-8 letters, from comparing as negative and being cut off.
  const auto blank = [](unsigned char c) { return c <= ' '; };
  auto first = std::find_if_not(text.begin(), text.end(), blank);
  auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  // For text made only of blanks first is the end and last the beginning, so the test also
  // prevents building a string from a reversed range.
  return first < last ? std::string(first, last) : std::string();
}

TCreateDbLogic::TCreateDbLogic(TTargetConnection& connection, const TTargetRequest& request,
                               const std::string& programFolder, const std::string& defaultPassword)
    : connection_(connection), request_(request) {
  form.password = defaultPassword;
  // Dialect 0 is treated like 1; every other number becomes "3".
  form.dialect = request.dialect == 1 || request.dialect == 0 ? "1" : "3";
  form.charset = Trim(request.charset).empty() ? "NONE" : request.charset;
  TRememberedTarget& last = RememberedTarget();
  const std::string proposed = ProposedClientLibrary(programFolder, request.odsVersion);
  // The proposed library replaces the remembered one if it exists, or if the remembered one does
  // not exist either. A remembered library that works as a file is thus kept when the proposal is
  // missing. The choice is stored at once, before any connection is tried.
  if (!proposed.empty() && (LibraryFileExists(proposed) || !LibraryFileExists(last.library))) last.library = proposed;
  form.library = last.library;
  form.serverName = last.serverName;
  form.localServer = last.localServer;
  form.dbPath = last.dbPath;
  // Forced writes change only when creating; a log-in leaves them as they are.
  if (request.mode == TTargetMode::Login)
    form.writeMode = kWriteModeLeave;
  else if (request.skipUdfCheck)
    form.writeMode = kWriteModeNone;
}

std::string TCreateDbLogic::Caption() const {
  if (request_.mode == TTargetMode::Create) return "Create new database and login";
  return request_.caption.empty() ? std::string("Login to database") : request_.caption;
}

std::string TCreateDbLogic::ButtonCaption() const { return request_.mode == TTargetMode::Create ? "Create" : "Connect"; }

bool TCreateDbLogic::CanConnect() const { return !Trim(form.dbPath).empty() && !Trim(form.library).empty(); }

bool TCreateDbLogic::PathMatchesMode() const {
  std::error_code error;
  const bool exists = std::filesystem::exists(form.dbPath, error);
  // Login needs the file to exist, creation needs it to be absent. A look-up that fails counts as
  // absent.
  return exists == (request_.mode == TTargetMode::Login);
}

std::string TCreateDbLogic::ServerPrefix() const {
  // The local flag wins over a server name that is still filled in. Otherwise "srv" gives "srv:"
  // and a blank name gives no prefix.
  if (form.localServer) return "localhost:";
  const std::string server = Trim(form.serverName);
  return server.empty() ? std::string() : server + ":";
}

// Anything other than "1", an empty field included, means dialect 3.
int TCreateDbLogic::DialectNumber() const { return Trim(form.dialect) == "1" ? 1 : 3; }

// The dialect is passed in rather than read from the form, because LoginToDatabase connects again
// with the one the connection reports.
TTargetParams TCreateDbLogic::Params(int dialect) const {
  TTargetParams params;
  params.database = ConnectionString();
  params.library = Trim(form.library);
  params.user = form.user;
  params.password = form.password;
  params.role = form.role;
  params.charset = form.charset;
  params.dialect = dialect;
  return params;
}

bool TCreateDbLogic::ConnectClick(ITargetUi& ui) {
  const bool ok = request_.mode == TTargetMode::Login ? LoginToDatabase(ui) : CreateNewDatabase(ui);
  // Reached after a failure too, since both calls above turn a std::exception into false. The next
  // dialog therefore starts with what was entered, even if it did not work.
  TRememberedTarget& last = RememberedTarget();
  last.library = form.library;
  last.dbPath = form.dbPath;
  last.serverName = form.serverName;
  last.localServer = form.localServer;
  return ok;
}

bool TCreateDbLogic::LoginToDatabase(ITargetUi& ui) {
  try {
    const int dialect = DialectNumber();
    connection_.Disconnect();
    EngineLog().Info("Connecting to database \"" + ConnectionString() + "\"");
    connection_.Connect(Params(dialect));
    // The connection's dialect was lowered to the database's own when the chosen one is higher.
    if (connection_.Dialect() != dialect) {
      const std::string native = std::to_string(connection_.Dialect());
      if (ui.AskYesNo(WrongParameterQuestion("SQL dialect", native, std::to_string(dialect)), "Wrong initial parameters!")) {
        // The form is corrected before connecting again because CheckCharset may connect once more
        // and takes the dialect from the form.
        form.dialect = native;
        connection_.Connect(Params(connection_.Dialect()));
      }
    }
    // The character set is settled first, since that may make a new connection; the function check
    // then reads through the final one.
    CheckCharset(ui);
    if (!request_.skipUdfCheck) CheckExternalFunctions(ui);
    return true;
  } catch (const std::exception& e) {
    // A log-in that failed part way leaves no connection behind: a later Cancel must not find one.
    connection_.Disconnect();
    ui.ShowMessage("Error during opening database!" + kCrLf + e.what(), ApplicationTitle(), MessageIcon::Error, false);
    return false;
  }
}

void TCreateDbLogic::CheckCharset(ITargetUi& ui) {
  std::string native;
  {
    // The transaction and the query live in their own block so that both are gone before Connect
    // is called again below.
    fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
    fbclient::TFbStatement query(transaction, "select RDB$CHARACTER_SET_NAME from RDB$DATABASE", connection_.Dialect());
    query.Execute();
    while (query.Fetch())
      native = NativeCharsetName(query.IsNull(0) ? std::nullopt : std::optional<std::string>(query.GetText(0)));
    transaction.Commit();
  }
  const std::string chosen = Trim(form.charset);
  // With equal sets, or when the user declines, the present connection is kept and the form stays
  // as chosen.
  if (!CharsetDiffers(native, chosen)) return;
  if (!ui.AskYesNo(WrongParameterQuestion("code page", native, chosen), "Wrong initial parameters!")) return;
  form.charset = native;
  connection_.Connect(Params(DialectNumber()));
}

void TCreateDbLogic::CheckExternalFunctions(ITargetUi& ui) {
  fbclient::TFbTransaction transaction(connection_.Attachment(), ReadOnlyTransactionParams());
  // Firebird 3 lists its PSQL functions here too, without a module.
  fbclient::TFbStatement query(transaction,
                               "select distinct RDB$MODULE_NAME from RDB$FUNCTIONS where "
                               "((RDB$SYSTEM_FLAG is null) or (RDB$SYSTEM_FLAG = 0)) and RDB$MODULE_NAME is not null",
                               connection_.Dialect());
  query.Execute();
  std::string lines;
  while (query.Fetch()) {
    // Catalogue names may come padded with blanks, which would defeat the exact comparison with
    // the bundled module names.
    const std::string module = TrimTrailingBlanks(query.GetText(0));
    if (!IsBundledUdfModule(module)) lines += "    " + module + kCrLf;
  }
  // This only warns: the login goes on whatever modules are listed.
  if (!lines.empty())
    ui.ShowMessage("This database contains links to external UDFs:" + kCrLf + lines +
                       "Make sure that they are properly installed!",
                   ApplicationTitle(), MessageIcon::Warning, true);
  transaction.Commit();
}

bool TCreateDbLogic::CreateNewDatabase(ITargetUi& ui) {
  std::error_code error;
  if (std::filesystem::exists(form.dbPath, error)) {
    ui.ShowMessage("Can not create database over existing file!" + kCrLf + form.dbPath, ApplicationTitle(),
                   MessageIcon::Warning, false);
    return false;
  }
  // Clears the busy state on every way out, exceptions included. Copying is forbidden because each
  // copy would clear it once more.
  struct TBusy {
    ITargetUi& ui;
    explicit TBusy(ITargetUi& u) : ui(u) { ui.SetBusy(true); }
    ~TBusy() { ui.SetBusy(false); }
    TBusy(const TBusy&) = delete;
    TBusy& operator=(const TBusy&) = delete;
  } busy(ui);
  EngineLog().Info("Creating database \"" + form.dbPath + "\"");
  try {
    const int dialect = DialectNumber();
    connection_.Disconnect();
    fbclient::TFbCreateParams create;
    const std::string pageSize = Trim(form.pageSize);
    // At most six digits can pass, so the largest value is 999999 and stoi below can neither
    // overflow nor meet text it cannot read.
    if (pageSize.empty() || pageSize.size() > 6 || pageSize.find_first_not_of("0123456789") != std::string::npos)
      throw std::runtime_error("\"" + pageSize + "\" is not a page size");
    create.page_size = std::stoi(pageSize);
    create.default_charset = form.charset;
    create.dialect = dialect;
    create.forced_writes = form.writeMode == kForcedWritesOn;
    // Two flags are needed to tell "off" from "not chosen": off gives forced_writes false with
    // set_forced_writes true, on gives both true, and any other mode leaves set_forced_writes
    // false.
    create.set_forced_writes = form.writeMode == kForcedWritesOff || form.writeMode == kForcedWritesOn;
    connection_.Create(Params(dialect), create);
    // Connects with the same parameters the database was just created with, so the dialect and
    // character set questions of the login are not asked here.
    connection_.Connect(Params(dialect));
    return true;
  } catch (const std::exception& e) {
    ui.ShowMessage("Error during creating database!" + kCrLf + e.what(), ApplicationTitle(), MessageIcon::Error, false);
    return false;
  }
}

}  // namespace tolvenik
