/*
 * Opens a database file through one windowed stream, works out its ODS version and page size from
 * the header, and then serves whole pages by number. Two ways of opening exist: the repair open
 * locks the file exclusively and keeps a header copy, while the other lets the caller's values or
 * the user override what the header says. Both settle the page size first, because the page count
 * and every later page position are computed from it. Reads and writes share the stream's single
 * window, so a view of a page lasts only until the next call that touches the stream. Failures
 * reach the caller as UnrecognizedDatabaseException, and a user's cancel in the second open as
 * SilentAbort.
 */
#include "file/uGDBFile.h"

#include <filesystem>
#include <limits>

#include "base/uByteReader.h"
#include "base/uZTConvertFn.h"
#include "seams/uEngineInterfaces.h"
#include "seams/uPageSize.h"
#include "seams/ufmODSSelector.h"

namespace tolvenik {
namespace {


std::string Quoted(const std::string& fileName) { return "\"" + fileName + "\""; }

// A failure inside the open whose message is already the final text.
class OpenStepFailure : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Logs the bare text here; the constructor's outer handler then logs it again behind the "Can't
// open database file" prefix and converts the exception type.
[[noreturn]] void FailStep(const std::string& text) {
  EngineLog().Error(text);
  throw OpenStepFailure(text);
}

// Does not return: callers rely on the throw, since the code after a call uses the value the user
// declined to choose.
void CancelWith(const std::string& text) {
  EngineUi().ShowMessage(text, ApplicationTitle(), MessageIcon::Error);
  EngineLog().Warning(text);
  throw SilentAbort();
}

// The page sizes the repair open takes when the user keeps a size that is none of the five: a
// smaller page cannot hold a page header and the fields every page class reads, a larger one is
// not a database page size at all.
constexpr uint32_t kSmallestKeptPageSize = 1024;
constexpr uint32_t kLargestKeptPageSize = 65536;

}  // namespace

TGDBFile::TGDBFile(const std::string& fileName, RepairOpen) : fileName_(fileName) {
  std::error_code ec;
  // With the error_code overload a failed check does not throw but counts as "not found". The test
  // stands before the try, so its message is not wrapped in "Can't open database file".
  if (!std::filesystem::exists(fileName, ec))
    throw UnrecognizedDatabaseException("File " + Quoted(fileName) + " is not found!");
  try {
    stream_ = std::make_unique<ZTPagedFileStream>(ZTPagedFileStream::kDatabaseWindowSize);
    try {
      stream_->Open(fileName, FileOpenMode::ReadWriteExclusive);
    } catch (const std::exception&) {
      EngineLog().Error(kRepairOpenFailedText);
      throw;
    }
    // Seek is false when the position is at or past the end, so a file of 16 bytes stops here
    // while one of 17 goes on to the size test below.
    if (!stream_->Seek(kHeaderProbeOffset))
      throw UnrecognizedDatabaseException("File " + Quoted(fileName) +
                                          " is damaged! It's size less than SizeOf(TRBasicPage)!!!");
    // The stream reads zeros past the end of the file; a header copy that the file does not hold
    // whole is a short read.
    if (stream_->FileSize() < kHeaderProbeOffset + kHeaderProbeSize ||
        !stream_->Read(headerCopy_.data(), kHeaderProbeSize))
      throw UnrecognizedDatabaseException("File " + Quoted(fileName) + " is damaged! Unexpected EOF reached!!!");
    // The copy starts at file offset 16.
    const ByteSpan header(headerCopy_.data(), headerCopy_.size());
    // The field constants are offsets in the file; subtracting the probe offset turns them into
    // indexes into the copy.
    ods_ = {ReadLe<uint16_t>(header, kODSMajorOffset - kHeaderProbeOffset),
            ReadLe<uint16_t>(header, kODSMinorOffset - kHeaderProbeOffset)};
    nextTransaction_ = ReadLe<uint32_t>(header, kNextTransactionOffset - kHeaderProbeOffset);

    const uint16_t storedPageSize = ReadLe<uint16_t>(header, kPageSizeOffset - kHeaderProbeOffset);
    pageSize_ = storedPageSize;
    if (!IsValidPageSize(storedPageSize)) {
      TfrmPageSize dialog;
      dialog.Prepare(storedPageSize, false);
      // Zero means that no size was chosen: the stored size then stays in pageSize_, marked as not
      // valid, and must still pass the range test below.
      if (const uint32_t chosen = dialog.Execute(); chosen != 0) {
        pageSize_ = chosen;
        // Only the copy in memory is patched, so that it agrees with the chosen size; the file is
        // not written here.
        WriteLe<uint16_t>(MutableByteSpan(headerCopy_.data(), headerCopy_.size()), kPageSizeOffset - kHeaderProbeOffset,
                          static_cast<uint16_t>(chosen));
      } else {
        pageSizeValid_ = false;
      }
    }

    EngineLog().Warning("Database page size is set to " + std::to_string(pageSize_));
    EngineLog().Warning("Database ODS major is set to " + std::to_string(ods_.major));
    EngineLog().Warning("Database ODS minor is set to " + std::to_string(ods_.minor));
    // Must come before the division below: a kept stored size of 0 is refused here.
    if (pageSize_ < kSmallestKeptPageSize || pageSize_ > kLargestKeptPageSize)
      throw UnrecognizedDatabaseException("The page size " + std::to_string(pageSize_) +
                                          " cannot be used: a page size must be at least " +
                                          std::to_string(kSmallestKeptPageSize) + " and at most " +
                                          std::to_string(kLargestKeptPageSize) + " bytes");
    const int64_t pages = stream_->FileSize() / pageSize_;
    // Page numbers are 32-bit. With 1024-byte pages a file of 4 TiB has 4294967296 pages, one more
    // than the limit, and is refused.
    if (pages > std::numeric_limits<uint32_t>::max())
      throw UnrecognizedDatabaseException("The file holds " + std::to_string(pages) + " pages of " +
                                          std::to_string(pageSize_) + " bytes, more than a page number can address");
    pageCount_ = static_cast<uint32_t>(pages);
    (void)stream_->Seek(0);
  } catch (const std::exception& e) {
    // Closes the file and so releases its lock before the exception leaves.
    stream_.reset();
    throw UnrecognizedDatabaseException("Can't open database file " + Quoted(fileName) + kCrLf +
                                        ExceptionClassName(e) + kCrLf + e.what());
  }
}

// askFlag and odsPair work in both directions. A non-zero odsPair overrides the header, a zero one
// receives the version found, and askFlag forces both questions even when the header's values are
// acceptable.
TGDBFile::TGDBFile(const std::string& fileName, bool& askFlag, TODSPair& odsPair, FileOpenMode mode)
    : fileName_(fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(fileName, ec)) {
    const std::string text = "File " + Quoted(fileName) + " is not found!";
    EngineLog().Error(text);
    throw UnrecognizedDatabaseException(text);
  }
  try {
    stream_ = std::make_unique<ZTPagedFileStream>(ZTPagedFileStream::kDatabaseWindowSize);
    try {
      stream_->Open(fileName, mode);
    } catch (const std::exception& e) {
      EngineUi().ShowMessage("Error while opening database file!" + kCrLf + e.what(), ApplicationTitle(),
                             MessageIcon::Error);
      throw;
    }
    if (!stream_->Seek(kHeaderProbeOffset))
      FailStep("File " + Quoted(fileName) +
               " is damaged! It's size less than SizeOf(TRBasicPage). Remove it from database file list.");
    uint8_t probe[kHeaderProbeSize];
    if (!stream_->Read(probe, kHeaderProbeSize))
      FailStep("File " + Quoted(fileName) +
               " is damaged! Unexpected EOF reached. Remove it from database file list. Remove it from database "
               "file list.");
    // The probe starts at file offset 16.
    const ByteSpan header(probe, kHeaderProbeSize);
    const uint16_t storedPageSize = ReadLe<uint16_t>(header, kPageSizeOffset - kHeaderProbeOffset);
    const TODSPair stored{ReadLe<uint16_t>(header, kODSMajorOffset - kHeaderProbeOffset),
                          ReadLe<uint16_t>(header, kODSMinorOffset - kHeaderProbeOffset)};

    if (!odsPair.IsZero()) {
      ods_ = odsPair;
    } else {
      ods_ = stored;
      odsPair = stored;
      EngineLog().Info("File ODS major: " + std::to_string(stored.major) + "; ODS minor: " +
                       std::to_string(stored.minor) + "; Page size: " + std::to_string(storedPageSize));
    }

    if (askFlag || !IsKnownODS(ods_)) {
      TfmODSSelector selector;
      TODSPair chosen;
      try {
        chosen = selector.Execute(ods_.minor, ods_.major);
      } catch (const SilentAbort&) {
        // Thrown from inside this handler, the new SilentAbort goes to the outer handler, which
        // closes the stream.
        CancelWith("User cancel on select ODS. Opening aborted!");
      }
      odsPair = chosen;
      ods_ = chosen;
      EngineLog().Warning("Database ODS major was set to " + std::to_string(chosen.major));
      EngineLog().Warning("Database ODS minor was set to " + std::to_string(chosen.minor));
    }

    if (!askFlag && IsValidPageSize(storedPageSize)) {
      pageSize_ = storedPageSize;
    } else {
      TfrmPageSize dialog;
      dialog.Prepare(storedPageSize, askFlag);
      const uint32_t chosen = dialog.Execute();
      if (chosen == 0) CancelWith("User cancel on select page size. Opening aborted!");
      pageSize_ = chosen;
      EngineLog().Warning("Database page size was set to " + std::to_string(chosen));
    }

    // Cleared only once both answers are in, so a cancel leaves it set and the next open with the
    // same flag asks again.
    askFlag = false;
    pageCount_ = pageSize_ ? static_cast<uint32_t>(stream_->FileSize() / pageSize_) : 0;
    // With 8192-byte pages, a file of 20000 bytes has 2 whole pages (0 and 1) and a rest of 3616
    // bytes, reported as ending inside page #2.
    if (const int64_t rest = pageSize_ ? stream_->FileSize() % pageSize_ : 0; rest != 0 && pageCount_ != 0)
      EngineLog().Warning("File " + Quoted(fileName) + " ends inside page #" + std::to_string(pageCount_) + ": its last " +
                          std::to_string(rest) + " bytes do not make a whole page and are not read.");
    // Only logged: the open still succeeds, with a page count of 0.
    if (pageCount_ == 0)
      EngineLog().Error("File " + Quoted(fileName) + " is damaged! It is shorter than one page of " +
                        std::to_string(pageSize_) + " bytes: no page of it can be read.");
    (void)stream_->Seek(0);
  } catch (const SilentAbort&) {
    // This handler precedes the general one so that a cancel stays a SilentAbort and is not turned
    // into a damaged-file error.
    stream_.reset();
    EngineLog().Error("Can't open database file " + Quoted(fileName) + kCrLf + SilentAbort().what());
    throw;
  } catch (const std::exception& e) {
    stream_.reset();
    const std::string text = "Can't open database file " + Quoted(fileName) + kCrLf + e.what();
    EngineLog().Error(text);
    throw UnrecognizedDatabaseException(text);
  }
}

