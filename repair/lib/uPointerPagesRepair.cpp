#include "uPointerPagesRepair.h"

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "Logger.h"
#include "pages/uDataPage.h"
#include "pages/uDataPointerPage.h"
#include "uPageTypeName.h"
#include "uRelationPages.h"
#include "uPageWriteFailure.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kPointerPageType = 4;
// The page flag of a relation's last pointer page: the server reads no pointer page after it.
constexpr uint8_t kLastPointerPageFlag = 1;

uint8_t ChainFlags(uint8_t flags, uint32_t next) {
  return static_cast<uint8_t>((flags & ~kLastPointerPageFlag) | (next == 0 ? kLastPointerPageFlag : 0));
}
constexpr uint8_t kDataPageType = 5;

struct TListedPointer {
  int32_t page = 0;
  int32_t sequence = 0;
};

// Saves the page; an Error line and true when it is refused or fails.
bool SaveFailed(TBasicPage& page, uint32_t pageNo) {
  try {
    page.SaveAs(pageNo);
    return false;
  } catch (const std::exception& e) {
    TLogger::Error(PageNotWrittenText(pageNo, e));
  }
  return true;
}

}  // namespace

TPointerRepair::TPointerRepair(TLowestDBStructure& lowest, int64_t relationId, TRepairDatabase& database)
    : TAbstractProcedure(lowest), relationId_(relationId), database_(database) {}

bool TPointerRepair::Run() {
  try {
    return Repair();
  } catch (...) {
    TLogger::Error("Cannot repair pointer pages for relation#" + std::to_string(relationId_));
  }
  return true;
}

bool TPointerRepair::Repair() {
  std::vector<TListedPointer> listed;
  for (const TPagesRecord* record : database_.GetPagesRecords()) {
    try {
      if (record->GetRelationID() == relationId_ && record->GetPageType() == kPointerPageRecordType)
        listed.push_back({record->GetPageNumber(), record->GetPageSequence()});
    } catch (const std::exception&) {
      // An unreadable RDB$PAGES record lists nothing.
    }
  }
  std::stable_sort(listed.begin(), listed.end(),
                   [](const TListedPointer& a, const TListedPointer& b) { return a.sequence < b.sequence; });

  // The plan: the kept records, each with whether its page is bad now.
  struct TPlanned {
    TListedPointer listed;
    bool bad = false;
  };
  std::vector<TPlanned> plan;
  std::set<int32_t> pages, sequences;
  for (const TListedPointer& l : listed) {
    std::string what;
    bool bad = false;
    if (l.page <= 0) {
      what = "it names no page";
    } else if (l.sequence < 0) {
      what = "its sequence is negative";
    } else if (pages.count(l.page)) {
      what = "the page is listed again";
    } else if (sequences.count(l.sequence)) {
      what = "the sequence is listed again";
    } else if (!(bad = IsBadPage(static_cast<uint32_t>(l.page)))) {
      try {
        const auto page = LoadPage<TBasicPage>(&Lowest(), static_cast<uint32_t>(l.page));
        if (!IsPageType(*page, kPointerPageType)) {
          what = "it is a sound page of type " + PageTypeName(static_cast<int>(page->GetKnownPageType()));
        } else if (const auto pointer = LoadPage<TDataPointerPage>(&Lowest(), static_cast<uint32_t>(l.page));
                   pointer->GetRelation() != relationId_) {
          what = "it is a sound pointer page of relation " + std::to_string(pointer->GetRelation());
        }
      } catch (const std::exception& e) {
        what = std::string("it cannot be read: ") + e.what();
      }
    }
    if (!what.empty()) {
      TLogger::Error("RDB$PAGES lists page #" + std::to_string(l.page) + " as pointer page of sequence " +
                     std::to_string(l.sequence) + " of relation #" + std::to_string(relationId_) + ", but " + what +
                     ": the record is passed over");
      continue;
    }
    pages.insert(l.page);
    sequences.insert(l.sequence);
    plan.push_back({l, bad});
  }

  // First the pages that keep their entries, then those rebuilt, so that a rebuilt page takes no
  // data page that a kept page lists.
  int failures = 0;
  struct TRebuild {
    uint32_t sequence, next, pageNo;
  };
  std::vector<TRebuild> rebuilds;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i].bad) continue;
    const auto pageNo = static_cast<uint32_t>(plan[i].listed.page);
    const auto sequence = static_cast<uint32_t>(plan[i].listed.sequence);
    const uint32_t next = i + 1 < plan.size() ? static_cast<uint32_t>(plan[i + 1].listed.page) : 0;
    if (const std::optional<bool> kept = KeepSoundEntries(sequence, next, pageNo))
      failures += *kept ? 1 : 0;
    else
      rebuilds.push_back({sequence, next, pageNo});
  }
  if (rebuilds.empty()) return failures > 0;

  std::set<uint32_t> pointerPages;
  for (const uint32_t p : CensusPointerPages(Lowest(), relationId_)) pointerPages.insert(p);
  for (const TPlanned& p : plan) pointerPages.insert(static_cast<uint32_t>(p.listed.page));
  const TUnlistedDataPages unlisted = FindUnlistedDataPages(pointerPages);
  for (const TRebuild& r : rebuilds) {
    // The unlisted data pages whose sequence falls in the range of the page's sequence.
    std::vector<std::string> entries;
    const uint64_t base = uint64_t{r.sequence} * unlisted.perPointerPage;
    for (const auto& [sequence, dataPage] : unlisted.bySequence) {
      if (sequence < base || sequence - base >= unlisted.perPointerPage || sequence - base >= unlisted.capacity) continue;
      const size_t index = static_cast<size_t>(sequence - base);
      if (index < entries.size() && entries[index] != "0") continue;  // the first page of a sequence
      if (entries.size() <= index) entries.resize(index + 1, "0");
      entries[index] = std::to_string(dataPage);
    }
    if (BuildPointerPage(r.sequence, r.next, r.pageNo, entries)) ++failures;
  }
  return failures > 0;
}

