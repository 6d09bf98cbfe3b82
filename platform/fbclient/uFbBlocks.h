#pragma once
// Parameter blocks the client API takes (database, transaction) and the readers of its info
// answers: clumps of tag, length and little-endian value. Lengths from the server are checked
// against the answer before a byte is read.

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvenik::fbclient {

class TParamBlock {
public:
  explicit TParamBlock(char version) : bytes_(1, version) {}
  // A clump of at most 255 bytes; what is a name or a password in errors.
  void AddString(char tag, std::string_view value, const char* what);
  void AddInt(char tag, std::int32_t value);
  void AddTag(char tag) { bytes_ += tag; }

  [[nodiscard]] const char* Data() const { return bytes_.data(); }
  [[nodiscard]] short Size() const { return static_cast<short>(bytes_.size()); }

private:
  std::string bytes_;
};

// A little-endian integer of 1 to 8 bytes, as the server writes them in info answers.
std::int64_t ReadLittleEndian(std::string_view bytes);

// Walks the items of an info answer: tag, two-byte length, value. Throws TFbError when a length
// runs past the answer or the answer was cut short.
class TInfoReader {
public:
  explicit TInfoReader(std::string_view answer) : rest_(answer) {}
  // The next item, false at isc_info_end or at the end of the answer.
  bool Next(char& tag, std::string_view& value);

private:
  std::string_view rest_;
};

}  // namespace tolvenik::fbclient