TGDBFile::~TGDBFile() = default;

// Fails only if the page starts at or past the end of the file, or the read itself fails. A page
// that starts inside the file but runs past its end is filled up with zeros, even though
// pageCount_ does not include it.
void TGDBFile::ReadPage(TBuffer& page, uint32_t pageNo) {
  TMemStream& image = page.Image();
  image.SetSize(pageSize_);
  // Widened before multiplying: page 524288 of 8192 bytes starts at 4294967296, which no longer
  // fits in 32 bits.
  const int64_t position = static_cast<int64_t>(pageNo) * pageSize_;
  bool ok = stream_ && stream_->Seek(position);
  if (ok) ok = stream_->Read(image.Vector().data(), pageSize_);
  image.SetPosition(0);
  if (!ok)
    throw UnrecognizedDatabaseException("File " + Quoted(fileName_) +
                                        " is damaged! Unexpected EOF reached while reading page #" +
                                        std::to_string(pageNo));
}

// Avoids a copy when the page lies wholly in the file. The result is borrowed: it points into the
// stream's window or into viewCopy_, which the next fallback overwrites, so use it before asking
// for another page.
ByteSpan TGDBFile::ViewPage(uint32_t pageNo) {
  const int64_t position = static_cast<int64_t>(pageNo) * pageSize_;
  if (pageSize_ > 0 && stream_ && stream_->Seek(position)) {
    const ByteSpan view = stream_->ReadView(pageSize_);
    if (view.size() == pageSize_) return view;
  }
  // A page that reaches past the end of the file (zeros after it) or starts there (the failure).
  ReadPage(viewCopy_, pageNo);
  return viewCopy_.Image().Bytes();
}

