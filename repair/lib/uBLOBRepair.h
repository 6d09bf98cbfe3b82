#pragma once
// TBlobRepair ("BLOB Repair"): judges one page of a blob at the position where its record lists it
// and, when it is a blob pointer page, the pages it lists. No caller reaches it: the record list of
// a data page holds no blob records. Nothing is written.
//
// The page at position k of the record's list is good when it is sound, of type 8 and carries the
// sequence k (offset 20). A blob pointer page (page flags 1, the pages of a level-2 blob's record)
// lists data pages; the one at index i of the pointer page of sequence k must carry the sequence
// k × n + i, n = (page size − 28) ÷ 4 the numbers one page lists. The walk goes two levels deep at
// most and reaches no page twice; the list read from one page holds at most n numbers.
//
// Log lines (TLogger), B the page:
//   Error "Basic page check failed for blob#" B   (bad, past the end or in no volume)
//   Error "Wrong page type for blob#" B " found  type = " name
//   Error "Blob page#" B " has sequence " s ", not " k
//   Error "Error to check sub-blob#" N
//   Error "Blob page#" B " lists pages below the second level of its blob"
//   Error "Blob page#" B " is met twice in one blob: the blob's pages form a cycle"
//   Error "Error to check BLOB page#" B ": " message

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "uAbstractProcedure.h"

namespace tolvenik::repair {

class TBlobRepair : public TAbstractProcedure {
public:
  // position: the page's place in its record's list of pages.
  TBlobRepair(TLowestDBStructure& lowest, uint32_t position, uint32_t blobPage);

  [[nodiscard]] std::string GetName() const override { return "BLOB Repair"; }
  // True when the page, or a page it lists, is faulty.
  [[nodiscard]] bool Run() override;

private:
  TBlobRepair(TLowestDBStructure& lowest, uint64_t position, uint32_t blobPage, int level,
              std::shared_ptr<std::set<uint32_t>> visited);
  [[nodiscard]] bool Judge();

  uint64_t position_;
  uint32_t blobPage_;
  int level_;  // 1 for the page a record lists, 2 for a page that page lists
  std::shared_ptr<std::set<uint32_t>> visited_;
};

}  // namespace tolvenik::repair
