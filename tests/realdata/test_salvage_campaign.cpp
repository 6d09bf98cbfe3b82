// The salvage campaign: the whole road (open, census, every system relation, every user row, every
// blob, the DDL and the metadata folder) on damaged copies of real database files. Each file is
// damaged in one way per copy, by a fixed seed; the road on a copy must end (within a time bound),
// must not raise before the DDL (which may raise when a relation's text cannot be built, and the
// metadata folder after it is saved), and every row it gives back must equal the intact
// file's row with the same (relation, data page, slot) unless the damage explains the difference
// (the row's page, slot, fragment pieces, blob pages or its relation's format records were hit) or
// the row reports the differing columns as unreadable. No row of the intact file may be missing
// unless its record (its page or slot, or a fragment's) or the format record it is read with was
// hit: rows of relations whose pages and formats are whole must all be there, and a damaged page
// may take only its own rows. No row may come back from a page whose bytes are gone.
//
// The files are a subset of those with a known ODS pair, chosen for different ODS versions and page
// sizes, so that the sanitizer build stays within its time budget; TOLVENIK_CAMPAIGN=full takes all
// of them and TOLVENIK_CAMPAIGN_ROUNDS=n damages each file n times with different seeds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <cstdlib>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "base/uByteReader.h"
#include "records/uRecordHeader.h"
#include "uHighestDBStructure.h"
#include "system/uRDBPagesHelper.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "system/uRecords.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
namespace fs = std::filesystem;
namespace L = tolvenik::synth::layout;

namespace {

constexpr auto kRoadTimeBound = std::chrono::seconds(30);
constexpr uint32_t kSeed = 20261217;
constexpr uint8_t kTypeData = 5;
constexpr uint8_t kTypePointer = 4;
constexpr uint8_t kTypeBlob = 8;
constexpr uint8_t kTypeSmallBlobs = 12;  // ODS 15.0 keeps blob records on pages of their own
constexpr int32_t kRelRelationFields = 5;
constexpr int32_t kRelRelations = 6;
constexpr int32_t kRelFormats = 8;
constexpr uint16_t kPrimaryMask = L::kRecDeleted | L::kRecOldVersion | L::kRecFragment | L::kRecBlob;
constexpr size_t kMaxChainPieces = 4096;

// ---------------------------------------------------------------------------------------------
// The file's bytes, read independently of the engine's page classes.

struct SlotAt {
  uint32_t page = 0;
  uint32_t line = 0;
  auto operator<=>(const SlotAt&) const = default;
};

class RawFile {
public:
  RawFile(std::vector<uint8_t> bytes, uint32_t pageSize) : bytes_(std::move(bytes)), pageSize_(pageSize) {}

