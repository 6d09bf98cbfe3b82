#pragma once
// The live-database metadata snapshot: the metadata of a database of the same generation as the
// damaged one, read through an open server connection and written as a metadata folder that the
// external metadata loader reads (database.txt, RDBFORMATS/, metadata.xml, generators.sql), then
// sealed (hash.xml, metadata.prt) so that the snapshot picker can tell an intact folder later.
//
// A row that cannot be read or written is shown in an "ERROR!" box and skipped: also a row whose
// relation, format or field id is NULL, and a format descriptor longer than 16 MiB. A failure of
// the whole raises, and the folder then gets no seal; a query that cannot be run or a row that
// cannot be fetched is such a failure. No password is ever written: database.txt holds the
// description the caller passes (the connection string).
//
// The connection the program opens for a snapshot uses the character set NONE, so the names arrive
// as the bytes the catalogue stores and are written as they are; the transaction it passes is read
// only, read committed (the program's choice; any started transaction can be read through).
//
// A folder used before may be written again: the files of the same names are overwritten, the
// regular files in RDBFORMATS/ are removed first (so no descriptor of the earlier run is sealed with
// this one; links and sub-folders there are left alone, never followed: a descriptor whose name a
// link stands at is a failing row), and the old seal is removed at the start.

#include <functional>
#include <string>

#include "base/uZTConvertFn.h"

namespace tolvenik {
class TTargetConnection;
namespace fbclient {
class TFbTransaction;
}
}  // namespace tolvenik

namespace tolvenik::extractor {

// The live connection a snapshot reads through.
struct TSnapshotSource {
  // A started transaction on the live attachment (read only is enough); not owned. The snapshot
  // commits it at its end when it is still active.
  fbclient::TFbTransaction* transaction = nullptr;
  // The connection's character set (metadata.xml's CharSet).
  std::string charset;
  // The connection's SQL dialect: the catalogue's queries are parsed in it, and generator names are
  // written quoted for 3 and bare otherwise (a name that cannot be written bare fails its row). The
  // generators' values are always asked in dialect 3, where GEN_ID gives its 64-bit value.
  int dialect = 3;
};

// The source of a target connection (its character set and its dialect, which is the database's own
// when that is lower) read through the transaction, which runs on the connection's attachment.
[[nodiscard]] TSnapshotSource SnapshotSourceOf(TTargetConnection& connection, fbclient::TFbTransaction& transaction);

class TDBMDExtractor {
public:
  // Shows the text of a row failure ("ERROR!" + CR LF + what failed).
  using TErrorBox = std::function<void(const std::string& text)>;
  // Seals the written folder (given with its trailing "/"): hash.xml, then metadata.prt.
  using TSealer = std::function<void(const std::string& folder)>;

  // folder: the output folder (a trailing "/" is added when missing; an empty one fails Extract). description: written to
  // database.txt and the first words of every error text (the connection string, never a password).
  TDBMDExtractor(std::string folder, std::string description, TSnapshotSource source);

  // By default the error box is the engine's message box (error icon, empty caption).
  void SetErrorBox(TErrorBox box) { errorBox_ = std::move(box); }
  // By default the folder is sealed by SealSnapshotFolder (hash.xml, then metadata.prt, written last
  // and only when everything before succeeded); an empty sealer leaves it unsealed.
  void SetSealer(TSealer sealer) { sealer_ = std::move(sealer); }

  // Fills the folder. path is emptied first and set to the full name of metadata.xml once that file
  // is saved (it is saved also when a later step fails). Throws std::runtime_error with
  // description + ": TDBMDExtractor.Extract failed:" + CR LF + exception class + CR LF + message
  // on a failure of the whole (the class "unknown exception" for one that is not a std::exception).
  void Extract(std::string& path);

  [[nodiscard]] const std::string& Folder() const { return folder_; }
  [[nodiscard]] const std::string& Description() const { return description_; }

private:
  void WriteFormats();
  [[nodiscard]] int ReadPageSize();
  void ReportRow(const std::string& what, const std::exception& e);

  std::string folder_;
  std::string description_;
  TSnapshotSource source_;
  TErrorBox errorBox_;
  TSealer sealer_;
};

// The name of a snapshot folder taken at the local time: "YYYY.MM.DD_HHhMMmSSsZZZms", e.g.
// "2026.12.18_01h02m03s045ms".
[[nodiscard]] std::string SnapshotFolderName(const TSystemTime& time);

// Creates a new snapshot folder under parent (made when missing), named by the given time; when
// anything (a folder, a file, a link) stands at that name already, "_2", "_3", ... is appended until
// the name is new, so an existing folder is never reused. Returns the new folder's path with a
// trailing "/". Throws std::filesystem::filesystem_error when the folder cannot be created.
[[nodiscard]] std::string MakeSnapshotFolder(const std::string& parent, const TSystemTime& time);
// The same, named by the local time of now.
[[nodiscard]] std::string MakeSnapshotFolder(const std::string& parent);

}  // namespace tolvenik::extractor
