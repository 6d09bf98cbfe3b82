/*
 * Walks the database three times and writes each non-empty blob it can read to a file of its own.
 * The first walk goes through the data pages of every relation list, the second through the
 * small-blob pages, and both hand user records to takeBlob, which reads, names and saves. They
 * also gather lead pages in one shared set, and the last walk treats a linked lead page outside
 * that set as a lost blob, so it must run after the other two. An unreadable page or blob is
 * logged and counted, and the walk goes on. The stop flag is tested per list, page, slot and link.
 */
#include "jobs/uBlobExtraction.h"
#include "seams/uEngineInterfaces.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unordered_set>

#include "records/uBlobIBXEExtractor.h"
#include "pages/uDataPage.h"
#include "census/uLowestDBStructure.h"
#include "records/uRecordHeader.h"
#include "records/uSlotFaults.h"
#include "pages/uSmallBlobsPage.h"
#include "base/uZTConvertFn.h"

namespace tolvenik {
namespace {

namespace fs = std::filesystem;
constexpr auto kReportInterval = std::chrono::milliseconds(500);
constexpr const char* kWhere = "THighestDBStructure.ExtractAllBlobsTo(): ";  // the operation the user started

// A file or folder name from database bytes, kept inside `parent`.
fs::path Inside(const fs::path& parent, const std::string& name) {
  const std::string clean = MakeValidFileName(name, false);
  const fs::path result = parent / clean;
  // The names "." and ".." need their own test because their parent path is still `parent`. A
  // separator left in the name makes the result one level deeper, and an absolute name replaces
  // `parent` altogether, so both fail the comparison. Only the path text is compared; the disk is
  // not consulted.
  if (clean == "." || clean == ".." || result.parent_path() != parent)
    throw std::runtime_error("The name \"" + name + "\" does not make a file name inside \"" + parent.string() + "\"");
  return result;
}

void Save(const fs::path& file, const TMemStream& stream) {
  // A relation's folder comes into being with its first saved blob, so relations without blobs
  // leave no empty folder.
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stream.Vector().data()), static_cast<std::streamsize>(stream.Size()));
  if (!out) throw std::runtime_error("Cannot write \"" + file.string() + "\"");
}

}  // namespace

bool ReadBlobByLeadPage(TBlobIBXEExtractor& blobReader, uint32_t leadPage, bool stream, TMemStream& out) {
  return blobReader.Segments().ReadPages(leadPage, stream, "with lead page " + std::to_string(leadPage), out);
}

