/*
 * Loads client libraries at run time and hands out tables of their entry points, one table per
 * path string. LoadClientLibrary looks in a mutex-guarded map first and calls Load on a miss; Load
 * opens the library and has Resolve fill in the function pointers one by one. A table reaches the
 * map only when complete, so users of a returned reference need not test its pointers for null.
 */
#include "uFbLibrary.h"

#include <dlfcn.h>

#include <map>
#include <memory>
#include <mutex>

#include "uFbError.h"

namespace tolvenik::fbclient {
namespace {

// F is deduced from the field passed as target, and the cast checks nothing. A field's declared
// type must therefore match the real signature of the entry point named beside it.
template <typename F>
void Resolve(void* handle, const std::string& path, const char* name, F& target) {
  // Clears any older error, so the reason read below belongs to this lookup.
  dlerror();
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    const char* reason = dlerror();
    throw TFbError("The client library \"" + path + "\" has no entry point " + name +
                   (reason != nullptr ? std::string(": ") + reason : std::string()));
  }
  target = reinterpret_cast<F>(symbol);
}

std::unique_ptr<TFbLibrary> Load(const std::string& path) {
  dlerror();
  // RTLD_NOW makes unresolved symbols fail here rather than at a later call. RTLD_LOCAL keeps this
  // library's symbols from serving libraries loaded afterwards, which matters when two client
  // libraries with the same entry point names are loaded together.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    throw TFbError("Cannot load the client library \"" + path + "\": " + (reason != nullptr ? reason : "unknown reason"));
  }
  // The handle stays open for the life of the process: handles the library gave out may still
  // be in use, and its own exit handlers expect it to be loaded.
  auto lib = std::make_unique<TFbLibrary>();
  lib->path = path;
  // A single missing name throws and rejects the whole library, even if the caller would not have
  // used that function. A new field in TFbLibrary needs its own line here.
  Resolve(handle, path, "isc_attach_database", lib->attach_database);
  Resolve(handle, path, "isc_create_database", lib->create_database);
  Resolve(handle, path, "isc_detach_database", lib->detach_database);
  Resolve(handle, path, "isc_drop_database", lib->drop_database);
  Resolve(handle, path, "isc_database_info", lib->database_info);
  Resolve(handle, path, "isc_start_transaction", lib->start_transaction);
  Resolve(handle, path, "isc_commit_transaction", lib->commit_transaction);
  Resolve(handle, path, "isc_commit_retaining", lib->commit_retaining);
  Resolve(handle, path, "isc_rollback_transaction", lib->rollback_transaction);
  Resolve(handle, path, "isc_dsql_allocate_statement", lib->dsql_allocate_statement);
  Resolve(handle, path, "isc_dsql_prepare", lib->dsql_prepare);
  Resolve(handle, path, "isc_dsql_describe", lib->dsql_describe);
  Resolve(handle, path, "isc_dsql_describe_bind", lib->dsql_describe_bind);
  Resolve(handle, path, "isc_dsql_execute2", lib->dsql_execute2);
  Resolve(handle, path, "isc_dsql_fetch", lib->dsql_fetch);
  Resolve(handle, path, "isc_dsql_free_statement", lib->dsql_free_statement);
  Resolve(handle, path, "isc_dsql_sql_info", lib->dsql_sql_info);
  Resolve(handle, path, "isc_create_blob2", lib->create_blob2);
  Resolve(handle, path, "isc_open_blob2", lib->open_blob2);
  Resolve(handle, path, "isc_put_segment", lib->put_segment);
  Resolve(handle, path, "isc_get_segment", lib->get_segment);
  Resolve(handle, path, "isc_close_blob", lib->close_blob);
  Resolve(handle, path, "isc_cancel_blob", lib->cancel_blob);
  Resolve(handle, path, "isc_sqlcode", lib->sqlcode);
  Resolve(handle, path, "fb_sqlstate", lib->sqlstate);
  Resolve(handle, path, "fb_interpret", lib->interpret);
  return lib;
}

}  // namespace

// The key is the path as written, so two spellings of one file get two tables. The lock is held
// while loading: threads asking for the same path load it once, and others wait meanwhile.
const TFbLibrary& LoadClientLibrary(const std::string& path) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<TFbLibrary>> loaded;
  std::lock_guard lock(mutex);
  auto it = loaded.find(path);
  // Load runs before emplace, so a failure leaves the map unchanged and the next call tries again.
  if (it == loaded.end()) it = loaded.emplace(path, Load(path)).first;
  // The table sits behind a unique_ptr and is not erased here, so the reference stays valid as
  // more libraries are added. TFbAttachment relies on this by keeping its address.
  return *it->second;
}

}  // namespace tolvenik::fbclient
