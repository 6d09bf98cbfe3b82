/*
 * Computes two table-driven CRCs and a table-free rolling sum over byte ranges. No state is kept
 * between calls: the register comes in and goes out by value, so data hashed in pieces gives the
 * same result as in one call.
 */
#include "uZTCRCHash.h"

#include <array>

namespace tolvenik::extractor {
namespace {

constexpr uint32_t kMpeg2Polynomial = 0x04C11DB7u;
constexpr uint32_t kJamPolynomial = 0xEDB88320u;  // kMpeg2Polynomial with its bits reversed
constexpr int kBitsPerByte = 8;
constexpr int kTopByteShift = 32 - kBitsPerByte;

// The standard 256-entry tables, built at compile time.
constexpr std::array<uint32_t, 256> MakeMsbFirstTable() {
  // An entry is what its index leaves in an empty register after eight shifts. Index 1 reaches the
  // top bit after seven, and the eighth replaces it with the polynomial, which the static_assert
  // below checks.
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint32_t r = i << kTopByteShift;
    for (int bit = 0; bit < kBitsPerByte; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kMpeg2Polynomial : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> MakeReflectedTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < table.size(); ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < kBitsPerByte; ++bit) r = (r & 1u) ? (r >> 1) ^ kJamPolynomial : r >> 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint32_t, 256> kMsbFirstTable = MakeMsbFirstTable();
constexpr std::array<uint32_t, 256> kReflectedTable = MakeReflectedTable();
static_assert(kMsbFirstTable[1] == kMpeg2Polynomial && kReflectedTable[128] == kJamPolynomial);

constexpr int kRollingSpreadShift = 11;
constexpr int kRollingRotate = 7;

}  // namespace

uint32_t CrcMpeg2Byte(uint32_t crc, uint8_t byte) {
  // The byte leaving at the top, XORed with the input, selects the entry: register FFFFFFFF and
  // byte 31 give index CE.
  return (crc << kBitsPerByte) ^ kMsbFirstTable[((crc >> kTopByteShift) ^ byte) & 0xFFu];
}

uint32_t CrcMpeg2(uint32_t crc, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) crc = CrcMpeg2Byte(crc, b);
  return crc;
}

uint32_t CrcJam(uint32_t crc, std::span<const uint8_t> bytes) {
  // The mirror image: the low byte leaves.
  for (const uint8_t b : bytes) crc = (crc >> kBitsPerByte) ^ kReflectedTable[(crc ^ b) & 0xFFu];
  return crc;
}

uint32_t RollingChecksumByte(uint32_t sum, uint8_t byte) {
  // From sum 0, byte 1 gives 1, then 801, then 40080 (hex).
  sum ^= byte;
  sum ^= sum << kRollingSpreadShift;
  return (sum << kRollingRotate) ^ (sum >> (32 - kRollingRotate));
}

uint32_t RollingChecksum(uint32_t sum, std::span<const uint8_t> bytes) {
  for (const uint8_t b : bytes) sum = RollingChecksumByte(sum, b);
  return sum;
}

}  // namespace tolvenik::extractor
