#include "records/uBlobIBXEExtractor.h"
#include "seams/uEngineInterfaces.h"

#include <algorithm>
#include <limits>

#include "census/uLowestDBStructure.h"
#include "pages/uDataPointerPage.h"
#include "records/uRecordHeader.h"

namespace tolvenik {
namespace {


constexpr size_t kSegmentLengthSize = 2;

std::string Id(uint32_t r, uint64_t n) { return std::to_string(r) + ":" + std::to_string(n); }

// Appends segmented data (16-bit length, then the bytes) to the output, stopping at the data's end.
void AppendSegments(ByteSpan data, TMemStream& out) {
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t m = pos + kSegmentLengthSize <= data.size() ? ReadLe<uint16_t>(data, pos) : 0;
    pos += kSegmentLengthSize;
    if (pos >= data.size()) break;
    const size_t take = std::min(m, data.size() - pos);
    out.Write(data.data() + pos, take);
    pos += take;
  }
}

}  // namespace

TBlobIBXEExtractor::TBlobIBXEExtractor(TLowestDBStructure* lowest, TRecordsPerPage recordsPerPage)
    : lowest_(lowest), recordsPerPage_(std::move(recordsPerPage)) {}

TBlobIBXEExtractor::~TBlobIBXEExtractor() = default;

bool TBlobIBXEExtractor::GetBlob(uint32_t relationId, uint64_t blobNumber, TMemStream& out) {
  if (static_cast<int32_t>(relationId) < 0) {
    EngineLog().Error("Blob point to unbound (incorrect) relation. Blob:" + Id(relationId, blobNumber));
    return false;
  }
  if (lowest_->GetODSPair() != TODSPair{15, 0})
    return ReadThroughPages<TDataPage>(relationId, blobNumber, out, false);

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

const std::unordered_set<uint32_t>& TBlobIBXEExtractor::ListedDataPages(uint32_t relationId) {
  auto [it, inserted] = listedByRelation_.try_emplace(relationId);
  if (inserted) {
    TLowestDBStructure& lowest = *lowest_;
    const TMemTable& census = lowest.LoadPages();
    for (uint32_t p : lowest.PointerPages()) {
      const TCensusEntry* e = census.Find(p);
      if (!e || e->relation != static_cast<int32_t>(relationId)) continue;
      try {
        const auto page = LoadPage<TDataPointerPage>(&lowest, p);
        for (uint32_t d : page->GetDataPageNumbers()) it->second.insert(d);
      } catch (const std::exception&) {
        // an unreadable pointer page lists nothing; the census still has the data pages
      }
    }
  }
  return it->second;
}

template <class P>
bool TBlobIBXEExtractor::ReadThroughPages(uint32_t r, uint64_t n, TMemStream& out, bool smallBlobs) {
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
    const int recordsPerPage = recordsPerPage_ ? recordsPerPage_(static_cast<int32_t>(r)) : 0;
    if (recordsPerPage <= 0) {
      EngineLog().Error("Can't find datapage for blob " + Id(r, n) + "." + kCrLf +
                        "The relation's records per data page is " + std::to_string(recordsPerPage) + ".");
      return false;
    }
    const uint64_t sequence = n / static_cast<uint64_t>(recordsPerPage);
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
    std::vector<uint32_t> bySequence;
    for (uint32_t p : *candidates)
      if (const TCensusEntry* e = census.Find(p); e && static_cast<uint32_t>(e->sequence) == s) bySequence.push_back(p);
    if (bySequence.empty()) {
      EngineLog().Error((smallBlobs ? "Can't find Type12-page for blob " : "Can't find root datapage for blob ") +
                        Id(r, n) + place);
      return false;
    }
    if (bySequence.size() > 1 && !smallBlobs) {
      const auto& listed = ListedDataPages(r);
      std::stable_partition(bySequence.begin(), bySequence.end(), [&](uint32_t p) { return listed.count(p) > 0; });
    }
    auto load = [&](uint32_t p) -> P& {
      if (!cached || cached->GetPageNo() != p) {
        cached.reset();
        cached = LoadPage<P>(&lowest, p);
      }
      return *cached;
    };
    auto holdsBlob = [&](P& page) {
      const TDataSlot* slot = FindSlot(page, t);
      if (!slot || slot->offset == 0 || slot->length < kBlobHeaderSize) return false;
      const ByteSpan image = page.Image().Bytes();
      return Fits(image, slot->offset, kBlobHeaderSize) &&
             (ReadLe<uint16_t>(image, slot->offset + kBlhFlagsOffset) & kRecordFlagBlob) != 0;
    };
    uint32_t p = bySequence.front();
    if (bySequence.size() > 1) {
      for (uint32_t candidate : bySequence) {
        if (holdsBlob(load(candidate))) {
          p = candidate;
          break;
        }
      }
    }
    P& page = load(p);

    const TDataSlot* slot = FindSlot(page, t);
    if (!slot) {
      EngineLog().Error("Can't get slot #" + std::to_string(t) + " on page #" + std::to_string(p) + " for blob " +
                        Id(r, n) + place);
      return false;
    }
    // The blob record: from the slot's offset, as long as the slot says and the page holds.
    const ByteSpan image = page.Image().Bytes();
    const size_t offset = slot->offset;
    const size_t recordLength = offset < image.size() ? std::min<size_t>(slot->length, image.size() - offset) : 0;
    if (offset == 0 || recordLength < kBlobHeaderSize) {
      EngineLog().Error("Can't get blob-header for blob " + Id(r, n) + place + " on page #" + std::to_string(p));
      return false;
    }
    const ByteSpan record = image.subspan(offset, recordLength);
    std::copy_n(record.begin(), kBlobHeaderSize, lastHeader_.begin());
    const uint16_t flags = ReadLe<uint16_t>(record, kBlhFlagsOffset);
    if (!(flags & kRecordFlagBlob)) {
      EngineLog().Error("Slot #" + std::to_string(t) + " on page #" + std::to_string(p) +
                        " holds no blob record for blob " + Id(r, n) + place);
      return false;
    }
    const uint8_t level = record[kBlhLevelOffset];
    const uint32_t leadPage = ReadLe<uint32_t>(record, kBlhLeadPageOffset);
    const bool stream = (flags & kRecordFlagStreamBlob) != 0;
    if (level != 0 && leadPage != 0) return ReadPaged(r, n, leadPage, stream, out);

    const ByteSpan data = record.subspan(kBlobHeaderSize);
    const std::string where = Id(r, n) + " (Seq:" + std::to_string(s) + ")  on page #" + std::to_string(p) +
                              " at slot #" + std::to_string(t);
    if (stream) {
      const uint32_t total = ReadLe<uint32_t>(record, kBlhTotalLengthOffset);
      const size_t take = std::min<size_t>(total, data.size());
      out.Write(data.data(), take);
      if (take < total)
        EngineLog().Error("Can't read all requested data of level-0 streamed unsegmented blob " + where +
                          "; Expected size: " + std::to_string(total));
      return true;
    }
    const uint32_t segments = ReadLe<uint32_t>(record, kBlhSegmentCountOffset);
    size_t pos = 0;
    for (uint32_t k = 0; k < segments; ++k) {
      if (!Fits(data, pos, kSegmentLengthSize)) {
        EngineLog().Error("Can't read all requested data of level-0 streamed segmented blob " + where +
                          "; bad segment: " + std::to_string(k));
        break;
      }
      size_t m = ReadLe<uint16_t>(data, pos);
      pos += kSegmentLengthSize;
      if (m > data.size() - pos) {
        m = data.size() - pos;
        EngineLog().Error("Wrong blob segment length of level-0 streamed segmented blob " + where +
                          "; bad segment: " + std::to_string(k) +
                          "; Read only data fitted in the current record segment");
      }
      out.Write(data.data() + pos, m);
      pos += m;
    }
    return true;
  } catch (const std::exception& e) {
    EngineLog().Error("Can't find datapage for blob " + Id(r, n) + "." + kCrLf + e.what());
    return false;
  }
}

