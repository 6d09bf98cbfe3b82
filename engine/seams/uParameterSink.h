#pragma once
// Binding a field value into a query parameter. The export implements this over the database client;
// the engine only calls it, so it does not depend on the client.

#include <cstdint>
#include <string>

#include "base/uByteReader.h"

namespace tolvenik {

// The charset id of a value whose column declares none the server knows of (a binary blob).
inline constexpr int kUnknownCharset = -1;

class IParameterSink {
public:
  virtual ~IParameterSink() = default;
  virtual void SetNull(int index, bool isNull) = 0;
  virtual void SetInt16(int index, int16_t value) = 0;
  virtual void SetInt32(int index, int32_t value) = 0;
  virtual void SetInt64(int index, int64_t value) = 0;
  virtual void SetFloat(int index, float value) = 0;
  virtual void SetDouble(int index, double value) = 0;
  // A scaled number given as its text (decimal point "."), as the value is shown.
  virtual void SetVariantText(int index, const std::string& text) = 0;
  // Days since 30 December 1899 with the time as the fraction of the day (for times: only the fraction).
  virtual void SetDate(int index, double value) = 0;
  virtual void SetTime(int index, double value) = 0;
  virtual void SetDateTime(int index, double value) = 0;
  // Text that decoded as UTF-8 (given as UTF-8), or 8-bit text passed on unchanged. charsetId is
  // the server's id of the character set the source column declares (0 NONE, 1 OCTETS).
  virtual void SetUtf8Text(int index, const std::string& utf8, int charsetId) = 0;
  virtual void SetAnsiText(int index, const std::string& bytes, int charsetId) = 0;
  virtual void SetBoolean(int index, uint8_t value) = 0;
  // A blob's contents with the column's blob subtype (1: text) and, for a text blob, the column's
  // charset id; kUnknownCharset for any other blob.
  virtual void SetBlob(int index, ByteSpan contents, int subType, int charsetId) = 0;
};

}  // namespace tolvenik
