/*
 * Makes damaged copies of a real database file, each with a record of the pages and slots that
 * were changed, so that a test can tell which values may differ. MakeDamage covers general
 * corruption and MakeRepairDamage faults in the structures a repair works on. Both take their
 * victims from the undamaged file and write only to a copy. The other functions find what a value
 * depends on (BlobFootprint, ReadFormatRefs) or unpack and repack a compressed record, which lets
 * a single field be changed while the record stays readable.
 */
#include "TestDamage.h"

#include <algorithm>
#include <iterator>

#include "system/uRecords.h"
#include "uHighestDBStructure.h"

namespace tolvenik::test::damage {

// Maps relation to sequence to page number. If two pages claim the same relation and sequence, the
// higher page number wins; a sequence that cannot be read counts as 0.
PointerChainMap PointerChains(const RawFile& raw) {
  PointerChainMap chains;
  for (uint32_t p = 0; p < raw.PageCount(); ++p)
    if (raw.Type(p) == kTypePointer) chains[raw.Relation(p)][ReadLeOr<uint32_t>(raw.Page(p), L::kPpgSequence, 0)] = p;
  return chains;
}

// The blob number splits into a data page sequence and a slot: with rpp 100, number 205 is slot 5
// of the data page with sequence 2. The footprint stays empty when rpp is not positive or the map
// has no such page.
Footprint BlobFootprint(const RawFile& raw, const PageMaps& maps, int32_t relation, uint32_t number, int rpp) {
  Footprint f;
  if (rpp <= 0) return f;
  const auto it = maps.dataPages.find({relation, number / uint32_t(rpp)});
  if (it == maps.dataPages.end()) return f;
  const SlotAt at{it->second, number % uint32_t(rpp)};
  f.pages.insert(at.page);
  f.slots.insert(at);
  const ByteSpan rec = raw.Record(at);
  // Above level 0 the data lies on blob pages, so these belong to the footprint as well. The lead
  // page is added even when the map knows no pages for it.
  if (ReadLeOr<uint8_t>(rec, L::kBlhLevel, 0) > 0) {
    const uint32_t lead = ReadLeOr<uint32_t>(rec, L::kBlhLeadPage, 0);
    f.pages.insert(lead);
    if (const auto b = maps.blobPagesByLead.find(lead); b != maps.blobPagesByLead.end())
      f.pages.insert(b->second.begin(), b->second.end());
  }
  return f;
}

std::vector<FormatRef> ReadFormatRefs(THighestDBStructure& structure) {
  std::vector<FormatRef> formats;
  // The descriptor blobs are stored in RDB$FORMATS, so it is this relation's records per page that
  // BlobFootprint later needs to split their numbers.
  const int rpp = structure.GetRecordsPerPage(kRelFormats);
  for (const auto& rec : structure.GetFormatsRecords()) {
    const auto* f = dynamic_cast<const TFormatsRecord*>(rec.get());
    if (!f) continue;
    const TBlobId id = f->GetDescriptor();
    const TRecordPlace place = f->Place();
    formats.push_back({f->GetRelationID(), f->GetFormat(), {uint32_t(place.page), uint32_t(place.slot)},
                       {int32_t(id.relationId), id.blobNumber, rpp}});
  }
  return formats;
}

// 32-bit FNV-1a, whose multiplication is meant to wrap. Unlike std::hash it gives the same value
// with any library, so a seed derived from it can be reproduced. The unsigned char keeps bytes
// above 127 from being sign-extended.
uint32_t NameHash(const std::string& s) {
  uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// Overwrites one run of 64 bytes and 16 single bytes. The page header is spared, so the page keeps
// its type and a reader still goes on to parse the garbage.
void Scribble(MutableByteSpan page, Dice& dice) {
  constexpr size_t kRun = 64, kSingles = 16;
  // Subtracting room keeps a run of that length inside the page. The page must be larger than its
  // header plus 64 bytes, or the unsigned subtraction wraps.
  const auto behindHeader = [&](size_t room) {
    return L::kPageHeaderSize + dice.Below(static_cast<uint32_t>(page.size() - L::kPageHeaderSize - room));
  };
  const size_t at = behindHeader(kRun);
  for (size_t i = 0; i < kRun; ++i) page[at + i] = static_cast<uint8_t>(dice.Below(256));
  for (size_t i = 0; i < kSingles; ++i) page[behindHeader(0)] = static_cast<uint8_t>(dice.Below(256));
}

// Each kind starts from a fresh copy of the file, and those that use chance have their own Dice
// with a fixed offset to the seed, so adding or removing a kind does not change the bytes of the
// others. A kind that finds nothing to damage stays in the list with its reason in skipped.
std::vector<Damage> MakeDamage(const Target& t, uint32_t seed) {
  const RawFile& raw = t.raw;
  const uint32_t n = raw.PageCount();
  const uint32_t ps = raw.PageSize();
  std::vector<Damage> out;
  // The reference holds only until the next call, because push_back may move the elements. Finish
  // with one damage before starting another.
  auto start = [&](const std::string& kind) -> Damage& {
    out.push_back({kind, {}, RawFile(raw).Bytes(), {}, {}, {}, false});
    return out.back();
  };
  // Leaves out page 0, whose loss has kinds of its own. The file needs at least two pages.
  auto anyPage = [&](Dice& d) { return 1 + d.Below(n - 1); };

  {
    Dice d(seed + 1);
    Damage& dmg = start("random-bytes");
    // The bytes move into a RawFile for access by page and must be moved back at the end of the
    // block; dmg.bytes is not usable in between.
    RawFile copy(std::move(dmg.bytes), ps);
    // Two pages with user rows, a page of a system relation or of a blob, and any page.
    std::vector<uint32_t> systemOrBlob;
    for (uint32_t p = 1; p < n; ++p)
      if ((raw.Type(p) == kTypeData && raw.Relation(p) < t.firstUser) || raw.Type(p) == kTypeBlob) systemOrBlob.push_back(p);
    std::vector<uint32_t> pages;
    // The same page can be drawn twice, so the four picks may cover fewer than four pages.
    for (int i = 0; i < 2 && !t.userDataPages.empty(); ++i) pages.push_back(d.Pick(t.userDataPages));
    if (!systemOrBlob.empty()) pages.push_back(d.Pick(systemOrBlob));
    while (pages.size() < 4) pages.push_back(anyPage(d));
    // The type and slot count come from raw, since Scribble may just have changed the count in the
    // copy. The slot damage starts at the 2-byte count itself, so that can be hit too.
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
      // Listed as erased as well as touched, because nothing of the old content is left on the
      // page.
      dmg.erased.insert(p);
    }
  }
  {
    Damage& dmg = start("zeroed-header");
    std::fill_n(dmg.bytes.begin(), ps, uint8_t{0});
    dmg.pages.insert(0);
    // Set only here: the page size and ODS pair are gone, while the garbled header below keeps
    // them.
    dmg.header = true;
  }
  {
    // The header page's fields other than the page size and the ODS pair.
    Dice d(seed + 6);
    Damage& dmg = start("garbled-header-fields");
    // Bytes before 96 are all redrawn, apart from the ODS minor version, and about one in eight of
    // those after it.
    for (size_t at = L::kHdrPagesPointer; at < ps; ++at)
      if (at != L::kHdrOdsMinor && at != L::kHdrOdsMinor + 1 && (at < 96 || d.Below(8) == 0))
        dmg.bytes[at] = static_cast<uint8_t>(d.Below(256));
    dmg.pages.insert(0);
  }
  {
    Dice d(seed + 3);
    Damage& dmg = start("truncated");
    // The cut falls between half and nine tenths of the file: with 100 pages, on page 50 to 89.
    // The extra half page makes the file end in the middle of a page.
    const uint32_t cutPage = n / 2 + d.Below(n * 2 / 5);
    dmg.bytes.resize(size_t(cutPage) * ps + ps / 2);
    for (uint32_t p = cutPage; p < n; ++p) dmg.pages.insert(p);
    for (uint32_t p = cutPage + 1; p < n; ++p) dmg.erased.insert(p);  // the cut page keeps half its bytes
  }

  auto chains = PointerChains(raw);
  // Stays -1 if there is no pointer page at all. A user relation wins a tie in length.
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
      // The page with the lowest sequence. A next link of zero ends the chain there, so the later
      // pointer pages remain intact but can no longer be reached through it.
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
      // The last page is linked back to the first; a chain of one page is linked to itself. A
      // reader that does not remember the pages it has visited would go round forever.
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
        // A chain is followed only from the first piece of a primary record: none of the
        // kPrimaryMask flags may be set, and the incomplete flag must be.
        if ((flags & kPrimaryMask) || !(flags & L::kRecIncomplete)) continue;
        auto chain = raw.Chain({p, line});
        if (chain.size() < 2) continue;
        // A user record replaces one of a system relation whatever their lengths; otherwise only a
        // longer chain of the same sort wins.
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
      // With pieces A, B, C, D, C is made to point at B. With A, B, C, piece B points at itself.
      const SlotAt to = best.size() >= 3 ? best[1] : best[0];
      MutableByteSpan all(copy.Bytes());
      // The offset counts from the start of the file, not of the page, hence the span over all
      // bytes.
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
      // One of the two relations may lack a usable record; the kind is skipped only if both do.
      if (candidates.empty()) continue;
      const SlotAt at = d.Pick(candidates);
      const size_t len = raw.Record(at).size();
      const size_t off = copy.RecordOffset(at);
      // RDB$RELATIONS: from the record flags on (the header's flags and format too); RDB$RELATION_FIELDS:
      // the compressed data.
      const size_t from = rel == kRelRelations ? L::kRecFlags : L::kRecHeaderSize;
      // At most 16 bytes and never past the record's end, so its neighbours on the page stay
      // whole.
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
      // Without rows no data would be decoded with this format, and the damage would go unnoticed.
      if (!t.relationsWithRows.count(f.relation)) continue;
      const Footprint fp = BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp);
      // Only a level-0 blob holds the descriptors in the record itself. A level that cannot be
      // read defaults to 1 and so fails the test.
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
      // The size check above makes len at least 9, so the draw has a nonzero range and the eight
      // bytes end within the blob's data: with len 24 they start at 0 to 15.
      const size_t off = raw.RecordOffset(at) + L::kBlhHeaderSize + d.Below(static_cast<uint32_t>(len - 8));
      for (size_t i = 0; i < 8; ++i) dmg.bytes[off + i] = static_cast<uint8_t>(d.Below(256));
      dmg.slots.insert(at);
    }
  }
  return out;
}

