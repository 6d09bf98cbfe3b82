/*
 * Turns the slots of a relation's data pages into decoded records. The page readers filter a slot
 * by its header, then ReadSlotRecord copies its raw bytes, joins fragments, unpacks them and, for
 * an old version stored as differences, applies these to the image of its newer version. Row
 * pages, back pointers and version images are gathered per relation on first need and stay for the
 * extracter's lifetime, so later calls reuse what was first found. Most read failures are logged
 * and confined to a slot, a version chain or a page, which leaves the neighbouring records
 * readable.
 */
#include "records/uRelationRecordExtracter.h"
#include "seams/uEngineInterfaces.h"

#include <set>
#include <utility>

#include "census/uLowestDBStructure.h"
#include "records/uRowDataPages.h"
#include "records/uSlotFaults.h"

namespace tolvenik {
namespace {

std::string Where(uint32_t page, int64_t slot) {
  return "page " + std::to_string(page) + ", slot " + std::to_string(slot);
}

}  // namespace

std::unique_ptr<TCustomRecord> TAbstractRecordConstructor::CreateRecord(TLowestDBStructure* structure,
                                                                        int32_t slot) const {
  return std::make_unique<TCustomRecord>(structure, slot);
}

// The two kind bits are tested separately, so a record that is both deleted and an old version
// needs both: filter 1 lets it past the first test but the second drops it, while filter 3
// delivers it. The last three flags exclude a record whatever the filter says.
bool PassesRecordKindFilter(const TRecordHeader& header, int filter) {
  if (header.TestFlag(RecordFlag::Deleted) && !(filter & kRecordKindDeleted)) return false;
  if (header.TestFlag(RecordFlag::OldVersion) && !(filter & kRecordKindOldVersion)) return false;
  return !header.TestFlag(RecordFlag::SkipAll) && !header.TestFlag(RecordFlag::Blob) &&
         !header.TestFlag(RecordFlag::Fragment);
}

TRecordList TRelationRecordExtracter::GetRecords(int32_t relationId, const TAbstractRecordConstructor& constructor,
                                                 int filter) {
  TRecordList list;
  TLowestDBStructure& lowest = *lowest_;
  const auto* pages = GetRowPages(relationId);
  if (!pages) {
    EngineLog().Line(EngineLineKind::kRelationWithoutDataPages,
                     "Relation " + std::to_string(relationId) + " has no datapages.");
    return list;
  }
  const TMemTable& census = lowest.LoadPages();
  for (uint32_t pageNo : *pages) {
    if (!census.Find(pageNo)) {
      EngineLog().Error("Cannot transformate # for data page - skipped.");
      continue;
    }
    // Slot failures are already caught inside ReadPageRecords, so what arrives here is mainly a
    // page that cannot be loaded. The list keeps the records of earlier pages and the loop goes
    // on.
    try {
      auto page = LoadPage<TDataPage>(&lowest, pageNo);
      ReadPageRecords(*page, constructor, filter, list);
    } catch (const std::exception& e) {
      EngineLog().Error("Error while trying to create data page" + std::to_string(pageNo) + kCrLf + e.what());
    }
  }
  return list;
}

// The returned pointer refers into rowPages_, a std::map whose nodes stay put, so it remains valid
// while other relations are added during a page walk. A null result is not stored; such a relation
// is looked up again on the next call.
const std::vector<uint32_t>* TRelationRecordExtracter::GetRowPages(int32_t relationId) {
  if (const auto it = rowPages_.find(relationId); it != rowPages_.end()) return &it->second;
  const auto* pages = lowest_->GetDatapagesLists().FindByRelation(relationId);
  if (!pages) return nullptr;
  return &rowPages_.emplace(relationId, RowDataPages(*lowest_, relationId, *pages)).first->second;
}

std::optional<TRecordHeader> TRelationRecordExtracter::SlotPassesFilter(const TDataPage& page, size_t slot, int filter) {
  // The slot is looked at in the page before a record object is made: empty and damaged slots and
  // records the filter drops (continuation fragments among them) are neither copied nor decoded.
  const ByteSpan bytes = page.GetSlotBytes(slot);
  if (bytes.empty()) return std::nullopt;
  TRecordHeader header(bytes);
  if (!PassesRecordKindFilter(header, filter)) return std::nullopt;
  return header;
}

// Works on a record already tied to its slot index, by construction or by Reset. A failed Unpack
// is logged here and gives false; other exceptions pass to the slot loop of the caller, which logs
// them.
bool TRelationRecordExtracter::ReadSlotRecord(TDataPage& page, size_t slot, ByteSpan bytes,
                                              const TRecordHeader& header, TCustomRecord& record) {
  const uint32_t pageNo = page.GetPageNo();
  // The old-version flag is tested first because IsStoredAsDifferences may scan the whole
  // relation. A caller whose filter drops old versions therefore does not pay for that scan here.
  const bool delta = header.TestFlag(RecordFlag::OldVersion) && IsStoredAsDifferences(page.GetRelation(), pageNo, slot);
  record.SetRecordPageNumber(pageNo);
  record.Image().Assign(bytes);
  // Both page numbers must be set before the steps below: AppendFragments takes this one for its
  // messages and loop check, and RebuildFromDifferences looks up the record page number.
  record.SetPageNumber(pageNo);
  // Joining comes before Unpack, which would otherwise see just the first piece of the record.
  if (header.TestFlag(RecordFlag::Incomplete)) AppendFragments(record);
  record.SetDelta(delta);
  try {
    record.Unpack();
  } catch (const std::exception& e) {
    EngineLog().Error("Cannot load struct for datapage record. PageNum=" + std::to_string(pageNo) +
                      "; RecNumber=" + std::to_string(slot) + kCrLf + e.what());
    return false;
  }
  return !delta || RebuildFromDifferences(page.GetRelation(), record);
}

void TRelationRecordExtracter::LogSlotError(uint32_t pageNo, size_t slot, const std::exception& e) {
  EngineLog().Error("Cannot extract datapage (PageNum=" + std::to_string(pageNo) + ") record (RecNumber=" +
                    std::to_string(slot) + "). Error: " + e.what());
}

void TRelationRecordExtracter::ReadPageRecords(TDataPage& page, const TAbstractRecordConstructor& constructor,
                                               int filter, TRecordList& list) {
  ReportSlotFaults(*lowest_, page);
  const size_t count = page.GetSlotCount();
  for (size_t i = 0; i < count; ++i) {
    try {
      const auto header = SlotPassesFilter(page, i, filter);
      if (!header) continue;
      std::unique_ptr<TCustomRecord> record = constructor.CreateRecord(lowest_, static_cast<int32_t>(i));
      if (ReadSlotRecord(page, i, page.GetSlotBytes(i), *header, *record)) list.push_back(std::move(record));
    } catch (const std::exception& e) {
      LogSlotError(page.GetPageNo(), i, e);
    }
  }
}

// The damaged list also holds slots that are not hidden by an earlier record; GetHiddenSlotBytes
// gives no bytes for those and they are passed over. The bytes are handed on to ReadSlotRecord,
// since GetSlotBytes treats these slots as damaged.
void TRelationRecordExtracter::ReadHiddenPageRecords(TDataPage& page, const TAbstractRecordConstructor& constructor,
                                                     int filter, TRecordList& list) {
  const TSlotCheck& check = page.GetSlotCheck();
  for (const size_t i : check.damaged) {
    try {
      const ByteSpan bytes = page.GetHiddenSlotBytes(i);
      if (bytes.empty()) continue;
      const TRecordHeader header(bytes);
      if (!PassesRecordKindFilter(header, filter)) continue;
      std::unique_ptr<TCustomRecord> record = constructor.CreateRecord(lowest_, static_cast<int32_t>(i));
      if (ReadSlotRecord(page, i, bytes, header, *record)) list.push_back(std::move(record));
    } catch (const std::exception& e) {
      LogSlotError(page.GetPageNo(), i, e);
    }
  }
}

void TRelationRecordExtracter::VisitPageRecords(TDataPage& page, int filter, TCustomRecord& record,
                                                const std::function<void(const TCustomRecord&)>& visit) {
  ReportSlotFaults(*lowest_, page);
  const size_t count = page.GetSlotCount();
  for (size_t i = 0; i < count; ++i) {
    // The visitor runs outside the try block, so an exception it throws reaches the caller instead
    // of being logged as a slot error. The flag also keeps a half-read record from being visited.
    bool delivered = false;
    try {
      const auto header = SlotPassesFilter(page, i, filter);
      if (!header) continue;
      record.Reset(static_cast<int32_t>(i));
      delivered = ReadSlotRecord(page, i, page.GetSlotBytes(i), *header, record);
    } catch (const std::exception& e) {
      LogSlotError(page.GetPageNo(), i, e);
    }
    if (delivered) visit(record);
  }
}

const std::map<TRelationRecordExtracter::TSlotPlace, TRelationRecordExtracter::TSlotPlace>&
TRelationRecordExtracter::DifferenceTargets(int32_t relationId) {
  // The entry is made before the scan, so a relation without pages or differences keeps an empty
  // map and is not scanned again.
  auto [it, inserted] = differenceTargets_.try_emplace(relationId);
  if (inserted) {
    // One pass over the relation's record headers: every whole record with flag 6 names the slot of
    // its back version.
    TLowestDBStructure& lowest = *lowest_;
    if (const auto* pages = GetRowPages(relationId)) {
      for (uint32_t p : *pages) {
        try {
          auto page = LoadPage<TDataPage>(&lowest, p);
          for (size_t i = 0; i < page->GetSlotCount(); ++i) {
            const ByteSpan bytes = page->GetSlotBytes(i);
            if (bytes.empty()) continue;
            const TRecordHeader h(bytes);
            if (h.TestFlag(RecordFlag::StreamBlobOrDelta) && !h.TestFlag(RecordFlag::Blob) &&
                !h.TestFlag(RecordFlag::Fragment) && h.GetBackVersionPage() != 0)
              it->second.try_emplace({h.GetBackVersionPage(), h.GetBackVersionLine()},
                                     TSlotPlace{p, static_cast<uint32_t>(i)});
          }
        } catch (const std::exception&) {
          // a page that cannot be read names no back version; the reading itself reports it
        }
      }
    }
  }
  return it->second;
}

// An old version's own header does not tell how it is stored; the flag sits on the newer record
// that points to it. That is why the answer needs the relation-wide map.
bool TRelationRecordExtracter::IsStoredAsDifferences(int32_t relationId, uint32_t pageNo, uint32_t slot) {
  return DifferenceTargets(relationId).count({pageNo, slot}) > 0;
}

// AppendFragments strips the headers of later pieces, so a joined record has one header in front,
// in the longer form if the first piece was marked incomplete. A record no longer than its header
// yields an empty span. The span points into the record's raw image and must not outlive it.
ByteSpan TRelationRecordExtracter::DifferenceBytes(const TCustomRecord& record) {
  const TRecordHeader* header = record.GetHeader();
  const ByteSpan raw = record.Image().Bytes();
  const size_t start = header && header->TestFlag(RecordFlag::Incomplete) ? kFragmentedRecordHeaderSize
                                                                          : kRecordHeaderSize;
  return raw.size() > start ? raw.subspan(start) : ByteSpan{};
}

// Takes the newer version's place, not that of the record being rebuilt. Say A is whole and B, C
// and D are successively older differences: to rebuild D the call starts at C, climbs with chain =
// [C, B] to A, then makes B from A and C from B. The caller applies D's own differences to the
// returned image of C.
std::optional<std::vector<uint8_t>> TRelationRecordExtracter::VersionImage(int32_t relationId, TSlotPlace place,
                                                                           const std::string& origin,
                                                                           std::set<TSlotPlace>& visited) {
  auto& images = versionImages_[relationId];
  const auto& targets = DifferenceTargets(relationId);
  auto fail = [&](TSlotPlace at, const std::string& why) -> std::optional<std::vector<uint8_t>> {
    EngineLog().Warning("Record (" + origin + ") is an old version stored as differences; its version at " +
                        Where(at.first, at.second) + " " + why + "; the old version is skipped.");
    return std::nullopt;
  };
  // Reads the record in the slot, its fragments joined; nothing (and why) when it holds no record
  // of the row.
  auto read = [&](TSlotPlace at, TCustomRecord& version, std::string& why) {
    if (at.first >= lowest_->GetStoredPageTotal()) {
      why = "lies outside the database";
      return false;
    }
    std::unique_ptr<TDataPage> page;
    try {
      page = LoadPage<TDataPage>(lowest_, at.first);
    } catch (const std::exception& e) {
      why = std::string("cannot be read: ") + e.what();
      return false;
    }
    version.SetRecordPageNumber(at.first);
    // ReadSlot takes the slot from the record itself, so the version passed in must have been
    // constructed with at.second.
    if (!ReadSlot(*page, version)) {
      why = "holds no record";
      return false;
    }
    const TRecordHeader header(version.Image().Bytes());
    if (header.TestFlag(RecordFlag::Blob) || header.TestFlag(RecordFlag::Fragment)) {
      why = "holds no record of the row";
      return false;
    }
    if (header.TestFlag(RecordFlag::Incomplete)) AppendFragments(version);
    return true;
  };

  // Up the chain of newer versions, without recursion, to a version whose image is known: one read
  // before, or one that is whole. Each step names a slot not visited before, so the walk ends
  // within the relation's records.
  std::vector<TSlotPlace> chain;
  // A failure is kept for every version of the chain walked so far: their older versions fail at once.
  auto failChain = [&](TSlotPlace at, const std::string& why) {
    for (const TSlotPlace& walked : chain) images[walked] = std::nullopt;
    return fail(at, why);
  };
  std::optional<std::vector<uint8_t>> image;
  for (TSlotPlace at = place;;) {
    if (const auto known = images.find(at); known != images.end()) {
      // A stored entry without an image marks an earlier failure, so the chain is given up without
      // reading its pages again.
      if (!known->second) return failChain(at, "could not be rebuilt");
      image = known->second;
      break;
    }
    // The caller has put the record being rebuilt into this set, so a chain that leads back to it
    // is caught as well as a loop among the newer versions.
    if (!visited.insert(at).second) return failChain(at, "is met again in its chain of newer versions");
    const auto newer = targets.find(at);
    if (newer == targets.end()) {
      TCustomRecord version(lowest_, static_cast<int32_t>(at.second));
      std::string why;
      if (!read(at, version, why)) {
        // This version has not been pushed onto the chain, so failChain would not mark it; its
        // failure is stored separately.
        images[at] = std::nullopt;
        return failChain(at, why);
      }
      version.Unpack();
      image = std::move(version.Data().Vector());
      images[at] = image;
      break;
    }
    chain.push_back(at);
    at = newer->second;
  }
  // Down again: each version is its newer version's image with its own differences applied.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TCustomRecord version(lowest_, static_cast<int32_t>(it->second));
    std::string why;
    if (read(*it, version, why)) {
      version.SetDelta(true);
      version.Unpack();
      image = ApplyDifferences(*image, DifferenceBytes(version));
      if (!image) why = "has differences that run past its newer version's image";
    }
    if (!image || !why.empty()) {
      // This version and the older ones after it in the reversed walk depend on the failed step,
      // so all are marked. With chain [C, B], a failure at B marks B and C, while the image of A
      // stays usable.
      for (auto rest = it; rest != chain.rend(); ++rest) images[*rest] = std::nullopt;
      return fail(*it, why);
    }
    // Intermediate images are kept too, so a later request for an older version can start from
    // here instead of climbing to the whole record.
    images[*it] = image;
  }
  return image;
}

