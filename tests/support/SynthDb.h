#pragma once
// A synthetic database builder for tests and benchmarks.
//
// It writes valid Firebird/InterBase database pages one by one, straight from the page layouts
// below, so that a test can show a fault on a few pages: build a small file, then SetByte,
// ZeroPage, LoopPointerChain, LoopFragmentChain, Truncate. It never uses the engine's page or
// record classes: it is an independent oracle of the on-disk format, and a bug in the engine's
// decoders must not be mirrored here.
//
// All integers on disk are little-endian.
//
// Page header, the first 16 bytes of every page:
//
//   offset  size  field
//   0       1     page type (PageType)
//   1       1     page flags (bit 0x01 on a blob pointer page of a level-2 blob)
//   2       2     checksum: 12345 (0 when SynthOptions::stampChecksum is off, ODS 8 style)
//   4       12    generation and two further words, written as 0
//
// Header page (type 1, page 0 of the database and of every later volume):
//
//   16  2  page size            36  4  next transaction
//   18  2  ODS major as stored  42  2  header flags (0x100: SQL dialect 3)
//   20  4  first pointer page of RDB$PAGES (set by the first pointer page of relation 0)
//   24  4  next header page (0) 62  2  ODS minor
//   28  4  oldest transaction   76  4  oldest snapshot transaction
//   32  4  oldest active transaction
//   96  .  variable entries, each: type (1), length n (1), n data bytes; type 0 ends the list.
//          WriteVolumes can write, into the header of every volume but the last, type 6 (sweep
//          interval, 4 bytes) and type 4 (the volume's last global page number, 4 bytes), then 0.
//
// Page inventory page (type 2): page 1, and then pages k * PPP - 1 for k = 1, 2, ...
// PPP = (page size - 20) * 8. From offset 20 one bit per page, least significant bit first; the
// PIP at page 1 covers pages 0 .. PPP - 1, the one at k * PPP - 1 covers k * PPP .. (k+1) * PPP - 1.
// A clear bit is a page in use, a set bit a free page (so the last PIP ends with the byte 255).
//
// Transaction inventory page (type 3, page 2):
//
//   16  4  next transaction inventory page (0)
//   20  .  two bits per transaction, four per byte, lowest bits first; 3 = committed. Every
//          transaction below the next transaction is committed.
//
// Pointer page (type 4):
//
//   16  4  sequence of the pointer page within its relation
//   20  4  next pointer page (0: last)
//   24  2  count of data-page entries
//   26  2  relation id
//   28  4  two 16-bit words (0)
//   32  4 per entry  data-page numbers
//
// Data page (type 5) and small-blob page (type 12):
//
//   16  4  sequence of the page within its relation
//   20  2  relation id
//   22  2  count of slots
//   24  4 per slot  slot array: offset (2) then length (2) of the record bytes; 0/0 is empty
//   Records are packed from the end of the page downwards, without alignment gaps.
//
// Record header, 13 bytes (normal records, last fragment piece):
//
//   0   4  transaction number       10  2  record flags
//   4   4  back-version page        12  1  format number
//   8   2  back-version line        13  .  run-length compressed data
//
// Record header, 22 bytes (flag 0x8 "incomplete": the record continues in a fragment):
//   0..12 as above, 13 three padding bytes, 16 4 next fragment page, 20 2 next fragment line,
//   22 compressed data. Continuation pieces carry flag 0x4 ("fragment"); all pieces but the
//   last also carry 0x8. The reader joins the compressed bytes of all pieces and decodes them
//   as one stream.
//
// Record flags: 0x1 deleted, 0x2 old version, 0x4 fragment, 0x8 incomplete, 0x10 blob,
// 0x20 blob stored as one stream.
//
// Run-length format: control byte c; 0..127 a literal run of the next c bytes, 128..255 the next
// byte repeated 256 - c times. The encoder emits literal runs of 1..127 bytes and repeat runs of
// 3..127 bytes; a repeat run is always preceded by the literal run of the bytes before it, an
// empty one (the single byte 0) when there are none.
//
// Blob record (flag 0x10, not compressed), 28-byte header:
//
//   0   4  lead page: the first blob data page (0 for level 0)
//   4   6  not interpreted (0)
//   10  2  record flags: 0x10, plus 0x20 for a stream blob
//   12  1  level (0, 1 or 2)
//   13  3  not interpreted (0)
//   16  4  segment count (the number of segments given)
//   20  4  total length: the data bytes without the segment-length words
//   24  4  not interpreted (0)
//   28  .  level 0: the data; level 1: the blob data page numbers (4 each);
//          level 2: the blob pointer page numbers (4 each)
//
// Blob contents: a stream blob is its bytes; a segmented blob is, per segment, a 16-bit length
// followed by the segment's bytes. At level 1 and 2 the contents are cut into the blob data
// pages in sequence order.
//
// Blob page (type 8):
//
//   16  4  lead page of the blob (its first data page)
//   20  4  sequence of this page within the blob (from 0; pointer pages count on their own)
//   24  2  length of the data on this page
//   26  2  two bytes (0)
//   28  .  data; on a pointer page of a level-2 blob (page flags 0x01) data-page numbers
//
// Index root page (type 6): 16 2 relation id, 18 2 count, 20 12 per index descriptor (zeros).
// Generator page (type 9): 16..31 a block (zeros), 32 the values, 4 or 8 bytes each.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tolvenik::synth {