// Undoes the run-length compression behind the record header. A positive control byte n is
// followed by n literal bytes, a negative one by a single byte to repeat -n times, and zero is
// passed over: 03 41 42 43 FB 00 gives 41 42 43 and five zeros. Returns nullopt if the data ends
// in the middle of a run.
std::optional<std::vector<uint8_t>> RecordImage(ByteSpan record) {
  std::vector<uint8_t> image;
  size_t at = L::kRecHeaderSize;
  while (at < record.size()) {
    const auto control = static_cast<int8_t>(record[at++]);
    if (control > 0) {
      if (at + size_t(control) > record.size()) return std::nullopt;
      image.insert(image.end(), record.begin() + ptrdiff_t(at), record.begin() + ptrdiff_t(at) + control);
      at += size_t(control);
    } else if (control < 0) {
      if (at >= record.size()) return std::nullopt;
      image.insert(image.end(), size_t(-control), record[at++]);
    }
  }
  return image;
}

// Puts a new image into a slot, in place if the packed form is no longer than the old record, else
// in the free space of the same page. The slot must hold a whole record, as a fragment's longer
// header is not allowed for. On false the file is unchanged, since each check comes before the
// first write.
bool RewriteRecordImage(RawFile& file, SlotAt slot, const std::vector<uint8_t>& image) {
  const ByteSpan old = file.Record(slot);
  const std::vector<uint8_t> packed = synth::SynthDb::RleEncode(image);
  if (old.size() < L::kRecHeaderSize) return false;
  const size_t length = L::kRecHeaderSize + packed.size();
  const size_t slotAt = L::kDpgSlots + slot.line * L::kSlotSize;
  // Slots store offsets within the page, so the page's own start is taken off.
  size_t offset = file.RecordOffset(slot) - size_t(slot.page) * file.PageSize();
  if (length > old.size()) {
    // Below the lowest record, 4-byte aligned, above the slot array, as a server places a record.
    size_t lowest = file.PageSize();
    for (uint32_t line = 0; line < file.SlotCount(slot.page); ++line)
      if (const ByteSpan r = file.Record({slot.page, line}); !r.empty())
        lowest = std::min(lowest, size_t(r.data() - file.Page(slot.page).data()));
    const size_t slotsEnd = L::kDpgSlots + size_t(file.SlotCount(slot.page)) * L::kSlotSize;
    // Checked before the subtraction below, which would otherwise wrap.
    if (lowest < slotsEnd + length) return false;
    // Rounding down can still reach into the slot array, hence the second check: lowest 1001 and
    // length 50 give 951, aligned to 948.
    const size_t moved = (lowest - length) & ~size_t{3};
    if (moved < slotsEnd) return false;
    MutableByteSpan page = file.MutablePage(slot.page);
    // The old header moves along, so transaction, flags and format are kept.
    std::copy(old.begin(), old.begin() + ptrdiff_t(L::kRecHeaderSize), page.begin() + ptrdiff_t(moved));
    offset = moved;
    WriteLe<uint16_t>(page, slotAt, static_cast<uint16_t>(offset));
  }
  MutableByteSpan page = file.MutablePage(slot.page);
  std::copy(packed.begin(), packed.end(), page.begin() + ptrdiff_t(offset + L::kRecHeaderSize));
  // The length is the second half of the slot entry. A shorter record leaves its old tail on the
  // page, outside the new length.
  WriteLe<uint16_t>(page, slotAt + 2, static_cast<uint16_t>(length));
  return true;
}

