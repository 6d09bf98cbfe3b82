/*
 * Judges a blob's pages as the blob check does, and also requires each page to carry the sequence
 * number that its place in the blob implies. Judge takes the page through LoadWalkedBlobPage,
 * compares its sequence, and lets JudgeListedBlobPages run a nested TBlobRepair per listed page.
 * An exception is logged in Run and counts as a failure of that page.
 */
#include "uBLOBRepair.h"

#include <exception>

#include "Logger.h"
#include "pages/uBLOBPage.h"
#include "uBLOBCheck.h"

namespace tolvenik::repair {

TBlobRepair::TBlobRepair(TLowestDBStructure& lowest, uint32_t position, uint32_t blobPage)
    : TBlobRepair(lowest, position, blobPage, 1, std::make_shared<std::set<uint32_t>>()) {}

TBlobRepair::TBlobRepair(TLowestDBStructure& lowest, uint64_t position, uint32_t blobPage, int level,
                         std::shared_ptr<std::set<uint32_t>> visited)
    : TAbstractProcedure(lowest),
      position_(position),
      blobPage_(blobPage),
      level_(level),
      visited_(std::move(visited)) {}

bool TBlobRepair::Run() {
  try {
    return Judge();
  } catch (const std::exception& e) {
    TLogger::Error("Error to check BLOB page#" + std::to_string(blobPage_) + ": " + e.what());
  } catch (...) {
    TLogger::Error("Error to check BLOB page#" + std::to_string(blobPage_) + ": an unknown error");
  }
  return true;
}

bool TBlobRepair::Judge() {
  const auto page = LoadWalkedBlobPage(*this, Lowest(), blobPage_, *visited_);
  if (!page) return true;
  if (page->GetSequence() != position_) {
    TLogger::Error("Blob page#" + std::to_string(blobPage_) + " has sequence " + std::to_string(page->GetSequence()) +
                   ", not " + std::to_string(position_));
    return true;
  }
  const uint32_t pageSize = Lowest().GetPageSize();
  const uint64_t perPage = BlobPageNumbersPerPage(pageSize);
  return JudgeListedBlobPages(*page, blobPage_, pageSize, level_, [&](size_t index, uint32_t listed) {
    // With 4096-byte pages one page lists 1017 numbers, so index 5 of the pointer page at position
    // 2 must carry sequence 2 × 1017 + 5 = 2039. The position is 64 bits wide so that this product
    // does not overflow.
    TBlobRepair nested(Lowest(), position_ * perPage + index, listed, level_ + 1, visited_);
    return nested.Run();
  });
}

}  // namespace tolvenik::repair