namespace layout {
// Page header.
inline constexpr size_t kPageType = 0;
inline constexpr size_t kPageFlags = 1;
inline constexpr size_t kPageChecksum = 2;
inline constexpr size_t kPageHeaderSize = 1 + 1 + 2 + 4 + 4 + 4;  // type, flags, checksum, generation, two words
inline constexpr uint16_t kGoodChecksum = 12345;

// Header page.
inline constexpr size_t kHdrPageSize = 16;
inline constexpr size_t kHdrOdsMajor = 18;
inline constexpr size_t kHdrPagesPointer = 20;
inline constexpr size_t kHdrNextHeaderPage = 24;
inline constexpr size_t kHdrOldestTransaction = 28;
inline constexpr size_t kHdrOldestActive = 32;
inline constexpr size_t kHdrNextTransaction = 36;
inline constexpr size_t kHdrFlags = 42;
inline constexpr size_t kHdrOdsMinor = 62;
inline constexpr size_t kHdrOldestSnapshot = 76;
inline constexpr uint16_t kHdrFlagDialect3 = 0x100;
inline constexpr size_t kHdrEntries = 96;
inline constexpr size_t kHdrEntryHeaderSize = 1 + 1;  // type, length
inline constexpr uint8_t kHdrEntryEnd = 0;
inline constexpr uint8_t kHdrEntryLastPage = 4;
inline constexpr uint8_t kHdrEntrySweepInterval = 6;
inline constexpr uint8_t kHdrEntryValueLength = 4;
inline constexpr uint32_t kHdrSweepInterval = 20000;

// Page inventory page.
inline constexpr size_t kPipBits = kPageHeaderSize + 4;  // 20

// Transaction inventory page.
inline constexpr size_t kTipNext = kPageHeaderSize;        // 16
inline constexpr size_t kTipStates = kTipNext + 4;         // 20
inline constexpr uint32_t kTipTransactionsPerByte = 4;     // two bits each
inline constexpr uint8_t kTipCommitted = 3;

// Pointer page.
inline constexpr size_t kPpgSequence = kPageHeaderSize;    // 16
inline constexpr size_t kPpgNext = kPpgSequence + 4;       // 20
inline constexpr size_t kPpgCount = kPpgNext + 4;          // 24
inline constexpr size_t kPpgRelation = kPpgCount + 2;      // 26
inline constexpr size_t kPpgEntries = kPpgRelation + 2 + 2 + 2;  // 32, after two kept words
inline constexpr size_t kPpgEntrySize = 4;

// Data page and small-blob page.
inline constexpr size_t kDpgSequence = kPageHeaderSize;    // 16
inline constexpr size_t kDpgRelation = kDpgSequence + 4;   // 20
inline constexpr size_t kDpgCount = kDpgRelation + 2;      // 22
inline constexpr size_t kDpgSlots = kDpgCount + 2;         // 24
inline constexpr size_t kSlotSize = 2 + 2;                 // offset, length

// Record headers.
inline constexpr size_t kRecTransaction = 0;
inline constexpr size_t kRecBackPage = 4;
inline constexpr size_t kRecBackLine = 8;
inline constexpr size_t kRecFlags = 10;
inline constexpr size_t kRecFormat = 12;
inline constexpr size_t kRecHeaderSize = 4 + 4 + 2 + 2 + 1;          // 13
inline constexpr size_t kRecNextPage = kRecHeaderSize + 3;          // 16, after three padding bytes
inline constexpr size_t kRecNextLine = kRecNextPage + 4;            // 20
inline constexpr size_t kRecFragHeaderSize = kRecNextLine + 2;      // 22

inline constexpr uint16_t kRecDeleted = 0x1;
inline constexpr uint16_t kRecOldVersion = 0x2;
inline constexpr uint16_t kRecFragment = 0x4;
inline constexpr uint16_t kRecIncomplete = 0x8;
inline constexpr uint16_t kRecBlob = 0x10;
inline constexpr uint16_t kRecStreamBlob = 0x20;

// Blob record header.
inline constexpr size_t kBlhLeadPage = 0;
inline constexpr size_t kBlhFlags = 10;
inline constexpr size_t kBlhLevel = 12;
inline constexpr size_t kBlhSegmentCount = 16;
inline constexpr size_t kBlhTotalLength = 20;
inline constexpr size_t kBlhHeaderSize = kBlhTotalLength + 4 + 4;   // 28

// Blob page.
inline constexpr size_t kBlpLeadPage = kPageHeaderSize;    // 16
inline constexpr size_t kBlpSequence = kBlpLeadPage + 4;   // 20
inline constexpr size_t kBlpLength = kBlpSequence + 4;     // 24
inline constexpr size_t kBlpData = kBlpLength + 2 + 2;     // 28, after two kept bytes
inline constexpr uint8_t kBlpPointersFlag = 0x01;

// Index root page.
inline constexpr size_t kIrtRelation = kPageHeaderSize;    // 16
inline constexpr size_t kIrtCount = kIrtRelation + 2;      // 18
inline constexpr size_t kIrtDescriptors = kIrtCount + 2;   // 20
inline constexpr size_t kIrtDescriptorSize = 12;

// Generator page.
inline constexpr size_t kGenValues = kPageHeaderSize + 16;  // 32, after a 16-byte block

// Run-length format.
inline constexpr size_t kRleMaxRun = 127;
inline constexpr size_t kRleMinRepeat = 3;
}  // namespace layout

