/*
 * Joins the volume files of a database into one run of page numbers and takes a census of the
 * pages they hold. The constructor numbers the volumes into ranges_ and then walks those ranges,
 * so the numbering must come first. A page is viewed in place, judged by its type byte and
 * checksum, and entered in census_ and, for many types, in a page list. Later reads and writes
 * turn a global number into a volume and local page through Locate. A successful write also
 * updates census_, and an appended page moves the end of the last range.
 */
#include "census/uLowestDBStructure.h"
#include "seams/uEngineInterfaces.h"

#include <algorithm>
#include <map>

#include "pages/uBasicPage.h"
#include "pages/uDataPage.h"
#include "pages/uDataPointerPage.h"
#include "pages/uHeaderPage.h"
#include "pages/uIndexPage.h"
#include "pages/uIndexRootPage.h"
#include "pages/uSmallBlobsPage.h"
#include "pages/uTransactionPage.h"

namespace tolvenik {
namespace {

// The clock is read once per this many pages: reading it costs about as much as classifying a page
// that lies in the page cache. A report is late by at most these pages' time.
constexpr int64_t kProgressCheckPages = 64;
constexpr uint16_t kODS8Major = 8;  // ODS 8.x pages carry no fixed checksum

// Records per data page of InterBase 2009 and XE, by page size.
struct SlotsBySize {
  uint32_t pageSize;
  int slots;
};
constexpr std::array<SlotsBySize, 5> kInterBaseSlots = {{{1024, 25}, {2048, 51}, {4096, 104}, {8192, 209}, {16384, 419}}};
// Records per data page as the server counts them: what is left of the page after its fixed
// fields and its first slot entry, divided by the room of the smallest record, a slot entry with a
// record header and no data.
// The fixed fields: the page header, then sequence, relation and slot count.
constexpr uint32_t kDataPageHeaderSize = static_cast<uint32_t>(kSlotArrayOffset);
constexpr uint32_t kSlotEntrySize = static_cast<uint32_t>(kSlotSize);  // offset, length
// Transaction, back-version page and line, flags, format.
constexpr uint32_t kSmallestRecordHeaderSize = 4 + 4 + 2 + 2 + 1;
constexpr uint32_t kDataPageOverhead = kDataPageHeaderSize + kSlotEntrySize;
constexpr uint32_t kRecordOverhead = kSlotEntrySize + kSmallestRecordHeaderSize;

}  // namespace

int DefaultRecordsPerPage(TODSPair ods, uint32_t pageSize) {
  if (ods == TODSPair{13, 1} || ods == TODSPair{15, 0}) {
    for (const auto& s : kInterBaseSlots)
      if (s.pageSize == pageSize) return s.slots;
    // A page size outside the table gives 0; the formula below is not tried for these two
    // versions.
    return 0;
  }
  // For 4096-byte pages this is (4096 - 28) / 17 = 239, rounded down. The size test keeps the
  // unsigned subtraction from wrapping on a page too small for one slot.
  return pageSize > kDataPageOverhead ? static_cast<int>((pageSize - kDataPageOverhead) / kRecordOverhead) : 0;
}

std::optional<uint32_t> LostPagesPercent(uint32_t lostPages, uint32_t storedPageTotal) {
  // Exactly half is not reported: 50 of 100 gives nothing, 51 of 100 gives 51. The product is
  // taken in 64 bits because twice a 32-bit count may not fit in 32.
  if (storedPageTotal == 0 || uint64_t{lostPages} * 2 <= storedPageTotal) return std::nullopt;
  // The division rounds down, so 2 lost pages of 3 give 66.
  return static_cast<uint32_t>(std::min<uint64_t>(uint64_t{lostPages} * 100 / storedPageTotal, 100));
}

TLowestDBStructure::TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, CensusProfile profile)
    : TLowestDBStructure(std::move(volumes), 0, 0, false, profile, kProgressInterval) {}

TLowestDBStructure::TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, CensusProfile profile,
                                       std::chrono::milliseconds progressInterval)
    : TLowestDBStructure(std::move(volumes), 0, 0, false, profile, progressInterval) {}

