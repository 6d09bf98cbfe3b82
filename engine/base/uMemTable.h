#pragma once
// The census table: one entry per global page, so that entry N belongs to page N.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvenik {

// What the census learned of one page.
//   page number   the global page number
//   type          the page's raw type byte; 0 for pages that failed the checks
//   relation      by type; -1 when the page belongs to no relation (a blob page: its lead page)
//   sequence      by type; -1001 for undefined and unrecognized pages
//   second value  by type; 0 where the type sets none
//   status        the repair program's check of the page: kPageNotChecked after the census, then
//                 kPageGood or kPageBad
struct TCensusEntry {
  int32_t pageNo = 0;
  uint8_t type = 0;
  uint8_t status = 0;
  int32_t relation = -1;
  int32_t sequence = -1001;
  int32_t secondValue = 0;
};

inline constexpr int32_t kNoRelation = -1;
inline constexpr int32_t kUndefinedSequence = -1001;

inline constexpr uint8_t kPageNotChecked = 0;
inline constexpr uint8_t kPageGood = 1;
inline constexpr uint8_t kPageBad = 16;

class TMemTable {
public:
  // Copies the template, sets its page number and appends it; returns the new entry.
  TCensusEntry& Add(int32_t pageNo, const TCensusEntry& templ);
  [[nodiscard]] size_t Count() const { return entries_.size(); }
  // The entry of page N, or nullptr when the census has none (a page number from the file may be
  // anything).
  [[nodiscard]] const TCensusEntry* Find(uint32_t pageNo) const {
    return pageNo < entries_.size() ? &entries_[pageNo] : nullptr;
  }
  [[nodiscard]] const TCensusEntry& operator[](size_t i) const { return entries_[i]; }
  [[nodiscard]] const std::vector<TCensusEntry>& Entries() const { return entries_; }
  void Reserve(size_t n) { entries_.reserve(n); }

  // The check status of page N; kPageNotChecked for a page without an entry.
  [[nodiscard]] uint8_t GetStatus(uint32_t pageNo) const {
    return pageNo < entries_.size() ? entries_[pageNo].status : kPageNotChecked;
  }
  // Sets the check status of page N; a page without an entry keeps none.
  void SetStatus(uint8_t status, uint32_t pageNo) {
    if (pageNo < entries_.size()) entries_[pageNo].status = status;
  }

  // The relations that own records of the page list, each once, in the order they were added. Ids
  // below 1 or above 32767 are not relations of a database and are ignored.
  void AddRelationId(int32_t relationId);
  [[nodiscard]] size_t RelationIdCount() const { return relationIds_.size(); }
  [[nodiscard]] int32_t GetRelationId(size_t index) const { return relationIds_.at(index); }

private:
  std::vector<TCensusEntry> entries_;
  std::vector<int32_t> relationIds_;
};

}  // namespace tolvenik