enum class PageType : uint8_t {
  Undefined = 0,
  Header = 1,
  PageInventory = 2,
  TransactionInventory = 3,
  Pointer = 4,
  Data = 5,
  IndexRoot = 6,
  Index = 7,
  Blob = 8,
  Generator = 9,
  WriteAheadLog = 10,
  SmallBlobs = 12,
};

struct SynthOptions {
  uint32_t pageSize = 4096;      // 1024 .. 32768
  uint16_t odsMajor = 0x800B;    // as stored: Firebird 2.x carries 0x8000
  uint16_t odsMinor = 2;
  bool dialect3 = true;
  bool stampChecksum = true;     // checksum 12345 on every page; off: 0, as ODS 8 writes
  uint32_t oldestTransaction = 9;
  uint32_t oldestActive = 9;
  uint32_t oldestSnapshot = 9;
  uint32_t nextTransaction = 10;
};

// A record slot: data page number and line.
struct SlotRef {
  uint32_t page = 0;
  uint16_t line = 0;
  bool operator==(const SlotRef&) const = default;
};

struct Slot {
  uint16_t offset = 0;
  uint16_t length = 0;
};

struct SynthRecord {
  uint32_t transaction = 1;
  uint16_t flags = 0;            // 0x1 deleted, 0x2 old version, ...; not 0x8 or 0x10 (AddRecord)
  uint8_t format = 1;
  uint32_t backPage = 0;
  uint16_t backLine = 0;
  std::vector<uint8_t> data{};   // the uncompressed data image
};

struct SynthBlob {
  uint8_t level = 0;             // 0: inside the record; 1: data pages; 2: pointer pages, then data pages
  bool stream = false;           // stored as one stream (flag 0x20) instead of length-prefixed segments
  std::vector<std::vector<uint8_t>> segments{};  // a stream blob's bytes are their concatenation
};

struct BlobRef {
  SlotRef record{};
  uint32_t leadPage = 0;                  // 0 for level 0
  std::vector<uint32_t> dataPages{};      // in sequence order
  std::vector<uint32_t> pointerPages{};   // level 2 only
};

