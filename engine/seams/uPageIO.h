#pragma once
// The page input/output seam: page classes read and write their image through it, so that they do
// not depend on the low-level structure that implements it.

#include <cstdint>

#include "base/uBuffer.h"

namespace tolvenik {

class IPageIO {
public:
  virtual ~IPageIO() = default;
  // Fills the buffer's image with global page N; leaves the image empty when no volume holds N.
  virtual void ReadPage(TBuffer& page, uint32_t pageNo) = 0;
  virtual void WritePage(uint32_t pageNo, const TBuffer& page) = 0;
  // ODS major version as stored in the first volume's header.
  [[nodiscard]] virtual uint16_t GetODSMajor() const = 0;
};

}  // namespace tolvenik