TLowestDBStructure::TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, TDateTime lowestAllowedDate,
                                       TDateTime highestAllowedDate, bool dateCorrection)
    : TLowestDBStructure(std::move(volumes), lowestAllowedDate, highestAllowedDate, dateCorrection,
                         CensusProfile::Extractor, kProgressInterval) {}

TLowestDBStructure::TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, TDateTime lowestAllowedDate,
                                       TDateTime highestAllowedDate, bool dateCorrection, CensusProfile profile,
                                       std::chrono::milliseconds progressInterval)
    : volumes_(std::move(volumes)),
      progressInterval_(progressInterval),
      profile_(profile),
      dateCorrection_(dateCorrection),
      lowestAllowedDate_(lowestAllowedDate),
      highestAllowedDate_(highestAllowedDate) {
  if (volumes_.empty() || !volumes_.front()) throw UnrecognizedDatabaseException("No database file is open");
  // The first volume's page size and version stand for the whole database. The checksum test of
  // the census is the exception: it asks each volume for its own version.
  pageSize_ = volumes_.front()->GetPageSize();
  ods_ = volumes_.front()->GetODSPair();
  NumberVolumes();
  LoadPages();
}

TLowestDBStructure::~TLowestDBStructure() = default;

// Gives each volume the range that starts where the one before it ended. Two files of 100 and 50
// pages without last-page entries get [0, 100) and [100, 149), and the total is 150: the second
// file's header page is counted but has no global number.
void TLowestDBStructure::NumberVolumes() {
  uint64_t next = 0;   // the first global page number of the next volume
  uint64_t total = 0;  // the stored page total
  for (size_t k = 0; k < volumes_.size(); ++k) {
    const uint32_t count = volumes_[k]->GetPageCount();
    const uint32_t firstLocal = k == 0 ? 0 : 1;
    // The comparison keeps an empty later volume at zero pages; count - firstLocal would wrap
    // there.
    const uint64_t held = count > firstLocal ? count - firstLocal : 0;  // pages with a global number
    VolumeRange range{next, next + held, next + held, firstLocal};
    uint64_t share = count;
    // The last volume keeps the size of its file, and an empty file has no header page to look at.
    if (k + 1 < volumes_.size() && count > 0) {
      if (const std::optional<uint64_t> last = AcceptedLastPage(k, next, held)) {
        range.end = *last + 1;
        // With 100 pages in the first file and a last page of 109, end is 110 and held stays 100,
        // so ten pages are missing. With a last page of 89 both become 90, and the ten pages
        // behind it get no number.
        range.held = std::min(range.first + held, range.end);
        // firstLocal adds the volume's own header page back to the total, as the file's page count
        // does when there is no entry.
        share = range.end - range.first + firstLocal;
        ReportBoundary(k, range, held);
      }
    }
    ranges_.push_back(range);
    next = range.end;
    total += share;
  }
  // The sum is kept in 64 bits so that a total too large for a 32-bit page number is noticed here
  // and not cut off by the cast below.
  if (total > UINT32_MAX) throw UnrecognizedDatabaseException("The database files hold more pages than a page number can address");
  storedPageTotal_ = static_cast<uint32_t>(total);
}

std::string TLowestDBStructure::VolumeName(size_t k) const {
  return "Database file #" + std::to_string(k + 1) + " \"" + volumes_[k]->GetFileName() + "\"";
}

