/*
 * Decides which column types are stored and which ODS pairs use the 16-byte descriptor layout, and
 * fills a descriptor from raw bytes.
 */
#include "system/uFormatBlob.h"

#include <algorithm>

namespace tolvenik {

bool IsStorableDType(uint8_t type) {
  switch (type) {
    case kDTypeText:
    case kDTypeVarying:
    case kDTypeShort:
    case kDTypeLong:
    case kDTypeReal:
    case kDTypeDouble:
    case kDTypeDate:
    case kDTypeTime:
    case kDTypeTimestamp:
    case kDTypeBlob:
    case kDTypeArray:
    case kDTypeInt64:
    case kDTypeBoolean:
      return true;
    default:
      return false;
  }
}

bool UsesLongDescriptors(TODSPair ods) {
  static constexpr TODSPair kLong[] = {{11, 0}, {11, 1}, {11, 2}, {12, 0}, {13, 1}, {15, 0}};
  return std::find(std::begin(kLong), std::end(kLong), ods) != std::end(kLong);
}

// The delegated constructor sets the layout first, so GetSize() is already 12 or 16 here; bytes
// past it are ignored.
TFormatBlobAnc::TFormatBlobAnc(TODSPair ods, ByteSpan bytes) : TFormatBlobAnc(ods) {
  std::copy_n(bytes.begin(), std::min(bytes.size(), GetSize()), bytes_.begin());
}

}  // namespace tolvenik