// How WriteVolumes writes the volumes' header pages.
struct VolumeOptions {
  // Into the header page of every volume but the last: a sweep-interval entry, then the entry that
  // gives the volume's last global page, then the end of the list.
  bool lastPageEntries = false;
  // Per volume (index k, the last one included), bytes written from header offset 96 instead of
  // the entries above, as they are: for damaged entry lists. An empty vector (or none) keeps the
  // entries above. std::invalid_argument when they do not fit in the page.
  std::vector<std::vector<uint8_t>> rawEntries{};
};

struct LargeFileStats {
  uint32_t pages = 0;
  uint32_t pointerPages = 0;
  uint32_t dataPages = 0;
  uint64_t records = 0;
};

class SynthDb {
public:
  // Pages 0 (header), 1 (page inventory) and 2 (transaction inventory).
  explicit SynthDb(const SynthOptions& options = {});

  [[nodiscard]] const SynthOptions& Options() const { return options_; }
  [[nodiscard]] uint32_t PageCount() const { return static_cast<uint32_t>(pages_.size()); }
  // The page image; std::out_of_range for a page that does not exist.
  [[nodiscard]] std::vector<uint8_t>& Page(uint32_t n);
  [[nodiscard]] const std::vector<uint8_t>& Page(uint32_t n) const;

  // Appends a page with the type byte and the checksum; the rest is zero. A page inventory page
  // is put first where one is due (pages k * PPP - 1). Returns the new page's number.
  uint32_t AddPage(PageType type);
  uint32_t AddPage(uint8_t rawType);

  // --- relations -----------------------------------------------------------------------------
  uint32_t AddDataPage(uint16_t relation, uint32_t sequence);
  uint32_t AddSmallBlobsPage(uint16_t relation, uint32_t sequence);  // type 12, ODS 15.0 blobs
  // RLE-encodes rec.data behind a 13-byte header into the page's free space and appends a slot.
  // std::length_error when it does not fit; std::invalid_argument for flags 0x8 or 0x10 (use
  // AddFragmentedRecord or AddBlobRecord).
  uint16_t AddRecord(uint32_t dataPage, const SynthRecord& rec);
  // Hand-made record bytes as they are; empty bytes append an empty slot (offset 0, length 0).
  uint16_t AddRawRecord(uint32_t dataPage, std::span<const uint8_t> bytes);
  // Splits the compressed record into one piece per listed data page (in that order, a page may
  // repeat). Returns the pieces' slots, first piece first.
  std::vector<SlotRef> AddFragmentedRecord(const std::vector<uint32_t>& dataPages, const SynthRecord& rec);
  uint32_t AddPointerPage(uint16_t relation, uint32_t sequence, uint32_t next,
                          const std::vector<uint32_t>& dataPages);

  // --- blobs ---------------------------------------------------------------------------------
  // Writes the blob record into the data page (or small-blob page); blob pages are appended.
  // std::length_error, before any blob page is added, when the record does not fit.
  BlobRef AddBlobRecord(uint32_t dataPage, const SynthBlob& blob);
  // The blob number that addresses a record slot: page sequence * records per page + line.
  [[nodiscard]] uint32_t BlobNumber(SlotRef record) const;

  // --- other pages ---------------------------------------------------------------------------
  uint32_t AddGeneratorPage(const std::vector<int64_t>& values, bool values64 = true);
  uint32_t AddIndexRootPage(uint16_t relation, uint16_t indexCount);

  // --- reading back (for tests) --------------------------------------------------------------
  [[nodiscard]] Slot GetSlot(SlotRef ref) const;
  [[nodiscard]] std::vector<uint8_t> RecordBytes(SlotRef ref) const;  // the slot's raw bytes