// Needs the record page number, slot index and joined raw bytes in place. On false the record's
// data is not replaced, and the caller must not deliver it.
bool TRelationRecordExtracter::RebuildFromDifferences(int32_t relationId, TCustomRecord& record) {
  const auto& targets = DifferenceTargets(relationId);
  const TSlotPlace place{static_cast<uint32_t>(record.GetRecordPageNumber()),
                         static_cast<uint32_t>(record.GetSlotIndex())};
  const auto newer = targets.find(place);
  if (newer == targets.end()) return false;
  const std::string origin = Where(place.first, place.second);
  std::set<TSlotPlace> visited{place};
  const auto newerImage = VersionImage(relationId, newer->second, origin, visited);
  if (!newerImage) return false;
  auto image = ApplyDifferences(*newerImage, DifferenceBytes(record));
  // The copy is stored before the image is moved into the record below. An empty result is stored
  // too, so older versions that rest on this one fail without another attempt.
  versionImages_[relationId][place] = image;  // the chain of an older version meets this one
  if (!image) {
    EngineLog().Warning("Record (" + origin + ") is an old version stored as differences that run past its newer "
                        "version's image (" + Where(newer->second.first, newer->second.second) +
                        "); the old version is skipped.");
    return false;
  }
  record.Data().Vector() = std::move(*image);
  // The vector was replaced beneath the stream, so the position goes back to the start for the
  // next reader.
  record.Data().SetPosition(0);
  return true;
}

