/*
 * Walks the pages of one blob, from a page a record names down to the pages that page lists.
 * LoadWalkedBlobPage admits a page to the walk, and JudgeListedBlobPages hands each listed number
 * to a callback, which here runs a nested TBlobCheck one level deeper. The nested checks share one
 * set of visited pages, which is how a cycle is noticed. The helpers take the procedure and the
 * callback as parameters, so the blob repair uses the same walk with its own judgement.
 */
#include "uBLOBCheck.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "Logger.h"
#include "base/uByteReader.h"
#include "pages/uBLOBPage.h"
#include "uPageTypeName.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kBlobPointerPageFlags = 1;
constexpr size_t kBlobPageNumberSize = 4;

}  // namespace

// The page numbers a blob pointer page lists: length ÷ 4 of them, cut to what a page can hold and
// to the image read.
std::vector<uint32_t> ListedBlobPages(const TBlobPage& page, uint32_t pageSize) {
  const ByteSpan image = page.Image().Bytes();
  const size_t pageRoom = BlobPageNumbersPerPage(pageSize);
  const size_t imageRoom = image.size() > kBlobDataOffset ? (image.size() - kBlobDataOffset) / kBlobPageNumberSize : 0;
  // The stored length is not relied on alone, so the reads below stay inside the image. With
  // 4096-byte pages the room is (4096 − 28) ÷ 4 = 1017 numbers: a length of 10 gives 2, and a
  // length of 5000 is cut from 1250 to 1017.
  const size_t count = std::min({size_t{page.GetLength()} / kBlobPageNumberSize, pageRoom, imageRoom});
  std::vector<uint32_t> pages;
  pages.reserve(count);
  for (size_t i = 0; i < count; ++i)
    pages.push_back(ReadLe<uint32_t>(image, kBlobDataOffset + i * kBlobPageNumberSize));
  return pages;
}

uint64_t BlobPageNumbersPerPage(uint32_t pageSize) {
  // The comparison keeps the unsigned subtraction from wrapping to a huge count when the page size
  // is smaller than the header.
  return pageSize > kBlobDataOffset ? (pageSize - kBlobDataOffset) / kBlobPageNumberSize : 0;
}

std::unique_ptr<TBlobPage> LoadWalkedBlobPage(TAbstractProcedure& procedure, TLowestDBStructure& lowest,
                                              uint32_t blobPage, std::set<uint32_t>& visited) {
  const std::string number = std::to_string(blobPage);
  // The number is recorded before anything is read, so a page that turns out bad is also reported
  // as a repeat if the walk meets it again.
  if (!visited.insert(blobPage).second) {
    TLogger::Error("Blob page#" + number + " is met twice in one blob: the blob's pages form a cycle");
    return nullptr;
  }
  // A page that cannot be read is judged without reading it (IsBadPage logs where it lies).
  if (blobPage >= lowest.GetStoredPageTotal() || !lowest.HoldsPage(blobPage)) {
    (void)procedure.IsBadPage(blobPage);
    TLogger::Error("Basic page check failed for blob#" + number);
    return nullptr;
  }
  auto page = LoadPage<TBlobPage>(&lowest, blobPage);
  if (procedure.IsBadPageImage(*page)) {
    TLogger::Error("Basic page check failed for blob#" + number);
    return nullptr;
  }
  if (page->GetKnownPageType() != PageType::Blob) {
    TLogger::Error("Wrong page type for blob#" + number +
                   " found  type = " + PageTypeName(static_cast<int>(page->GetKnownPageType())));
    return nullptr;
  }
  return page;
}

bool JudgeListedBlobPages(const TBlobPage& page, uint32_t blobPage, uint32_t pageSize, int level,
                          const std::function<bool(size_t, uint32_t)>& judgeListed) {
  if (page.GetFlags() != kBlobPointerPageFlags) return false;
  // Level 1 may list pages and level 2 may not, which bounds the recursion even when damaged pages
  // keep pointing to further pointer pages.
  if (level > TBlobCheck::kMaxListingLevel) {
    TLogger::Error("Blob page#" + std::to_string(blobPage) + " lists pages below the second level of its blob");
    return true;
  }
  const std::vector<uint32_t> listed = ListedBlobPages(page, pageSize);
  int failures = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    if (judgeListed(i, listed[i])) {
      ++failures;
      TLogger::Error("Error to check sub-blob#" + std::to_string(listed[i]));
    }
  }
  return failures > 0;
}

// Starts a new walk at level 1 with an empty visited set. The set lives as long as the object and
// is not cleared, so one object serves one Run: a second would find its own page already visited.
TBlobCheck::TBlobCheck(TLowestDBStructure& lowest, uint32_t blobPage)
    : TBlobCheck(lowest, blobPage, 1, std::make_shared<std::set<uint32_t>>()) {}

TBlobCheck::TBlobCheck(TLowestDBStructure& lowest, uint32_t blobPage, int level,
                       std::shared_ptr<std::set<uint32_t>> visited)
    : TAbstractProcedure(lowest), blobPage_(blobPage), level_(level), visited_(std::move(visited)) {}

bool TBlobCheck::Run() {
  try {
    return CheckPage();
  } catch (const std::exception& e) {
    TLogger::DebugQuiet("General error while checking BLOB page#" + std::to_string(blobPage_) + ": " + e.what());
    return true;
  }
}

bool TBlobCheck::CheckPage() {
  const auto page = LoadWalkedBlobPage(*this, Lowest(), blobPage_, *visited_);
  if (!page) return true;
  return JudgeListedBlobPages(*page, blobPage_, Lowest().GetPageSize(), level_, [this](size_t, uint32_t listed) {
    TBlobCheck nested(Lowest(), listed, level_ + 1, visited_);
    return nested.Run();
  });
}

}  // namespace tolvenik::repair