TBlobExtractionCounts ExtractAllBlobs(const TBlobExtractionSource& source, const std::string& folder,
                                      const TStopFlag& stop) {
  TBlobExtractionCounts counts;
  counts.stopped = true;  // until the last walk ends
  // A stop set before the start returns here, before the target folder is created.
  if (stop) return counts;
  IEngineLog& log = EngineLog();
  IEngineHost& host = EngineHost();
  const fs::path root = fs::path(folder);
  fs::create_directories(root);
  TLowestDBStructure& lowest = source.lowest;
  const TMemTable& census = lowest.LoadPages();
  std::unordered_set<uint32_t> leadPages;
  auto last = std::chrono::steady_clock::now();
  // The progress report and the slot loops share this one timer. A true answer restarts the
  // interval, so the caller that gets it must do the pending work at once.
  auto due = [&]() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last <= kReportInterval) return false;
    last = now;
    return true;
  };
  // At most every 500 ms: the progress of a phase's walk, and pending window messages.
  auto report = [&](size_t count, size_t done) {
    if (!due()) return;
    host.SetProgress(0, static_cast<double>(count) - 1, static_cast<double>(done));
    host.ProcessMessages();
  };
  auto announce = [&](const std::string& phase) {
    log.Info(phase);
    host.SetStatusText(phase);
  };

  // Remembers the last relation looked up, so consecutive pages of one relation ask for its name
  // once. The reference that nameOf returns changes its text at the next call with another id. A
  // relation without a name becomes "Lost", and its folder still carries the id, as in "Lost_130",
  // which keeps it apart from the "Lost" folder of the last walk.
  int32_t namedRelation = -1;
  std::string relationName;
  auto nameOf = [&](int32_t relationId) -> const std::string& {
    if (relationId != namedRelation) {
      relationName = source.relationName ? source.relationName(relationId) : std::string();
      if (relationName.empty()) relationName = "Lost";
      namedRelation = relationId;
    }
    return relationName;
  };

  // One blob record: inline data or blob pages; saved under the relation's folder.
  TBlobSegmentReader& segments = source.blobReader.Segments();
  // The record must hold at least kBlobHeaderSize bytes; both callers test this before the call.
  // Reading and saving have separate try blocks, so a blob that was read but could not be saved
  // counts both as found and as a failure.
  auto takeBlob = [&](int32_t relationId, uint32_t pageNo, size_t slot, ByteSpan record, bool type12) {
    const TRecordHeader header(record);
    if (!header.TestFlag(RecordFlag::Blob)) return;
    if (header.GetBlobTotalLength() == 0) return;
    const uint32_t lead = header.GetBlobLeadPage();
    TMemStream blob;
    bool ok = true;
    try {
      const bool paged = TBlobSegmentReader::IsPaged(header);
      // Noted before the read, so that a blob whose read throws is not taken up again as a lost
      // one by the last walk.
      if (paged) leadPages.insert(lead);
      ok = segments.ReadRecord(record,
                               "of relation " + std::to_string(relationId) + " (" + (type12 ? "Type12-page " : "page ") +
                                   std::to_string(pageNo) + ", slot " + std::to_string(slot) + ")",
                               blob);
      ++(paged ? counts.externalBlobs : counts.inlineBlobs);
    } catch (const std::exception& e) {
      ++counts.failures;
      log.Error(std::string(kWhere) + (type12 ? "Can not read blob for slot: " + std::to_string(slot) + " of Type12-page "
                                              : "Can not read blob for record #" + std::to_string(slot) +
                                                    " of data page ") +
                std::to_string(pageNo) + kCrLf + e.what());
      return;
    }
    try {
      const std::string& name = nameOf(relationId);
      const fs::path dir = Inside(root, name + "_" + std::to_string(relationId));
      // For relation CUSTOMER with id 130, data page 512, slot 3 and lead page 900 this gives
      // "CUSTOMER_Rel130_dp512_sl3_fp900.blob", and ".blob_bad" at the end when the data came out
      // short. Page and slot keep the names within one relation distinct.
      const std::string file = name + "_Rel" + std::to_string(relationId) + "_dp" + std::to_string(pageNo) + "_sl" +
                               std::to_string(slot) + (lead ? "_fp" + std::to_string(lead) : "") + ".blob" +
                               (ok ? "" : "_bad");
      if (blob.Size() > 0) {
        Save(Inside(dir, file), blob);
        // Counted after Save returns, so only a short blob that really has a file is included.
        if (!ok) ++counts.badBlobs;
      }
    } catch (const std::exception& e) {
      ++counts.failures;
      log.Error(std::string(kWhere) + (type12 ? "Can not process slot #" : "Can not process record #") +
                std::to_string(slot) + (type12 ? " of Type12-page " : " of data page ") + std::to_string(pageNo) +
                kCrLf + e.what());
    }
  };

  const int32_t minUser = source.minUserRelationId;
  announce("Extract all blobs having an existing root...");
  const TDatapagesLists& lists = lowest.GetDatapagesLists();
  // Runs from the last list to the first. With three lists the index goes 2, 1, 0 while the
  // reported progress goes 0, 1, 2.
  for (size_t index = lists.Count(); index-- > 0;) {
    report(lists.Count(), lists.Count() - 1 - index);
    if (stop) return counts;
    int32_t relationId = -1;
    const auto* pages = lists.GetByIndex(index, relationId);
    if (!pages) continue;
    const bool user = relationId >= minUser;
    for (uint32_t pageNo : *pages) {
      std::unique_ptr<TDataPage> page;
      try {
        page = LoadPage<TDataPage>(&lowest, pageNo);
      } catch (const std::exception& e) {
        // A page of a system relation that cannot be loaded is passed over without a log line or a
        // count, since none of its blobs would have been saved.
        if (user) {
          ++counts.failures;
          log.Error(std::string(kWhere) + "Can not get access to blob on data page " + std::to_string(pageNo) +
                    " - skipped." + kCrLf + e.what());
        }
        continue;
      }
      ReportSlotFaults(lowest, *page);
      for (size_t slot = 0; slot < page->GetSlotCount(); ++slot) {
        if (due()) host.ProcessMessages();
        if (stop) return counts;
        const ByteSpan record = page->GetSlotBytes(slot);
        if (record.size() < kBlobHeaderSize) continue;
        if (!user) {
          // Blobs of system relations are not extracted, but their pages are no lost blobs either.
          const TRecordHeader header(record);
          if (header.TestFlag(RecordFlag::Blob) && TBlobSegmentReader::IsPaged(header))
            leadPages.insert(header.GetBlobLeadPage());
          continue;
        }
        takeBlob(relationId, pageNo, slot, record, false);
      }
    }
  }

  announce("Check for XE-blobs...");
  const auto& smallPages = lowest.SmallBlobPages();
  for (size_t index = 0; index < smallPages.size(); ++index) {
    report(smallPages.size(), index);
    if (stop) return counts;
    const uint32_t pageNo = smallPages[index];
    const TCensusEntry* entry = census.Find(pageNo);
    // The relation of a small-blob page comes from the census. A page without an entry there, or
    // one of a system relation, is skipped whole.
    if (!entry || entry->relation < minUser) continue;
    std::unique_ptr<TSmallBlobsPage> page;
    try {
      page = LoadPage<TSmallBlobsPage>(&lowest, pageNo);
    } catch (const std::exception& e) {
      ++counts.failures;
      log.Error(std::string(kWhere) + "Can not get access to XE-blob on Type12-page " + std::to_string(pageNo) +
                " - skipped." + kCrLf + e.what());
      continue;
    }
    ReportSlotFaults(lowest, *page);
    for (size_t slot = 0; slot < page->GetSlotCount(); ++slot) {
      if (due()) host.ProcessMessages();
      if (stop) return counts;
      const ByteSpan record = page->GetSlotBytes(slot);
      if (record.size() < kBlobHeaderSize) {
        // An empty slot is passed over silently. One with some bytes but fewer than a blob header
        // is a failure here, while the data-page walk skips both kinds without a word.
        if (!record.empty()) {
          ++counts.failures;
          log.Error("Can't get blob-header for relation " + std::to_string(entry->relation) + " (" +
                    nameOf(entry->relation) + ") from Type12-page #" + std::to_string(pageNo) + " slot: " +
                    std::to_string(slot));
        }
        continue;
      }
      takeBlob(entry->relation, pageNo, slot, record, true);
    }
  }

  announce("Extract lost blobs...");
  const auto& links = lowest.BlobPageLinks();
  for (size_t index = 0; index < links.size(); ++index) {
    report(links.size(), index);
    if (stop) return counts;
    const TBlobDataLink& link = links[index];
    // The insert succeeds only for a lead page not met before, so one test drops blobs that a
    // record pointed to as well as repeated links. With 900 already in the set, links to 900, 905
    // and 905 lead to one read, that of 905.
    if (link.leadPage == 0 || !leadPages.insert(link.leadPage).second) continue;
    try {
      // Whether a lost blob was stored as segments or as one stream is not known: its bytes are
      // saved as they stand on its pages.
      TMemStream blob;
      const bool ok = ReadBlobByLeadPage(source.blobReader, link.leadPage, true, blob);
      ++counts.lostBlobs;
      if (blob.Size() > 0 && !ok) ++counts.badBlobs;
      if (blob.Size() > 0)
        Save(Inside(root / "Lost", "Lost_dp" + std::to_string(link.pageNo) + "_sl" + std::to_string(index) + "_fp" +
                                       std::to_string(link.leadPage) + ".blob" + (ok ? "" : "_bad")),
             blob);
    } catch (const std::exception& e) {
      ++counts.failures;
      log.Error("Can not process lost blob detection for first page " + std::to_string(link.leadPage) + kCrLf + e.what());
    }
  }

  host.ResetProgress();
  counts.stopped = false;
  return counts;
}

std::string TBlobExtractionCounts::SummaryText() const {
  // Only the three found counts appear in the text; badBlobs and failures have to be read from the
  // fields.
  return "Extracting complete!" + kCrLf + "Found:" + kCrLf + "   inline blob: " + std::to_string(inlineBlobs) + kCrLf +
         "   external blob: " + std::to_string(externalBlobs) + kCrLf +
         "   recovered lost blob: " + std::to_string(lostBlobs) + kCrLf + "Note: Empty (zero-length) blobs are not saved.";
}

}  // namespace tolvenik
