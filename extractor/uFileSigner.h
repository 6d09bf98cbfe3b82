#pragma once
// The seal of a metadata snapshot: metadata.prt, a 520-byte signature over hash.xml, and the
// checks the snapshot picker runs before it offers a folder.
//
// metadata.prt:
//
//   offset  size  content
//   0       4     the rolling checksum of the body (bytes 4..519), its bytes in kHeaderByteOrder
//   4       516   the body: pseudo-random filler bytes 0..254 carrying, one byte each at the
//                 scattered places below (offsets inside the body),
//                   kSourceRollingPlaces  the rolling checksum of the source (hash.xml)
//                   kSourceCrcPlaces      its CRC-32/MPEG-2
//                   kSourceLengthPlaces   its length in bytes (the low 32 bits)
//                   kBodyCrcPlaces        the CRC-32/JAMCRC of every other body byte, the twelve
//                                         above included, written after them
//
// Each places array lists where the value's bytes go, least significant byte first. Every sum
// starts from FFFFFFFF (see uZTCRCHash.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolvenik::extractor {

namespace seal {
inline constexpr size_t kHeaderSize = 4;  // rolling checksum of the body
inline constexpr size_t kBodySize = 516;
inline constexpr size_t kFileSize = kHeaderSize + kBodySize;  // 520
// Filler bytes are drawn from 0..kMaxFillerByte.
inline constexpr uint8_t kMaxFillerByte = 254;

// Header byte i holds byte kHeaderByteOrder[i] of the body's rolling checksum (0 = least
// significant).
inline constexpr std::array<size_t, kHeaderSize> kHeaderByteOrder = {2, 0, 3, 1};

using Places = std::array<size_t, 4>;
inline constexpr Places kSourceRollingPlaces = {37, 411, 158, 290};
inline constexpr Places kSourceCrcPlaces = {503, 12, 226, 349};
inline constexpr Places kSourceLengthPlaces = {71, 467, 193, 318};
inline constexpr Places kBodyCrcPlaces = {101, 388, 5, 444};
}  // namespace seal

// The file names of a sealed snapshot folder.
inline constexpr std::string_view kHashXmlFileName = "hash.xml";
inline constexpr std::string_view kSealFileName = "metadata.prt";

// Writes the seal of source into signature (created or truncated). Throws TFileAccessError when
// source cannot be read, std::runtime_error when signature cannot be written.
void SignFile(const std::string& source, const std::string& signature);

// True only when both files exist and signature is a valid seal of source as it is now. A
// signature file shorter than seal::kFileSize throws TFileAccessError (a read error); a file that
// cannot be read throws too.
[[nodiscard]] bool VerifySignature(const std::string& source, const std::string& signature);
// The same for a source already read: its bytes.
[[nodiscard]] bool VerifySignature(std::span<const uint8_t> source, const std::string& signature);

// Seals a snapshot folder: scans it (without hash.xml and metadata.prt), writes hash.xml, and
// signs hash.xml into metadata.prt. Throws on any failure; an empty folder path is refused with
// std::invalid_argument (it names no folder).
void SealSnapshotFolder(const std::string& folder);

// The seal check of the snapshot picker: metadata.prt verifies hash.xml, and a fresh scan of the
// folder (without those two files) equals the tree read from hash.xml. hash.xml is read once, and
// only when it holds at most kMaxHashXmlSize bytes. False when anything fails, and for an empty
// folder path; never throws.
[[nodiscard]] bool SnapshotSealHolds(const std::string& folder) noexcept;

}  // namespace tolvenik::extractor