  [[nodiscard]] uint32_t PageCount() const { return static_cast<uint32_t>(bytes_.size() / pageSize_); }
  [[nodiscard]] uint32_t PageSize() const { return pageSize_; }
  [[nodiscard]] std::vector<uint8_t>& Bytes() { return bytes_; }
  [[nodiscard]] ByteSpan Page(uint32_t p) const {
    if (p >= PageCount()) return {};
    return ByteSpan(bytes_.data() + static_cast<size_t>(p) * pageSize_, pageSize_);
  }
  [[nodiscard]] MutableByteSpan MutablePage(uint32_t p) {
    return MutableByteSpan(bytes_.data() + static_cast<size_t>(p) * pageSize_, pageSize_);
  }
  [[nodiscard]] uint8_t Type(uint32_t p) const { return ReadLeOr<uint8_t>(Page(p), L::kPageType, 0); }
  [[nodiscard]] uint16_t Relation(uint32_t p) const {
    return ReadLeOr<uint16_t>(Page(p), Type(p) == kTypePointer ? L::kPpgRelation : L::kDpgRelation, 0);
  }
  [[nodiscard]] uint16_t SlotCount(uint32_t p) const { return ReadLeOr<uint16_t>(Page(p), L::kDpgCount, 0); }
  // The record bytes of a data-page slot; empty when the slot is not there.
  [[nodiscard]] ByteSpan Record(SlotAt s) const {
    const ByteSpan page = Page(s.page);
    if (page.empty() || (Type(s.page) != kTypeData && Type(s.page) != kTypeSmallBlobs) || s.line >= SlotCount(s.page))
      return {};
    const size_t at = L::kDpgSlots + s.line * L::kSlotSize;
    const uint16_t offset = ReadLeOr<uint16_t>(page, at, 0);
    const uint16_t length = ReadLeOr<uint16_t>(page, at + 2, 0);
    if (offset == 0 || length == 0 || size_t(offset) + length > page.size()) return {};
    return page.subspan(offset, length);
  }
  [[nodiscard]] uint16_t Flags(SlotAt s) const { return ReadLeOr<uint16_t>(Record(s), L::kRecFlags, 0); }
  // Offset of the slot's record within the file.
  [[nodiscard]] size_t RecordOffset(SlotAt s) const {
    return static_cast<size_t>(s.page) * pageSize_ +
           ReadLeOr<uint16_t>(Page(s.page), L::kDpgSlots + s.line * L::kSlotSize, 0);
  }
  // The pieces of a record, first piece first (one piece unless it is incomplete).
  [[nodiscard]] std::vector<SlotAt> Chain(SlotAt head) const {
    std::vector<SlotAt> pieces{head};
    std::set<SlotAt> seen{head};
    for (SlotAt at = head; pieces.size() < kMaxChainPieces;) {
      const ByteSpan rec = Record(at);
      if (!(ReadLeOr<uint16_t>(rec, L::kRecFlags, 0) & L::kRecIncomplete)) break;
      const SlotAt next{ReadLeOr<uint32_t>(rec, L::kRecNextPage, 0), ReadLeOr<uint16_t>(rec, L::kRecNextLine, 0)};
      if (!seen.insert(next).second || Record(next).empty()) break;
      pieces.push_back(next);
      at = next;
    }
    return pieces;
  }

private:
  std::vector<uint8_t> bytes_;
  uint32_t pageSize_;
};

// Data pages by (relation, sequence); blob pages by lead page.
struct PageMaps {
  std::map<std::pair<int32_t, uint32_t>, uint32_t> dataPages;  // of blob records: type 12 pages for ODS 15.0
  std::map<uint32_t, std::vector<uint32_t>> blobPagesByLead;
  PageMaps(const RawFile& raw, bool smallBlobPages) {
    for (uint32_t p = 0; p < raw.PageCount(); ++p) {
      if (raw.Type(p) == (smallBlobPages ? kTypeSmallBlobs : kTypeData))
        dataPages.emplace(std::make_pair(int32_t(raw.Relation(p)), ReadLeOr<uint32_t>(raw.Page(p), L::kDpgSequence, 0)),
                          p);
      else if (raw.Type(p) == kTypeBlob)
        blobPagesByLead[ReadLeOr<uint32_t>(raw.Page(p), L::kBlpLeadPage, 0)].push_back(p);
    }
  }
};

// Pointer-page chains by relation: sequence -> page.
using PointerChainMap = std::map<int32_t, std::map<uint32_t, uint32_t>>;
PointerChainMap PointerChains(const RawFile& raw) {
  PointerChainMap chains;
  for (uint32_t p = 0; p < raw.PageCount(); ++p)
    if (raw.Type(p) == kTypePointer) chains[raw.Relation(p)][ReadLeOr<uint32_t>(raw.Page(p), L::kPpgSequence, 0)] = p;
  return chains;
}

// The pages and slots whose bytes a value depends on.
struct Footprint {
  std::set<uint32_t> pages;
  std::set<SlotAt> slots;
  void Add(const Footprint& o) {
    pages.insert(o.pages.begin(), o.pages.end());
    slots.insert(o.slots.begin(), o.slots.end());
  }
};

Footprint BlobFootprint(const RawFile& raw, const PageMaps& maps, int32_t relation, uint32_t number, int rpp) {
  Footprint f;
  if (rpp <= 0) return f;
  const auto it = maps.dataPages.find({relation, number / uint32_t(rpp)});
  if (it == maps.dataPages.end()) return f;
  const SlotAt at{it->second, number % uint32_t(rpp)};
  f.pages.insert(at.page);
  f.slots.insert(at);
  const ByteSpan rec = raw.Record(at);
  if (ReadLeOr<uint8_t>(rec, L::kBlhLevel, 0) > 0) {
    const uint32_t lead = ReadLeOr<uint32_t>(rec, L::kBlhLeadPage, 0);
    f.pages.insert(lead);
    if (const auto b = maps.blobPagesByLead.find(lead); b != maps.blobPagesByLead.end())
      f.pages.insert(b->second.begin(), b->second.end());
  }
  return f;
}

// ---------------------------------------------------------------------------------------------
// The road.

struct RowKey {
  int32_t relation = 0;
  int64_t page = 0;
  int64_t slot = 0;
  auto operator<=>(const RowKey&) const = default;
};

struct BlobRef {
  int32_t relation = 0;
  uint64_t number = 0;
  int rpp = 0;
};

struct Row {
  int format = -1;  // the format number in the record's header
  std::vector<std::string> values;
  std::vector<bool> nulls;
  uint64_t unreadable = 0;
  std::vector<BlobRef> blobs;
};

struct FormatRef {
  int32_t relation = 0;
  int format = 0;
  SlotAt record;
  BlobRef descriptor;
};

struct RoadResult {
  bool opened = false;
  std::string openError;
  std::vector<std::string> raised;  // step: what
  std::map<RowKey, Row> rows;
  std::vector<FormatRef> formats;
  uint64_t blobsSaved = 0, lostBlobs = 0, ddlLines = 0;
};

template <class F>
void Step(RoadResult& r, const std::string& name, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    r.raised.push_back(name + ": " + e.what());
  } catch (...) {
    r.raised.push_back(name + ": a non-standard exception");
  }
}

