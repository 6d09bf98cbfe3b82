/*
 * Writes the tagged clumps that go to the client API and reads those that come back. Both
 * directions store integers low byte first, whatever the machine's own byte order. TInfoReader
 * uses ReadLittleEndian for its item lengths, and callers use it again for the values it hands
 * out.
 */
#include "uFbBlocks.h"

#include <ibase.h>

#include "uFbError.h"

namespace tolvenik::fbclient {

void TParamBlock::AddString(char tag, std::string_view value, const char* what) {
  // The length is stored in one byte; 256 would be stored as 0 and the text's bytes would be read
  // as further clumps.
  if (value.size() > 255) throw TFbError(std::string(what) + " is longer than 255 bytes");
  bytes_ += tag;
  bytes_ += static_cast<char>(value.size());
  bytes_.append(value);
}

void TParamBlock::AddInt(char tag, std::int32_t value) {
  bytes_ += tag;
  bytes_ += static_cast<char>(4);
  // Shifting the unsigned copy keeps negative values well defined. The value 3 becomes the bytes
  // 3, 0, 0, 0 after the length 4.
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) bytes_ += static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int64_t ReadLittleEndian(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 8) throw TFbError("An info value of " + std::to_string(bytes.size()) + " bytes is no integer");
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) bits |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  // Sign-extend from the value's width.
  const unsigned width = static_cast<unsigned>(bytes.size()) * 8;
  // The bytes FE FF give 0xFFFE with bit 15 set, so all bits from 16 up are filled and the result
  // is -2. Eight bytes need no filling, and a shift by 64 would be undefined.
  if (width < 64 && (bits >> (width - 1)) & 1U) bits |= ~std::uint64_t{0} << width;
  return static_cast<std::int64_t>(bits);
}

bool TInfoReader::Next(char& tag, std::string_view& value) {
  if (rest_.empty() || rest_[0] == isc_info_end) return false;
  tag = rest_[0];
  if (tag == isc_info_truncated) throw TFbError("The server's info answer was cut short");
  if (rest_.size() < 3) throw TFbError("The server's info answer ends inside an item");
  // The mask undoes the sign extension: a length of 0x8000 is read as -32768 and becomes 32768
  // again.
  const auto length = static_cast<std::size_t>(ReadLittleEndian(std::string_view(rest_.data() + 1, 2)) & 0xFFFF);
  if (rest_.size() - 3 < length) throw TFbError("An item of the server's info answer runs past its end");
  value = rest_.substr(3, length);
  rest_.remove_prefix(3 + length);
  return true;
}

}  // namespace tolvenik::fbclient
