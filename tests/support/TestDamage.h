#pragma once
// The damage maker of the salvage tests: damaged copies of a real database file, one kind of damage
// per copy, made by a fixed seed, each with the pages and slots it hit. It reads the file's bytes
// independently of the engine's page classes (RawFile), so that a bug in the engine's decoders is
// not mirrored in what the tests expect.
//
// Kinds: random-bytes, zeroed-pages, zeroed-header, garbled-header-fields, truncated,
// cut-pointer-chain, looped-pointer-chain, looped-fragment-chain, garbled-system-record,
// garbled-format-descriptor. A kind that does not apply to the file carries the reason in
// `skipped` and the file's bytes unchanged.
//
// The faults the repair program mends come from MakeRepairDamage, apart, so that the salvage
// copies stay as they are: next-transaction-at-limit (with the highest TIP's RDB$PAGES record
// carrying the sequence such a next transaction needs), next-transaction-at-limit-alone (the
// header only), tip-bad-checksum, zeroed-index-root,
// zeroed-pointer-page, zeroed-pip, pages-record-page-0, pages-record-sound-data-page,
// pages-record-format-3, record-above-next-transaction. An RDB$PAGES record whose page number or
// sequence is changed is compressed again (RewriteRecordImage).

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "SynthDb.h"
#include "base/uByteReader.h"

namespace tolvenik {
class THighestDBStructure;
}

namespace tolvenik::test::damage {

namespace L = tolvenik::synth::layout;

constexpr uint8_t kTypePip = 2;
constexpr uint8_t kTypeTip = 3;
constexpr uint8_t kTypeIndexRoot = 6;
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
PointerChainMap PointerChains(const RawFile& raw);

// The pages and slots whose bytes a value depends on.
struct Footprint {
  std::set<uint32_t> pages;
  std::set<SlotAt> slots;
  void Add(const Footprint& o) {
    pages.insert(o.pages.begin(), o.pages.end());
    slots.insert(o.slots.begin(), o.slots.end());
  }
};

Footprint BlobFootprint(const RawFile& raw, const PageMaps& maps, int32_t relation, uint32_t number, int rpp);

// A blob of a relation by its number, with the records per page of the relation.
struct BlobRef {
  int32_t relation = 0;
  uint64_t number = 0;
  int rpp = 0;
};

// A record of RDB$FORMATS: its relation and format, its slot and its descriptor blob.
struct FormatRef {
  int32_t relation = 0;
  int format = 0;
  SlotAt record;
  BlobRef descriptor;
};

// The records of RDB$FORMATS as the engine reads them from the intact file.
std::vector<FormatRef> ReadFormatRefs(THighestDBStructure& structure);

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

uint32_t NameHash(const std::string& s);

// What the damage maker needs of the intact file.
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
void Scribble(MutableByteSpan page, Dice& dice);

// The damaged copies of the file, one per kind, from the seed.
std::vector<Damage> MakeDamage(const Target& t, uint32_t seed);

// The header's next transaction that the repair's header recovery takes for the transaction limit.
constexpr uint32_t kNextTransactionAtLimit = 2147483646;

// The damaged copies of the faults the repair list acts on, one per kind, from the seed.
std::vector<Damage> MakeRepairDamage(const Target& t, uint32_t seed);

// The decompressed image of a record (what follows its 13-byte header); nothing when a run passes
// the record's end.
std::optional<std::vector<uint8_t>> RecordImage(ByteSpan record);

// Puts the image back into the slot's record, compressed, behind the record's header: in the
// record's own bytes when it fits there, else with a copy of the header in the page's free space
// below its lowest record (the slot then points there, the old bytes stay unused); the slot's
// length becomes the new one. False (nothing changed) when it fits in neither.
bool RewriteRecordImage(RawFile& file, SlotAt slot, const std::vector<uint8_t>& image);

}  // namespace tolvenik::test::damage
