#pragma once
// TLowestDBStructure: the open database at page level.
//
// Owns the opened volume files, numbers the pages of all volumes with one global page number,
// reads and writes a page by that number, and, when it is created, reads every page once and
// classifies it (the census). Everything above it finds pages through the census instead of
// following the database's own page chains, so that a database with broken chains still opens.
//
// Global page numbers: volume 0 contributes its pages 0..c0-1; every later volume k contributes its
// pages 1..ck-1 (its page 0, the volume's own header page, has no global number). The stored page
// total is the sum of all volumes' page counts; page numbers at or above it lie outside the
// database.
//
// Volume boundaries: the header page of a volume that a further volume follows gives the volume's
// last global page L (entry type 4, uHeaderPage.h). Where the entry is whole and plausible, the
// volume holds the global pages from its first one F to L, and the next volume's pages are numbered
// from L + 1, however many pages the file holds:
//   - a file shorter than that (cut short) leaves the pages it lacks missing: they have census
//     entries with nothing found (type 0, sequence -1001, not counted), IsMissingPage is true, and
//     reading or writing one fails with UnrecognizedDatabaseException;
//   - a file longer than that (pages past L, as a file extended ahead of use has) keeps those pages
//     without a global number: they are neither read nor counted.
// Each case is logged once, as a Warning that names the file and the page numbers. The stored page
// total then counts the pages the entry gives (plus the volume's own header page), not the file's,
// so that the highest global page number stays the total minus the number of volumes.
// Plausible means F <= L and L - F + 1 <= H + kMaxMissingVolumePages, H being the pages of the file
// that would have a global number without the entry (all of volume 0's, the others' but their
// header page). An entry that is not (or that runs past the page, or whose length is not
// 4) is logged as a Warning and the volume is numbered by its file's size, as without the entry. The
// last volume, and so a single-volume database, is always numbered by its file's size.

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pages/uBLOBPage.h"
#include "census/uDatapagesLists.h"
#include "seams/uEngineInterfaces.h"
#include "file/uGDBFile.h"
#include "base/uMemTable.h"
#include "base/uODSVersions.h"
#include "seams/uPageIO.h"
#include "seams/uPageWriteGuard.h"

namespace tolvenik {

// A date-time value: days since 30 December 1899, the fraction is the time of day.
using TDateTime = double;

// The faults of a page that are logged once per database (TLowestDBStructure::FirstReport).
enum class PageReport : uint8_t {
  SlotArray,          // a slot count beyond the page or garbage, damaged slots
  DuplicateSequence,  // an unlisted data page with the sequence of a listed one
};

// Which program's census runs: the lines it writes and where its progress goes.
//   Extractor  progress with page counters and status text, the page summary, the Warning "Found n
//              undefined or unrecognized pages." and an Error line when more than half are lost.
//   Repair     progress only as a percentage (0..100) with the window messages processed, no page
//              counters, status text or page summary; at the end the Info line "Actual PageCount: P
//              found in database ", the Error line "Found n undefined or unrecognized pages." and,
//              when LostPagesPercent gives a share, the Info line of lost pages; then the bar
//              goes to its maximum and back. The manual slot count of the host is never used.
enum class CensusProfile { Extractor, Repair };

// The share of lost pages that both censuses report, or nothing when they report none: n lost pages
// of P are reported when they are more than half, as n * 100 div P percent (never above 100: the
// share of P div 100 taken as one percent gave up to 199).
[[nodiscard]] std::optional<uint32_t> LostPagesPercent(uint32_t lostPages, uint32_t storedPageTotal);

class TLowestDBStructure : public IPageIO {
public:
  // The least time between two progress reports of the census.
  static constexpr std::chrono::milliseconds kProgressInterval{500};
  // The most pages a volume may lack, by its last-page entry, before the entry counts as implausible
  // (16 GiB of 4 KiB pages): a cut-short copy of a volume of up to that size keeps its boundary.
  static constexpr uint64_t kMaxMissingVolumePages = uint64_t{1} << 22;