void ReadRows(THighestDBStructure& s, int32_t rel, RoadResult& r) {
  TTableExtractor& t = s.GetTableExtractor(rel, kRecordKindNormal);
  std::string text;
  for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
    int64_t pageNo = -1;
    int32_t sequence = -1;
    if (!t.GotoPage(i, pageNo, sequence)) continue;
    do {
      TDataRecord* rec = t.CurrentRecord();
      if (!rec) break;
      const TRecordPlace place = rec->Place();
      Row row;
      if (const TRecordHeader* header = rec->GetHeader()) row.format = header->GetFormat();
      row.unreadable = rec->UnreadableCount();
      for (size_t c = 1; c <= rec->FieldCount(); ++c) {
        TAbstractDataField* field = rec->Field(c);
        row.nulls.push_back(field && field->IsNull());
        if (!field) {
          row.values.emplace_back("<no field>");
        } else if (rec->IsFieldDeleted(c)) {
          row.values.emplace_back("<deleted>");
        } else if (auto* blob = dynamic_cast<TBLOBDataField*>(field)) {
          const ByteSpan bytes = blob->GetContents().Bytes();
          row.values.push_back(field->IsNull() ? "NULL" : "BLOB:" + std::string(bytes.begin(), bytes.end()));
          if (!field->IsNull() && !blob->GetBlobId().IsEmpty())
            row.blobs.push_back({int32_t(blob->GetBlobId().relationId), blob->GetBlobId().blobNumber,
                                 s.GetRecordsPerPage(int32_t(blob->GetBlobId().relationId))});
        } else if (dynamic_cast<TUnavailableDataField*>(field)) {
          row.values.emplace_back("<unavailable>");
        } else {
          rec->FieldAsString(c, text);
          row.values.push_back(text);
        }
      }
      r.rows[{rel, place.page, place.slot}] = std::move(row);
    } while (t.Next());
  }
}

RoadResult RunRoad(const fs::path& file, const fs::path& out) {
  RoadResult r;
  std::unique_ptr<TLowestDBStructure> lowest;
  try {
    lowest = OpenLowest({file.string()});
  } catch (const std::exception& e) {
    r.openError = e.what();
    return r;
  }
  r.opened = true;
  THighestDBStructure s(lowest.get());
  const TStopFlag stop{false};

  Step(r, "census", [&] {
    (void)lowest->LoadPages();
    (void)lowest->GetDatapagesLists();
  });
  Step(r, "system relations", [&] {
    TRDBPagesHelper pages(&s.GetLowest());
    TRDBFieldsHelper fields(&s.GetLowest());
    TRDBRelationFieldsHelper relationFields(&s.GetLowest());
    (void)pages.GetList();
    (void)fields.GetList();
    (void)relationFields.GetList();
    (void)s.GetRelationsHelper().GetList();
    (void)s.GetDatabaseRecord();
    std::string charset;
    s.GetDefaultCharset(charset);
    (void)s.GetSQLDialect();
    (void)s.GetRelationFieldsList();
    (void)s.GetGeneratorsList();
    (void)s.GetIndicesList();
    (void)s.GetIndexSegmentsList();
    (void)s.GetRelationConstraintsList();
    (void)s.GetRefConstraintsList();
    std::vector<TGeneratorValue> generators;
    (void)s.FillGenerators(generators);
  });
  Step(r, "formats", [&] {
    const int rpp = s.GetRecordsPerPage(kRelFormats);
    for (const auto& rec : s.GetFormatsRecords()) {
      const auto* f = dynamic_cast<const TFormatsRecord*>(rec.get());
      if (!f) continue;
      const TBlobId id = f->GetDescriptor();
      const TRecordPlace place = f->Place();
      r.formats.push_back({f->GetRelationID(), f->GetFormat(), {uint32_t(place.page), uint32_t(place.slot)},
                           {int32_t(id.relationId), id.blobNumber, rpp}});
    }
  });

  // User relations: those RDB$RELATIONS names and those only the census knows.
  std::set<int32_t> relations;
  Step(r, "relation list", [&] {
    const int32_t first = s.GetMinUserRelationId();
    for (const auto* rel : s.GetRelationsHelper().Records())
      if (rel->GetRelationID() >= first) relations.insert(rel->GetRelationID());
    const TDatapagesLists& lists = lowest->GetDatapagesLists();
    for (size_t i = 0; i < lists.Count(); ++i) {
      int32_t rel = 0;
      (void)lists.GetByIndex(i, rel);
      if (rel >= first) relations.insert(rel);
    }
  });
  for (int32_t rel : relations) Step(r, "rows of relation " + std::to_string(rel), [&] { ReadRows(s, rel, r); });

  Step(r, "blobs", [&] {
    const TBlobExtractionCounts counts = s.ExtractAllBlobsTo((out / "blobs").string(), stop);
    r.blobsSaved = counts.inlineBlobs + counts.externalBlobs;
    r.lostBlobs = counts.lostBlobs;
  });
  Step(r, "index DDL", [&] {
    std::vector<std::string> lines;
    s.ExtractIndicesDDL(lines, true);
    r.ddlLines += lines.size();
  });
  std::vector<std::tuple<int32_t, std::string, int>> named;
  Step(r, "relation names", [&] {
    for (const auto* rel : s.GetRelationsHelper().Records())
      named.emplace_back(rel->GetRelationID(), rel->GetRelationName(), rel->GetRelationType());
  });
  for (const auto& [id, name, type] : named)
    Step(r, "DDL of relation " + std::to_string(id), [&] {
      std::string ddl;
      s.ExtractSQLForRelation(id, name, ddl, kRecordKindNormal, true, type);
      ++r.ddlLines;
    });
  Step(r, "metadata folder", [&] { s.ExtractAllMetadata(out / "metadata", stop); });
  return r;
}

