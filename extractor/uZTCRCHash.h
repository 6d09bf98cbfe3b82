#pragma once
// The checksums of the metadata snapshot: the per-file hash of hash.xml (CRC-32/MPEG-2) and the
// three values of the seal file metadata.prt (CRC-32/MPEG-2, CRC-32/JAMCRC, the rolling checksum).
//
// Every routine continues a running register over a byte range: start a new sum with
// kCrcInitial (FFFFFFFF) and pass the result of one range as the start of the next. There is no
// final inversion: the register is the result.

#include <cstdint>
#include <span>

namespace tolvenik::extractor {

inline constexpr uint32_t kCrcInitial = 0xFFFFFFFFu;

// CRC-32/MPEG-2: polynomial 04C11DB7, most significant bit first, not reflected, no final XOR.
// "123456789" gives 0376E6E7.
[[nodiscard]] uint32_t CrcMpeg2(uint32_t crc, std::span<const uint8_t> bytes);
// One byte of the above (the table step); the file hash folds bytes one at a time.
[[nodiscard]] uint32_t CrcMpeg2Byte(uint32_t crc, uint8_t byte);

// CRC-32/JAMCRC: polynomial EDB88320 (04C11DB7 reflected), least significant bit first, no final
// XOR: the bitwise complement of the common CRC-32. "123456789" gives 340BC6D9.
[[nodiscard]] uint32_t CrcJam(uint32_t crc, std::span<const uint8_t> bytes);

// The seal's own rolling checksum, without a table. Each byte b is folded into the register x by
//   1. x ^= b                        the byte enters the low eight bits
//   2. x ^= x << 11                  spreads those bits upward (an invertible xorshift)
//   3. x  = (x << 7) ^ (x >> 25)     rotates left by 7 (the two shifted parts never overlap)
// Every step is a one-to-one map of x for a given byte, and step 1 is one-to-one in b for a given
// x, so two ranges that differ in a single byte always give different sums.
[[nodiscard]] uint32_t RollingChecksum(uint32_t sum, std::span<const uint8_t> bytes);
[[nodiscard]] uint32_t RollingChecksumByte(uint32_t sum, uint8_t byte);

}  // namespace tolvenik::extractor
