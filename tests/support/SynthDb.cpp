/*
 * Builds Firebird database files for tests, in memory and page by page, where a page's number is
 * its index in pages_. The constructor lays down the header, the first page inventory page (PIP)
 * and the transaction inventory page; the Add methods append pages or put records on data pages
 * that already exist. The damage methods then change the bytes in place, and Bytes, WriteFile and
 * WriteVolumes give the result out. WriteLargeFile stands apart: it keeps no pages but plans the
 * whole file first and streams it through a buffer, with the same page writers and record encoder.
 */
#include "SynthDb.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "SynthPages.h"
#include "base/uByteReader.h"

namespace tolvenik::synth {

using namespace layout;

using namespace pages;

namespace {

// The limits apply to SynthDb and WriteLargeFile alike. The largest size still fits the 16-bit
// field in the header page.
constexpr uint32_t kMinPageSize = 1024;
constexpr uint32_t kMaxPageSize = 32768;
constexpr uint32_t kPipFirstPage = 1;
constexpr uint32_t kTipPage = 2;
// The first page number after the fixed ones, and so also the count of the fixed pages.
constexpr uint32_t kFirstFreePage = 3;
constexpr uint32_t kSlotsStart = static_cast<uint32_t>(kDpgSlots);


// The start of an error text that names the page concerned.
std::string Where(uint32_t page) { return "synthetic page " + std::to_string(page); }


// Fills page 0 from the options. The span must be one whole page of o.pageSize bytes.
void WriteHeaderPage(std::span<uint8_t> page, const SynthOptions& o) {
  InitPage(page, static_cast<uint8_t>(PageType::Header), o);
  Put<uint16_t>(page, kHdrPageSize, static_cast<uint16_t>(o.pageSize));
  Put<uint16_t>(page, kHdrOdsMajor, o.odsMajor);
  // Zero means that no pointer page is known yet. AddPointerPage tests for this zero before it
  // enters one.
  Put<uint32_t>(page, kHdrPagesPointer, 0);
  Put<uint32_t>(page, kHdrNextHeaderPage, 0);
  Put<uint32_t>(page, kHdrOldestTransaction, o.oldestTransaction);
  Put<uint32_t>(page, kHdrOldestActive, o.oldestActive);
  Put<uint32_t>(page, kHdrNextTransaction, o.nextTransaction);
  Put<uint16_t>(page, kHdrFlags, o.dialect3 ? kHdrFlagDialect3 : uint16_t{0});
  Put<uint16_t>(page, kHdrOdsMinor, o.odsMinor);
  Put<uint32_t>(page, kHdrOldestSnapshot, o.oldestSnapshot);
}

// A page inventory page with every page free; MarkUsed clears the bits of pages in use.
void WritePip(std::span<uint8_t> page, const SynthOptions& o) {
  InitPage(page, static_cast<uint8_t>(PageType::PageInventory), o);
  // A set bit means a free page. The bits run to the end of the page, so pages the file does not
  // have yet count as free too.
  std::fill(page.begin() + kPipBits, page.end(), uint8_t{0xFF});
}

// The PIP that covers a page, and the bit of the page in it.
uint32_t PipIndexOf(uint32_t page, uint32_t ppp) { return page / ppp; }
// The first PIP is page 1, and each later one is the last page before the range it covers. If a
// PIP covered 1000 pages, page 2500 would have index 2, its PIP would be page 1999 and its bit
// would be number 500.
uint32_t PipPageOf(uint32_t pipIndex, uint32_t ppp) { return pipIndex == 0 ? kPipFirstPage : pipIndex * ppp - 1; }
// Bits count from the lowest in each byte: bit 500 is bit 4 of byte 62. Clearing a bit twice does
// no harm.
void ClearPipBit(std::span<uint8_t> pip, uint32_t page, uint32_t ppp) {
  const uint32_t bit = page % ppp;
  pip[kPipBits + bit / 8] &= static_cast<uint8_t>(~(1u << (bit % 8)));
}

// Marks the transactions from 0 up to, but not including, the next one as committed.
void WriteTip(std::span<uint8_t> page, const SynthOptions& o) {
  InitPage(page, static_cast<uint8_t>(PageType::TransactionInventory), o);
  Put<uint32_t>(page, kTipNext, 0);
  const uint64_t capacity = static_cast<uint64_t>(page.size() - kTipStates) * kTipTransactionsPerByte;
  // There is one such page, so transactions beyond its capacity are left out and the loop cannot
  // run past the page end.
  const uint64_t committed = std::min<uint64_t>(o.nextTransaction, capacity);
  for (uint64_t t = 0; t < committed; ++t) {
    const size_t at = kTipStates + static_cast<size_t>(t / kTipTransactionsPerByte);
    // Each transaction takes two bits, the lowest first: transaction 5 is in byte 1, shifted by 2.
    // The OR needs state bytes that start at zero.
    page[at] |= static_cast<uint8_t>(kTipCommitted << (2 * (t % kTipTransactionsPerByte)));
  }
}

// Shared by data pages and small-blob pages, which differ here only in the type. The slot count
// starts at 0 and grows with each placed record.
void WriteDataPageHeader(std::span<uint8_t> page, PageType type, uint16_t relation, uint32_t sequence,
                         const SynthOptions& o) {
  InitPage(page, static_cast<uint8_t>(type), o);
  Put<uint32_t>(page, kDpgSequence, sequence);
  Put<uint16_t>(page, kDpgRelation, relation);
  Put<uint16_t>(page, kDpgCount, 0);
}



// The lowest offset of the records on a data page: free space ends there.
uint32_t FreeEnd(std::span<const uint8_t> page) {
  // Looks at all slots because records need not lie in slot order once a test has changed a slot.
  // With records at 4000 and 3900 the result is 3900, and a page without records gives its own
  // size.
  const uint16_t count = Get<uint16_t>(page, kDpgCount);
  uint32_t end = static_cast<uint32_t>(page.size());
  for (uint32_t i = 0; i < count; ++i) {
    const size_t at = kDpgSlots + kSlotSize * i;
    // A count damaged to a large value must not lead the loop past the page.
    if (at + kSlotSize > page.size()) break;
    const uint16_t offset = Get<uint16_t>(page, at);
    const uint16_t length = Get<uint16_t>(page, at + 2);
    // An offset or length of 0 marks a slot without a record, which takes no space.
    if (offset != 0 && length != 0) end = std::min<uint32_t>(end, offset);
  }
  return end;
}

// Whether a record of `size` bytes and one more slot fit on the page.
bool Fits(std::span<const uint8_t> page, uint16_t count, uint32_t freeEnd, size_t size) {
  // Counts the existing slots and the one the new record needs.
  const size_t slotsEnd = kDpgSlots + kSlotSize * (static_cast<size_t>(count) + 1);
  // The slots are compared with the free end first, because the subtraction after it is unsigned
  // and would wrap. The limit on count keeps count + 1 within its 16-bit field.
  return slotsEnd <= freeEnd && size <= freeEnd - slotsEnd && count < UINT16_MAX && page.size() >= slotsEnd;
}

// Places bytes at the end of the free space and appends their slot; the caller checked the fit.
uint16_t PlaceUnchecked(std::span<uint8_t> page, uint16_t count, uint32_t freeEnd, std::span<const uint8_t> bytes) {
  // Records grow down from the page end while the slots grow up from the front, so the new slot
  // goes right behind the last one.
  const size_t slotAt = kDpgSlots + kSlotSize * count;
  uint16_t offset = 0;
  // An empty record still gets a slot, with offset 0 and length 0, and so looks like an unused
  // one.
  if (!bytes.empty()) {
    offset = static_cast<uint16_t>(freeEnd - bytes.size());
    std::copy(bytes.begin(), bytes.end(), page.begin() + offset);
  }
  Put<uint16_t>(page, slotAt, offset);
  Put<uint16_t>(page, slotAt + 2, static_cast<uint16_t>(bytes.size()));
  Put<uint16_t>(page, kDpgCount, static_cast<uint16_t>(count + 1));
  // Slots count from 0, so the old count is the line number of the new record.
  return count;
}

// Writes only the fields all records share. The flags come in separately because the pieces of a
// fragmented record each need their own, while rec stays the same.
void WriteRecordHeader(std::span<uint8_t> out, const SynthRecord& rec, uint16_t flags) {
  Put<uint32_t>(out, kRecTransaction, rec.transaction);
  Put<uint32_t>(out, kRecBackPage, rec.backPage);
  Put<uint16_t>(out, kRecBackLine, rec.backLine);
  Put<uint16_t>(out, kRecFlags, flags);
  out[kRecFormat] = rec.format;
}

// Appends the run-length encoding of data to out (the encoder described in SynthDb.h). It writes
// through a pointer into room reserved for the worst case, since the large-file generator runs it
// for every record.
void RleEncodeInto(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  // What out already holds is kept, so a caller can put the record header there first.
  const size_t start = out.size();
  // For 300 bytes this makes room for 300 + 2 + 1 = 303. The surplus is cut off at the end.
  out.resize(start + data.size() + data.size() / kRleMaxRun + 1);  // a control byte per 127 bytes at worst
  uint8_t* w = out.data() + start;
  const uint8_t* pending = data.data();  // the pending literal bytes are always the input's last n
  size_t n = 0;                          // pending literal bytes
  size_t equal = 0;                      // equal bytes at the end of the pending ones
  auto flushLiteral = [&](size_t count) {
    *w++ = static_cast<uint8_t>(count);
    std::memcpy(w, pending, count);
    w += count;
  };
  size_t i = 0;
  while (i < data.size()) {
    const uint8_t b = data[i++];
    // A byte that differs from the one before starts a new count of 1. The test of n comes first,
    // so nothing in front of the pending bytes is read.
    equal = (n > 0 && pending[n - 1] == b) ? equal + 1 : 1;
    ++n;
    if (equal == kRleMinRepeat) {
      // The equal bytes are still among the pending ones, so only those before them go out as
      // literals. If there are none, a control byte of 0 is written.
      flushLiteral(n - kRleMinRepeat);
      size_t run = kRleMinRepeat;
      // The run goes on while the byte repeats, up to the longest length a control byte can hold.
      // It is written as 256 less the length, so ten equal bytes give 246; what is left of a
      // longer repeat starts over.
      while (i < data.size() && data[i] == b && run < kRleMaxRun) {
        ++run;
        ++i;
      }
      *w++ = static_cast<uint8_t>(256 - run);
      *w++ = b;
      pending = data.data() + i;
      n = 0;
      equal = 0;
    } else if (n == kRleMaxRun) {
      // A literal block has reached its longest length and must go out. The count of equal bytes
      // starts again, so a repeat across this border is counted only from here.
      flushLiteral(n);
      pending = data.data() + i;
      n = 0;
      equal = 0;
    }
  }
  // The input can end in the middle of a literal block.
  if (n > 0) flushLiteral(n);
  out.resize(static_cast<size_t>(w - out.data()));
}

// Reads bytes of one or two hex digits separated by white space, line breaks included: "0A ff 7"
// gives 10, 255 and 7. An empty text gives no bytes.
std::vector<uint8_t> ParseHex(const std::string& hexRows) {
  std::vector<uint8_t> bytes;
  size_t i = 0;
  while (i < hexRows.size()) {
    if (std::isspace(static_cast<unsigned char>(hexRows[i]))) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < hexRows.size() && !std::isspace(static_cast<unsigned char>(hexRows[end]))) ++end;
    const std::string token = hexRows.substr(i, end - i);
    // Bytes written without a blank between them, such as "0AFF", are refused and not split, so a
    // typing error shows up at once.
    if (token.size() > 2 || !std::all_of(token.begin(), token.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      throw std::invalid_argument("SetBytes: not a hex byte: \"" + token + "\"");
    bytes.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    i = end;
  }
  return bytes;
}

}  // namespace

// --- construction and pages ------------------------------------------------------------------

SynthDb::SynthDb(const SynthOptions& options) : options_(options) {
  if (options_.pageSize < kMinPageSize || options_.pageSize > kMaxPageSize)
    throw std::invalid_argument("SynthDb: page size " + std::to_string(options_.pageSize) + " outside 1024..32768");
  // The three fixed pages exist as zeroed pages before any of them is written.
  pages_.assign(kFirstFreePage, std::vector<uint8_t>(options_.pageSize));
  WriteHeaderPage(pages_[0], options_);
  WritePip(pages_[kPipFirstPage], options_);
  WriteTip(pages_[kTipPage], options_);
  // Comes last, because WritePip sets all bits to free and MarkPageUsed works only on a page that
  // already has the PIP type.
  for (uint32_t p = 0; p < kFirstFreePage; ++p) MarkPageUsed(p);
}

// Checked access for reading and changing a page. Do not hold the reference across AddPage, which
// makes pages_ grow.
std::vector<uint8_t>& SynthDb::Page(uint32_t n) {
  if (n >= pages_.size()) throw std::out_of_range(Where(n) + " does not exist");
  return pages_[n];
}

const std::vector<uint8_t>& SynthDb::Page(uint32_t n) const {
  if (n >= pages_.size()) throw std::out_of_range(Where(n) + " does not exist");
  return pages_[n];
}

// Must agree with PipPageOf: page 1 and the last page of each range. With 1000 pages to a PIP
// these are pages 1, 999, 1999 and so on.
bool SynthDb::IsPipPosition(uint32_t page, uint32_t pageSize) {
  const uint32_t ppp = PagesPerPip(pageSize);
  return page == kPipFirstPage || (page + 1) % ppp == 0;
}

void SynthDb::MarkPageUsed(uint32_t page) {
  const uint32_t ppp = PagesPerPip(options_.pageSize);
  const uint32_t pip = PipPageOf(PipIndexOf(page, ppp), ppp);
  // Does nothing when the PIP is absent or no longer has its type, so a test can add pages even
  // after it has damaged the PIP.
  if (pip < pages_.size() && pages_[pip][kPageType] == static_cast<uint8_t>(PageType::PageInventory))
    ClearPipBit(pages_[pip], page, ppp);
}

uint32_t SynthDb::AddPage(uint8_t rawType) {
  // A PIP that is due at this position goes in first, so the page asked for can land one number
  // higher than the page count suggests. Callers must use the returned number.
  if (IsPipPosition(PageCount(), options_.pageSize)) {
    pages_.emplace_back(options_.pageSize);
    WritePip(pages_.back(), options_);
    // The new PIP's own bit is in the PIP before it, since it is the last page of that range.
    MarkPageUsed(PageCount() - 1);
  }
  pages_.emplace_back(options_.pageSize);
  // The type is a raw number, so a page can also carry a type that the enum does not know.
  InitPage(pages_.back(), rawType, options_);
  MarkPageUsed(PageCount() - 1);
  return PageCount() - 1;
}

uint32_t SynthDb::AddPage(PageType type) { return AddPage(static_cast<uint8_t>(type)); }

// --- relations -------------------------------------------------------------------------------

uint32_t SynthDb::AddDataLikePage(PageType type, uint16_t relation, uint32_t sequence) {
  // The new page is not listed anywhere yet. It becomes part of the relation's chain when its
  // number is passed to AddPointerPage.
  const uint32_t n = AddPage(type);
  WriteDataPageHeader(pages_[n], type, relation, sequence, options_);
  return n;
}

uint32_t SynthDb::AddDataPage(uint16_t relation, uint32_t sequence) {
  return AddDataLikePage(PageType::Data, relation, sequence);
}

uint32_t SynthDb::AddSmallBlobsPage(uint16_t relation, uint32_t sequence) {
  return AddDataLikePage(PageType::SmallBlobs, relation, sequence);
}

// Returns the line of the new record. The fit is checked before anything is written, so a failure
// leaves the page as it was.
uint16_t SynthDb::PlaceRecord(uint32_t dataPage, std::span<const uint8_t> bytes) {
  auto& page = Page(dataPage);
  const uint16_t count = Get<uint16_t>(page, kDpgCount);
  const uint32_t freeEnd = FreeEnd(page);
  if (!Fits(page, count, freeEnd, bytes.size()))
    throw std::length_error(Where(dataPage) + ": a record of " + std::to_string(bytes.size()) +
                            " bytes does not fit (slots " + std::to_string(count) + ", free space ends at " +
                            std::to_string(freeEnd) + ")");
  return PlaceUnchecked(page, count, freeEnd, bytes);
}

std::vector<uint8_t> SynthDb::RleEncode(std::span<const uint8_t> data) {
  std::vector<uint8_t> out;
  RleEncodeInto(data, out);
  return out;
}

std::vector<uint8_t> SynthDb::EncodeRecord(const SynthRecord& rec) {
  // Records with these flags need further header fields that the plain header lacks.
  if (rec.flags & (kRecIncomplete | kRecBlob))
    throw std::invalid_argument("EncodeRecord: flags 0x8 and 0x10 need AddFragmentedRecord or AddBlobRecord");
  std::vector<uint8_t> out(kRecHeaderSize);
  WriteRecordHeader(out, rec, rec.flags);
  RleEncodeInto(rec.data, out);
  return out;
}

uint16_t SynthDb::AddRecord(uint32_t dataPage, const SynthRecord& rec) {
  return PlaceRecord(dataPage, EncodeRecord(rec));
}

// Takes the bytes as a complete record and does not look at them, so a test can also place one
// with a broken header.
uint16_t SynthDb::AddRawRecord(uint32_t dataPage, std::span<const uint8_t> bytes) {
  return PlaceRecord(dataPage, bytes);
}

// Compresses the data as a whole and spreads it over the given pages in order. Each piece but the
// last names the page and line of the next.
std::vector<SlotRef> SynthDb::AddFragmentedRecord(const std::vector<uint32_t>& dataPages, const SynthRecord& rec) {
  if (dataPages.size() < 2) throw std::invalid_argument("AddFragmentedRecord: needs at least two pieces");
  if (rec.flags & (kRecIncomplete | kRecBlob | kRecFragment))
    throw std::invalid_argument("AddFragmentedRecord: the builder sets the flags 0x4 and 0x8 itself");
  const std::vector<uint8_t> compressed = RleEncode(rec.data);
  const size_t pieces = dataPages.size();

  // The slot each piece will get, so that every piece can name the next one.
  std::vector<SlotRef> refs(pieces);
  {
    std::vector<std::pair<uint32_t, uint16_t>> nextLine;  // page -> next free line
    for (size_t i = 0; i < pieces; ++i) {
      const uint32_t p = dataPages[i];
      auto it = std::find_if(nextLine.begin(), nextLine.end(), [&](const auto& e) { return e.first == p; });
      // On its first appearance a page starts with the slot count it has now.
      if (it == nextLine.end()) it = nextLine.insert(nextLine.end(), {p, Get<uint16_t>(Page(p), kDpgCount)});
      refs[i] = {p, it->second++};
    }
  }

  // The compressed bytes, cut into nearly equal parts.
  for (size_t i = 0; i < pieces; ++i) {
    // Computed from the total each time, so the rounding adds up: 10 bytes in three pieces are cut
    // at 3 and 6, giving 3, 3 and 4 bytes. With very little data a piece can be empty but still
    // gets its header.
    const size_t from = compressed.size() * i / pieces;
    const size_t to = compressed.size() * (i + 1) / pieces;
    const bool last = i + 1 == pieces;
    uint16_t flags = rec.flags;
    // The first piece is not marked as a fragment and the last not as incomplete. Those between
    // carry both flags.
    if (i > 0) flags |= kRecFragment;
    if (!last) flags |= kRecIncomplete;
    // The last piece links to nothing, so it has the short header without the link fields.
    const size_t headerSize = last ? kRecHeaderSize : kRecFragHeaderSize;
    std::vector<uint8_t> bytes(headerSize);
    WriteRecordHeader(bytes, rec, flags);
    if (!last) {
      Put<uint32_t>(bytes, kRecNextPage, refs[i + 1].page);
      Put<uint16_t>(bytes, kRecNextLine, refs[i + 1].line);
    }
    bytes.insert(bytes.end(), compressed.begin() + static_cast<std::ptrdiff_t>(from),
                 compressed.begin() + static_cast<std::ptrdiff_t>(to));
    // Pieces are placed one by one, so when one does not fit, those before it are already on their
    // pages.
    const uint16_t line = PlaceRecord(refs[i].page, bytes);
    // The links written so far rely on the lines worked out above, so a different line would make
    // the chain wrong.
    if (line != refs[i].line) throw std::logic_error("AddFragmentedRecord: slot order changed");
  }
  return refs;
}

uint32_t SynthDb::AddPointerPage(uint16_t relation, uint32_t sequence, uint32_t next,
                                 const std::vector<uint32_t>& dataPages) {
  // Checked before the page is added, so a failure leaves the database unchanged.
  if (dataPages.size() > PointerPageCapacity(options_.pageSize))
    throw std::length_error("AddPointerPage: " + std::to_string(dataPages.size()) + " entries do not fit");
  const uint32_t n = AddPage(PageType::Pointer);
  WritePointerPage(pages_[n], relation, sequence, next, dataPages, options_);
  // The first pointer page of relation 0 is where the header must point. An entry already made is
  // kept, so a second such page does not replace it.
  if (relation == 0 && sequence == 0 && Get<uint32_t>(pages_[0], kHdrPagesPointer) == 0)
    Put<uint32_t>(pages_[0], kHdrPagesPointer, n);
  return n;
}

// --- blobs -----------------------------------------------------------------------------------

uint32_t SynthDb::AddBlobPage(uint32_t leadPage, uint32_t sequence, std::span<const uint8_t> data, uint8_t flags) {
  // A lead page of 0 means that this page is the first of its blob and names itself. The data must
  // fit in the page behind kBlpData.
  const uint32_t n = AddPage(PageType::Blob);
  auto& page = pages_[n];
  page[kPageFlags] = flags;
  Put<uint32_t>(page, kBlpLeadPage, leadPage == 0 ? n : leadPage);
  Put<uint32_t>(page, kBlpSequence, sequence);
  Put<uint16_t>(page, kBlpLength, static_cast<uint16_t>(data.size()));
  std::copy(data.begin(), data.end(), page.begin() + kBlpData);
  return n;
}

// At level 0 the contents lie in the record itself. At level 1 the record lists the data pages,
// and at level 2 it lists pointer pages that list the data pages.
BlobRef SynthDb::AddBlobRecord(uint32_t dataPage, const SynthBlob& blob) {
  if (blob.level > 2) throw std::invalid_argument("AddBlobRecord: level " + std::to_string(blob.level));
  std::vector<uint8_t> contents;
  uint64_t total = 0;
  for (const auto& segment : blob.segments) {
    // In a segmented blob each segment is stored behind its length in two bytes, low byte first:
    // 300 gives 44 and 1. The total counts only the data, so here it grows by 300 and the contents
    // by 302.
    if (!blob.stream) {
      if (segment.size() > UINT16_MAX) throw std::length_error("AddBlobRecord: segment longer than 65535 bytes");
      contents.push_back(static_cast<uint8_t>(segment.size()));
      contents.push_back(static_cast<uint8_t>(segment.size() >> 8));
    }
    contents.insert(contents.end(), segment.begin(), segment.end());
    total += segment.size();
  }

  // Check that the record will fit before any blob page is added.
  const size_t perPage = options_.pageSize - kBlpData;
  // Rounded up, and at least 1 to match the loop below. With 1000 bytes to a page, 2500 bytes need
  // 3 data pages; at level 2 one pointer page holds up to 250 numbers, so the record lists a
  // single page.
  const size_t dataPageCount = std::max<size_t>(1, (contents.size() + perPage - 1) / perPage);
  const size_t listedCount = blob.level == 2 ? (dataPageCount + perPage / 4 - 1) / (perPage / 4) : dataPageCount;
  const size_t recordSize = kBlhHeaderSize + (blob.level == 0 ? contents.size() : 4 * listedCount);
  // Used only for this check. Adding blob pages can move the pages, so PlaceRecord looks the page
  // up again.
  const auto& target = Page(dataPage);
  const uint16_t count = Get<uint16_t>(target, kDpgCount);
  if (!Fits(target, count, FreeEnd(target), recordSize))
    throw std::length_error(Where(dataPage) + ": a blob record of " + std::to_string(recordSize) + " bytes does not fit");

  BlobRef ref;
  std::vector<uint8_t> tail;  // the record's bytes after the 28-byte header
  if (blob.level == 0) {
    tail = std::move(contents);
  } else {
    size_t at = 0;
    do {  // an empty blob still gets one (empty) data page
      const size_t len = std::min(perPage, contents.size() - at);
      // The lead page is still 0 for the first page, which then names itself. All later ones name
      // that first page.
      const uint32_t n = AddBlobPage(ref.leadPage, static_cast<uint32_t>(ref.dataPages.size()),
                                     std::span<const uint8_t>(contents.data() + at, len), 0);
      if (ref.leadPage == 0) ref.leadPage = n;
      ref.dataPages.push_back(n);
      at += len;
    } while (at < contents.size());
    std::vector<uint32_t> listed = ref.dataPages;
    if (blob.level == 2) {
      const size_t perPointer = perPage / 4;
      // Pointer pages count their sequence from 0 again, apart from the data pages, and a flag
      // tells them apart.
      for (size_t first = 0; first < ref.dataPages.size(); first += perPointer) {
        const size_t entries = std::min(perPointer, ref.dataPages.size() - first);
        std::vector<uint8_t> numbers(entries * 4);
        for (size_t i = 0; i < entries; ++i) Put<uint32_t>(numbers, 4 * i, ref.dataPages[first + i]);
        ref.pointerPages.push_back(AddBlobPage(ref.leadPage, static_cast<uint32_t>(ref.pointerPages.size()),
                                               numbers, kBlpPointersFlag));
      }
      listed = ref.pointerPages;
    }
    // The list has the length counted in advance, so the record still fits as checked.
    tail.resize(listed.size() * 4);
    for (size_t i = 0; i < listed.size(); ++i) Put<uint32_t>(tail, 4 * i, listed[i]);
  }

  std::vector<uint8_t> record(kBlhHeaderSize);
  Put<uint32_t>(record, kBlhLeadPage, ref.leadPage);
  Put<uint16_t>(record, kBlhFlags, static_cast<uint16_t>(kRecBlob | (blob.stream ? kRecStreamBlob : 0)));
  record[kBlhLevel] = blob.level;
  Put<uint32_t>(record, kBlhSegmentCount, static_cast<uint32_t>(blob.segments.size()));
  Put<uint32_t>(record, kBlhTotalLength, static_cast<uint32_t>(total));
  record.insert(record.end(), tail.begin(), tail.end());
  // The blob pages are complete by now, and adding them has not changed this data page, so the
  // earlier check holds.
  ref.record = {dataPage, PlaceRecord(dataPage, record)};
  return ref;
}

// Blob numbers are built from this value, so it has to match the server's count and not what
// really fits on a page.
uint32_t SynthDb::RecordsPerPage(const SynthOptions& o) {
  // These two on-disk versions use fixed values. A page size outside the table gives 0.
  const bool fixedTable = (o.odsMajor == 13 && o.odsMinor == 1) || (o.odsMajor == 15 && o.odsMinor == 0);
  if (fixedTable) {
    switch (o.pageSize) {
      case 1024: return 25;
      case 2048: return 51;
      case 4096: return 104;
      case 8192: return 209;
      case 16384: return 419;
      default: return 0;
    }
  }
  // As the server counts: the page's fixed fields with its first slot entry, then per record a
  // slot entry and a record header without data.
  constexpr uint32_t kFixedBytes = kSlotsStart + static_cast<uint32_t>(kSlotSize);
  constexpr uint32_t kBytesPerRecord = static_cast<uint32_t>(kSlotSize + kRecHeaderSize);
  // The comparison keeps the unsigned subtraction from wrapping on a very small page.
  return o.pageSize > kFixedBytes ? (o.pageSize - kFixedBytes) / kBytesPerRecord : 0;
}

uint32_t SynthDb::BlobNumber(SlotRef record) const {
  return Get<uint32_t>(Page(record.page), kDpgSequence) * RecordsPerPage(options_) + record.line;
}

// --- other pages -----------------------------------------------------------------------------

uint32_t SynthDb::AddGeneratorPage(const std::vector<int64_t>& values, bool values64) {
  // In the narrow form only the low 32 bits of each value are kept.
  const size_t width = values64 ? 8 : 4;
  if (kGenValues + width * values.size() > options_.pageSize)
    throw std::length_error("AddGeneratorPage: " + std::to_string(values.size()) + " values do not fit");
  const uint32_t n = AddPage(PageType::Generator);
  for (size_t i = 0; i < values.size(); ++i) {
    if (values64) Put<int64_t>(pages_[n], kGenValues + 8 * i, values[i]);
    else Put<int32_t>(pages_[n], kGenValues + 4 * i, static_cast<int32_t>(values[i]));
  }
  return n;
}

uint32_t SynthDb::AddIndexRootPage(uint16_t relation, uint16_t indexCount) {
  // Room for all descriptors is required, but only the relation and the count are filled in below.
  if (kIrtDescriptors + kIrtDescriptorSize * indexCount > options_.pageSize)
    throw std::length_error("AddIndexRootPage: " + std::to_string(indexCount) + " descriptors do not fit");
  const uint32_t n = AddPage(PageType::IndexRoot);
  Put<uint16_t>(pages_[n], kIrtRelation, relation);
  Put<uint16_t>(pages_[n], kIrtCount, indexCount);
  return n;
}

// --- reading back ----------------------------------------------------------------------------

Slot SynthDb::GetSlot(SlotRef ref) const {
  // The entry is read by its position, even if the page's slot count does not reach that far.
  const auto& page = Page(ref.page);
  const size_t at = kDpgSlots + kSlotSize * ref.line;
  return {Get<uint16_t>(page, at), Get<uint16_t>(page, at + 2)};
}

std::vector<uint8_t> SynthDb::RecordBytes(SlotRef ref) const {
  const auto& page = Page(ref.page);
  const Slot slot = GetSlot(ref);
  // A slot without a record, or one that starts behind the page, gives no bytes and no error, so
  // damaged slots can be read as well.
  if (slot.offset == 0 || slot.length == 0 || slot.offset >= page.size()) return {};
  // A record that claims to run past the page is cut there: offset 4000 and length 200 on a page
  // of 4096 give 96 bytes.
  const size_t end = std::min<size_t>(page.size(), size_t{slot.offset} + slot.length);
  return {page.begin() + slot.offset, page.begin() + static_cast<std::ptrdiff_t>(end)};
}

// --- damage ----------------------------------------------------------------------------------

void SynthDb::SetByte(uint32_t page, size_t offset, uint8_t value) { Page(page).at(offset) = value; }

void SynthDb::SetBytes(uint32_t page, size_t offset, const std::string& hexRows) {
  const std::vector<uint8_t> bytes = ParseHex(hexRows);
  auto& image = Page(page);
  // The offset is compared first, so the subtraction cannot wrap. Nothing is written when the
  // bytes do not fit.
  if (offset > image.size() || bytes.size() > image.size() - offset)
    throw std::out_of_range(Where(page) + ": " + std::to_string(bytes.size()) + " bytes at offset " +
                            std::to_string(offset) + " run past the page end");
  std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Changes only the entry and leaves the record's bytes where they are. Records added later go
// below the lowest offset found in the slots, so a changed offset moves them too.
void SynthDb::SetSlot(SlotRef ref, Slot slot) {
  auto& page = Page(ref.page);
  const size_t at = kDpgSlots + kSlotSize * ref.line;
  Put<uint16_t>(page, at, slot.offset);
  Put<uint16_t>(page, at + 2, slot.length);
}

// The type goes with the rest, so after a PIP is zeroed, MarkPageUsed leaves it alone.
void SynthDb::ZeroPage(uint32_t page) {
  auto& image = Page(page);
  std::fill(image.begin(), image.end(), uint8_t{0});
}

void SynthDb::BadChecksum(uint32_t page, uint16_t value) { Put<uint16_t>(Page(page), kPageChecksum, value); }

void SynthDb::SetNextPointer(uint32_t pointerPage, uint32_t next) { Put<uint32_t>(Page(pointerPage), kPpgNext, next); }

// Links the last page back to the first. A single page then points to itself.
void SynthDb::LoopPointerChain(const std::vector<uint32_t>& pointerPages) {
  if (pointerPages.empty()) throw std::invalid_argument("LoopPointerChain: no pointer pages");
  SetNextPointer(pointerPages.back(), pointerPages.front());
}

void SynthDb::SetFragmentLink(SlotRef piece, uint32_t nextPage, uint16_t nextLine) {
  const Slot slot = GetSlot(piece);
  // The link fields exist only in the longer header. In a shorter record these writes would hit
  // whatever lies behind it.
  if (slot.length < kRecFragHeaderSize)
    throw std::invalid_argument(Where(piece.page) + " line " + std::to_string(piece.line) +
                                ": no 22-byte record header to link from");
  auto& page = Page(piece.page);
  Put<uint32_t>(page, size_t{slot.offset} + kRecNextPage, nextPage);
  Put<uint16_t>(page, size_t{slot.offset} + kRecNextLine, nextLine);
}

// Turns the last link back to the second piece. Of four pieces the third then leads to the second,
// and the fourth is no longer reached; of three, the second leads to itself.
void SynthDb::LoopFragmentChain(const std::vector<SlotRef>& chain) {
  if (chain.size() < 3) throw std::invalid_argument("LoopFragmentChain: needs at least three pieces");
  const SlotRef& lastLinking = chain[chain.size() - 2];
  SetFragmentLink(lastLinking, chain[1].page, chain[1].line);
}

// Only notes the size. Bytes applies it, and WriteFile through Bytes, while WriteVolumes writes
// whole pages regardless.
void SynthDb::Truncate(uint64_t fileSize) { truncateAt_ = fileSize; }

// --- output ----------------------------------------------------------------------------------

std::vector<uint8_t> SynthDb::Bytes() const {
  std::vector<uint8_t> out;
  out.reserve(pages_.size() * options_.pageSize);
  for (const auto& page : pages_) out.insert(out.end(), page.begin(), page.end());
  // A size at or beyond the end changes nothing: the file is cut but never made longer.
  if (truncateAt_ && *truncateAt_ < out.size()) out.resize(static_cast<size_t>(*truncateAt_));
  return out;
}

namespace {

// Closes the file when an exception leaves the writer. The normal way out is CloseChecked, which
// also reports a failure.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// An existing file of that name is emptied.
File OpenForWrite(const std::string& path) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) throw std::runtime_error("cannot create " + path);
  return f;
}

void WriteAll(std::FILE* f, const uint8_t* data, size_t size, const std::string& path) {
  // With nothing to write the call is skipped, as at the end of a large file that fills its last
  // buffer exactly.
  if (size != 0 && std::fwrite(data, 1, size, f) != size) throw std::runtime_error("cannot write " + path);
}

void CloseChecked(File f, const std::string& path) {
  // release() gives up ownership first, so the file is not closed twice. Buffered bytes may be
  // written only now, so a full disk can show up here.
  if (std::fclose(f.release()) != 0) throw std::runtime_error("cannot close " + path);
}

}  // namespace

void SynthDb::WriteFile(const std::string& path) const {
  const std::vector<uint8_t> bytes = Bytes();
  File f = OpenForWrite(path);
  WriteAll(f.get(), bytes.data(), bytes.size(), path);
  CloseChecked(std::move(f), path);
}

void SynthDb::WriteVolumes(const std::vector<std::string>& paths, const std::vector<uint32_t>& pagesPerVolume,
                           const VolumeOptions& volumeOptions) const {
  // The counts are pages in each volume's file, its header page included. Only volume 0's header
  // is also a page of the database, so each later volume holds one database page fewer than its
  // count.
  if (paths.empty() || paths.size() != pagesPerVolume.size())
    throw std::invalid_argument("WriteVolumes: one page count per volume path");
  std::vector<uint32_t> counts = pagesPerVolume;
  uint64_t placed = 0;  // global pages placed by all volumes but the last
  for (size_t k = 0; k + 1 < counts.size(); ++k) {
    // A later volume needs its own header and at least one page behind it.
    if (counts[k] < (k == 0 ? 1u : 2u)) throw std::invalid_argument("WriteVolumes: a volume without pages");
    placed += k == 0 ? counts[k] : counts[k] - 1;
  }
  const size_t last = counts.size() - 1;
  // A count of 0 lets the last volume take the rest. For 10 pages and counts 4, 4 and 0, the first
  // two hold 4 + 3 = 7, so the last gets 3 pages and a header, which makes 4.
  if (counts[last] == 0) {
    if (placed >= pages_.size()) throw std::invalid_argument("WriteVolumes: nothing left for the last volume");
    counts[last] = static_cast<uint32_t>(pages_.size() - placed + (last == 0 ? 0 : 1));
  }
  placed += last == 0 ? counts[last] : counts[last] - 1;
  // Each page must end up in exactly one volume, so too many are refused as well as too few.
  if (placed != pages_.size())
    throw std::invalid_argument("WriteVolumes: the volumes hold " + std::to_string(placed) + " global pages, the database has " +
                                std::to_string(pages_.size()));

  uint32_t global = 0;
  for (size_t k = 0; k < paths.size(); ++k) {
    // The volume's header page: global page 0 in volume 0, its own page without a global number in
    // every later volume; both a copy of page 0 with this volume's entries.
    std::vector<uint8_t> header = pages_[0];
    const std::vector<uint8_t> noRaw;
    // The list may be shorter than the number of volumes. Raw entries, where given, take the place
    // of the generated ones.
    const std::vector<uint8_t>& raw = k < volumeOptions.rawEntries.size() ? volumeOptions.rawEntries[k] : noRaw;
    if (!raw.empty()) {
      if (raw.size() > header.size() - kHdrEntries) throw std::invalid_argument("WriteVolumes: entries past the page");
      std::copy(raw.begin(), raw.end(), header.begin() + kHdrEntries);
    } else if (volumeOptions.lastPageEntries && k + 1 < paths.size()) {
      // At this point global is the first database page of the volume. With counts 4 and 4, volume
      // 0 ends at page 3 and volume 1, which starts at 4, ends at 6.
      const uint32_t lastPage = global + (k == 0 ? counts[k] : counts[k] - 1) - 1;
      size_t at = kHdrEntries;
      for (const auto& [type, value] : {std::pair{kHdrEntrySweepInterval, kHdrSweepInterval},
                                        std::pair{kHdrEntryLastPage, lastPage}}) {
        header[at] = type;
        header[at + 1] = kHdrEntryValueLength;
        Put<uint32_t>(header, at + kHdrEntryHeaderSize, value);
        at += kHdrEntryHeaderSize + kHdrEntryValueLength;
      }
      // Closes the list right behind the last entry.
      header[at] = kHdrEntryEnd;
    }
    File f = OpenForWrite(paths[k]);
    WriteAll(f.get(), header.data(), header.size(), paths[k]);
    uint32_t local = 1;
    // The header of volume 0 was database page 0, so the count moves on. The later headers use up
    // no number.
    if (k == 0) ++global;
    for (; local < counts[k]; ++local, ++global) WriteAll(f.get(), pages_[global].data(), pages_[global].size(), paths[k]);
    CloseChecked(std::move(f), paths[k]);
  }
}

// --- large files -----------------------------------------------------------------------------

void SynthDb::FillLargeRecordImage(uint64_t index, std::span<uint8_t> image) {
  // Needs room for kLargeRecordSize bytes. The content depends on the index alone, so a test can
  // work out any row without reading it from the file.
  std::fill(image.begin(), image.end(), uint8_t{0});
  // Row 1234 gets the integers 1234, 234, 2, 0 and 2024.
  const int32_t values[] = {static_cast<int32_t>(index), static_cast<int32_t>(index % 1000),
                            static_cast<int32_t>(index % 7), 0, 2024};
  for (size_t i = 0; i < std::size(kLargeRecordIntegers); ++i) Put<int32_t>(image, kLargeRecordIntegers[i], values[i]);
  const std::string text = "Row " + std::to_string(index);
  // The text field has a fixed length, so it is filled with blanks before the text goes in. A
  // longer text is cut.
  std::fill(image.begin() + kLargeRecordChar, image.begin() + kLargeRecordChar + kLargeRecordCharLength, uint8_t{' '});
  std::copy_n(text.begin(), std::min(text.size(), kLargeRecordCharLength), image.begin() + kLargeRecordChar);
}

std::vector<uint8_t> SynthDb::LargeRecordImage(uint64_t index) {
  std::vector<uint8_t> image(kLargeRecordSize);
  FillLargeRecordImage(index, image);
  return image;
}

LargeFileStats SynthDb::WriteLargeFile(const std::string& path, uint64_t approxBytes, const SynthOptions& options,
                                       uint16_t relation) {
  if (options.pageSize < kMinPageSize || options.pageSize > kMaxPageSize)
    throw std::invalid_argument("WriteLargeFile: page size " + std::to_string(options.pageSize));
  // At least five pages: the three fixed ones, a pointer page and a data page. The size is rounded
  // down to whole pages.
  const uint64_t wanted = std::max<uint64_t>(approxBytes / options.pageSize, kFirstFreePage + 2);
  if (wanted > UINT32_MAX) throw std::invalid_argument("WriteLargeFile: too many pages");
  const uint32_t total = static_cast<uint32_t>(wanted);
  const uint32_t pageSize = options.pageSize;
  const uint32_t ppp = PagesPerPip(pageSize);
  const uint32_t perPointer = PointerPageCapacity(pageSize);
  // RecordsPerPage can give 0 for a page size it has no value for, and then the data pages would
  // stay empty.
  const uint32_t slotLimit = std::max<uint32_t>(1, RecordsPerPage(options));

  // The plan: which page is a PIP, a pointer page or a data page. Pages after the fixed three go
  // to pointer pages, each followed by up to perPointer data pages; PIPs sit where they are due.
  enum : uint8_t { kRoleFixed, kRolePip, kRolePointer, kRoleData };
  // The whole plan is made before writing starts, because the header and each pointer page name
  // pages that come after them.
  std::vector<uint8_t> role(total, kRoleData);
  std::vector<uint32_t> pointerPages;
  for (uint32_t p = 0; p < std::min(total, kFirstFreePage); ++p) role[p] = kRoleFixed;
  // Page 1 takes the PIP role although it is one of the fixed pages, so the loop below writes it
  // like the other PIPs.
  role[kPipFirstPage] = kRolePip;
  // Starts as if a pointer page had just been filled, so the first page behind the fixed ones
  // becomes a pointer page.
  uint32_t sinceLastPointer = perPointer;
  for (uint32_t p = kFirstFreePage; p < total; ++p) {
    // Tested first, because a PIP position is fixed. It does not count towards the data pages of
    // the current pointer page.
    if (IsPipPosition(p, pageSize)) {
      role[p] = kRolePip;
    } else if (sinceLastPointer == perPointer) {
      role[p] = kRolePointer;
      pointerPages.push_back(p);
      sinceLastPointer = 0;
    } else {
      ++sinceLastPointer;
    }
  }

  LargeFileStats stats;
  stats.pages = total;
  stats.pointerPages = static_cast<uint32_t>(pointerPages.size());

  File f = OpenForWrite(path);
  constexpr size_t kBufferBytes = size_t{8} << 20;
  // At least one page. With pages of 8192 bytes the buffer holds 1024 of them.
  const size_t pagesPerBuffer = std::max<size_t>(1, kBufferBytes / pageSize);
  std::vector<uint8_t> buffer(pagesPerBuffer * pageSize);
  size_t filled = 0;

  std::vector<uint8_t> record;
  record.reserve(pageSize);
  std::vector<uint8_t> image(kLargeRecordSize);
  SynthRecord header;
  // The last transaction that WriteTip can mark as committed, so the records belong to a finished
  // transaction.
  header.transaction = options.nextTransaction > 1 ? options.nextTransaction - 1 : 0;
  std::vector<uint32_t> entries;
  entries.reserve(perPointer);
  size_t nextPointerIndex = 0;
  uint32_t dataSequence = 0;
  uint64_t recordIndex = 0;

  for (uint32_t p = 0; p < total; ++p) {
    // After the first flush this memory still holds an older page, so each branch has to set its
    // page up from the start.
    std::span<uint8_t> page(buffer.data() + filled * pageSize, pageSize);
    if (p == 0) {
      WriteHeaderPage(page, options);
      if (relation == 0 && !pointerPages.empty()) Put<uint32_t>(page, kHdrPagesPointer, pointerPages.front());
    } else if (p == kTipPage) {
      WriteTip(page, options);
    } else if (role[p] == kRolePip) {
      WritePip(page, options);
      // Every page of the file is in use; the bits of the pages behind its end stay set.
      const uint32_t first = p == kPipFirstPage ? 0 : (p + 1) / ppp * ppp;  // the first page it covers
      const uint32_t used = std::min(total - first, ppp);
      // Whole bytes are cleared in one go and the rest bit by bit: 21 used pages are two bytes and
      // then the bits 16 to 20.
      std::fill(page.begin() + kPipBits, page.begin() + kPipBits + used / 8, uint8_t{0});
      for (uint32_t b = used / 8 * 8; b < used; ++b) ClearPipBit(page, first + b, ppp);
    } else if (role[p] == kRolePointer) {
      // Takes the data pages up to the next pointer page and steps over a PIP that lies between
      // them.
      entries.clear();
      for (uint32_t q = p + 1; q < total && role[q] != kRolePointer; ++q)
        if (role[q] == kRoleData) entries.push_back(q);
      const uint32_t sequence = static_cast<uint32_t>(nextPointerIndex);
      // The last pointer page has 0 as its next page, which ends the chain.
      const uint32_t next = nextPointerIndex + 1 < pointerPages.size() ? pointerPages[nextPointerIndex + 1] : 0;
      WritePointerPage(page, relation, sequence, next, entries, options);
      // A data page's sequence follows from its place in the pointer pages: with 100 entries each,
      // the pages of pointer page 2 start at 200.
      dataSequence = sequence * perPointer;
      ++nextPointerIndex;
    } else {
      WriteDataPageHeader(page, PageType::Data, relation, dataSequence++, options);
      uint16_t count = 0;
      // Kept up to date here instead of asking FreeEnd, which would go through all slots again for
      // each record.
      uint32_t freeEnd = pageSize;
      while (count < slotLimit) {
        FillLargeRecordImage(recordIndex, image);
        // Leaves exactly an empty header, and the encoded data is appended behind it.
        record.assign(kRecHeaderSize, 0);
        WriteRecordHeader(record, header, 0);
        RleEncodeInto(image, record);
        // The index has not moved on yet, so the row that did not fit becomes the first one on the
        // next data page.
        if (!Fits(page, count, freeEnd, record.size())) break;
        PlaceUnchecked(page, count, freeEnd, record);
        // Must follow PlaceUnchecked exactly, or the next record would overlap this one.
        freeEnd -= static_cast<uint32_t>(record.size());
        ++count;
        ++recordIndex;
      }
      ++stats.dataPages;
    }
    // A full buffer is written out and used again from the front.
    if (++filled == pagesPerBuffer) {
      WriteAll(f.get(), buffer.data(), buffer.size(), path);
      filled = 0;
    }
  }
  // The rest that did not fill a buffer, which can be no bytes at all.
  WriteAll(f.get(), buffer.data(), filled * pageSize, path);
  CloseChecked(std::move(f), path);
  // The index counts up from 0 for each placed record, so at the end it is their number.
  stats.records = recordIndex;
  return stats;
}

}  // namespace tolvenik::synth
