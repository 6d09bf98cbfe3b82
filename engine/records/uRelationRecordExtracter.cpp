#include "records/uRelationRecordExtracter.h"
#include "seams/uEngineInterfaces.h"

#include <set>
#include <utility>

#include "census/uLowestDBStructure.h"
#include "records/uRowDataPages.h"
#include "records/uSlotFaults.h"

namespace tolvenik {
namespace {


// Compressed data of one record can never be longer than this: a 64 KiB image coded in literal runs
// of 127 bytes, each behind its control byte, plus the headers of the pieces.
constexpr size_t kMaxJoinedRawSize = 2 * kMaxRecordImageSize;

std::string Where(uint32_t page, int64_t slot) {
  return "page " + std::to_string(page) + ", slot " + std::to_string(slot);
}

}  // namespace

std::unique_ptr<TCustomRecord> TAbstractRecordConstructor::CreateRecord(TLowestDBStructure* structure,
                                                                        int32_t slot) const {
  return std::make_unique<TCustomRecord>(structure, slot);
}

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
    EngineLog().Warning("Relation " + std::to_string(relationId) + " has no datapages.");
    return list;
  }
  const TMemTable& census = lowest.LoadPages();
  for (uint32_t pageNo : *pages) {
    if (!census.Find(pageNo)) {
      EngineLog().Error("Cannot transformate # for data page - skipped.");
      continue;
    }
    try {
      auto page = LoadPage<TDataPage>(&lowest, pageNo);
      ReadPageRecords(*page, constructor, filter, list);
    } catch (const std::exception& e) {
      EngineLog().Error("Error while trying to create data page" + std::to_string(pageNo) + kCrLf + e.what());
    }
  }
  return list;
}

const std::vector<uint32_t>* TRelationRecordExtracter::GetRowPages(int32_t relationId) {
  if (const auto it = rowPages_.find(relationId); it != rowPages_.end()) return &it->second;
  const auto* pages = lowest_->GetDatapagesLists().FindByRelation(relationId);
  if (!pages) return nullptr;
  return &rowPages_.emplace(relationId, RowDataPages(*lowest_, relationId, *pages)).first->second;
}

void TRelationRecordExtracter::ReadPageRecords(TDataPage& page, const TAbstractRecordConstructor& constructor,
                                               int filter, TRecordList& list) {
  const uint32_t pageNo = page.GetPageNo();
  ReportSlotFaults(*lowest_, page);
  const size_t count = page.GetSlotCount();
  for (size_t i = 0; i < count; ++i) {
    const auto slot = static_cast<int32_t>(i);
    try {
      // The slot is looked at in the page before a record object is made: empty and damaged slots
      // and records the filter drops (continuation fragments among them) are neither copied nor decoded.
      const ByteSpan bytes = page.GetSlotBytes(i);
      if (bytes.empty()) continue;
      const TRecordHeader header(bytes);
      if (!PassesRecordKindFilter(header, filter)) continue;
      if (header.TestFlag(RecordFlag::OldVersion) && IsStoredAsDifferences(page.GetRelation(), pageNo, i)) {
        EngineLog().Warning("Record (" + Where(pageNo, slot) +
                            ") is an old version stored as differences against the newer version; skipped.");
        continue;
      }
      std::unique_ptr<TCustomRecord> record = constructor.CreateRecord(lowest_, slot);
      record->SetRecordPageNumber(pageNo);
      (void)ReadSlot(page, *record);
      if (header.TestFlag(RecordFlag::Incomplete)) AppendFragments(*record);
      try {
        record->Unpack();
      } catch (const std::exception& e) {
        EngineLog().Error("Cannot load struct for datapage record. PageNum=" + std::to_string(pageNo) +
                          "; RecNumber=" + std::to_string(i) + kCrLf + e.what());
        continue;
      }
      list.push_back(std::move(record));
    } catch (const std::exception& e) {
      EngineLog().Error("Cannot extract datapage (PageNum=" + std::to_string(pageNo) + ") record (RecNumber=" +
                        std::to_string(i) + "). Error: " + e.what());
    }
  }
}

bool TRelationRecordExtracter::IsStoredAsDifferences(int32_t relationId, uint32_t pageNo, uint32_t slot) {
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
              it->second.insert({h.GetBackVersionPage(), h.GetBackVersionLine()});
          }
        } catch (const std::exception&) {
          // a page that cannot be read names no back version; the reading itself reports it
        }
      }
    }
  }
  return it->second.count({pageNo, slot}) > 0;
}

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
    if (p == 0 && l == 0) return;
    const std::string next = "page " + std::to_string(p) + ", line " + std::to_string(l);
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
    const size_t start = more ? kFragmentedRecordHeaderSize : kRecordHeaderSize;
    const ByteSpan bytes = piece.Image().Bytes();
    if (bytes.size() > start) {
      if (record.GetSize() + (bytes.size() - start) > kMaxJoinedRawSize) {
        EngineLog().Warning("Record (" + origin + "): its fragments grow past the size of any record" + keep);
        return;
      }
      TMemStream& raw = record.Image();
      raw.SetPosition(raw.Size());
      raw.Write(bytes.data() + start, bytes.size() - start);
      raw.SetPosition(0);
    }
    if (!more) return;
  }
}

}  // namespace tolvenik