// Returns the last page only for an entry that passes each test below. On nullopt the caller keeps
// the range it made from the file size, so a damaged header page does not stop the database from
// opening.
std::optional<uint64_t> TLowestDBStructure::AcceptedLastPage(size_t k, uint64_t first, uint64_t held) {
  using State = TLastPageEntry::State;
  const std::string numbered = " The file's pages are numbered by its size.";
  TLastPageEntry entry;
  try {
    entry = FindLastPageEntry(volumes_[k]->ViewPage(0));
  } catch (const std::exception& e) {
    EngineLog().Warning(VolumeName(k) + ": its header page cannot be read: " + e.what() + numbered);
    return std::nullopt;
  }
  // When the list is broken, the entry at hand may be of another type than the last-page one, so
  // the message names the type it found.
  const std::string what = entry.type == kHeaderEntryLastPage
                               ? "the last-page entry (type " + std::to_string(entry.type) + ")"
                               : "the entry of type " + std::to_string(entry.type);
  const std::string where =
      VolumeName(k) + ": " + what + " at offset " + std::to_string(entry.offset) + " of its header page";
  const std::string runsPast = " runs past the page's end (it would end at offset " + std::to_string(entry.end) +
                               ", the page has " + std::to_string(pageSize_) + " bytes); it is ignored.";
  switch (entry.state) {
    // A header page without the entry is no fault, so nothing is logged.
    case State::Absent:
      return std::nullopt;
    case State::ListBroken:
      EngineLog().Warning(where + runsPast + " No last-page entry can be found after it." + numbered);
      return std::nullopt;
    case State::RunsPastPage:
      EngineLog().Warning(where + runsPast + numbered);
      return std::nullopt;
    case State::WrongLength:
      EngineLog().Warning(where + " has " + std::to_string(entry.length) + " bytes of data, not " +
                          std::to_string(kHeaderLastPageLength) + "; it is ignored." + numbered);
      return std::nullopt;
    case State::Found:
      break;
  }
  const uint64_t last = entry.lastPage;
  const std::string gives = VolumeName(k) + ": its header page gives #" + std::to_string(last) + " as its last page";
  // This test has to come before the next one, whose unsigned last - first would wrap for a last
  // page below the first.
  if (last < first) {
    EngineLog().Warning(gives + ", before its first page #" + std::to_string(first) + "; the entry is ignored." +
                        numbered);
    return std::nullopt;
  }
  // For a volume that starts at page 100 and holds 49 numbered pages, the highest last page
  // accepted is 100 + 49 + 4194304 - 1 = 4194452.
  if (last - first + 1 > held + kMaxMissingVolumePages) {
    EngineLog().Warning(gives + ", more than " + std::to_string(kMaxMissingVolumePages) +
                        " pages past the end of the file (#" + std::to_string(first + held) +
                        "); the entry is ignored." + numbered);
    return std::nullopt;
  }
  return last;
}

// held is the file's own count of numbered pages. range.held cannot replace it, since it has
// already been cut to the range's end and no longer shows surplus pages. When file and entry
// agree, neither branch runs and nothing is logged.
void TLowestDBStructure::ReportBoundary(size_t k, const VolumeRange& range, uint64_t held) const {
  const auto pages = [](uint64_t from, uint64_t to, const std::string& kind) {
    return from == to ? kind + " #" + std::to_string(from)
                      : kind + "s #" + std::to_string(from) + " to #" + std::to_string(to);
  };
  const std::string last = "its last page #" + std::to_string(range.end - 1) + " (by its header page)";
  if (range.held < range.end) {
    const uint64_t missing = range.end - range.held;
    EngineLog().Warning(VolumeName(k) + " ends before " + last + ": " + pages(range.held, range.end - 1, "page") +
                        (missing == 1 ? " is" : " are") + " missing and cannot be read.");
  } else if (range.first + held > range.end) {
    const uint64_t extra = range.first + held - range.end;
    // The surplus pages have no global number, so they are named by their place in the file. With
    // first 100, firstLocal 1, end 140 and held 49, nine pages are left over: local pages 41 to
    // 49.
    const uint64_t fromLocal = range.firstLocal + (range.end - range.first);
    EngineLog().Warning(VolumeName(k) + " holds " + std::to_string(extra) + (extra == 1 ? " page" : " pages") +
                        " after " + last + ": " + pages(fromLocal, fromLocal + extra - 1, "local page") +
                        (extra == 1 ? " has" : " have") + " no page number and " + (extra == 1 ? "is" : "are") +
                        " not read.");
  }
}

// The ranges follow one another without gaps, so the first one that ends beyond the page number is
// the one that owns it. An empty range ends where it starts and is passed over. The three results
// are a held page (volume set), a missing page (missingFrom set) and a number past the end (both
// null).
TLowestDBStructure::Location TLowestDBStructure::Locate(uint32_t pageNo) const {
  for (size_t k = 0; k < volumes_.size(); ++k) {
    const VolumeRange& range = ranges_[k];
    if (pageNo >= range.end) continue;
    // volume is null here as it is past the end, so callers that treat the two cases differently
    // must look at missingFrom first.
    if (pageNo >= range.held) return {nullptr, 0, &range};
    // Page 120 in a range with first 100 and firstLocal 1 is local page 21.
    return {volumes_[k].get(), static_cast<uint32_t>(range.firstLocal + (pageNo - range.first)), nullptr};
  }
  return {};
}

