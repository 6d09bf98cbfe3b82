#pragma once
// The page write guard seam: a check that every page write of the low-level structure passes
// before the page reaches its file. The repair program sets one (its open installs it); the
// extractor never writes and sets none, and without a guard the structure refuses every write.

#include <cstdint>

#include "base/uByteReader.h"

namespace tolvenik {

class IPageWriteGuard {
public:
  virtual ~IPageWriteGuard() = default;
  // Called with the global page number, the new image and the bytes of the page on disk (empty when
  // no volume holds the page: a write past the end, or a number between volumes). True: write the
  // page; false: nothing to write (the page is already as asked). Raises to refuse the write; the
  // file is then unchanged.
  [[nodiscard]] virtual bool AllowWrite(uint32_t pageNo, ByteSpan image, ByteSpan onDisk) = 0;
};

}  // namespace tolvenik