  // Takes ownership of the opened volumes (at least one) and runs the census.
  TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, TDateTime lowestAllowedDate,
                     TDateTime highestAllowedDate, bool dateCorrection);
  // The repair program's structure: no date bounds, no date correction, the repair census.
  TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, CensusProfile profile);
  // The same, with the least time between two progress reports of the census (kProgressInterval
  // by default); zero reports at every page the census checks the clock at (every 64th).
  TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, CensusProfile profile,
                     std::chrono::milliseconds progressInterval);
  ~TLowestDBStructure() override;
  TLowestDBStructure(const TLowestDBStructure&) = delete;
  TLowestDBStructure& operator=(const TLowestDBStructure&) = delete;

  // IPageIO: global page numbers. Reading a page that no volume holds leaves the image empty; reading
  // a missing page (see above) raises UnrecognizedDatabaseException.
  void ReadPage(TBuffer& page, uint32_t pageNo) override;
  // Writes through the volume that holds N. Without a write guard every write is refused
  // (UnrecognizedDatabaseException): the extractor never writes, and a writer installs its guard.
  // The guard sees the write first (uPageWriteGuard.h): it may skip it or refuse it. The one page
  // right after the last volume's end is appended to the last volume, which then holds it (so the
  // next page may follow): the stored page total, the page end and the volume's page count grow by
  // one and the page map gets an entry for it (nothing found, not checked). A missing page and any
  // page beyond the next one are refused with UnrecognizedDatabaseException. A written page's check
  // status goes back to kPageNotChecked: it is judged again.
  void WritePage(uint32_t pageNo, const TBuffer& page) override;
  // The guard of every later write; nullptr (the default) refuses every write. Not owned.
  void SetWriteGuard(IPageWriteGuard* guard) { writeGuard_ = guard; }
  // The same, with the guard owned by the structure (it lives as long as the structure).
  void InstallWriteGuard(std::unique_ptr<IPageWriteGuard> guard) {
    ownedGuard_ = std::move(guard);
    writeGuard_ = ownedGuard_.get();
  }
  [[nodiscard]] IPageWriteGuard* GetWriteGuard() const { return writeGuard_; }
  // Forces every volume's written bytes to its disk (the end of a list of repairs): every volume is
  // synced, also after one that fails. Returns the number of volumes synced; raises
  // UnrecognizedDatabaseException, naming each volume that could not be, after trying them all.
  size_t Flush();
  // One past the highest global page number: the page count of the database (the stored page
  // total counts each further volume's header page as well).
  [[nodiscard]] uint64_t GetPageEnd() const { return ranges_.empty() ? 0 : ranges_.back().end; }
  // A volume holds the page: it can be read (a missing page or a number between volumes cannot).
  [[nodiscard]] bool HoldsPage(uint32_t pageNo) const { return Locate(pageNo).volume != nullptr; }
  // A page that its volume's last-page entry counts but the volume file does not hold.
  [[nodiscard]] bool IsMissingPage(uint32_t pageNo) const;
  [[nodiscard]] uint16_t GetODSMajor() const override { return ods_.major; }

  // The census table; the census runs once per structure.
  const TMemTable& LoadPages();
  // The same table, for the check status of its pages and its relation-id list; the census fields
  // stay as the census found them.
  TMemTable& PageMap();
  const TDatapagesLists& GetDatapagesLists();

  [[nodiscard]] int GetRecordsPerPage() const;
  [[nodiscard]] bool IsManualSlotCount() const;
  [[nodiscard]] std::string GetFirstFileName() const;
  [[nodiscard]] uint64_t GetODSVersion() const { return ods_.Packed(); }
  [[nodiscard]] TODSPair GetODSPair() const { return ods_; }
  [[nodiscard]] uint32_t GetPageSize() const { return pageSize_; }
  [[nodiscard]] uint32_t GetStoredPageTotal() const { return storedPageTotal_; }
  [[nodiscard]] size_t GetVolumeCount() const { return volumes_.size(); }
  [[nodiscard]] CensusProfile GetCensusProfile() const { return profile_; }
  // False when a volume's page size is none of the five and the user did not choose one
  // (TGDBFile::IsPageSizeValid): the pages are numbered by that size, but checks must refuse it.
  [[nodiscard]] bool IsPageSizeValid() const;
  [[nodiscard]] const TGDBFile& GetVolume(size_t i) const { return *volumes_.at(i); }

  void CountPageType(int type, bool bad);
  void ResetCounters() { counters_.fill(0); }
  [[nodiscard]] const PageTypeCounts& GetCounters() const { return counters_; }
  [[nodiscard]] uint32_t GetUndefinedPageCount() const { return undefinedPages_; }

  // The page lists of the census: global page numbers in census order.
  [[nodiscard]] const std::vector<uint32_t>& HeaderPages() const { return headerPages_; }
  [[nodiscard]] const std::vector<uint32_t>& PageInventoryPages() const { return pipPages_; }
  [[nodiscard]] const std::vector<uint32_t>& TransactionInventoryPages() const { return tipPages_; }
  [[nodiscard]] const std::vector<uint32_t>& PointerPages() const { return pointerPages_; }
  [[nodiscard]] const std::vector<uint32_t>& IndexRootPages() const { return indexRootPages_; }
  [[nodiscard]] const std::vector<uint32_t>& GeneratorPages() const { return generatorPages_; }
  [[nodiscard]] const std::vector<uint32_t>& Relation0DataPages() const { return relation0DataPages_; }
  [[nodiscard]] const std::vector<uint32_t>& BTreePages() const { return btreePages_; }
  [[nodiscard]] const std::vector<uint32_t>& SmallBlobPages() const { return smallBlobPages_; }
  [[nodiscard]] const std::vector<TBlobDataLink>& BlobPageLinks() const { return blobLinks_; }

  // The data pages of the relation that its pointer pages list at the place of their own sequence:
  // entry i of a pointer page stands for sequence base + i, the base being 0 on the pointer page of
  // sequence 0 and, on the others, the base most of its entries' data pages agree on (the smallest
  // on a tie). A page listed elsewhere (a page copied over another) is not among them. Read once per
  // relation; an unreadable pointer page lists nothing.
  [[nodiscard]] const std::unordered_set<uint32_t>& ListedDataPages(int32_t relationId);

  // True the first time a fault of this kind is reported for the page, false after: a fault that
  // several walks meet is logged once per database.
  [[nodiscard]] bool FirstReport(uint32_t pageNo, PageReport kind);

  [[nodiscard]] bool GetDateCorrection() const { return dateCorrection_; }
  [[nodiscard]] TDateTime GetLowestAllowedDate() const { return lowestAllowedDate_; }
  [[nodiscard]] TDateTime GetHighestAllowedDate() const { return highestAllowedDate_; }