// ---------------------------------------------------------------------------------------------
// The damage.

struct Damage {
  std::string kind;
  std::string skipped;  // why the kind does not apply to this file
  std::vector<uint8_t> bytes;
  std::set<uint32_t> pages;
  std::set<SlotAt> slots;
  std::set<uint32_t> erased;  // pages of `pages` whose bytes are all gone: no row can come from them
  bool header = false;
};

// A deterministic generator: the same damage on every platform.
class Dice {
public:
  explicit Dice(uint32_t seed) : engine_(seed) {}
  uint32_t Below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(engine_() % n); }
  template <class C>
  auto Pick(const C& c) {
    auto it = c.begin();
    std::advance(it, Below(static_cast<uint32_t>(c.size())));
    return *it;
  }

private:
  std::mt19937 engine_;
};

uint32_t NameHash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

struct Target {
  const RawFile& raw;
  std::vector<uint32_t> userDataPages;  // pages with rows of user relations in the intact file
  std::vector<FormatRef> formats;
  std::set<int32_t> relationsWithRows;
  int32_t firstUser = 128;
  bool smallBlobPages = false;
};

// Random bytes behind the page header, so that the page keeps its type and is read as such: a run
// of 64 bytes and 16 single bytes.
void Scribble(MutableByteSpan page, Dice& dice) {
  constexpr size_t kRun = 64, kSingles = 16;
  const auto behindHeader = [&](size_t room) {
    return L::kPageHeaderSize + dice.Below(static_cast<uint32_t>(page.size() - L::kPageHeaderSize - room));
  };
  const size_t at = behindHeader(kRun);
  for (size_t i = 0; i < kRun; ++i) page[at + i] = static_cast<uint8_t>(dice.Below(256));
  for (size_t i = 0; i < kSingles; ++i) page[behindHeader(0)] = static_cast<uint8_t>(dice.Below(256));
}