namespace {

// An RDB$PAGES row as stored: the record's slot, its image and the fields the damage reads.
struct PagesRecordAt {
  SlotAt slot;
  std::vector<uint8_t> image;
  uint32_t pageNumber = 0;
  int32_t relation = -1;
  int32_t sequence = 0;
  uint16_t type = 0;
};

// Offsets in the uncompressed image, equal to kPagNumber and its companions in SynthSystem.h.
constexpr size_t kPagesImagePageNumber = 4;
constexpr size_t kPagesImageRelation = 8;
constexpr size_t kPagesImageSequence = 12;
constexpr size_t kPagesImageType = 16;
constexpr size_t kPagesImageSize = 18;

// Collects the rows of relation 0 by scanning all pages, without relying on its pointer page.
// Fragments, non-primary records and images that are cut or too short are left out, so the four
// fields can be read from each result.
std::vector<PagesRecordAt> PagesRecords(const RawFile& raw) {
  std::vector<PagesRecordAt> out;
  for (uint32_t p = 0; p < raw.PageCount(); ++p) {
    if (raw.Type(p) != kTypeData || raw.Relation(p) != 0) continue;
    for (uint32_t line = 0; line < raw.SlotCount(p); ++line) {
      const SlotAt s{p, line};
      if (raw.Flags(s) & (kPrimaryMask | L::kRecIncomplete)) continue;
      auto image = RecordImage(raw.Record(s));
      if (!image || image->size() < kPagesImageSize) continue;
      const ByteSpan row(image->data(), image->size());
      PagesRecordAt r{s, *image, ReadLeOr<uint32_t>(row, kPagesImagePageNumber, 0),
                      ReadLeOr<int16_t>(row, kPagesImageRelation, -1), ReadLeOr<int32_t>(row, kPagesImageSequence, 0),
                      ReadLeOr<uint16_t>(row, kPagesImageType, 0)};
      out.push_back(std::move(r));
    }
  }
  return out;
}

}  // namespace