void TGDBFile::WritePage(uint32_t pageNo, const TBuffer& page) {
  const auto& bytes = page.Image().Vector();
  const std::string failure = "Can't write data to the file " + Quoted(fileName_) + " for page #" + std::to_string(pageNo);
  // A larger image is accepted, but only its first pageSize_ bytes are written; a smaller one
  // would make the write read past its buffer.
  if (!stream_ || bytes.size() < pageSize_) throw UnrecognizedDatabaseException(failure);
  try {
    stream_->Write(bytes.data(), pageSize_, static_cast<int64_t>(pageNo) * pageSize_);
  } catch (const std::exception& e) {
    throw UnrecognizedDatabaseException(failure + kCrLf + e.what());
  }
  // Raised only after the write succeeded. With 10 pages, writing page 12 makes the count 13, and
  // the skipped pages 10 and 11 read as zeros.
  if (pageNo >= pageCount_) pageCount_ = pageNo + 1;  // the file grew to hold the page
}

// WritePage alone does not force bytes to the disk; call this after the writes that must survive a
// crash.
void TGDBFile::Flush() {
  try {
    if (stream_) stream_->Flush();
  } catch (const std::exception& e) {
    throw UnrecognizedDatabaseException("Can't flush the file " + Quoted(fileName_) + kCrLf + e.what());
  }
}

}  // namespace tolvenik