// A negative slot index counts as an empty slot. When there are no bytes, the record's raw image
// is left as it was, so callers must look at the result before using it.
bool TRelationRecordExtracter::ReadSlot(const TDataPage& page, TCustomRecord& record) {
  const int32_t slot = record.GetSlotIndex();
  const ByteSpan bytes = slot >= 0 ? page.GetSlotBytes(static_cast<size_t>(slot)) : ByteSpan{};
  if (bytes.empty()) {
    record.SetEmptySlot(true);
    return false;
  }
  record.Image().Assign(bytes);
  record.SetPageNumber(page.GetPageNo());
  return true;
}

// Extends the raw image in place and leaves the first header unchanged, so the record still
// carries its incomplete flag afterwards. A broken chain gives a warning, not a failure: the
// caller goes on with the pieces joined so far.
void TRelationRecordExtracter::AppendFragments(TCustomRecord& record) {
  TRecordHeader header(record.Image().Bytes());
  if (!header.TestFlag(RecordFlag::Incomplete) || header.TestFlag(RecordFlag::Fragment)) return;

  TLowestDBStructure& lowest = *lowest_;
  const std::string origin = Where(record.GetPageNumber(), record.GetSlotIndex());
  const std::string keep = "; the record keeps the pieces joined so far.";
  std::set<std::pair<uint32_t, uint32_t>> visited{{record.GetPageNumber(), static_cast<uint32_t>(record.GetSlotIndex())}};

  for (;;) {
    const uint32_t p = header.GetNextFragmentPage();
    const uint32_t l = header.GetNextFragmentLine();
    // A zero link ends the chain without a warning, even when the piece that holds it is marked
    // incomplete.
    if (p == 0 && l == 0) return;
    const std::string next = "page " + std::to_string(p) + ", line " + std::to_string(l);
    // The set starts with the record itself, so it counts the first piece too. With a 64 KiB image
    // limit the bound is 2 * 65536 / 128 = 1024 pieces, which means at most 1023 followers.
    if (visited.size() >= kMaxFragmentPieces) {
      EngineLog().Warning("Record (" + origin + "): its fragment chain runs past " + std::to_string(kMaxFragmentPieces) +
                          " pieces, more than any record has, at " + next + keep);
      return;
    }
    if (p >= lowest.GetStoredPageTotal()) {
      EngineLog().Warning("Record (" + origin + "): its next fragment (" + next + ") lies outside the database" + keep);
      return;
    }
    if (!visited.insert({p, l}).second) {
      EngineLog().Warning("Record (" + origin + "): its fragment chain returns to " + next + keep);
      return;
    }
    std::unique_ptr<TDataPage> page;
    try {
      page = LoadPage<TDataPage>(&lowest, p);
    } catch (const std::exception& e) {
      EngineLog().Warning("Record (" + origin + "): its next fragment (" + next + ") cannot be read: " + e.what() + keep);
      return;
    }
    if (l >= page->GetSlotCount()) {
      EngineLog().Warning("Record (" + origin + "): its next fragment (" + next + ") is not a slot of that page" + keep);
      return;
    }
    TCustomRecord piece(lowest_, static_cast<int32_t>(l));
    (void)ReadSlot(*page, piece);
    header = TRecordHeader(piece.Image().Bytes());
    if (!header.TestFlag(RecordFlag::Fragment)) {
      EngineLog().Warning("Record (" + origin + "): " + next + " is not a fragment of it" + keep);
      return;
    }
    const bool more = header.TestFlag(RecordFlag::Incomplete);
    // A piece that links onward has the longer header with the link in it; the last piece has the
    // plain one. Using the wrong size would put header bytes into the data or cut data off.
    const size_t start = more ? kFragmentedRecordHeaderSize : kRecordHeaderSize;
    const ByteSpan bytes = piece.Image().Bytes();
    if (bytes.size() > start) {
      // Tested before writing, so a piece that would pass the limit is left out entirely instead
      // of being cut.
      if (record.GetSize() + (bytes.size() - start) > kMaxJoinedRawSize) {
        EngineLog().Warning("Record (" + origin + "): its fragments grow past the size of any record" + keep);
        return;
      }
      TMemStream& raw = record.Image();
      // The write must start at the end or it would overwrite the pieces already joined; the
      // position is then set back for whoever reads the stream next.
      raw.SetPosition(raw.Size());
      raw.Write(bytes.data() + start, bytes.size() - start);
      raw.SetPosition(0);
    }
    if (!more) return;
  }
}

}  // namespace tolvenik