TPointerRepair::TUnlistedDataPages TPointerRepair::FindUnlistedDataPages(const std::set<uint32_t>& pointerPages) {
  TUnlistedDataPages out;
  const uint32_t pageSize = Lowest().GetPageSize();
  out.capacity = pageSize > kPointerEntriesOffset ? (pageSize - kPointerEntriesOffset) / kPointerEntrySize : 0;
  const TMemTable& map = Lowest().LoadPages();

  // What the sound pointer pages of the relation list, and how many data pages one pointer page
  // stands for, as their entries tell: entry i of the page of sequence s > 0 holding the data page
  // of sequence q gives (q - i) / s; the count most entries agree on (the smallest on a tie).
  const uint64_t room = DataPagesPerPointerPage(pageSize, Lowest().GetODSMajor());
  std::set<uint32_t> listed;
  std::map<uint64_t, size_t> votes;
  for (const uint32_t p : pointerPages) {
    if (IsBadPage(p)) continue;
    std::unique_ptr<TDataPointerPage> page;
    try {
      page = LoadPage<TDataPointerPage>(&Lowest(), p);
    } catch (const std::exception&) {
      continue;
    }
    if (!IsPageType(*page, kPointerPageType) || page->GetRelation() != relationId_) continue;
    const std::vector<std::string>& entries = page->GetDataPages();
    for (size_t i = 0; i < entries.size() && i < room; ++i) {
      uint32_t d = 0;
      try {
        d = static_cast<uint32_t>(std::stoull(entries[i]));
      } catch (const std::exception&) {
        continue;
      }
      if (d == 0) continue;
      listed.insert(d);
      const TCensusEntry* entry = map.Find(d);
      if (page->GetSequence() == 0 || !entry || entry->type != kDataPageType || entry->relation != relationId_ ||
          entry->sequence < 0 || static_cast<uint64_t>(entry->sequence) < i)
        continue;
      const uint64_t span = static_cast<uint64_t>(entry->sequence) - i;
      if (span % page->GetSequence() == 0 && span / page->GetSequence() > 0) ++votes[span / page->GetSequence()];
    }
  }
  // No pointer page stands for more data pages than its fill map has room for.
  const uint64_t most = std::min(out.capacity, room);
  out.perPointerPage = most;
  size_t best = 0;
  for (const auto& [count, n] : votes)
    if (count <= most && n > best) {
      best = n;
      out.perPointerPage = count;
    }

  for (const TCensusEntry& entry : map.Entries()) {
    if (entry.type != kDataPageType || entry.relation != relationId_ || entry.sequence < 0) continue;
    const auto d = static_cast<uint32_t>(entry.pageNo);
    if (listed.count(d) || IsBadPage(d) || !HoldsRecords(d)) continue;
    out.bySequence.emplace(static_cast<uint64_t>(entry.sequence), d);
  }
  return out;
}