bool TLowestDBStructure::IsMissingPage(uint32_t pageNo) const { return Locate(pageNo).missingFrom != nullptr; }

std::string TLowestDBStructure::MissingPageText(uint32_t pageNo, const VolumeRange& range) const {
  // The volume's index is worked out from the address of the range, so the argument must be the
  // element of ranges_ itself and not a copy of it.
  const auto k = static_cast<size_t>(&range - ranges_.data());
  return "page #" + std::to_string(pageNo) + ": " + VolumeName(k) + " ends before it (its last page is #" +
         std::to_string(range.end - 1) + " by its header page); the page is missing";
}

void TLowestDBStructure::ReadPage(TBuffer& page, uint32_t pageNo) {
  const Location where = Locate(pageNo);
  if (where.missingFrom) {
    // Cleared before the throw, so that a buffer used again does not keep the bytes of an earlier
    // page.
    page.Image().Clear();
    throw UnrecognizedDatabaseException("Can't read " + MissingPageText(pageNo, *where.missingFrom));
  }
  if (!where.volume) {
    page.Image().Clear();
    return;
  }
  where.volume->ReadPage(page, where.localPage);
}

bool TLowestDBStructure::IsPageSizeValid() const {
  return std::all_of(volumes_.begin(), volumes_.end(), [](const auto& v) { return v->IsPageSizeValid(); });
}

// The order is fixed: missing pages are refused, the guard decides, the place of an appended page
// is settled, and only then is the file touched. The ranges and the total change after the volume
// has accepted the write, so a failed append leaves the numbering as it was.
void TLowestDBStructure::WritePage(uint32_t pageNo, const TBuffer& page) {
  Location where = Locate(pageNo);
  if (where.missingFrom)
    throw UnrecognizedDatabaseException("Can't write " + MissingPageText(pageNo, *where.missingFrom));
  if (!writeGuard_)
    throw UnrecognizedDatabaseException("Can't write page #" + std::to_string(pageNo) +
                                        ": the database is not open for checked writing");
  {
    // The guard compares the new bytes with those on disk. For a page past the end there is
    // nothing to read, and the buffer is passed on as it was constructed.
    TBuffer onDisk;
    if (where.volume) where.volume->ReadPage(onDisk, where.localPage);
    // A false answer skips the write without an error, and the page's check status stays as it
    // was.
    if (!writeGuard_->AllowWrite(pageNo, page.Image().Bytes(), onDisk.Image().Bytes())) return;
  }
  // Taken by reference, because an append moves the end of this range below.
  VolumeRange& last = ranges_.back();
  const bool grows = where.volume == nullptr;
  if (grows) {
    // Only the page right after the last volume's end may extend the file; a page number beyond it
    // would grow the file by the whole gap.
    if (pageNo != last.end)
      throw UnrecognizedDatabaseException("Can't write page #" + std::to_string(pageNo) +
                                          ": it lies past the end of the database (" + std::to_string(last.end) +
                                          " pages)");
    where = {volumes_.back().get(), static_cast<uint32_t>(last.firstLocal + (pageNo - last.first)), nullptr};
  }
  try {
    where.volume->WritePage(where.localPage, page);
  } catch (...) {
    // The old check result cannot be kept after a failed write either; the caller still gets the
    // original exception.
    if (census_) census_->SetStatus(kPageNotChecked, pageNo);  // the page may have changed in part
    throw;
  }
  if (grows) {
    // Both ends move together: the last volume is numbered by its file's size and so has no
    // missing pages.
    last.held = last.end = uint64_t{pageNo} + 1;
    ++storedPageTotal_;
    // The entry is added only when the table's count equals the new page number, so that the table
    // goes on in step with the numbering.
    if (census_ && census_->Count() == pageNo) census_->Add(static_cast<int32_t>(pageNo), TCensusEntry{});
  }
  if (census_) census_->SetStatus(kPageNotChecked, pageNo);
}

