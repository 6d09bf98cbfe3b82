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
struct TCensusEntry {
  int32_t pageNo = 0;
  uint8_t type = 0;
  int32_t relation = -1;
  int32_t sequence = -1001;
  int32_t secondValue = 0;
};

inline constexpr int32_t kNoRelation = -1;
inline constexpr int32_t kUndefinedSequence = -1001;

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

private:
  std::vector<TCensusEntry> entries_;
};

}  // namespace tolvenik
