#pragma once
// TBuffer: owns one image, a page or a record, as a byte stream.

#include "base/uMemStream.h"

namespace tolvenik {

class TBuffer {
public:
  TBuffer() = default;
  virtual ~TBuffer() = default;
  TBuffer(const TBuffer&) = delete;
  TBuffer& operator=(const TBuffer&) = delete;

  [[nodiscard]] size_t GetSize() const { return image_.Size(); }
  void SetSize(size_t size) { image_.SetSize(size); }
  [[nodiscard]] TMemStream& Image() { return image_; }
  [[nodiscard]] const TMemStream& Image() const { return image_; }

protected:
  TMemStream image_;
};

}  // namespace tolvenik
