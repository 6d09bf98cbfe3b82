#pragma once
// What the target database dialog (TfmCreateDB) does, without a window: the values its controls
// hold, the client library it proposes for the source's ODS, the states of its controls, and the
// two actions behind its button: logging in to an existing database (with the checks of dialect,
// character set and external functions) and creating a new one. The window shows the form and
// forwards to this class; tests drive it with scripted answers.

#include <cstdint>
#include <optional>
#include <string>

#include "seams/uEngineInterfaces.h"
#include "uTargetConnection.h"

namespace tolvenik {

enum class TTargetMode { Create = 0, Login = 1 };

// The write-mode list: its items, or no item selected.
enum TWriteMode : int { kWriteModeNone = -1, kForcedWritesOff = 0, kForcedWritesOn = 1, kWriteModeLeave = 2 };

inline constexpr const char* kDefaultAdminPassword = "plumtaver";

// What the dialog's controls hold.
struct TTargetForm {
  bool localServer = true;
  std::string serverName = "localhost";
  std::string dbPath;
  std::string library;
  std::string user = "SYSDBA";
  std::string password;
  std::string role;
  std::string dialect = "3";  // the dialect list's text
  std::string charset = "NONE";
  std::string pageSize = "8192";
  int writeMode = kForcedWritesOff;
};

// Remembered between dialogs for the run of the program (never stored on disk), written on every
// click of the dialog's button, successful or not.
struct TRememberedTarget {
  std::string library = "libfbclient.so.2";
  std::string dbPath;
  std::string serverName = "localhost";
  bool localServer = false;
};
[[nodiscard]] TRememberedTarget& RememberedTarget();

// What the dialog shows and asks. The window implements it over the program's prompts; an owned box
// is owned by the dialog.
class ITargetUi {
public:
  virtual ~ITargetUi() = default;
  virtual void ShowMessage(const std::string& text, const std::string& caption, MessageIcon icon, bool owned) = 0;
  // A question owned by the dialog, with Yes and No; true for Yes.
  virtual bool AskYesNo(const std::string& text, const std::string& caption) = 0;
  // The hourglass while a database is created (on), restored afterwards in every case (off).
  virtual void SetBusy(bool /*on*/) {}
};

// What the dialog's creator asks for.
struct TTargetRequest {
  TTargetMode mode = TTargetMode::Login;
  int dialect = 3;
  std::string charset;
  bool skipUdfCheck = false;
  std::uint64_t odsVersion = 0;  // major << 32 | minor; 0: no source
  std::string caption;           // the log-in window's caption; empty: the mode's own
};

// The client library for a source of the given ODS, below programFolder: "LIBS/<major>.<minor>/"
// with libfbclient.so (ODS 10.1 and later 10.x, and Firebird's majors from 32779 on, shown less
// 0x8000) or libgds.so. Empty for ODS 0.0.
[[nodiscard]] std::string ProposedClientLibrary(const std::string& programFolder, std::uint64_t odsVersion);

// Whether a client library can be found: a path names an existing file; a bare name is one the
// dynamic loader finds.
[[nodiscard]] bool LibraryFileExists(const std::string& name);

// The database's default character set as the check compares it: NULL counts as an empty name.
[[nodiscard]] std::string NativeCharsetName(const std::optional<std::string>& value);
// Whether the check asks: the trimmed names differ, case aside.
[[nodiscard]] bool CharsetDiffers(const std::string& native, const std::string& chosen);
// The question of the dialect check (what "SQL dialect") and the character-set check ("code page").
[[nodiscard]] std::string WrongParameterQuestion(const std::string& what, const std::string& native,
                                                 const std::string& chosen);

class TCreateDbLogic {
public:
  // Prepares the form: mode, dialect and character set, the proposed library, the remembered
  // values; defaultPassword is the configured administrator password.
  TCreateDbLogic(TTargetConnection& connection, const TTargetRequest& request, const std::string& programFolder,
                 const std::string& defaultPassword);

  TTargetForm form;

  [[nodiscard]] TTargetMode Mode() const { return request_.mode; }
  [[nodiscard]] std::string Caption() const;
  [[nodiscard]] std::string ButtonCaption() const;
  [[nodiscard]] bool PageSizeShown() const { return request_.mode == TTargetMode::Create; }
  // Forced writes change only when creating.
  [[nodiscard]] bool WriteModeEnabled() const { return request_.mode == TTargetMode::Create; }
  [[nodiscard]] bool ServerNameEnabled() const { return !form.localServer; }
  // Both the trimmed path and the trimmed library name are given.
  [[nodiscard]] bool CanConnect() const;
  // The path exists when logging in, or does not when creating.
  [[nodiscard]] bool PathMatchesMode() const;
  [[nodiscard]] bool LibraryExists() const { return LibraryFileExists(Trim(form.library)); }

  // "localhost:" for the local server (a bare path would open the file inside this process); else
  // the trimmed server name and ":", or nothing when it is empty.
  [[nodiscard]] std::string ServerPrefix() const;
  [[nodiscard]] std::string ConnectionString() const { return ServerPrefix() + form.dbPath; }

  // The button: the mode's action, then the library, path, server name and local-server flag are
  // remembered. True when the dialog may close with OK.
  bool ConnectClick(ITargetUi& ui);
  bool LoginToDatabase(ITargetUi& ui);
  bool CreateNewDatabase(ITargetUi& ui);

  [[nodiscard]] static std::string Trim(const std::string& text);

private:
  [[nodiscard]] TTargetParams Params(int dialect) const;
  [[nodiscard]] int DialectNumber() const;
  void CheckCharset(ITargetUi& ui);
  void CheckExternalFunctions(ITargetUi& ui);

  TTargetConnection& connection_;
  TTargetRequest request_;
};

}  // namespace tolvenik