size_t TLowestDBStructure::Flush() {
  std::string failures;
  for (const auto& volume : volumes_) {
    // The catch stands inside the loop so that one volume's failure does not keep the later ones
    // from being flushed; the messages are gathered and thrown together.
    try {
      volume->Flush();
    } catch (const std::exception& e) {
      failures += (failures.empty() ? "" : kCrLf) + std::string(e.what());
    }
  }
  if (!failures.empty()) throw UnrecognizedDatabaseException(failures);
  return volumes_.size();
}

// The constructor has already run the census, so later calls just return the table. RunCensus
// creates the table before its first page, so a call made during the census gets the table as far
// as it is filled and does not start a second census.
const TMemTable& TLowestDBStructure::LoadPages() {
  if (!census_) RunCensus();
  return *census_;
}

TMemTable& TLowestDBStructure::PageMap() {
  LoadPages();
  return *census_;
}

const TDatapagesLists& TLowestDBStructure::GetDatapagesLists() {
  // An empty list can also mean a database without data pages of any relation. LoadPages then
  // finds the census done and returns at once.
  if (datapagesLists_.Count() == 0) LoadPages();
  return datapagesLists_;
}

int TLowestDBStructure::GetRecordsPerPage() const {
  if (IsManualSlotCount()) return EngineHost().GetManualMaxPageSlotCount();
  return DefaultRecordsPerPage(ods_, pageSize_);
}

bool TLowestDBStructure::IsManualSlotCount() const {
  // The profile is tested first, so the repair program does not even ask the host for the manual
  // count.
  return profile_ != CensusProfile::Repair && EngineHost().GetManualMaxPageSlotCount() > 0;
}

std::string TLowestDBStructure::GetFirstFileName() const {
  return volumes_.empty() ? std::string() : volumes_.front()->GetFileName();
}

// Finds the pages whose place in a pointer page agrees with their own sequence. For each pointer
// page of the relation it works out which sequence the first entry stands for, then keeps the
// entries that fit that base.
const std::unordered_set<uint32_t>& TLowestDBStructure::ListedDataPages(int32_t relationId) {
  // The empty set is stored before the work starts, so a relation without pointer pages is also
  // looked up only once. The reference returned stays valid when other relations are added, since
  // an unordered_map does not move its elements.
  auto [it, inserted] = listedDataPages_.try_emplace(relationId);
  if (!inserted) return it->second;
  const TMemTable& census = LoadPages();
  for (uint32_t p : pointerPages_) {
    const TCensusEntry* e = census.Find(p);
    // The census already knows the relation of each pointer page, so the pointer pages of other
    // relations are not read again.
    if (!e || e->relation != relationId) continue;
    std::vector<uint32_t> entries;
    uint32_t pointerSequence = 0;
    try {
      const auto page = LoadPage<TDataPointerPage>(this, p);
      entries = page->GetDataPageNumbers();
      pointerSequence = page->GetSequence();
    } catch (const std::exception&) {
      continue;  // an unreadable pointer page lists nothing; the census still has the data pages
    }
    // Per entry of a data page of the relation: its sequence less its place.
    std::vector<std::pair<size_t, int64_t>> offsets;
    std::map<int64_t, size_t> votes;
    for (size_t i = 0; i < entries.size(); ++i) {
      const TCensusEntry* d = census.Find(entries[i]);
      // Entries that lead to another kind of page or to another relation have no vote and are not
      // listed.
      if (!d || d->type != static_cast<uint8_t>(PageType::Data) || d->relation != relationId) continue;
      // The census stores the sequence as a signed number; it is turned back to unsigned before
      // widening, so that a large sequence does not become negative. The difference itself may be
      // negative, which is why it is signed.
      const int64_t base = static_cast<int64_t>(static_cast<uint32_t>(d->sequence)) - static_cast<int64_t>(i);
      offsets.emplace_back(i, base);
      ++votes[base];
    }
    if (votes.empty()) continue;
    int64_t base = 0;
    // On a pointer page with a sequence other than 0, entries 0, 1 and 2 with data page sequences
    // 500, 501 and 37 give the bases 500, 500 and 35; 500 wins and the third page is left out. On
    // sequence 0 there is no vote: sequences 0, 1 and 7 give 0, 0 and 5, and the first two are
    // kept.
    if (pointerSequence != 0) {
      size_t most = 0;
      for (const auto& [b, n] : votes)
        if (n > most) {  // ascending keys: the smallest base wins a tie
          most = n;
          base = b;
        }
    }
    for (const auto& [i, b] : offsets)
      if (b == base) it->second.insert(entries[i]);
  }
  return it->second;
}

