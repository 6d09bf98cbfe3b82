/*
 * Appends a blob's data to a stream, either from the record itself or from the blob pages that
 * share its lead page. ReadRecord chooses by the header; ReadPages starts from a lead page alone,
 * and both paged routes meet in ReadPaged. GatherPages joins the page data in sequence order, and
 * AppendSegments strips the length words from segmented data. Faults travel as strings, empty
 * meaning none, and Complete turns the string into the log line and the returned bool. The map
 * from lead page to pages is built once, on first use, and serves later blobs too.
 */
#include "records/uBlobSegments.h"

#include <algorithm>

#include "census/uLowestDBStructure.h"
#include "pages/uBLOBPage.h"
#include "records/uRecordHeader.h"
#include "seams/uEngineInterfaces.h"

namespace tolvenik {
namespace {

std::string Number(size_t n) { return std::to_string(n); }

// Appends the bytes of the segments in data to out: count segments when a count is given, else up to
// the data's end. The first fault, or empty when every segment was whole.
std::string AppendSegments(ByteSpan data, std::optional<uint32_t> count, TMemStream& out) {
  size_t pos = 0;
  // Without a count the loop runs to the data's end. The bytes 02 00 41 42 01 00 43 give "AB",
  // then "C", and stop at position 7. A count of 0 reads nothing and is no fault.
  for (uint64_t k = 0; count ? k < *count : pos < data.size(); ++k) {
    if (!Fits(data, pos, kBlobSegmentLengthSize)) {
      if (count)
        return "segment " + Number(k + 1) + " of " + Number(*count) + " is missing: the data ends after " +
               Number(pos) + " bytes";
      return "the data ends inside the length word of segment " + Number(k + 1) + ", after " + Number(pos) + " bytes";
    }
    const size_t length = ReadLe<uint16_t>(data, pos);
    pos += kBlobSegmentLengthSize;
    // The length word fitted, so pos is at most data.size() and the subtraction cannot wrap.
    const size_t take = std::min(length, data.size() - pos);
    out.Write(data.data() + pos, take);
    pos += take;
    // If a segment claims 10 bytes and 4 are left, those 4 are already written when the fault is
    // returned.
    if (take < length)
      return "segment " + Number(k + 1) + " claims " + Number(length) + " bytes, " + Number(take) + " are left";
  }
  return {};
}

// True when there is no fault; else logs it and gives false.
bool Complete(const std::string& where, const std::string& fault, const char* state = "is incomplete") {
  if (fault.empty()) return true;
  EngineLog().Warning("Blob " + where + " " + state + ": " + fault + "; the bytes read are kept.");
  return false;
}

}  // namespace

const std::vector<uint32_t>& TBlobSegmentReader::PagesLeadBy(uint32_t leadPage) {
  if (!pagesByLeadBuilt_) {
    std::vector<TBlobDataLink> links = lowest_.BlobPageLinks();
    // The order must put the links of one lead page side by side, since the backward scan below
    // stops at the first link with another lead page.
    std::stable_sort(links.begin(), links.end(),
                     [](const TBlobDataLink& a, const TBlobDataLink& b) { return CompareBlobDataLinks(a, b) < 0; });
    for (size_t i = 0; i < links.size(); ++i) {
      const TBlobDataLink& link = links[i];
      pagesByLead_[link.leadPage].push_back(link.pageNo);
      // A page freed with its blob keeps its lead page and sequence: another blob whose lead page is
      // that page's again finds it beside its own pages.
      for (size_t j = i; j-- > 0 && links[j].leadPage == link.leadPage;) {
        if (links[j].sequence != link.sequence) continue;
        // try_emplace keeps the first repeated pair found for a lead page, and later repeats leave
        // that text alone.
        repeatedSequences_.try_emplace(link.leadPage, "blob pages " + Number(links[j].pageNo) + " and " +
                                                          Number(link.pageNo) + " both carry sequence " +
                                                          Number(link.sequence) + " of it");
        break;
      }
    }
    pagesByLeadBuilt_ = true;
  }
  // The function returns a reference, so an unknown lead page needs an empty list that outlives
  // the call.
  static const std::vector<uint32_t> kNone;
  const auto it = pagesByLead_.find(leadPage);
  return it == pagesByLead_.end() ? kNone : it->second;
}

bool TBlobSegmentReader::IsPaged(const TRecordHeader& header) {
  return header.GetBlobLevel() != 0 && header.GetBlobLeadPage() != 0;
}

bool TBlobSegmentReader::ReadRecord(ByteSpan record, const std::string& where, TMemStream& out) {
  const TRecordHeader header(record);
  const bool stream = header.TestFlag(RecordFlag::StreamBlobOrDelta);
  // The total length goes along so that missing or surplus pages can be noticed.
  if (IsPaged(header)) return ReadPaged(header.GetBlobLeadPage(), stream, header.GetBlobTotalLength(), where, out);

  // The size test guards subspan, which must not start past the end. A record that is no longer
  // than its header has no data.
  const ByteSpan data = record.size() > kBlobRecordHeaderSize ? record.subspan(kBlobRecordHeaderSize) : ByteSpan{};
  // Write works at the stream's current position, so it is moved to the end to append.
  out.SetPosition(out.Size());
  if (!stream) return Complete(where, AppendSegments(data, header.GetBlobSegmentCount(), out));
  const uint32_t total = header.GetBlobTotalLength();
  // Bytes past the total are ignored: a total of 80 with 100 present reads 80 and is complete,
  // while a total of 100 with 80 present reads 80 and is a fault.
  const size_t take = std::min<size_t>(total, data.size());
  out.Write(data.data(), take);
  return Complete(where, take < total ? "the record holds " + Number(data.size()) + " of its " + Number(total) + " bytes"
                                      : std::string());
}

bool TBlobSegmentReader::ReadPages(uint32_t leadPage, bool stream, const std::string& where, TMemStream& out) {
  return ReadPaged(leadPage, stream, std::nullopt, where, out);
}

void TBlobSegmentReader::GatherPages(uint32_t leadPage, TMemStream& out, std::string& fault) {
  const uint32_t pageSize = lowest_.GetPageSize();
  // A 4096-byte page holds at most 4068 bytes of data. The comparison keeps the unsigned
  // subtraction from wrapping on a tiny page size, and the same is done for the image below.
  const size_t maxData = pageSize > kBlobDataOffset ? pageSize - kBlobDataOffset : 0;
  for (uint32_t p : PagesLeadBy(leadPage)) {
    const auto page = LoadPage<TBlobPage>(&lowest_, p);
    const size_t length = page->GetLength();
    const ByteSpan image = page->Image().Bytes();
    const size_t available = image.size() > kBlobDataOffset ? image.size() - kBlobDataOffset : 0;
    // The claimed length is limited both by what a page can hold and by what this image really
    // has, so the write stays inside the image.
    const size_t take = std::min({length, maxData, available});
    // Only the first fault is kept, but the loop goes on, so the data of later pages is still
    // gathered.
    if (take < length && fault.empty())
      fault = length > maxData ? "blob page " + Number(p) + " claims " + Number(length) +
                                     " bytes of data, a page holds " + Number(maxData)
                               : "blob page " + Number(p) + " holds " + Number(available) + " of its " +
                                     Number(length) + " bytes of data";
    if (take) out.Write(image.data() + kBlobDataOffset, take);
  }
}

bool TBlobSegmentReader::ReadPaged(uint32_t leadPage, bool stream, std::optional<uint32_t> totalLength,
                                   const std::string& where, TMemStream& out) {
  // Remembered because out may already hold other data; the difference taken later is what this
  // blob added.
  const size_t before = out.Size();
  out.SetPosition(before);
  std::string fault;
  if (stream) {
    GatherPages(leadPage, out, fault);
  } else {
    // The pages are joined before the segments are split, because a segment or even its length
    // word may begin on one page and end on the next.
    TMemStream gathered;
    GatherPages(leadPage, gathered, fault);
    std::string segmentFault = AppendSegments(gathered.Bytes(), std::nullopt, out);
    // A page fault takes precedence, since a short page can itself cause the segment fault.
    if (fault.empty()) fault = std::move(segmentFault);
  }
  const size_t read = out.Size() - before;
  // For segmented data, read leaves out the length words, just as the header's total does, so the
  // two compare directly.
  if (fault.empty() && totalLength && read < *totalLength)
    fault = "the blob pages hold " + Number(read) + " of its " + Number(*totalLength) + " bytes";
  // A shortfall is reported alone; the checks for surplus or repeated pages run only when nothing
  // is missing.
  if (!fault.empty()) return Complete(where, fault);
  // More than the blob holds: pages of another blob (freed, with this lead page) are among its own.
  if (const auto repeated = repeatedSequences_.find(leadPage); repeated != repeatedSequences_.end())
    fault = repeated->second;
  else if (totalLength && read > *totalLength)
    fault = "the blob pages hold " + Number(read) + " bytes, more than its " + Number(*totalLength);
  // A fault here also gives false, although no byte is missing: with a total of 5000 and 9068
  // bytes read, all 9068 stay in out. An empty fault gives true.
  return Complete(where, fault, "does not match its pages");
}

}  // namespace tolvenik