const std::vector<uint32_t>& TBlobIBXEExtractor::PagesLeadBy(uint32_t leadPage) {
  if (!pagesByLeadBuilt_) {
    std::vector<TBlobDataLink> links = lowest_->BlobPageLinks();
    std::stable_sort(links.begin(), links.end(),
                     [](const TBlobDataLink& a, const TBlobDataLink& b) { return CompareBlobDataLinks(a, b) < 0; });
    for (const auto& link : links) pagesByLead_[link.leadPage].push_back(link.pageNo);
    pagesByLeadBuilt_ = true;
  }
  static const std::vector<uint32_t> kNone;
  const auto it = pagesByLead_.find(leadPage);
  return it == pagesByLead_.end() ? kNone : it->second;
}

bool TBlobIBXEExtractor::ReadPaged(uint32_t r, uint64_t n, uint32_t leadPage, bool stream, TMemStream& out) {
  TLowestDBStructure& lowest = *lowest_;
  const size_t maxData = lowest.GetPageSize() > kBlobDataOffset ? lowest.GetPageSize() - kBlobDataOffset : 0;
  TMemStream gathered;
  TMemStream& target = stream ? out : gathered;
  for (uint32_t p : PagesLeadBy(leadPage)) {
    const auto page = LoadPage<TBlobPage>(&lowest, p);
    size_t c = page->GetLength();
    if (c > maxData) {
      EngineLog().Error("Can't complete blob " + Id(r, n) + "; Error on page #" + std::to_string(p) +
                        "; Blob page data set more than page size (" + std::to_string(c) + ")!");
      c = maxData;
    }
    const ByteSpan image = page->Image().Bytes();
    const size_t available = image.size() > kBlobDataOffset ? image.size() - kBlobDataOffset : 0;
    if (available < c) EngineLog().Error("Can't complete blob " + Id(r, n) + "; Error on page #" + std::to_string(p));
    target.Write(image.data() + kBlobDataOffset, std::min(c, available));
  }
  if (!stream) AppendSegments(gathered.Bytes(), out);
  return true;
}

template bool TBlobIBXEExtractor::ReadThroughPages<TDataPage>(uint32_t, uint64_t, TMemStream&, bool);
template bool TBlobIBXEExtractor::ReadThroughPages<TSmallBlobsPage>(uint32_t, uint64_t, TMemStream&, bool);

}  // namespace tolvenik
