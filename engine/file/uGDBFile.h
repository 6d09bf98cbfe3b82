#pragma once
// TGDBFile: one physical volume file of a database, opened without a server.
//
// Header page fields read on open (offsets from the file start):
//   16  2  page size
//   18  2  ODS major version as stored
//   62  2  ODS minor version
// The open takes the page size and the ODS pair from there, asks the user when they are not among
// the known values (or when the user wants to confirm them), and counts the volume's pages.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "file/PagedFileStream.h"
#include "base/uBuffer.h"
#include "base/uODSVersions.h"

namespace tolvenik {

// A file that cannot be used as a database volume, or a page that cannot be read or written.
class UnrecognizedDatabaseException : public std::runtime_error {
public:
  explicit UnrecognizedDatabaseException(const std::string& what) : std::runtime_error(what) {}
};

class TGDBFile {
public:
  static constexpr int64_t kHeaderProbeOffset = 16;   // the file must be longer than this
  static constexpr uint32_t kHeaderProbeSize = 64;    // offsets 16 to 79
  static constexpr size_t kPageSizeOffset = 16;
  static constexpr size_t kODSMajorOffset = 18;
  static constexpr size_t kODSMinorOffset = 62;

  // Opens F. askFlag on entry: show both dialogs; false on return. odsPair on entry: (0, 0) to read
  // the pair from this file, any other pair to use it unchanged; on return the pair in use.
  // Raises UnrecognizedDatabaseException, or SilentAbort when the user cancelled a dialog; a failed
  // open leaves nothing behind.
  TGDBFile(const std::string& fileName, bool& askFlag, TODSPair& odsPair,
           FileOpenMode mode = FileOpenMode::ReadShared);
  ~TGDBFile();
  TGDBFile(const TGDBFile&) = delete;
  TGDBFile& operator=(const TGDBFile&) = delete;

  [[nodiscard]] const std::string& GetFileName() const { return fileName_; }
  // Reads local page N into the buffer's image (page-size bytes; missing bytes at the file's end are
  // zeros). Raises UnrecognizedDatabaseException when the page starts at or past the end.
  void ReadPage(TBuffer& page, uint32_t pageNo);
  // The same page bytes as ReadPage, and the same failure, but in place where the file's window
  // holds the whole page: no copy. The bytes stay valid until the next read or write on this file.
  [[nodiscard]] ByteSpan ViewPage(uint32_t pageNo);
  // Writes the image's first page-size bytes at local page N, unchanged (no checksum is computed).
  // Raises UnrecognizedDatabaseException "Can't write data to the file "F" for page #N", followed
  // by a line with the system's reason, when they cannot all be written; reads after a failed
  // write give the bytes the file holds.
  void WritePage(uint32_t pageNo, const TBuffer& page);
  // Forces the written bytes to the disk; UnrecognizedDatabaseException when that fails.
  void Flush();

  [[nodiscard]] uint64_t GetODSVersion() const { return ods_.Packed(); }
  [[nodiscard]] TODSPair GetODSPair() const { return ods_; }
  void SetODSVersion(uint16_t minor, uint16_t major) { ods_ = {major, minor}; }
  [[nodiscard]] uint32_t GetPageSize() const { return pageSize_; }
  [[nodiscard]] uint32_t GetPageCount() const { return pageCount_; }
  [[nodiscard]] int64_t GetFileSize() const { return stream_ ? stream_->FileSize() : 0; }

private:
  std::string fileName_;
  std::unique_ptr<ZTPagedFileStream> stream_;
  uint32_t pageSize_ = 0;
  uint32_t pageCount_ = 0;
  TODSPair ods_;
  TBuffer viewCopy_;  // ViewPage's copy of a page the window cannot show in place
};

}  // namespace tolvenik