bool TLowestDBStructure::FirstReport(uint32_t pageNo, PageReport kind) { return reported_.insert({pageNo, kind}).second; }

// The last counter takes bad pages and types outside the array, so each call raises exactly one
// counter and never writes past the end.
void TLowestDBStructure::CountPageType(int type, bool bad) {
  int index = type;
  if (type < 0 || type > kPageCounterCount - 1 || bad) index = kPageCounterCount - 1;
  ++counters_[static_cast<size_t>(index)];
}

void TLowestDBStructure::ReportProgress(int64_t pageNo) {
  if (pageNo % kProgressCheckPages != 0) return;
  const auto now = std::chrono::steady_clock::now();
  // An interval of zero or less turns the time test off, and each page that passed the check above
  // is reported.
  if (progressInterval_.count() > 0 && now - lastProgress_ <= progressInterval_) return;
  lastProgress_ = now;
  IEngineHost& host = EngineHost();
  if (profile_ == CensusProfile::Repair) {
    // The percentage of the pages of the volumes opened so far, rounded to the nearest integer.
    const uint64_t total = std::max<uint32_t>(reportedTotal_, 1);
    // Adding half the divisor rounds to the nearest percent: page 64 of 150 gives (12800 + 150) /
    // 300 = 43. The total is at least 1, so the division cannot be by zero. It grows with each
    // volume, so the percentage can drop when the next one starts.
    host.SetProgress(0, 100, static_cast<double>((static_cast<uint64_t>(pageNo) * 200 + total) / (2 * total)));
    host.ProcessMessages();
    return;
  }
  host.SetProgress(0, reportedTotal_, static_cast<double>(pageNo));
  host.SetPageTypeCounts(counters_, static_cast<int>(pageSize_));
  host.SetStatusText("Prepared " + std::to_string(pageNo) + " pages of " + std::to_string(reportedTotal_) +
                     " by current file");
}

// Walks the held pages of each volume in global order and fills the table, the page lists and the
// counters. Errors are caught at three levels: a page that cannot be loaded, a page that cannot be
// decoded, and anything else that goes wrong for one page. None of these std::exception cases ends
// the walk.
void TLowestDBStructure::RunCensus() {
  census_ = std::make_unique<TMemTable>();
  census_->Reserve(storedPageTotal_);
  counters_.fill(0);
  undefinedPages_ = 0;
  reportedTotal_ = 0;
  // Starting the clock here delays the first progress report until a full interval has passed.
  lastProgress_ = std::chrono::steady_clock::now();
  IEngineLog& log = EngineLog();
  IEngineHost& host = EngineHost();
  const TCensusEntry templ{};

  for (size_t k = 0; k < volumes_.size(); ++k) {
    TGDBFile& volume = *volumes_[k];
    const VolumeRange& range = ranges_[k];
    host.ResetProgress();
    log.DebugInfo("Process database file #" + std::to_string(k + 1) + " of " + std::to_string(volumes_.size()) +
                  " files.");
    reportedTotal_ += volume.GetPageCount();
    // Asked per volume. Without the fixed checksum a page is judged by its type alone.
    const bool checksummed = volume.GetODSPair().major != kODS8Major;

    uint32_t local = range.firstLocal;
    for (uint64_t global = range.first; global < range.held; ++global, ++local) {
      const auto pageNo = static_cast<int64_t>(global);
      const auto n = static_cast<uint32_t>(global);
      try {
        ReportProgress(pageNo);
        // Added before the page is read, so that a page that fails to load still has its entry,
        // with nothing found.
        TCensusEntry& entry = census_->Add(static_cast<int32_t>(n), templ);

        uint8_t knownType = 0;
        // The page in place in the volume's window: valid until the next read on the volume, which
        // is the next page's. Classifying copies what it keeps.
        ByteSpan image;
        try {
          image = volume.ViewPage(local);
          const uint8_t rawType = ReadLe<uint8_t>(image, kPageTypeOffset);
          const uint16_t checksum = ReadLe<uint16_t>(image, kPageChecksumOffset);
          const bool bad = checksummed && checksum != kSoundChecksum;
          // A wrong checksum or an unknown type is classified as 0. entry.type keeps the raw byte
          // for now, so that ClassifyPage can name it in its log line.
          knownType = bad || rawType > kMaxKnownPageType ? 0 : rawType;
          entry.type = rawType;
          // A page of type 0 with a wrong checksum is counted as type 0 and not as a bad page.
          CountPageType(rawType, bad && rawType != 0);
        } catch (const std::exception& e) {
          log.Error("Error of loading page-data. Skip page " + std::to_string(n) + kCrLf + e.what());
          // Such a page is counted neither by type nor as undefined, and its entry keeps the
          // template's values.
          continue;
        }

        try {
          ClassifyPage(entry, image, knownType);
        } catch (const std::exception& e) {
          // The entry keeps its type, but the page is in no page list, because ClassifyPage
          // decodes a page before it lists it.
          log.Error("Error of decoding page #" + std::to_string(n) + ", type " + std::to_string(knownType) +
                    " Page skipped. " + kCrLf + e.what());
        }
      } catch (const std::exception& e) {
        EngineUi().ShowMessage("For page #" + std::to_string(n) + " (iCnt=" + std::to_string(local) + ") Error:" +
                                   kCrLf + e.what(),
                               ApplicationTitle() + " LoadPages", MessageIcon::Error);
      }
    }
    // The pages the volume lacks keep their numbers, with nothing found (logged when numbered).
    for (uint64_t global = range.held; global < range.end; ++global)
      census_->Add(static_cast<int32_t>(global), templ);
  }

  ReportCensusEnd();
}

