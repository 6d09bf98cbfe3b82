#pragma once
// TSmallBlobsPage: a page of small blobs (page type 12, ODS 15.0). Its layout is that of a data
// page (uDataPage.h): sequence at 16, relation id at 20, slot count at 22, slots from 24, the slot
// array decoded on the first GetSlot call.

#include "uDataPage.h"

namespace tolvenik {

class TSmallBlobsPage : public TBasicPage {
public:
  TSmallBlobsPage(IPageIO* io, uint32_t pageNo) : TBasicPage(io, pageNo) {}

  void ReadHeader() override;

  [[nodiscard]] uint32_t GetSequence() const { return sequence_; }
  [[nodiscard]] uint16_t GetRelation() const { return relation_; }
  [[nodiscard]] uint16_t GetCount() const { return count_; }

  [[nodiscard]] TDataSlot* GetSlot(size_t index) { return slots_.Get(PageBytes(), count_, index); }
  [[nodiscard]] const TDataSlot* GetSlot(size_t index) const { return slots_.Get(PageBytes(), count_, index); }

private:
  uint32_t sequence_ = 0;
  uint16_t relation_ = 0;
  uint16_t count_ = 0;
  mutable TSlotArray slots_;
};

}  // namespace tolvenik