std::vector<Damage> MakeDamage(const Target& t, uint32_t seed) {
  const RawFile& raw = t.raw;
  const uint32_t n = raw.PageCount();
  const uint32_t ps = raw.PageSize();
  std::vector<Damage> out;
  auto start = [&](const std::string& kind) -> Damage& {
    out.push_back({kind, {}, RawFile(raw).Bytes(), {}, {}, {}, false});
    return out.back();
  };
  auto anyPage = [&](Dice& d) { return 1 + d.Below(n - 1); };

  {
    Dice d(seed + 1);
    Damage& dmg = start("random-bytes");
    RawFile copy(std::move(dmg.bytes), ps);
    // Two pages with user rows, a page of a system relation or of a blob, and any page.
    std::vector<uint32_t> systemOrBlob;
    for (uint32_t p = 1; p < n; ++p)
      if ((raw.Type(p) == kTypeData && raw.Relation(p) < t.firstUser) || raw.Type(p) == kTypeBlob) systemOrBlob.push_back(p);
    std::vector<uint32_t> pages;
    for (int i = 0; i < 2 && !t.userDataPages.empty(); ++i) pages.push_back(d.Pick(t.userDataPages));
    if (!systemOrBlob.empty()) pages.push_back(d.Pick(systemOrBlob));
    while (pages.size() < 4) pages.push_back(anyPage(d));
    for (uint32_t p : pages) {
      Scribble(copy.MutablePage(p), d);
      // On a data page also a few bytes of the slot array.
      if (raw.Type(p) == kTypeData && raw.SlotCount(p) > 0)
        for (int i = 0; i < 4; ++i)
          copy.MutablePage(p)[L::kDpgCount + d.Below(2u + raw.SlotCount(p) * uint32_t(L::kSlotSize))] =
              static_cast<uint8_t>(d.Below(256));
      dmg.pages.insert(p);
    }
    dmg.bytes = std::move(copy.Bytes());
  }
  {
    Dice d(seed + 2);
    Damage& dmg = start("zeroed-pages");
    std::vector<uint32_t> pages;
    if (!t.userDataPages.empty()) pages.push_back(d.Pick(t.userDataPages));
    while (pages.size() < 3) pages.push_back(anyPage(d));
    for (uint32_t p : pages) {
      std::fill_n(dmg.bytes.begin() + static_cast<ptrdiff_t>(size_t(p) * ps), ps, uint8_t{0});
      dmg.pages.insert(p);
      dmg.erased.insert(p);
    }
  }
  {
    Damage& dmg = start("zeroed-header");
    std::fill_n(dmg.bytes.begin(), ps, uint8_t{0});
    dmg.pages.insert(0);
    dmg.header = true;
  }
  {
    // The header page's fields other than the page size and the ODS pair.
    Dice d(seed + 6);
    Damage& dmg = start("garbled-header-fields");
    for (size_t at = L::kHdrPagesPointer; at < ps; ++at)
      if (at != L::kHdrOdsMinor && at != L::kHdrOdsMinor + 1 && (at < 96 || d.Below(8) == 0))
        dmg.bytes[at] = static_cast<uint8_t>(d.Below(256));
    dmg.pages.insert(0);
  }
  {
    Dice d(seed + 3);
    Damage& dmg = start("truncated");
    const uint32_t cutPage = n / 2 + d.Below(n * 2 / 5);
    dmg.bytes.resize(size_t(cutPage) * ps + ps / 2);
    for (uint32_t p = cutPage; p < n; ++p) dmg.pages.insert(p);
    for (uint32_t p = cutPage + 1; p < n; ++p) dmg.erased.insert(p);  // the cut page keeps half its bytes
  }

  auto chains = PointerChains(raw);
  int32_t longest = -1;
  for (const auto& [rel, chain] : chains)
    if (longest < 0 || chain.size() > chains[longest].size() ||
        (chain.size() == chains[longest].size() && rel >= t.firstUser))
      longest = rel;
  {
    Damage& dmg = start("cut-pointer-chain");
    if (longest < 0 || chains[longest].size() < 2) {
      dmg.skipped = "no relation has more than one pointer page";
    } else {
      const uint32_t first = chains[longest].begin()->second;
      WriteLe<uint32_t>(MutableByteSpan(dmg.bytes).subspan(size_t(first) * ps, ps), L::kPpgNext, 0);
      dmg.pages.insert(first);
    }
  }
  {
    Damage& dmg = start("looped-pointer-chain");
    if (longest < 0) {
      dmg.skipped = "no pointer page";
    } else {
      const uint32_t first = chains[longest].begin()->second;
      const uint32_t last = chains[longest].rbegin()->second;
      WriteLe<uint32_t>(MutableByteSpan(dmg.bytes).subspan(size_t(last) * ps, ps), L::kPpgNext, first);
      dmg.pages.insert(last);
    }
  }
  {
    // The longest chain of a primary record of a user relation (else of any relation).
    std::vector<SlotAt> best;
    bool bestUser = false;
    for (uint32_t p = 0; p < n; ++p) {
      if (raw.Type(p) != kTypeData) continue;
      const bool user = raw.Relation(p) >= t.firstUser;
      for (uint32_t line = 0; line < raw.SlotCount(p); ++line) {
        const uint16_t flags = raw.Flags({p, line});
        if ((flags & kPrimaryMask) || !(flags & L::kRecIncomplete)) continue;
        auto chain = raw.Chain({p, line});
        if (chain.size() < 2) continue;
        if (best.empty() || (user && !bestUser) || (user == bestUser && chain.size() > best.size())) {
          best = std::move(chain);
          bestUser = user;
        }
      }
    }
    Damage& dmg = start("looped-fragment-chain");
    if (best.empty()) {
      dmg.skipped = "no fragmented record";
    } else {
      RawFile copy(std::move(dmg.bytes), ps);
      // Three pieces or more: the last piece with a link points back at the first continuation
      // piece; two pieces: the first piece points at itself.
      const SlotAt from = best.size() >= 3 ? best[best.size() - 2] : best[0];
      const SlotAt to = best.size() >= 3 ? best[1] : best[0];
      MutableByteSpan all(copy.Bytes());
      const size_t at = copy.RecordOffset(from);
      WriteLe<uint32_t>(all, at + L::kRecNextPage, to.page);
      WriteLe<uint16_t>(all, at + L::kRecNextLine, static_cast<uint16_t>(to.line));
      dmg.slots.insert(from);
      dmg.bytes = std::move(copy.Bytes());
    }
  }
  {
    Dice d(seed + 4);
    Damage& dmg = start("garbled-system-record");
    RawFile copy(std::move(dmg.bytes), ps);
    for (int32_t rel : {kRelRelations, kRelRelationFields}) {
      std::vector<SlotAt> candidates;
      for (uint32_t p = 0; p < n; ++p)
        if (raw.Type(p) == kTypeData && raw.Relation(p) == rel)
          for (uint32_t line = 0; line < raw.SlotCount(p); ++line)
            if (!(raw.Flags({p, line}) & (kPrimaryMask | L::kRecIncomplete)) && raw.Record({p, line}).size() > L::kRecHeaderSize + 4)
              candidates.push_back({p, line});
      if (candidates.empty()) continue;
      const SlotAt at = d.Pick(candidates);
      const size_t len = raw.Record(at).size();
      const size_t off = copy.RecordOffset(at);
      // RDB$RELATIONS: from the record flags on (the header's flags and format too); RDB$RELATION_FIELDS:
      // the compressed data.
      const size_t from = rel == kRelRelations ? L::kRecFlags : L::kRecHeaderSize;
      for (size_t i = from; i < std::min(len, from + 16); ++i)
        copy.Bytes()[off + i] = static_cast<uint8_t>(d.Below(256));
      dmg.slots.insert(at);
    }
    if (dmg.slots.empty()) dmg.skipped = "no RDB$RELATIONS or RDB$RELATION_FIELDS record";
    dmg.bytes = std::move(copy.Bytes());
  }
  {
    Dice d(seed + 5);
    Damage& dmg = start("garbled-format-descriptor");
    std::vector<SlotAt> candidates;
    const PageMaps maps(raw, t.smallBlobPages);
    for (const auto& f : t.formats) {
      if (!t.relationsWithRows.count(f.relation)) continue;
      const Footprint fp = BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp);
      for (const SlotAt& s : fp.slots)
        if ((raw.Flags(s) & L::kRecBlob) && ReadLeOr<uint8_t>(raw.Record(s), L::kBlhLevel, 1) == 0 &&
            raw.Record(s).size() > L::kBlhHeaderSize + 8)
          candidates.push_back(s);
    }
    if (candidates.empty()) {
      dmg.skipped = "no level-0 format descriptor of a relation with rows";
    } else {
      const SlotAt at = d.Pick(candidates);
      const size_t len = raw.Record(at).size() - L::kBlhHeaderSize;
      const size_t off = raw.RecordOffset(at) + L::kBlhHeaderSize + d.Below(static_cast<uint32_t>(len - 8));
      for (size_t i = 0; i < 8; ++i) dmg.bytes[off + i] = static_cast<uint8_t>(d.Below(256));
      dmg.slots.insert(at);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The comparison.

struct Tally {
  uint64_t present = 0, recovered = 0, lost = 0, lostUnexplained = 0, changedExplained = 0, reportedUnreadable = 0,
           unexplained = 0, extra = 0, extraUnexplained = 0, fromErasedPages = 0;
  uint64_t lostWithTheirPage = 0, lostWithTheirFormat = 0;  // the lost rows by cause
  std::vector<std::string> unexplainedSamples, lostSamples, lostUnexplainedSamples;
};

bool Hit(const Footprint& f, const Damage& d) {
  for (uint32_t p : f.pages)
    if (d.pages.count(p)) return true;
  for (const SlotAt& s : f.slots)
    if (d.slots.count(s) || d.pages.count(s.page)) return true;
  return false;
}

std::string Describe(const RowKey& k) {
  return "relation " + std::to_string(k.relation) + " page " + std::to_string(k.page) + " slot " + std::to_string(k.slot);
}

Tally Compare(const RawFile& raw, bool smallBlobPages, const RoadResult& intact, const RoadResult& damaged, const Damage& dmg) {
  const PageMaps maps(raw, smallBlobPages);
  std::map<int32_t, Footprint> formatPrints;
  for (const auto& f : intact.formats) {
    Footprint fp;
    fp.pages.insert(f.record.page);
    fp.slots.insert(f.record);
    fp.Add(BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp));
    formatPrints[f.relation].Add(fp);
  }
  // A row may be lost only when its record was hit (its page or slot, or a fragment's), or when
  // the format record that it is read with was: its own format, or its relation's newest one
  // (without a format the relation's rows are skipped). The same holds for the format records
  // themselves, which are rows of RDB$FORMATS. Damage to its blobs, to its relation's pointer pages
  // (the census finds data pages without them), to the other system relations or to any other page
  // may change a row but not take it away.
  std::set<std::pair<int32_t, int>> formatsHit;  // (relation, format number)
  std::map<int32_t, int> newestFormat;
  for (const auto& f : intact.formats) {
    Footprint fp;
    fp.pages.insert(f.record.page);
    fp.slots.insert(f.record);
    for (const SlotAt& part : raw.Chain(f.record)) {
      fp.pages.insert(part.page);
      fp.slots.insert(part);
    }
    fp.Add(BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp));
    if (Hit(fp, dmg)) formatsHit.insert({f.relation, f.format});
    newestFormat[f.relation] = std::max(newestFormat.count(f.relation) ? newestFormat[f.relation] : f.format, f.format);
  }
  std::set<int32_t> relationsHit;  // relations with a damaged data or pointer page
  for (uint32_t p : dmg.pages)
    if (raw.Type(p) == kTypeData || raw.Type(p) == kTypePointer) relationsHit.insert(raw.Relation(p));
  Tally t;
  for (const auto& [key, row] : intact.rows) {
    ++t.present;
    Footprint fp;
    for (const SlotAt& piece : raw.Chain({uint32_t(key.page), uint32_t(key.slot)})) {
      fp.pages.insert(piece.page);
      fp.slots.insert(piece);
    }
    const bool ownRecordHit = Hit(fp, dmg);
    const bool formatHit = formatsHit.count({key.relation, row.format}) ||
                           (newestFormat.count(key.relation) && formatsHit.count({key.relation, newestFormat[key.relation]}));
    const bool mayBeLost = ownRecordHit || formatHit;
    for (const BlobRef& b : row.blobs) fp.Add(BlobFootprint(raw, maps, b.relation, b.number, b.rpp));
    const bool explained = Hit(fp, dmg) || Hit(formatPrints[key.relation], dmg);
    const auto it = damaged.rows.find(key);
    if (it == damaged.rows.end()) {
      ++t.lost;
      t.lostWithTheirPage += ownRecordHit;
      t.lostWithTheirFormat += !ownRecordHit && formatHit;
      if (t.lostSamples.size() < 3) t.lostSamples.push_back(Describe(key));
      if (!mayBeLost) {
        ++t.lostUnexplained;
        if (t.lostUnexplainedSamples.size() < 5)
          t.lostUnexplainedSamples.push_back(
              Describe(key) + (relationsHit.count(key.relation) ? ", another page of its relation was damaged"
                                                                : ", no page of its relation was damaged") +
              (explained ? " (its blobs or another format of its relation were)" : ""));
      }
      continue;
    }
    if (dmg.erased.count(uint32_t(key.page))) {
      ++t.fromErasedPages;
      if (t.unexplainedSamples.size() < 5) t.unexplainedSamples.push_back("row from an erased page: " + Describe(key));
    }
    const Row& got = it->second;
    if (got.values == row.values) {
      ++t.recovered;
      continue;
    }
    if (explained) {
      ++t.changedExplained;
      continue;
    }
    // Reported: every differing column is NULL in the damaged copy and counted unreadable.
    bool reported = got.values.size() == row.values.size();
    uint64_t differing = 0;
    std::string where;
    for (size_t c = 0; c < std::min(got.values.size(), row.values.size()); ++c)
      if (got.values[c] != row.values[c]) {
        ++differing;
        if (!got.nulls[c]) reported = false;
        if (where.empty()) where = "column " + std::to_string(c + 1) + ": \"" + row.values[c].substr(0, 40) + "\" -> \"" +
                                   got.values[c].substr(0, 40) + "\"";
      }
    if (reported && differing <= got.unreadable) {
      ++t.reportedUnreadable;
      continue;
    }
    ++t.unexplained;
    if (t.unexplainedSamples.size() < 5) {
      std::string pages;
      for (uint32_t p : fp.pages) pages += " " + std::to_string(p);
      for (const BlobRef& b : row.blobs) pages += ", blob " + std::to_string(b.relation) + ":" + std::to_string(b.number);
      t.unexplainedSamples.push_back(Describe(key) + ", " + where + "; depends on pages" + pages);
    }
  }
  // A row the intact file does not have comes from a damaged page or slot.
  for (const auto& [key, row] : damaged.rows)
    if (!intact.rows.count(key)) {
      ++t.extra;
      const SlotAt at{uint32_t(key.page), uint32_t(key.slot)};
      if (!dmg.pages.count(at.page) && !dmg.slots.count(at)) {
        ++t.extraUnexplained;
        if (t.unexplainedSamples.size() < 5) t.unexplainedSamples.push_back("extra row: " + Describe(key));
      }
    }
  return t;
}