// The two profiles report the same figures with swapped weight: Repair logs the undefined pages as
// an error and the lost share as information, the extractor logs a warning and then an error.
void TLowestDBStructure::ReportCensusEnd() {
  IEngineLog& log = EngineLog();
  IEngineHost& host = EngineHost();
  if (profile_ == CensusProfile::Repair) {
    log.Info("Actual PageCount: " + std::to_string(storedPageTotal_) + " found in database ");
    if (undefinedPages_ > 0) {
      log.Error("Found " + std::to_string(undefinedPages_) + " undefined or unrecognized pages.");
      if (const auto percent = LostPagesPercent(undefinedPages_, storedPageTotal_))
        log.Info("Your database contains about " + std::to_string(*percent) +
                 "% of lost (undefined or unrecognized) pages. It will be limited in ability to repair this "
                 "database. For more information request our estimation support.");
    }
    host.SetProgress(0, 100, 100);
    host.ResetProgress();
    return;
  }
  // Sent once more at the end, because the progress interval may have held back the counts of the
  // last pages.
  host.SetPageTypeCounts(counters_, static_cast<int>(pageSize_));
  host.LogPageSummary(static_cast<int>(storedPageTotal_));

  if (undefinedPages_ > 0) {
    log.Warning("Found " + std::to_string(undefinedPages_) + " undefined or unrecognized pages.");
    if (const auto percent = LostPagesPercent(undefinedPages_, storedPageTotal_)) {
      log.Error("Your database contains about " + std::to_string(*percent) +
                "% of lost (undefined or unrecognized) pages. It will be limited in ability to repair this "
                "database. For more information request our estimation support.");
    }
  }
  host.ResetProgress();
}

