/*
 * Walks from the header page to the data pages of every relation that RDB$PAGES gives pointer
 * pages for, using raw bytes only. WalkServerRoad first follows relation 0's pointer chain, then
 * reads the records on the data pages it leads to, and these give the pointer pages of the other
 * relations. ReachDataPages does the last step for relation 0 and the others alike. The order is
 * fixed, as each stage reads what the one before stored in the ServerRoad. Broken links become
 * notes, not exceptions.
 */
#include "TestServerRoad.h"

#include "base/uByteReader.h"

namespace tolvenik::test {

namespace {

namespace L = tolvenik::synth::layout;
using damage::RawFile;
using damage::SlotAt;

constexpr size_t kHeaderFirstPointerPage = 20;
constexpr uint8_t kTypeHeader = 1;
constexpr size_t kPagesImageSize = 18;  // null flags, page number, relation, sequence, type
// Offsets in the decompressed image. The relation takes two bytes at 8, and the four-byte sequence
// starts at 12, leaving 10 and 11 unused.
constexpr size_t kPagesPageNumber = 4;
constexpr size_t kPagesRelation = 8;
constexpr size_t kPagesSequence = 12;
constexpr size_t kPagesType = 16;
// A record with any of these flags is not the current row of a table, so its bytes must not be
// read as an RDB$PAGES row.
constexpr uint16_t kSkippedRecords = L::kRecDeleted | L::kRecOldVersion | L::kRecFragment | L::kRecBlob;

// The record's data after its 13-byte header, decompressed up to `limit` bytes; empty when the
// compressed bytes end early.
std::vector<uint8_t> Decompress(ByteSpan record, size_t limit) {
  std::vector<uint8_t> out;
  size_t at = L::kRecHeaderSize;
  while (at < record.size() && out.size() < limit) {
    // A positive control byte n is followed by n literal bytes, a negative one by a single byte to
    // repeat -n times, and zero adds nothing. So 2, 7, 8, -3, 0 unpacks to 7, 8, 0, 0, 0.
    const auto control = static_cast<int8_t>(record[at++]);
    if (control > 0) {
      for (int i = 0; i < control && at < record.size(); ++i) out.push_back(record[at++]);
    } else if (control < 0) {
      if (at >= record.size()) break;
      out.insert(out.end(), static_cast<size_t>(-control), record[at++]);
    }
  }
  // The last run may go past the limit, so the result is cut to exactly that length.
  if (out.size() < limit) return {};
  out.resize(limit);
  return out;
}

// The entries of a pointer page, bounded by its count and by the image.
std::vector<uint32_t> Entries(ByteSpan page) {
  std::vector<uint32_t> entries;
  // The count comes from the page and may be too large for it, hence the check in the loop. Zero
  // entries are kept; the caller skips them.
  const uint16_t count = ReadLeOr<uint16_t>(page, L::kPpgCount, 0);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = L::kPpgEntries + i * L::kPpgEntrySize;
    if (at + L::kPpgEntrySize > page.size()) break;
    entries.push_back(ReadLeOr<uint32_t>(page, at, 0));
  }
  return entries;
}

// Follows a relation's pointer pages (by sequence) to the data pages of that relation.
void ReachDataPages(const RawFile& raw, int32_t relation, const std::map<uint32_t, uint32_t>& bySequence,
                    ServerRoad& road) {
  // Creates the relation's entry even if no page is reached, so an empty set means the road was
  // tried and led nowhere.
  std::set<uint32_t>& reached = road.dataPages[relation];
  const std::string who = "relation " + std::to_string(relation);
  for (uint32_t sequence = 0;; ++sequence) {
    // A gap ends the road: with sequences 0, 1 and 3 listed, the page of sequence 3 is not
    // visited.
    const auto it = bySequence.find(sequence);
    if (it == bySequence.end()) break;
    const uint32_t p = it->second;
    // A wrong pointer page ends the relation's road, while a wrong entry further down costs only
    // that entry.
    if (raw.Page(p).empty() || raw.Type(p) != damage::kTypePointer || raw.Relation(p) != uint16_t(relation)) {
      road.notes.push_back(who + ": pointer page " + std::to_string(p) + " of sequence " + std::to_string(sequence) +
                           " is not its pointer page");
      break;
    }
    for (uint32_t d : Entries(raw.Page(p))) {
      if (d == 0) continue;
      if (raw.Page(d).empty() || raw.Type(d) != damage::kTypeData || raw.Relation(d) != uint16_t(relation)) {
        road.notes.push_back(who + ": pointer page " + std::to_string(p) + " names page " + std::to_string(d) +
                             ", not a data page of the relation");
        continue;
      }
      reached.insert(d);
    }
  }
}

}  // namespace