// ---------------------------------------------------------------------------------------------

// TOLVENIK_CAMPAIGN=full runs every file with a known ODS pair and TOLVENIK_CAMPAIGN_ROUNDS seeds
// (default 1) per file; without it, a subset of files of different ODS versions and page sizes.
bool FullCampaign() {
  const char* v = std::getenv("TOLVENIK_CAMPAIGN");
  return v && std::string(v) == "full";
}

int CampaignRounds() {
  const char* v = std::getenv("TOLVENIK_CAMPAIGN_ROUNDS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1;
}

std::vector<RealFile> CampaignFiles() {
  static const std::set<std::string> chosen = {
      "ods08.0-1k-test.gdb",        "ods10.0-1k-msg.gdb",  "ods10.1-1k-damaged.gdb", "fb20-4k-partially-restored.fdb",
      "fb21-16k-codorna.fdb",       "fb25-4k-employee.fdb", "fb25-8k-surfcam.fdb",   "ib75-4k-events.gdb",
      "ibxe-1k-employee.ib",        "ibxe-4k-dbdemos.gdb",
  };
  std::vector<RealFile> out;
  for (const auto& f : KnownPairRealFiles())
    if (FullCampaign() || chosen.count(f.name)) out.push_back(f);
  return out;
}

bool SmallBlobPages(const RealFile& f) { return TODSPair{f.odsMajor, f.odsMinor} == TODSPair{15, 0}; }

std::string OdsLabel(const RealFile& f) {
  const auto i = FindKnownODS({f.odsMajor, f.odsMinor});
  return i ? std::string(kKnownODSPairs[*i].label) : std::string();
}

}  // namespace

