#include "pages/uHeaderPage.h"

namespace tolvenik {

void THeaderPage::ReadHeader() {
  TBasicPage::ReadHeader();
  HeaderBlock block{};
  GetBytes(kHeaderBlockOffset, block.data(), block.size());
  block_ = block;
}

void THeaderPage::WriteHeader() {
  TBasicPage::WriteHeader();
  PutBytes(kHeaderBlockOffset, block_.data(), block_.size());
}

void THeaderPage::Save() {
  // The block goes into the image before the inherited Save writes it once more with the header.
  PutBytes(kHeaderBlockOffset, block_.data(), block_.size());
  TBasicPage::Save();
}

int THeaderPage::GetDialect() const {
  return (GetHeaderFlags() & kHeaderDialect3Flag) ? kSqlDialect3 : kSqlDialect1;
}

}  // namespace tolvenik
