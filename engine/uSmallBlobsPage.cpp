/*
 * Resets the slot array on each header read, before taking new fields.
 */
#include "uSmallBlobsPage.h"

namespace tolvenik {

void TSmallBlobsPage::ReadHeader() {
  TBasicPage::ReadHeader();
  slots_.Reset();
  ReadSlottedFields(PageBytes(), sequence_, relation_, count_);
}

}  // namespace tolvenik
