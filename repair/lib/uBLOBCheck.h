#pragma once
// TBlobCheck ("BLOB Checking"): judges one page of a blob and, when it is a blob pointer page, the
// pages it lists. No caller reaches it: the data-page check's record list holds no blob records.
//
// A blob pointer page is a blob page (type 8) whose page flags byte is 1; its data lists page
// numbers:
//
//   offset  size  meaning
//   24      2     length of the data in bytes
//   28      4 × n page numbers, n = length ÷ 4, at most (page size − 28) ÷ 4
//
// The walk goes at most two levels deep (the pointer pages of a level-2 blob, then their data
// pages): a page at the second level that lists pages again is a fault, and so is a page met twice
// in one walk (a cycle). Nothing is written.
//
// Log lines (TLogger):
//   the page check fails (IsBadPageImage), or the page lies
//     past the end / in no volume                              Error  "Basic page check failed for blob#" B
//   a known type other than 8                                  Error  "Wrong page type for blob#" B " found  type = "
//   name a listed page that fails                                   Error  "Error to check sub-blob#" N a pointer page
//   at the second level                         Error  "Blob page#" B " lists pages below the second level of its blob"
//   a page met twice in one walk                               Error  "Blob page#" B " is met twice in one blob: the
//   blob's pages form a cycle" an exception                                               DebugQuiet "General error
//   while checking BLOB page#" B ": " message

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pages/uBLOBPage.h"

#include "uAbstractProcedure.h"

namespace tolvenik::repair {

// The page numbers a blob pointer page lists: length ÷ 4 of them, cut to what a page of the size
// can hold and to the image read.
[[nodiscard]] std::vector<uint32_t> ListedBlobPages(const TBlobPage& page, uint32_t pageSize);
// How many page numbers a blob pointer page of the size can list: (page size − 28) ÷ 4.
[[nodiscard]] uint64_t BlobPageNumbersPerPage(uint32_t pageSize);

// The first steps of a blob walk, the same in the check and the repair: the page is met once in
// the walk, lies in a volume, is sound and is a blob page. Returns the page, or null when one step
// fails (its Error line logged, the lines above).
[[nodiscard]] std::unique_ptr<TBlobPage> LoadWalkedBlobPage(TAbstractProcedure& procedure, TLowestDBStructure& lowest,
                                                            uint32_t blobPage, std::set<uint32_t>& visited);
// The last step of a blob walk: when the page is a blob pointer page, judges each page it lists
// with judgeListed(index, listed page), true when that page fails ("Error to check sub-blob#" N);
// a pointer page below kMaxListingLevel is a fault of its own. True when anything failed.
[[nodiscard]] bool JudgeListedBlobPages(const TBlobPage& page, uint32_t blobPage, uint32_t pageSize, int level,
                                        const std::function<bool(size_t, uint32_t)>& judgeListed);

class TBlobCheck : public TAbstractProcedure {
public:
  // The deepest level whose pages may list pages: the pointer pages of a level-2 blob.
  static constexpr int kMaxListingLevel = 1;

  TBlobCheck(TLowestDBStructure& lowest, uint32_t blobPage);

  [[nodiscard]] std::string GetName() const override { return "BLOB Checking"; }
  // True when the page, or a page it lists, is faulty.
  [[nodiscard]] bool Run() override;

private:
  TBlobCheck(TLowestDBStructure& lowest, uint32_t blobPage, int level, std::shared_ptr<std::set<uint32_t>> visited);
  [[nodiscard]] bool CheckPage();

  uint32_t blobPage_;
  int level_;  // 1 for the page a record lists, 2 for a page that page lists
  std::shared_ptr<std::set<uint32_t>> visited_;
};

}  // namespace tolvenik::repair
