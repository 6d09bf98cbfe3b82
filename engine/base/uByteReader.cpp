/*
 * Raises the ReadError shared by the bounds-checked reads and writes; control never returns to the
 * caller.
 */
#include "base/uByteReader.h"

namespace tolvenik {

void ThrowReadPastEnd(size_t offset, size_t count, size_t size) {
  throw ReadError("Stream read error: " + std::to_string(count) + " bytes at offset " + std::to_string(offset) +
                  " run past the end of " + std::to_string(size) + " bytes");
}

}  // namespace tolvenik