private:
  TLowestDBStructure(std::vector<std::unique_ptr<TGDBFile>> volumes, TDateTime lowestAllowedDate,
                     TDateTime highestAllowedDate, bool dateCorrection, CensusProfile profile,
                     std::chrono::milliseconds progressInterval);

  // The global pages of one volume: [first, held) lie in its file from local page firstLocal on,
  // [held, end) are missing.
  struct VolumeRange {
    uint64_t first = 0;
    uint64_t held = 0;
    uint64_t end = 0;
    uint32_t firstLocal = 0;
  };
  struct Location {
    TGDBFile* volume = nullptr;  // null: no volume holds the page, or it is missing
    uint32_t localPage = 0;
    const VolumeRange* missingFrom = nullptr;  // the range the missing page belongs to
  };
  [[nodiscard]] Location Locate(uint32_t pageNo) const;
  void NumberVolumes();
  // The volume's last global page by its header page, when the entry is whole and plausible; logs
  // a Warning otherwise.
  [[nodiscard]] std::optional<uint64_t> AcceptedLastPage(size_t k, uint64_t first, uint64_t held);
  void ReportBoundary(size_t k, const VolumeRange& range, uint64_t held) const;
  [[nodiscard]] std::string VolumeName(size_t k) const;
  [[nodiscard]] std::string MissingPageText(uint32_t pageNo, const VolumeRange& range) const;
  void RunCensus();
  void ReportCensusEnd();
  void ClassifyPage(TCensusEntry& entry, ByteSpan image, uint8_t knownType);
  void ReportProgress(int64_t pageNo);

  std::vector<std::unique_ptr<TGDBFile>> volumes_;
  std::vector<VolumeRange> ranges_;  // per volume
  std::unique_ptr<TMemTable> census_;
  uint32_t storedPageTotal_ = 0;
  uint32_t pageSize_ = 0;
  TODSPair ods_;
  TDatapagesLists datapagesLists_;
  std::vector<uint32_t> headerPages_, pipPages_, tipPages_, pointerPages_, indexRootPages_, generatorPages_,
      relation0DataPages_, btreePages_, smallBlobPages_;
  std::vector<TBlobDataLink> blobLinks_;
  std::unordered_map<int32_t, std::unordered_set<uint32_t>> listedDataPages_;
  std::set<std::pair<uint32_t, PageReport>> reported_;
  PageTypeCounts counters_{};
  std::unique_ptr<IPageWriteGuard> ownedGuard_;
  IPageWriteGuard* writeGuard_ = nullptr;
  std::chrono::milliseconds progressInterval_;
  uint32_t undefinedPages_ = 0;
  uint32_t reportedTotal_ = 0;  // the page total as the census has counted it so far
  std::chrono::steady_clock::time_point lastProgress_;
  CensusProfile profile_ = CensusProfile::Extractor;
  bool dateCorrection_;
  TDateTime lowestAllowedDate_;
  TDateTime highestAllowedDate_;
};

// Records per data page by ODS and page size when no manual count and no relation value applies:
// a fixed value per page size for ODS 13.1 and 15.0, else the server's (page size - 28) div 17 (the
// data page's 24 fixed bytes with its first 4-byte slot entry; a slot entry and a 13-byte record
// header per record). A blob number is page sequence * this + slot.
[[nodiscard]] int DefaultRecordsPerPage(TODSPair ods, uint32_t pageSize);

}  // namespace tolvenik
