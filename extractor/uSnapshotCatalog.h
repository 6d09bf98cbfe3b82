#pragma once
// The metadata snapshots offered by "Found Backuped Metadata": the folders that the monitoring agent
// keeps under its output root for every database it watches, and folders the user adds by hand.
//
// A snapshot folder holds database.txt (its description: the database it was taken from) and the
// sealed metadata files. The agent's layout below its output root:
//
//   <OutputRoot>/<server name>/<database name>/Metadata/<one folder per snapshot>/
//
// with the server and database names made valid file names.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "uConfig.h"

namespace tolvenik::extractor {

// At most this much of database.txt is read as the description.
inline constexpr std::size_t kMaxDescriptionSize = 64u * 1024u;
inline constexpr const char* kDescriptionFileName = "database.txt";

struct TSnapshotRow {
  std::string description;  // the bytes of database.txt
  std::chrono::system_clock::time_point folderTime;
  std::string folder;  // absolute and lexically normal, with one trailing "/"
  bool sealOk = false;
};

// True when the folder's seal holds. Any error counts as false.
using SnapshotSealCheck = std::function<bool(const std::string& folder)>;
// The real check: metadata.prt verifies hash.xml, and hash.xml matches the folder's files.
[[nodiscard]] SnapshotSealCheck SealOfSnapshot();

class TSnapshotCatalog {
public:
  explicit TSnapshotCatalog(SnapshotSealCheck sealCheck);

  // Adds the folder unless it holds no database.txt or is listed already. The folder is kept, and
  // compared, in its absolute and lexically normal form with one trailing "/" (a relative folder is
  // taken from the current folder; "." and ".." are resolved as text, links are not followed);
  // folders are compared ignoring letter case, as on the agent's Windows. True when a row was added.
  bool AddFolder(const std::string& folder);
  // Adds every snapshot folder of every database entry, enabled or not. Returns the rows added.
  std::size_t AddFromConfig(const TOVAgentConfig& config);

  [[nodiscard]] const std::vector<TSnapshotRow>& Rows() const { return rows_; }

private:
  SnapshotSealCheck sealCheck_;
  std::vector<TSnapshotRow> rows_;
};

// The folder that holds a watched database's snapshots, with a trailing "/".
[[nodiscard]] std::string AgentMetadataFolder(const std::string& outputRoot, const TDBOrvistaneParams& db);
// "yyyy-mm-dd hh:nn:ss" of the local time, whatever the machine's locale.
[[nodiscard]] std::string SnapshotTimeText(std::chrono::system_clock::time_point time);

}  // namespace tolvenik::extractor
