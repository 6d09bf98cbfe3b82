/*
 * Turns a relation id and blob number into a page and slot, checks that the slot holds a blob
 * record, and hands that record to the segment reader, which appends the data to the caller's
 * stream. GetBlob picks the page kind, and for ODS 15.0 it first gathers the relation's small-blob
 * pages, which ReadThroughPages then uses as its candidates. Between calls the object keeps the
 * last page loaded of each kind and an index of pages by sequence, so reading many blobs of one
 * relation repeats little work. A lookup that finds no blob record is logged and gives false.
 */
#include "records/uBlobIBXEExtractor.h"
#include "seams/uEngineInterfaces.h"

#include <algorithm>
#include <limits>

#include "census/uLowestDBStructure.h"
#include "records/uRecordHeader.h"
#include "records/uSlotFaults.h"

namespace tolvenik {
namespace {

std::string Id(uint32_t r, uint64_t n) { return std::to_string(r) + ":" + std::to_string(n); }

}  // namespace

// The structure is not owned. It is dereferenced here and segments_ keeps a reference to it, so it
// must be non-null and outlive the extractor.
TBlobIBXEExtractor::TBlobIBXEExtractor(TLowestDBStructure* lowest, TRecordsPerPage recordsPerPage)
    : lowest_(lowest), recordsPerPage_(std::move(recordsPerPage)), segments_(*lowest) {}

TBlobIBXEExtractor::~TBlobIBXEExtractor() = default;

bool TBlobIBXEExtractor::GetBlob(uint32_t relationId, uint64_t blobNumber, TMemStream& out) {
  // The lookups below take a signed relation id, so an id with its top bit set, such as
  // 0xFFFFFFFF, would reach them as a negative number.
  if (static_cast<int32_t>(relationId) < 0) {
    EngineLog().Error("Blob point to unbound (incorrect) relation. Blob:" + Id(relationId, blobNumber));
    return false;
  }
  if (lowest_->GetODSPair() != TODSPair{15, 0})
    return ReadThroughPages<TDataPage>(relationId, blobNumber, out, false);

  // Only one relation's list is held at a time. The field is 64-bit and starts at -1, which no
  // 32-bit id equals, so the first call builds the list even for relation 0.
  if (smallPagesRelation_ != relationId) {
    smallPages_.clear();
    const TMemTable& census = lowest_->LoadPages();
    for (uint32_t p : lowest_->SmallBlobPages())
      if (const TCensusEntry* e = census.Find(p); e && e->relation == static_cast<int32_t>(relationId))
        smallPages_.push_back(p);
    smallPagesRelation_ = relationId;
  }
  return ReadThroughPages<TSmallBlobsPage>(relationId, blobNumber, out, true);
}

template <class P>
bool TBlobIBXEExtractor::ReadThroughPages(uint32_t r, uint64_t n, TMemStream& out, bool smallBlobs) {
  // Picks the cache that matches P. The branch must be constexpr because the two caches have
  // different types and only one fits the return type.
  std::unique_ptr<P>& cached = [&]() -> std::unique_ptr<P>& {
    if constexpr (std::is_same_v<P, TDataPage>)
      return cachedDataPage_;
    else
      return cachedSmallPage_;
  }();
  try {
    if (r == 0 && n == 0) {
      EngineLog().Warning("Found null blob, or blob pointer was damaged");
      return false;
    }
    // Calling an empty std::function would throw, so a missing callback counts as 0, which the
    // next test rejects before it can become a divisor.
    const int recordsPerPage = recordsPerPage_ ? recordsPerPage_(static_cast<int32_t>(r)) : 0;
    if (recordsPerPage <= 0) {
      EngineLog().Error("Can't find datapage for blob " + Id(r, n) + "." + kCrLf +
                        "The relation's records per data page is " + std::to_string(recordsPerPage) + ".");
      return false;
    }
    // With 50 records per page, blob number 1234 gives sequence 24 here and slot 34 below.
    const uint64_t sequence = n / static_cast<uint64_t>(recordsPerPage);
    // A 40-bit number can exceed a 32-bit sequence: 2^40 - 1 at 100 records per page gives about
    // 11 billion. Cut to 32 bits, it would point at an unrelated page.
    if (sequence > std::numeric_limits<uint32_t>::max()) {
      EngineLog().Error("Can't find root datapage for blob " + Id(r, n) + ": its page sequence " +
                        std::to_string(sequence) + " lies past any data page.");
      return false;
    }
    const auto s = static_cast<uint32_t>(sequence);
    const auto t = static_cast<uint32_t>(n % static_cast<uint64_t>(recordsPerPage));
    const std::string place = " (Seq:" + std::to_string(s) + "; slot:" + std::to_string(t) + ")";

    TLowestDBStructure& lowest = *lowest_;
    const TMemTable& census = lowest.LoadPages();
    const std::vector<uint32_t>* candidates =
        smallBlobs ? &smallPages_ : lowest.GetDatapagesLists().FindByRelation(static_cast<int32_t>(r));
    if (!candidates || candidates->empty()) {
      EngineLog().Error(smallBlobs ? "There are no Type12-pages for blob " + Id(r, n)
                                   : "Can't find datapage for blob " + Id(r, n) + ". There are no such pages?");
      return false;
    }

    // The pages of the relation with sequence s. Released pages keep their old sequence, so where
    // several carry it, the pages that the relation's pointer pages list come first, and the first
    // whose slot t holds a blob record is taken.
    // The candidates by sequence, in their order, found once per relation.
    auto [index, made] = pagesBySequence_.try_emplace({r, smallBlobs});
    // Filled at the first lookup for this relation and page kind, then reused as it stands.
    // Candidates without a census entry are left out.
    if (made)
      for (uint32_t p : *candidates)
        if (const TCensusEntry* e = census.Find(p)) index->second[static_cast<uint32_t>(e->sequence)].push_back(p);
    const auto found = index->second.find(s);
    // A copy, because the partition below reorders it while the index must keep the candidates'
    // order.
    std::vector<uint32_t> bySequence = found != index->second.end() ? found->second : std::vector<uint32_t>{};
    if (bySequence.empty()) {
      EngineLog().Error((smallBlobs ? "Can't find Type12-page for blob " : "Can't find root datapage for blob ") +
                        Id(r, n) + place);
      return false;
    }
    if (bySequence.size() > 1 && !smallBlobs) {
      const auto& listed = lowest.ListedDataPages(static_cast<int32_t>(r));
      // The partition is stable, so pages within the listed and the unlisted group stay in
      // candidate order.
      std::stable_partition(bySequence.begin(), bySequence.end(), [&](uint32_t p) { return listed.count(p) > 0; });
    }
    // Slot faults are reported when a page is loaded, not when the cached one is reused. The
    // returned reference holds only until a different page is loaded, which destroys the cached
    // one.
    auto load = [&](uint32_t p) -> P& {
      if (!cached || cached->GetPageNo() != p) {
        cached.reset();
        cached = LoadPage<P>(&lowest, p);
        ReportSlotFaults(lowest, *cached);
      }
      return *cached;
    };
    auto holdsBlob = [&](P& page) {
      const ByteSpan record = page.GetSlotBytes(t);
      // The size is tested first, so the flags are read only from a record with a whole header.
      return record.size() >= kBlobHeaderSize && (ReadLe<uint16_t>(record, kBlhFlagsOffset) & kRecordFlagBlob) != 0;
    };
    // The fallback when no candidate holds a blob: the checks below then run on the preferred page
    // and log what is wrong with it.
    uint32_t p = bySequence.front();
    if (bySequence.size() > 1) {
      for (uint32_t candidate : bySequence) {
        if (holdsBlob(load(candidate))) {
          p = candidate;
          break;
        }
      }
    }
    // After a search without a match the cache holds the last candidate tried, so the chosen page
    // has to be asked for again.
    P& page = load(p);

    if (t >= page.GetSlotCount()) {
      EngineLog().Error("Can't get slot #" + std::to_string(t) + " on page #" + std::to_string(p) + " for blob " +
                        Id(r, n) + place);
      return false;
    }
    // The blob record: from the slot's offset, as long as the slot says and the page holds.
    const ByteSpan record = page.GetSlotBytes(t);
    if (record.size() < kBlobHeaderSize) {
      EngineLog().Error("Can't get blob-header for blob " + Id(r, n) + place + " on page #" + std::to_string(p));
      return false;
    }
    // Copied before the blob flag is tested, so GetLastHeader also shows the header of a record
    // rejected just below. After an earlier failure it still shows that of a previous call.
    std::copy_n(record.begin(), kBlobHeaderSize, lastHeader_.begin());
    if (!(ReadLe<uint16_t>(record, kBlhFlagsOffset) & kRecordFlagBlob)) {
      EngineLog().Error("Slot #" + std::to_string(t) + " on page #" + std::to_string(p) +
                        " holds no blob record for blob " + Id(r, n) + place);
      return false;
    }
    (void)segments_.ReadRecord(record, Id(r, n) + " (page " + std::to_string(p) + ", slot " + std::to_string(t) + ")",
                               out);
    return true;
  } catch (const std::exception& e) {
    // Exceptions from the census, page loading or data reading end here. Bytes already appended to
    // out stay there.
    EngineLog().Error("Can't find datapage for blob " + Id(r, n) + "." + kCrLf + e.what());
    return false;
  }
}

template bool TBlobIBXEExtractor::ReadThroughPages<TDataPage>(uint32_t, uint64_t, TMemStream&, bool);
template bool TBlobIBXEExtractor::ReadThroughPages<TSmallBlobsPage>(uint32_t, uint64_t, TMemStream&, bool);

}  // namespace tolvenik
