#include "uSnapshotCatalog.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "base/uZTConvertFn.h"
#include "seams/uFileNames.h"
#include "uFileSigner.h"
#include "uTextCodec.h"

namespace tolvenik::extractor {

namespace {

std::string WithTrailingSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

// The absolute, lexically normal form of a folder with one trailing "/"; empty when the current
// folder cannot be known. A Windows path such as "C:/Agent/" is a relative path here and is taken
// from the current folder.
std::string NormalFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  if (error) return {};
  std::string path = absolute.lexically_normal().string();
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path + '/';
}

bool SameFolder(const std::string& a, const std::string& b) {
  return desktop::FromFileName(a).compare(desktop::FromFileName(b), Qt::CaseInsensitive) == 0;
}

std::string ReadDescription(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::string text(kMaxDescriptionSize, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

}  // namespace

SnapshotSealCheck SealOfSnapshot() {
  return [](const std::string& folder) { return SnapshotSealHolds(folder); };
}

TSnapshotCatalog::TSnapshotCatalog(SnapshotSealCheck sealCheck) : sealCheck_(std::move(sealCheck)) {}

bool TSnapshotCatalog::AddFolder(const std::string& folder) {
  if (folder.empty()) return false;
  const std::string path = NormalFolder(folder);
  if (path.empty()) return false;
  std::error_code error;
  const std::string descriptionFile = path + kDescriptionFileName;
  if (!std::filesystem::is_regular_file(descriptionFile, error)) return false;
  for (const TSnapshotRow& row : rows_)
    if (SameFolder(row.folder, path)) return false;

  TSnapshotRow row;
  row.description = ReadDescription(descriptionFile);
  row.folderTime = GetFolderDate(path);
  row.folder = path;
  // A seal that cannot be read is a seal that does not hold.
  try {
    row.sealOk = sealCheck_ && sealCheck_(path);
  } catch (...) {
    row.sealOk = false;
  }
  rows_.push_back(std::move(row));
  return true;
}

std::size_t TSnapshotCatalog::AddFromConfig(const TOVAgentConfig& config) {
  std::size_t added = 0;
  for (const auto& db : config.databases) {
    const std::string metadata = AgentMetadataFolder(config.outputRoot, *db);
    std::error_code error;
    std::vector<std::string> names;
    for (std::filesystem::directory_iterator it(metadata, error), end; !error && it != end; it.increment(error)) {
      std::error_code typeError;
      if (it->is_directory(typeError)) names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
      if (AddFolder(metadata + name + "/")) ++added;
  }
  return added;
}

std::string AgentMetadataFolder(const std::string& outputRoot, const TDBOrvistaneParams& db) {
  // The configuration comes from the agent on Windows: its output root may be written with
  // backslashes, which are folder delimiters there.
  std::string root = outputRoot;
  std::replace(root.begin(), root.end(), '\\', '/');
  return WithTrailingSlash(root) + MakeValidFileName(db.serverName, false) + "/" +
         MakeValidFileName(db.dbName, false) + "/Metadata/";
}

std::string SnapshotTimeText(std::chrono::system_clock::time_point time) {
  const TSystemTime t = ToSystemTime(time);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return buffer;
}

}  // namespace tolvenik::extractor