  // --- damage --------------------------------------------------------------------------------
  void SetByte(uint32_t page, size_t offset, uint8_t value);
  // Whitespace-separated hex bytes, e.g. "05 00 1f\n 20 20"; std::invalid_argument on a bad token.
  void SetBytes(uint32_t page, size_t offset, const std::string& hexRows);
  void SetSlot(SlotRef ref, Slot slot);
  void ZeroPage(uint32_t page);
  void BadChecksum(uint32_t page, uint16_t value = 0);
  void SetNextPointer(uint32_t pointerPage, uint32_t next);
  // The last pointer page's next link points back at the first.
  void LoopPointerChain(const std::vector<uint32_t>& pointerPages);
  // Sets a piece's next-fragment link (the piece must have the 22-byte header).
  void SetFragmentLink(SlotRef piece, uint32_t nextPage, uint16_t nextLine);
  // Makes a chain of AddFragmentedRecord loop: the last piece that has a next link points back at
  // the first continuation piece (pointing at the first piece would end the walk, since that piece
  // is no fragment). Needs at least three pieces.
  void LoopFragmentChain(const std::vector<SlotRef>& chain);
  // The output (Bytes, WriteFile) ends after this many bytes, which may cut a page.
  void Truncate(uint64_t fileSize);

  // --- output --------------------------------------------------------------------------------
  [[nodiscard]] std::vector<uint8_t> Bytes() const;
  void WriteFile(const std::string& path) const;
  // Volume 0 holds global pages 0 .. c0 - 1; every later volume k starts with its own header page
  // (a copy of page 0, no global number) followed by the next ck - 1 global pages. pagesPerVolume
  // are the volume files' page counts ck; a last entry of 0 takes the rest. std::invalid_argument
  // when the counts do not add up to the database's pages. Truncate does not apply here. The
  // header pages carry the entries that volumeOptions asks for (none by default); volume 0's is
  // global page 0, which the entries change in its file only.
  void WriteVolumes(const std::vector<std::string>& paths, const std::vector<uint32_t>& pagesPerVolume,
                    const VolumeOptions& volumeOptions = {}) const;

  // --- helpers -------------------------------------------------------------------------------
  static std::vector<uint8_t> RleEncode(std::span<const uint8_t> data);
  // Header (13 bytes) and compressed data of a normal record.
  static std::vector<uint8_t> EncodeRecord(const SynthRecord& rec);
  // Records per data page: 25/51/104/209/419 for ODS 13.1 and 15.0 by page size, else, as the
  // server counts, (page size - 28) / 17: the data page's fixed fields (24) with its first slot
  // entry (4); a slot entry (4) and a record header (13) per record.
  static uint32_t RecordsPerPage(const SynthOptions& options);
  static uint32_t PagesPerPip(uint32_t pageSize) { return (pageSize - static_cast<uint32_t>(layout::kPipBits)) * 8; }
  static bool IsPipPosition(uint32_t page, uint32_t pageSize);

  // --- large files ---------------------------------------------------------------------------
  // Streams a valid database of about approxBytes (at least 5 pages) to path: header, PIP, TIP,
  // then pointer pages of the relation, each followed by its data pages full of records made by
  // LargeRecordImage (at most RecordsPerPage slots a page), with PIPs where they are due. Holds
  // an 8 MiB write buffer and a plan of one byte per page, never the file.
  static LargeFileStats WriteLargeFile(const std::string& path, uint64_t approxBytes, const SynthOptions& options,
                                       uint16_t relation);
  // The uncompressed data image of record i of a large file, 64 bytes:
  //   0 4 null flags (0), 4 INTEGER id = i, 8 INTEGER i % 1000, 12 INTEGER i % 7, 16 INTEGER 0,
  //   20 INTEGER 2024, 24 CHAR(40) "Row <i>" padded with blanks.
  static constexpr size_t kLargeRecordSize = 64;
  static constexpr size_t kLargeRecordIntegers[] = {4, 8, 12, 16, 20};
  static constexpr size_t kLargeRecordChar = 24;
  static constexpr size_t kLargeRecordCharLength = 40;
  static std::vector<uint8_t> LargeRecordImage(uint64_t index);

private:
  static void FillLargeRecordImage(uint64_t index, std::span<uint8_t> image);
  uint32_t AddDataLikePage(PageType type, uint16_t relation, uint32_t sequence);
  uint16_t PlaceRecord(uint32_t dataPage, std::span<const uint8_t> bytes);
  uint32_t AddBlobPage(uint32_t leadPage, uint32_t sequence, std::span<const uint8_t> data, uint8_t flags);
  void MarkPageUsed(uint32_t page);

  SynthOptions options_;
  std::vector<std::vector<uint8_t>> pages_;
  std::optional<uint64_t> truncateAt_;
};

}  // namespace tolvenik::synth
