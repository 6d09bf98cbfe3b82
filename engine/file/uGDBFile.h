#pragma once
// TGDBFile: one physical volume file of a database, opened without a server.
//
// Header page fields read on open (offsets from the file start):
//   16  2  page size
//   18  2  ODS major version as stored
//   62  2  ODS minor version
// The open takes the page size and the ODS pair from there, asks the user when they are not among
// the known values (or when the user wants to confirm them), and counts the volume's pages.

#include <array>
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

// The repair program's open of a volume (the second constructor of TGDBFile).
struct RepairOpen {};

// The Error line of the repair program's open when the file cannot be opened for writing or cannot
// be locked. Its first and its "LOSE" word begin with the single byte 0xD1 (the Cyrillic capital Es
// of Windows-1251), not with a Latin C. The engine's texts are 8-bit bytes, not UTF-8; the windows
// decode them as Windows-1252 (platform/desktop/uTextCodec.h), which shows this byte as a capital
// N with a tilde.
inline constexpr const char* kRepairOpenFailedText =
    "\xD1" "ANNOT OPEN DATABASE FILE - IT IS READ-ONLY OR IT IS USED BY ANOTHER PROGRAM. "
    "\xD1" "LOSE Tolvenik, ENSURE THAT FILE is writeable and try again.";

class TGDBFile {
public:
  static constexpr int64_t kHeaderProbeOffset = 16;   // the file must be longer than this
  static constexpr uint32_t kHeaderProbeSize = 64;    // offsets 16 to 79
  static constexpr size_t kPageSizeOffset = 16;
  static constexpr size_t kODSMajorOffset = 18;
  static constexpr size_t kODSMinorOffset = 62;
  static constexpr size_t kNextTransactionOffset = 36;

  // Opens F. askFlag on entry: show both dialogs; false on return. odsPair on entry: (0, 0) to read
  // the pair from this file, any other pair to use it unchanged; on return the pair in use.
  // Raises UnrecognizedDatabaseException, or SilentAbort when the user cancelled a dialog; a failed
  // open leaves nothing behind.
  TGDBFile(const std::string& fileName, bool& askFlag, TODSPair& odsPair,
           FileOpenMode mode = FileOpenMode::ReadShared);
  // The repair program's open: F read and written through one descriptor that holds the exclusive
  // flock (FileOpenMode::ReadWriteExclusive: it keeps out the Firebird server and any other flock
  // user, not a program that opens the file without flock); the ODS pair is taken as stored,
  // without a dialog, and no message box is shown. When the open or the lock fails, the Error line
  // kRepairOpenFailedText. A page size other than the five asks the page-size dialog; on Cancel
  // the size read stays and IsPageSizeValid is false, but a size below 1024 or above 65536, or a
  // file of more pages of it than 32 bits count, fails the open. The page size and the ODS pair are
  // logged as Warnings. Every failure is raised as UnrecognizedDatabaseException "Can't open
  // database file \"F\"", CR LF, the failure's bare class name (ExceptionClassName), CR LF, its
  // message; a missing file as "File \"F\" is not found!".
  TGDBFile(const std::string& fileName, RepairOpen);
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
  // False when the page size is none of the five and the user cancelled the page-size dialog: the
  // size read is then in use as it is, and nothing may rely on it.
  [[nodiscard]] bool IsPageSizeValid() const { return pageSizeValid_; }
  // The next-transaction number of the header (offset 36) and the 64 header bytes from offset 16
  // (the page-size word first, replaced by the size chosen in the dialog), as the open read them.
  [[nodiscard]] uint32_t GetNextTransaction() const { return nextTransaction_; }
  [[nodiscard]] const std::array<uint8_t, kHeaderProbeSize>& GetHeaderCopy() const { return headerCopy_; }

private:
  std::string fileName_;
  std::unique_ptr<ZTPagedFileStream> stream_;
  uint32_t pageSize_ = 0;
  uint32_t pageCount_ = 0;
  TODSPair ods_;
  bool pageSizeValid_ = true;
  uint32_t nextTransaction_ = 0;
  std::array<uint8_t, kHeaderProbeSize> headerCopy_{};
  TBuffer viewCopy_;  // ViewPage's copy of a page the window cannot show in place
};

}  // namespace tolvenik