// Works like MakeDamage, but with seed offsets from 11 on, so the two do not share dice for the
// same seed.
std::vector<Damage> MakeRepairDamage(const Target& t, uint32_t seed) {
  const RawFile& raw = t.raw;
  const uint32_t n = raw.PageCount();
  const uint32_t ps = raw.PageSize();
  const uint16_t storedMajor = ReadLeOr<uint16_t>(raw.Page(0), L::kHdrOdsMajor, 0);
  // The top bit marks Firebird and the rest is the major version: 0x800B is Firebird's 11, which
  // has checksums here, and 0x800C its 12, which has none.
  const bool firebird12 = (storedMajor & 0x8000) != 0 && (storedMajor & 0x7FFF) >= 12;
  const bool checksums = (storedMajor & 0x7FFF) > 8 && !firebird12;
  std::vector<Damage> out;
  auto start = [&](const std::string& kind) -> Damage& {
    out.push_back({kind, {}, RawFile(raw).Bytes(), {}, {}, {}, false});
    return out.back();
  };
  auto pagesOf = [&](uint8_t type, auto&& keep) {
    std::vector<uint32_t> pages;
    for (uint32_t p = 1; p < n; ++p)
      if (raw.Type(p) == type && keep(p)) pages.push_back(p);
    return pages;
  };
  auto any = [](uint32_t) { return true; };
  auto withRows = [&](uint32_t p) { return t.relationsWithRows.count(raw.Relation(p)) > 0; };
  auto zeroPage = [&](Damage& dmg, uint32_t p) {
    std::fill_n(dmg.bytes.begin() + static_cast<ptrdiff_t>(size_t(p) * ps), ps, uint8_t{0});
    dmg.pages.insert(p);
    dmg.erased.insert(p);
  };
  auto pageOf = [&](Damage& dmg, uint32_t p) { return MutableByteSpan(dmg.bytes).subspan(size_t(p) * ps, ps); };

  // The header's next transaction at the limit, alone: RDB$PAGES lists no transaction inventory
  // page for it, so the header cannot be trusted and keeps its counters.
  {
    Damage& dmg = start("next-transaction-at-limit-alone");
    WriteLe<uint32_t>(pageOf(dmg, 0), L::kHdrNextTransaction, kNextTransactionAtLimit);
    dmg.pages.insert(0);
  }
  // As a database that ran up to the limit leaves it: the highest transaction inventory page's
  // RDB$PAGES record carries the sequence the next transaction needs, so the header is trusted and
  // its counters are wound back.
  {
    Damage& dmg = start("next-transaction-at-limit");
    std::optional<PagesRecordAt> highest;
    for (const PagesRecordAt& r : PagesRecords(raw))
      if (r.type == kTypeTip && (!highest || r.sequence > highest->sequence)) highest = r;
    // Transactions per inventory page; transaction t belongs to the page with sequence t / perTip,
    // which is the sequence stored below.
    const uint32_t perTip = (ps - uint32_t(L::kTipStates)) * L::kTipTransactionsPerByte;
    if (!highest) {
      dmg.skipped = "no readable RDB$PAGES record of a transaction inventory page";
    } else {
      std::vector<uint8_t> image = highest->image;
      WriteLe<int32_t>(MutableByteSpan(image), kPagesImageSequence, int32_t(kNextTransactionAtLimit / perTip));
      RawFile copy(std::move(dmg.bytes), ps);
      if (RewriteRecordImage(copy, highest->slot, image))
        dmg.slots.insert(highest->slot);
      else
        dmg.skipped = "the changed RDB$PAGES record of the transaction inventory page does not fit on its page";
      dmg.bytes = std::move(copy.Bytes());
      // The header is changed only if the record was, as otherwise this would be the same damage
      // as the kind before.
      if (dmg.skipped.empty()) {
        WriteLe<uint32_t>(pageOf(dmg, 0), L::kHdrNextTransaction, kNextTransactionAtLimit);
        dmg.pages.insert(0);
      }
    }
  }
  {
    Dice d(seed + 11);
    Damage& dmg = start("tip-bad-checksum");
    const auto tips = pagesOf(kTypeTip, any);
    if (!checksums) {
      dmg.skipped = "the pages of this ODS carry no checksum";
    } else if (tips.empty()) {
      dmg.skipped = "no transaction inventory page";
    } else {
      const uint32_t p = d.Pick(tips);
      // The added amount is 1 to 1000, so the result can never be the good checksum.
      WriteLe<uint16_t>(pageOf(dmg, p), L::kPageChecksum, static_cast<uint16_t>(L::kGoodChecksum + 1 + d.Below(1000)));
      dmg.pages.insert(p);
    }
  }
  // A zeroed page of the type, preferring those of relations with rows.
  auto zeroOne = [&](const std::string& kind, uint8_t type, uint32_t salt) {
    Dice d(seed + salt);
    Damage& dmg = start(kind);
    auto pages = pagesOf(type, withRows);
    if (pages.empty()) pages = pagesOf(type, any);
    if (pages.empty())
      dmg.skipped = "no page of type " + std::to_string(type);
    else
      zeroPage(dmg, d.Pick(pages));
  };
  zeroOne("zeroed-index-root", kTypeIndexRoot, 12);
  zeroOne("zeroed-pointer-page", kTypePointer, 13);
  {
    Dice d(seed + 14);
    Damage& dmg = start("zeroed-pip");
    // Inventory pages belong to no relation, so the preference for relations with rows does not
    // apply.
    const auto pips = pagesOf(kTypePip, any);
    if (pips.empty())
      dmg.skipped = "no page inventory page";
    else
      zeroPage(dmg, d.Pick(pips));
  }

  // RDB$PAGES records: those of the pointer pages of relations with rows first.
  const std::vector<PagesRecordAt> records = PagesRecords(raw);
  std::vector<PagesRecordAt> preferred;
  for (const auto& r : records)
    if (r.type == kTypePointer && t.relationsWithRows.count(r.relation)) preferred.push_back(r);
  const std::vector<PagesRecordAt>& pool = preferred.empty() ? records : preferred;
  // Runs change on a random record of the pool. An empty string from change means success; other
  // text becomes the skip reason, and the slot is then not listed as damaged.
  auto pagesRecord = [&](const std::string& kind, uint32_t salt, auto&& change) {
    Dice d(seed + salt);
    Damage& dmg = start(kind);
    if (pool.empty()) {
      dmg.skipped = "no readable RDB$PAGES record";
      return;
    }
    const PagesRecordAt r = d.Pick(pool);
    RawFile copy(std::move(dmg.bytes), ps);
    dmg.skipped = change(copy, r, d);
    if (dmg.skipped.empty()) dmg.slots.insert(r.slot);
    dmg.bytes = std::move(copy.Bytes());
  };
  // The record's page number changed; the record is compressed again in its own bytes.
  auto renumber = [&](RawFile& copy, const PagesRecordAt& r, uint32_t page) -> std::string {
    std::vector<uint8_t> image = r.image;
    WriteLe<uint32_t>(MutableByteSpan(image), kPagesImagePageNumber, page);
    return RewriteRecordImage(copy, r.slot, image) ? "" : "the changed record does not fit in its bytes";
  };
  pagesRecord("pages-record-page-0", 15, [&](RawFile& copy, const PagesRecordAt& r, Dice&) { return renumber(copy, r, 0); });
  pagesRecord("pages-record-sound-data-page", 16, [&](RawFile& copy, const PagesRecordAt& r, Dice& d) -> std::string {
    // The target is a readable page of a different relation, so the wrong number shows only when
    // the page's own content is compared with the record.
    std::vector<uint32_t> others;
    for (uint32_t p : t.userDataPages)
      if (raw.Relation(p) != r.relation && p != r.pageNumber) others.push_back(p);
    if (others.empty()) return "no data page of another relation";
    return renumber(copy, r, d.Pick(others));
  });
  pagesRecord("pages-record-format-3", 17, [&](RawFile& copy, const PagesRecordAt& r, Dice&) -> std::string {
    // Only the format byte in the record header changes; the compressed row still unpacks as
    // before.
    copy.Bytes()[copy.RecordOffset(r.slot) + L::kRecFormat] = 3;
    return "";
  });
  {
    Dice d(seed + 18);
    Damage& dmg = start("record-above-next-transaction");
    std::vector<SlotAt> candidates;
    for (uint32_t p : t.userDataPages)
      for (uint32_t line = 0; line < raw.SlotCount(p); ++line)
        if (raw.Record({p, line}).size() >= L::kRecHeaderSize &&
            !(raw.Flags({p, line}) & (kPrimaryMask | L::kRecIncomplete)))
          candidates.push_back({p, line});
    if (candidates.empty()) {
      dmg.skipped = "no whole primary record of a user relation";
    } else {
      const SlotAt at = d.Pick(candidates);
      const uint32_t next = ReadLeOr<uint32_t>(raw.Page(0), L::kHdrNextTransaction, 0);
      // With a next transaction of 5000 the record gets 5001 to 6000, a transaction the header
      // says has not started yet.
      WriteLe<uint32_t>(MutableByteSpan(dmg.bytes), raw.RecordOffset(at) + L::kRecTransaction, next + 1 + d.Below(1000));
      dmg.slots.insert(at);
    }
  }
  return out;
}

}  // namespace tolvenik::test::damage
