#pragma once
// TSmallBlobsPage: a page of small blobs (page type 12, ODS 15.0). Its layout is that of a data
// page (uDataPage.h): sequence at 16, relation id at 20, slot count at 22, slots from 24, its blob
// records read through the same checked slots (GetSlotCount, GetSlotBytes); so it is read as one.

#include "pages/uDataPage.h"

namespace tolvenik {

class TSmallBlobsPage : public TDataPage {
public:
  TSmallBlobsPage(IPageIO* io, uint32_t pageNo) : TDataPage(io, pageNo) {}
};

}  // namespace tolvenik
