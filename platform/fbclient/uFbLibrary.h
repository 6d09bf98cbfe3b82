#pragma once
// The Firebird client library of a connection: loaded by path with dlopen, once per path, and
// never unloaded. Every entry point the wrapper calls is looked up at load; a missing one fails
// the load.

#include <ibase.h>

#include <string>

namespace tolvenik::fbclient {

// The client library the system finds by its default search path.
inline constexpr const char* kDefaultClientLibrary = "libfbclient.so.2";

struct TFbLibrary {
  std::string path;

  decltype(&::isc_attach_database) attach_database = nullptr;
  decltype(&::isc_create_database) create_database = nullptr;
  decltype(&::isc_detach_database) detach_database = nullptr;
  decltype(&::isc_drop_database) drop_database = nullptr;
  decltype(&::isc_database_info) database_info = nullptr;
  decltype(&::isc_start_transaction) start_transaction = nullptr;
  decltype(&::isc_commit_transaction) commit_transaction = nullptr;
  decltype(&::isc_commit_retaining) commit_retaining = nullptr;
  decltype(&::isc_rollback_transaction) rollback_transaction = nullptr;
  decltype(&::isc_dsql_allocate_statement) dsql_allocate_statement = nullptr;
  decltype(&::isc_dsql_prepare) dsql_prepare = nullptr;
  decltype(&::isc_dsql_describe) dsql_describe = nullptr;
  decltype(&::isc_dsql_describe_bind) dsql_describe_bind = nullptr;
  decltype(&::isc_dsql_execute2) dsql_execute2 = nullptr;
  decltype(&::isc_dsql_fetch) dsql_fetch = nullptr;
  decltype(&::isc_dsql_free_statement) dsql_free_statement = nullptr;
  decltype(&::isc_dsql_sql_info) dsql_sql_info = nullptr;
  decltype(&::isc_create_blob2) create_blob2 = nullptr;
  decltype(&::isc_open_blob2) open_blob2 = nullptr;
  decltype(&::isc_put_segment) put_segment = nullptr;
  decltype(&::isc_get_segment) get_segment = nullptr;
  decltype(&::isc_close_blob) close_blob = nullptr;
  decltype(&::isc_cancel_blob) cancel_blob = nullptr;
  decltype(&::isc_sqlcode) sqlcode = nullptr;
  decltype(&::fb_sqlstate) sqlstate = nullptr;
  decltype(&::fb_interpret) interpret = nullptr;
};

// The library at path (a file name the dynamic loader searches for, or a path), loaded on first
// use and kept for the life of the process. Throws TFbError naming the path and the loader's
// reason when the file is missing, is no library, or lacks an entry point.
const TFbLibrary& LoadClientLibrary(const std::string& path = kDefaultClientLibrary);

}  // namespace tolvenik::fbclient