size_t ServerRoad::DataPageCount() const {
  size_t n = 0;
  for (const auto& [relation, pages] : dataPages) n += pages.size();
  return n;
}

ServerRoad WalkServerRoad(const RawFile& raw) {
  ServerRoad road;
  const ByteSpan header = raw.Page(0);
  if (header.empty() || raw.Type(0) != kTypeHeader) {
    road.notes.push_back("page 0 is not a header page");
    return road;
  }
  road.headerRead = true;

  // RDB$PAGES' own chain, from the header along the next links.
  std::map<uint32_t, uint32_t>& own = road.pointerPages[0];
  std::set<uint32_t> seen;
  uint32_t p = ReadLeOr<uint32_t>(header, kHeaderFirstPointerPage, 0);
  for (uint32_t sequence = 0; p != 0; ++sequence) {
    // The chain has no stored length, so a repeated page is what shows a loop: 5, 9, 5 stops at
    // the second 5 with sequences 0 and 1 kept.
    if (!seen.insert(p).second) {
      road.notes.push_back("relation 0: the pointer chain loops at page " + std::to_string(p));
      break;
    }
    if (raw.Page(p).empty() || raw.Type(p) != damage::kTypePointer || raw.Relation(p) != 0) {
      road.notes.push_back("relation 0: page " + std::to_string(p) + " of its chain is not its pointer page");
      break;
    }
    own[sequence] = p;
    p = ReadLeOr<uint32_t>(raw.Page(p), L::kPpgNext, 0);
  }
  // Must come before the loop below, which goes through the data pages this call stores for
  // relation 0.
  ReachDataPages(raw, 0, own, road);

  // The pointer-page rows of RDB$PAGES.
  for (uint32_t d : road.dataPages[0]) {
    const uint16_t slots = raw.SlotCount(d);
    // The slot count is read from the page, so the second condition stops the loop once a slot
    // would start beyond the page.
    for (uint32_t line = 0; line < slots && L::kDpgSlots + line * L::kSlotSize < raw.PageSize(); ++line) {
      const ByteSpan rec = raw.Record(SlotAt{d, line});
      if (rec.size() <= L::kRecHeaderSize) continue;
      // An incomplete record has only part of its data here, so it is passed over as well.
      if (ReadLeOr<uint16_t>(rec, L::kRecFlags, 0) & (kSkippedRecords | L::kRecIncomplete)) continue;
      const std::vector<uint8_t> image = Decompress(rec, kPagesImageSize);
      if (image.empty()) continue;
      const ByteSpan row(image.data(), image.size());
      if (ReadLeOr<uint16_t>(row, kPagesType, 0) != damage::kTypePointer) continue;
      // The id is read as signed, so 65535 becomes -1; ReachDataPages casts it back to 16 bits
      // before comparing it with a page.
      const auto relation = static_cast<int32_t>(ReadLeOr<int16_t>(row, kPagesRelation, 0));
      if (relation == 0) continue;  // relation 0's pointer pages come from the header
      const uint32_t sequence = ReadLeOr<uint32_t>(row, kPagesSequence, 0);
      const uint32_t page = ReadLeOr<uint32_t>(row, kPagesPageNumber, 0);
      // The first row for a sequence wins. A second one naming the same page is ignored, and one
      // naming another page only adds a note.
      auto [it, added] = road.pointerPages[relation].emplace(sequence, page);
      if (!added && it->second != page)
        road.notes.push_back("relation " + std::to_string(relation) + ": RDB$PAGES lists sequence " +
                             std::to_string(sequence) + " twice");
    }
  }
  // Runs after all rows are read, since the rows of one relation can be spread over several pages
  // and come in any order.
  for (const auto& [relation, bySequence] : road.pointerPages)
    if (relation != 0) ReachDataPages(raw, relation, bySequence, road);
  return road;
}

}  // namespace tolvenik::test