// Fills the entry and files the page under its type. The meaning of relation, sequence and
// secondValue depends on the type, so a reader of the census must look at the type before using
// them.
void TLowestDBStructure::ClassifyPage(TCensusEntry& entry, ByteSpan image, uint8_t knownType) {
  const auto n = static_cast<uint32_t>(entry.pageNo);
  switch (static_cast<PageType>(knownType)) {
    case PageType::Header:
      entry.relation = kNoRelation;
      entry.sequence = 0;
      headerPages_.push_back(n);
      break;
    case PageType::PageInventory:
      entry.relation = kNoRelation;
      entry.sequence = -1;
      pipPages_.push_back(n);
      break;
    case PageType::TransactionInventory: {
      const auto page = DecodePageFields<TTransactionPage>(this, n, image);
      entry.relation = kNoRelation;
      // sequence holds the link to the next inventory page, and the page's own number goes to
      // secondValue.
      entry.sequence = static_cast<int32_t>(page->GetNextTIP());
      entry.secondValue = static_cast<int32_t>(page->GetSeqNo());
      tipPages_.push_back(n);
      break;
    }
    case PageType::Pointer: {
      const auto page = DecodePageFields<TDataPointerPage>(this, n, image);
      entry.relation = page->GetRelation();
      // As above, sequence is the next page and secondValue the page's own sequence; on a data
      // page, sequence is its own.
      entry.sequence = static_cast<int32_t>(page->GetNext());
      entry.secondValue = static_cast<int32_t>(page->GetSequence());
      pointerPages_.push_back(n);
      break;
    }
    case PageType::Data: {
      // Most pages are data pages, and the census needs only their fixed fields: they are read as
      // TDataPage::ReadHeader reads them, with the same failures, without a page object and a copy.
      if (!Fits(image, 0, kPageHeaderSize)) ThrowReadPastEnd(0, kPageHeaderSize, image.size());
      uint32_t sequence = 0;
      uint16_t relation = 0;
      uint16_t slotCount = 0;
      ReadSlottedFields(image, sequence, relation, slotCount);
      entry.relation = relation;
      entry.sequence = static_cast<int32_t>(sequence);
      if (relation == 0) relation0DataPages_.push_back(n);
      // Add reads the entry's type, relation and page number, so it must come after the relation
      // has been set.
      datapagesLists_.Add(entry);
      break;
    }
    case PageType::IndexRoot: {
      const auto page = DecodePageFields<TIndexRootPage>(this, n, image);
      entry.relation = page->GetRelation();
      // There is no sequence on this page type; the field carries the page's count instead.
      entry.sequence = static_cast<int32_t>(page->GetCount());
      indexRootPages_.push_back(n);
      break;
    }
    case PageType::Index: {
      const auto page = DecodePageFields<TIndexPage>(this, n, image);
      entry.relation = page->GetRelation();
      // The two neighbours are kept here, the left one in sequence and the other in secondValue.
      entry.sequence = static_cast<int32_t>(page->GetLeftSibling());
      entry.secondValue = static_cast<int32_t>(page->GetSibling());
      btreePages_.push_back(n);
      break;
    }
    case PageType::Blob: {
      const auto page = DecodePageFields<TBlobPage>(this, n, image);
      // For a blob page this is the number of its lead page, not a relation id, so comparing
      // relation without checking the type would mix the two.
      entry.relation = static_cast<int32_t>(page->GetLeadPage());
      entry.sequence = static_cast<int32_t>(page->GetSequence());
      entry.secondValue = static_cast<int32_t>(page->GetSequence());
      // Only pages whose flags are 0 are recorded as links; the others are known by their census
      // entry alone.
      if (page->GetFlags() == 0) blobLinks_.push_back({n, page->GetLeadPage(), page->GetSequence()});
      break;
    }
    case PageType::Generator:
      entry.relation = kNoRelation;
      entry.sequence = -1;
      generatorPages_.push_back(n);
      break;
    case PageType::WriteAheadLog:
      // Recognized, so not counted as undefined, but no list is kept for this type or the next.
      entry.relation = kNoRelation;
      entry.sequence = -1;
      break;
    case PageType::Counted11:
      entry.relation = kNoRelation;
      entry.sequence = kUndefinedSequence;
      break;
    case PageType::SmallBlobs: {
      const auto page = DecodePageFields<TSmallBlobsPage>(this, n, image);
      entry.relation = page->GetRelation();
      entry.sequence = static_cast<int32_t>(page->GetSequence());
      smallBlobPages_.push_back(n);
      break;
    }
    case PageType::Undefined:
    default:
      entry.relation = kNoRelation;
      entry.sequence = kUndefinedSequence;
      // Pages of type 0 are counted without a log line. A page with a known type but a wrong
      // checksum also arrives here: its raw type is logged and then set to 0, so later readers do
      // not take it for a page of that type.
      if (entry.type != 0) {
        EngineLog().Error("Found unrecognized page #" + std::to_string(n) + "; Type=" + std::to_string(entry.type));
        entry.type = 0;
      }
      ++undefinedPages_;
      break;
  }
}

}  // namespace tolvenik
