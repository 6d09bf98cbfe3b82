#pragma once
// A connection to one database through the client library chosen for it: attach, create, the
// database's own facts, detach and drop. The password goes into the parameter block only; it is
// never logged and never in an error message.

#include <ibase.h>

#include <string>

namespace tolvenik::fbclient {

struct TFbLibrary;

struct TFbConnectParams {
  std::string client_library;  // empty: the system's default client library
  std::string database;        // "host/port:path", "host:path" or a local path
  std::string user;
  std::string password;
  std::string role;
  std::string charset;  // lc_ctype; empty: NONE
  int dialect = 3;      // the client's SQL dialect
};

struct TFbCreateParams {
  int page_size = 8192;
  std::string default_charset;  // empty: the server's default (NONE)
  int dialect = 3;              // the new database's SQL dialect
  bool forced_writes = true;
  bool set_forced_writes = true;  // false: forced_writes is ignored and the server's default holds
};

struct TFbDatabaseInfo {
  int dialect = 0;
  std::string file_name;
  int page_size = 0;
  bool forced_writes = false;
  std::string server_version;
};

class TFbAttachment {
public:
  static TFbAttachment Attach(const TFbConnectParams& params);
  // Creates the database through the API's create call; every choice goes into its parameter block.
  static TFbAttachment Create(const TFbConnectParams& params, const TFbCreateParams& create);

  TFbAttachment(TFbAttachment&& other) noexcept;
  TFbAttachment& operator=(TFbAttachment&& other) noexcept;
  TFbAttachment(const TFbAttachment&) = delete;
  TFbAttachment& operator=(const TFbAttachment&) = delete;
  // Detaches quietly when still attached.
  ~TFbAttachment();

  [[nodiscard]] TFbDatabaseInfo Info();
  void Detach();
  // Drops the database and ends the attachment.
  void Drop();

  [[nodiscard]] bool IsAttached() const { return handle_ != 0; }
  [[nodiscard]] int Dialect() const { return dialect_; }
  [[nodiscard]] const std::string& Database() const { return database_; }
  [[nodiscard]] const TFbLibrary& Library() const { return *lib_; }
  [[nodiscard]] isc_db_handle* Handle() { return &handle_; }

private:
  TFbAttachment(const TFbLibrary& lib, const TFbConnectParams& params);
  void RequireAttached(const char* what) const;

  const TFbLibrary* lib_;
  isc_db_handle handle_ = 0;
  std::string database_;
  int dialect_ = 3;
};

}  // namespace tolvenik::fbclient
