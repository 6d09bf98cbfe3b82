/*
 * Moves the fixed block of a header page between the image and block_, and searches the variable
 * entry list for the volume's last page. The block is copied whole in both directions, so fields
 * without a setter survive a save unchanged. The list search works on a bare image and needs no
 * page object.
 */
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

TLastPageEntry FindLastPageEntry(ByteSpan page) {
  using State = TLastPageEntry::State;
  size_t at = kHeaderEntriesOffset;
  while (Fits(page, at, kHeaderEntryTypeSize)) {
    const uint8_t type = ReadLe<uint8_t>(page, at);
    if (type == kHeaderEntryEnd) break;
    const size_t lengthAt = at + kHeaderEntryTypeSize;
    const uint8_t length = ReadLeOr<uint8_t>(page, lengthAt, 0);
    const size_t dataAt = lengthAt + kHeaderEntryLengthSize;
    TLastPageEntry entry{.type = type, .offset = at, .length = length, .end = dataAt + length};
    // The length byte is tested too, because a missing one was read as 0 above.
    const bool whole = Fits(page, lengthAt, kHeaderEntryLengthSize) && Fits(page, dataAt, length);
    if (type == kHeaderEntryLastPage) {
      if (!whole) {
        entry.state = State::RunsPastPage;
      } else if (length != kHeaderLastPageLength) {
        entry.state = State::WrongLength;
      } else {
        entry.state = State::Found;
        entry.lastPage = ReadLe<uint32_t>(page, dataAt);
      }
      return entry;
    }
    if (!whole) {
      entry.state = State::ListBroken;
      return entry;
    }
    // Steps over at least the type and length bytes, so even entries without data move the walk
    // on. An entry at 96 with length 3 has its data at 98 and is followed by the one at 101.
    at = entry.end;
  }
  return {};
}

int THeaderPage::GetDialect() const {
  return (GetHeaderFlags() & kHeaderDialect3Flag) ? kSqlDialect3 : kSqlDialect1;
}

}  // namespace tolvenik
