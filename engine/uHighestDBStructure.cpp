#include "uHighestDBStructure.h"

namespace tolvenik {

THighestDBStructure::THighestDBStructure(TLowestDBStructure* lowest) : lowest_(lowest) {}

THighestDBStructure::~THighestDBStructure() = default;

THeaderPage& THighestDBStructure::GetHeaderPage() {
  if (!headerPage_) {
    headerPage_ = LoadPage<THeaderPage>(lowest_, 0);
    headerPage_->SetPageSize(static_cast<uint16_t>(lowest_->GetPageSize()));
  }
  return *headerPage_;
}

int THighestDBStructure::GetSQLDialect() { return GetHeaderPage().GetDialect(); }

int THighestDBStructure::GetRecordsPerPage(int32_t /*relationId*/) { return lowest_->GetRecordsPerPage(); }

TBlobIBXEExtractor& THighestDBStructure::GetBlobReader() {
  if (!blobReader_) blobReader_ = std::make_unique<TBlobIBXEExtractor>(this);
  return *blobReader_;
}

}  // namespace tolvenik
