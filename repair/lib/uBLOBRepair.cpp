#include "uBLOBRepair.h"

#include <exception>

#include "Logger.h"
#include "pages/uBLOBPage.h"
#include "uBLOBCheck.h"
#include "uPageTypeName.h"

namespace tolvenik::repair {

namespace {

constexpr uint8_t kBlobPointerPageFlags = 1;
constexpr size_t kBlobPageNumberSize = 4;

}  // namespace

TBlobRepair::TBlobRepair(TLowestDBStructure& lowest, uint32_t position, uint32_t blobPage)
    : TBlobRepair(lowest, position, blobPage, 1, std::make_shared<std::set<uint32_t>>()) {}

TBlobRepair::TBlobRepair(TLowestDBStructure& lowest, uint64_t position, uint32_t blobPage, int level,
                         std::shared_ptr<std::set<uint32_t>> visited)
    : TAbstractProcedure(lowest), position_(position), blobPage_(blobPage), level_(level), visited_(std::move(visited)) {}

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
  const std::string number = std::to_string(blobPage_);
  if (!visited_->insert(blobPage_).second) {
    TLogger::Error("Blob page#" + number + " is met twice in one blob: the blob's pages form a cycle");
    return true;
  }
  // A page that cannot be read is judged without reading it (IsBadPage logs where it lies).
  if (blobPage_ >= Lowest().GetStoredPageTotal() || !Lowest().HoldsPage(blobPage_)) {
    (void)IsBadPage(blobPage_);
    TLogger::Error("Basic page check failed for blob#" + number);
    return true;
  }
  const auto page = LoadPage<TBlobPage>(&Lowest(), blobPage_);
  if (IsBadPageImage(*page)) {
    TLogger::Error("Basic page check failed for blob#" + number);
    return true;
  }
  if (page->GetKnownPageType() != PageType::Blob) {
    TLogger::Error("Wrong page type for blob#" + number + " found  type = " +
                   PageTypeName(static_cast<int>(page->GetKnownPageType())));
    return true;
  }
  if (page->GetSequence() != position_) {
    TLogger::Error("Blob page#" + number + " has sequence " + std::to_string(page->GetSequence()) + ", not " +
                   std::to_string(position_));
    return true;
  }
  if (page->GetFlags() != kBlobPointerPageFlags) return false;
  if (level_ > TBlobCheck::kMaxListingLevel) {
    TLogger::Error("Blob page#" + number + " lists pages below the second level of its blob");
    return true;
  }
  const uint32_t pageSize = Lowest().GetPageSize();
  const uint64_t perPage = pageSize > kBlobDataOffset ? (pageSize - kBlobDataOffset) / kBlobPageNumberSize : 0;
  const std::vector<uint32_t> listed = ListedBlobPages(*page, pageSize);
  int failures = 0;
  for (size_t i = 0; i < listed.size(); ++i) {
    TBlobRepair nested(Lowest(), position_ * perPage + i, listed[i], level_ + 1, visited_);
    if (nested.Run()) {
      ++failures;
      TLogger::Error("Error to check sub-blob#" + std::to_string(listed[i]));
    }
  }
  return failures > 0;
}

}  // namespace tolvenik::repair