class SalvageCampaign : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  // Runs the road on the file in a task of its own; fails when it does not end in time.
  RoadResult Road(const fs::path& file, const fs::path& out, const std::string& what) {
    auto task = std::async(std::launch::async, [&] { return RunRoad(file, out); });
    if (task.wait_for(kRoadTimeBound) != std::future_status::ready) {
      ADD_FAILURE() << what << ": the road did not end within " << kRoadTimeBound.count()
                    << " s (a hang); waiting for it";
      std::cout.flush();
    }
    return task.get();
  }
};

TEST_P(SalvageCampaign, DamagedCopiesOpenReadAndNeverLie) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TempDir dir;
  const fs::path intactPath = dir.CopyTestFile(f.name);
  const RoadResult intact = Road(intactPath, dir / "intact", f.name + " intact");
  ASSERT_TRUE(intact.opened) << intact.openError;
  const size_t intactErrors = log.Count("Error");
  log.Clear();

  RawFile raw(ReadWholeFile(intactPath), f.pageSize);
  Target target{raw, {}, intact.formats, {}, f.odsMajor == 8 ? kMinUserRelationIdOds8 : kMinUserRelationId,
                SmallBlobPages(f)};
  std::set<uint32_t> userPages;
  for (const auto& [key, row] : intact.rows) {
    userPages.insert(uint32_t(key.page));
    target.relationsWithRows.insert(key.relation);
  }
  target.userDataPages.assign(userPages.begin(), userPages.end());
  std::cout << f.name << " intact: " << intact.rows.size() << " rows, " << intact.blobsSaved << " blobs, "
            << intact.ddlLines << " DDL items, " << intactErrors << " Error lines, " << intact.raised.size()
            << " raised\n";

  std::vector<Damage> all;
  for (int round = 0; round < CampaignRounds(); ++round)
    for (Damage& d : MakeDamage(target, (kSeed + 1000u * uint32_t(round)) ^ NameHash(f.name))) {
      if (round > 0) d.kind += "-" + std::to_string(round);
      all.push_back(std::move(d));
    }
  for (const Damage& dmg : all) {
    SCOPED_TRACE(f.name + " " + dmg.kind);
    if (!dmg.skipped.empty()) {
      std::cout << f.name << " " << dmg.kind << ": skipped, " << dmg.skipped << "\n";
      continue;
    }
    const fs::path copy = dir / (dmg.kind + "-" + f.name);
    WriteWholeFile(copy, dmg.bytes);
    log.Clear();
    ui.odsAnswers.clear();
    ui.pageSizeAnswers.clear();
    ui.dialogs.clear();
    if (dmg.header) {
      ui.odsAnswers.push_back(OdsLabel(f));
      ui.pageSizeAnswers.push_back(std::to_string(f.pageSize));
    }
    const RoadResult got = Road(copy, dir / dmg.kind, f.name + " " + dmg.kind);
    ASSERT_TRUE(got.opened) << "the damaged copy does not open: " << got.openError;
    if (dmg.header) {
      EXPECT_EQ(ui.dialogs.size(), 2u);
    }
    const Tally t = Compare(raw, SmallBlobPages(f), intact, got, dmg);
    std::cout << f.name << " " << dmg.kind << " (pages " << dmg.pages.size() << ", slots " << dmg.slots.size()
              << "): rows recovered " << t.recovered << " of " << t.present << ", lost " << t.lost << " ("
              << t.lostUnexplained << " unexplained; " << t.lostWithTheirPage << " with their page, "
              << t.lostWithTheirFormat << " with their format), changed by the damage " << t.changedExplained
              << ", reported unreadable " << t.reportedUnreadable << ", changed-unexplained " << t.unexplained
              << ", extra " << t.extra << " (" << t.extraUnexplained << " unexplained); Error lines " << log.Count("Error") << ", Warning lines "
              << log.Count("Warning") << ", raised " << got.raised.size() << "\n";
    for (const auto& s : got.raised) {
      std::cout << "    raised: " << s.substr(0, 200) << "\n";
      EXPECT_TRUE(s.rfind("DDL of relation", 0) == 0 || s.rfind("metadata folder", 0) == 0) << s;
    }
    for (const auto& s : t.lostSamples) std::cout << "    lost: " << s << "\n";
    for (const auto& s : t.lostUnexplainedSamples) std::cout << "    lost-unexplained: " << s << "\n";
    EXPECT_EQ(t.lostUnexplained, 0u) << "rows lost though neither their record nor their format was damaged; first: "
                                     << (t.lostUnexplainedSamples.empty() ? "" : t.lostUnexplainedSamples.front());
    EXPECT_EQ(t.fromErasedPages, 0u) << "rows given back from pages whose bytes are gone";
    EXPECT_EQ(t.extraUnexplained, 0u);
    EXPECT_EQ(t.unexplained, 0u) << (t.unexplainedSamples.empty() ? "" : t.unexplainedSamples.front());
    for (const auto& s : t.unexplainedSamples) std::cout << "    changed-unexplained: " << s << "\n";
    // A column given up as unreadable is logged.
    if (t.reportedUnreadable > 0) {
      EXPECT_GT(log.Count("Error") + log.Count("Warning"), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, SalvageCampaign, ::testing::ValuesIn(CampaignFiles()), RealFileParamName);