bool TPointerRepair::HoldsRecords(uint32_t dataPage) {
  try {
    const auto page = LoadPage<TDataPage>(&Lowest(), dataPage);
    const std::vector<TDataSlot>& slots = page->GetSlotCheck().records;
    return std::any_of(slots.begin(), slots.end(), [](const TDataSlot& slot) { return !slot.IsEmpty(); });
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<bool> TPointerRepair::KeepSoundEntries(uint32_t sequence, uint32_t next, uint32_t pageNo) {
  const uint64_t pageCount = Lowest().GetStoredPageTotal();
  if (pageNo >= pageCount || !Lowest().HoldsPage(pageNo)) return std::nullopt;
  std::unique_ptr<TDataPointerPage> page;
  try {
    page = LoadPage<TDataPointerPage>(&Lowest(), pageNo);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (page->GetPageType() != kPointerPageType || page->GetChecksum() == kSoundChecksum ||
      page->GetRelation() != relationId_ || page->GetSequence() != sequence)
    return std::nullopt;

  size_t keptEntries = 0, cleared = 0;
  // The entries the image holds before the fill map.
  std::vector<std::string>& entries = page->DataPages();
  const uint64_t room = DataPagesPerPointerPage(Lowest().GetPageSize(), Lowest().GetODSMajor());
  // What a count past the fill map reads after it is no entry, and written back it would be
  // converted as one: those bytes stay as they are.
  if (entries.size() > room) entries.resize(static_cast<size_t>(room));
  for (size_t i = 0; i < entries.size() && i < room; ++i) {
    std::string& entry = entries[i];
    uint32_t d = 0;
    try {
      d = static_cast<uint32_t>(std::stoull(entry));
    } catch (const std::exception&) {
      d = 0;
    }
    if (d == 0) continue;
    bool sound = d < pageCount && !IsBadPage(d);
    if (sound) {
      try {
        const auto data = LoadPage<TDataPage>(&Lowest(), d);
        sound = IsPageType(*data, kDataPageType) && data->GetRelation() == relationId_;
      } catch (const std::exception&) {
        sound = false;
      }
    }
    if (sound) {
      ++keptEntries;
    } else {
      entry = "0";
      ++cleared;
    }
  }
  page->SetChecksum(kSoundChecksum);
  page->SetNext(next);
  page->SetFlags(ChainFlags(page->GetFlags(), next));
  if (SaveFailed(*page, pageNo)) return true;
  TLogger::Info("Pointer page #" + std::to_string(pageNo) + " had a bad checksum: kept " + std::to_string(keptEntries) +
                " entries of sound data pages of the relation, cleared " + std::to_string(cleared));
  return false;
}

bool TPointerRepair::CreatePointerPage(uint32_t sequence, uint32_t next, uint32_t pageNo) {
  return BuildPointerPage(sequence, next, pageNo, {});
}

bool TPointerRepair::BuildPointerPage(uint32_t sequence, uint32_t next, uint32_t pageNo,
                                      const std::vector<std::string>& entries) {
  TLogger::DebugQuiet("Creating new pointer page #" + std::to_string(pageNo));
  // Built from nothing: no byte of a template page, which may be damaged itself.
  TDataPointerPage page(&Lowest(), pageNo);
  page.Decode(std::vector<uint8_t>(Lowest().GetPageSize(), 0));
  page.SetPageType(kPointerPageType);
  page.SetFlags(ChainFlags(0, next));
  page.SetChecksum(kSoundChecksum);
  page.SetSequence(sequence);
  page.SetNext(next);
  page.SetRelation(static_cast<uint16_t>(relationId_));
  page.SetCount(static_cast<uint16_t>(entries.size()));
  page.SetWord28(0);
  page.SetWord30(0);
  page.DataPages() = entries;
  if (SaveFailed(page, pageNo)) return true;
  TLogger::Info("Created new pointer page #" + std::to_string(pageNo));
  size_t found = 0;
  for (const std::string& e : entries) found += e != "0" ? 1 : 0;
  if (found > 0)
    TLogger::Info("Pointer page #" + std::to_string(pageNo) + " lists " + std::to_string(found) +
                  " data pages of the relation that no other pointer page lists");
  return false;
}

}  // namespace tolvenik::repair
