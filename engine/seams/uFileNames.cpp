/*
 * Answers folder and file queries from the environment, /proc and stat, and keeps the path of the
 * run's blob folder. InitExtractedBlobFolder chooses a path, creates the folder, lets
 * IsPrivateFolder check it and only then stores the path that ExtractedBlobFolder hands out.
 * Deleting and browsing are passed on to the installed user interface.
 */
#include "seams/uFileNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

namespace fs = std::filesystem;

std::string& BlobFolderStorage() {
  static std::string folder;
  return folder;
}

// The length test keeps the root: "/tmp//" becomes "/tmp", but "/" stays "/".
std::string WithoutTrailingDelimiter(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// An environment variable that holds an absolute path, or empty.
std::string AbsoluteFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A relative value counts as unset, so the result does not depend on the current directory.
  if (!value || value[0] != '/') return {};
  return WithoutTrailingDelimiter(value);
}

std::string InHome(const char* relative) {
  const std::string home = AbsoluteFromEnvironment("HOME");
  if (home.empty()) return {};
  // For a home of "/" the prefix is dropped, giving "/Desktop" instead of "//Desktop".
  return (home == "/" ? "" : home) + "/" + relative;
}

}  // namespace

std::string GetModuleName() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : exe.string();
}

std::string GetSpecialFolder(SpecialFolder folder) {
  switch (folder) {
    case SpecialFolder::RoamingAppData: {
      std::string path = AbsoluteFromEnvironment("XDG_DATA_HOME");
      return path.empty() ? InHome(".local/share") : path;
    }
    case SpecialFolder::Temp: {
      // TMPDIR when it names a folder, else /tmp; empty when neither is one.
      std::error_code ec;
      const fs::path temp = fs::temp_directory_path(ec);
      if (!ec) return WithoutTrailingDelimiter(temp.string());
      return fs::is_directory("/tmp", ec) ? std::string("/tmp") : std::string();
    }
    case SpecialFolder::Desktop: {
      std::string path = AbsoluteFromEnvironment("XDG_DESKTOP_DIR");
      return path.empty() ? InHome("Desktop") : path;
    }
  }
  return {};
}

std::string GetUserDataFolder() {
  std::string base = GetSpecialFolder(SpecialFolder::RoamingAppData);
  if (base.empty()) base = GetSpecialFolder(SpecialFolder::Temp);
  // With the base "/data" and the program "/opt/tool.bin" this gives "/data/tool/".
  return base + "/" + fs::path(GetModuleName()).stem().string() + "/";
}

std::string GetExtractedBlobFolder() {
  // Never a folder at the root: without a temporary folder there is no standard blob folder.
  const std::string temp = GetSpecialFolder(SpecialFolder::Temp);
  if (temp.empty()) return {};
  return temp + "/Extracted_BLOB-" + std::to_string(::getuid()) + "/";
}

const std::string& ExtractedBlobFolder() { return BlobFolderStorage(); }

bool IsPrivateFolder(const std::string& folder) {
  struct stat st {};
  // With a trailing slash lstat would follow a link and describe its target, so the slash has to
  // go first.
  const std::string path = WithoutTrailingDelimiter(folder);
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  // Mode 0700 passes here; 0750 still has a group bit and goes on to the chmod.
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
  // Our own folder that others may enter: close it, then look again.
  return ::chmod(path.c_str(), S_IRWXU) == 0 && ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

bool InitExtractedBlobFolder(const std::string& folder) {
  const std::string wanted = folder.empty() ? GetExtractedBlobFolder() : folder;
  // Cleared before any step that can fail, so a failed call does not leave the folder of an
  // earlier one in use.
  BlobFolderStorage().clear();
  if (wanted.empty()) return false;
  // For "/tmp/x/" parent_path would return "/tmp/x", and the next step would then create the
  // folder itself with default permissions. Without the slash the parent is "/tmp", and the folder
  // is left to mkdir.
  const fs::path path = WithoutTrailingDelimiter(wanted);
  std::error_code ec;
  // The results of both creation steps are ignored on purpose: mkdir also fails when the folder
  // already exists, and if nothing was created the lstat in IsPrivateFolder fails and the call
  // returns false.
  fs::create_directories(path.parent_path(), ec);
  // Made only by us, and only we may enter it; an existing one is checked, never trusted.
  ::mkdir(path.c_str(), S_IRWXU);
  if (!IsPrivateFolder(path.string())) return false;
  // Stores the text as wanted, including a trailing delimiter, not the shortened path used for the
  // checks.
  BlobFolderStorage() = wanted;
  return true;
}

void ClearExtractedBlobFolder() { BlobFolderStorage().clear(); }

bool DeleteFolder(const std::string& path) {
  if (path.empty()) return false;
  return EngineUi().DeleteToTrash(WithoutTrailingDelimiter(path));
}

bool IsFolderEmpty(const std::string& folder) {
  std::error_code ec;
  const fs::directory_iterator it(folder, ec);
  if (ec) return true;
  // The iterator skips "." and "..", so it equals the end iterator at once when the folder has no
  // entries.
  return it == fs::directory_iterator();
}

std::string BrowseForFolder(const std::string& title, const std::string& initialFolder,
                            const std::string& rootFolder) {
  return EngineUi().BrowseForFolder(title, initialFolder, rootFolder);
}

std::chrono::system_clock::time_point GetFolderDate(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return {};
  using namespace std::chrono;
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(st.st_mtim.tv_sec) + nanoseconds(st.st_mtim.tv_nsec)));
}

int64_t GetFileSizeByName(const std::string& file) {
  struct stat st {};
  // stat follows links, so a link to a regular file yields the size of its target.
  if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace tolvenik
