/*
 * Writes and checks the seal that ties hash.xml, and through it a whole snapshot folder, to the
 * state it was signed in. Sealing scans the folder, saves the tree as hash.xml and signs that
 * file; checking goes the other way, from the seal to hash.xml to a fresh scan. Both ways share
 * the same helpers for placing bytes and for the checksums, so a change to one of them makes
 * existing seals fail.
 */
#include "uFileSigner.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <span>
#include <stdexcept>
#include <vector>

#include "BufFileStream.h"
#include "uTFolder.h"
#include "uZTCRCHash.h"

namespace tolvenik::extractor {
namespace {

using Body = std::array<uint8_t, seal::kBodySize>;

// Every place inside the body, and no place used twice.
constexpr bool PlacesAreSound() {
  // If two values shared a place, the later one would overwrite a byte of the earlier and no seal
  // would verify.
  std::array<bool, seal::kBodySize> used{};
  for (const seal::Places& places :
       {seal::kSourceRollingPlaces, seal::kSourceCrcPlaces, seal::kSourceLengthPlaces, seal::kBodyCrcPlaces}) {
    for (const size_t p : places) {
      if (p >= seal::kBodySize || used[p]) return false;
      used[p] = true;
    }
  }
  // The header order must be a permutation of 0..3, or a byte of the checksum would be missing
  // from the header.
  std::array<bool, seal::kHeaderSize> order{};
  for (const size_t i : seal::kHeaderByteOrder) {
    if (i >= seal::kHeaderSize || order[i]) return false;
    order[i] = true;
  }
  return true;
}
static_assert(PlacesAreSound(), "the seal's places must be distinct and inside the body");

constexpr int kBitsPerByte = 8;
constexpr size_t kSourceReadBuffer = 1u << 20;

uint8_t ByteOf(uint32_t value, size_t index) { return static_cast<uint8_t>(value >> (kBitsPerByte * index)); }

// An empty source keeps these starting values: both sums at kCrcInitial and a length of 0.
struct SourceValues {
  uint32_t rolling = kCrcInitial;
  uint32_t crc = kCrcInitial;
  uint32_t length = 0;
};

void Add(SourceValues& values, uint8_t byte) {
  values.rolling = RollingChecksumByte(values.rolling, byte);
  values.crc = CrcMpeg2Byte(values.crc, byte);
}

// The three values of the source, read in one pass.
SourceValues ReadSource(const std::string& source) {
  SourceValues values;
  ZTBufFileStream stream(kSourceReadBuffer);
  stream.Open(source, TOpenMode::Read);
  uint8_t byte = 0;
  while (stream.ReadByte(byte)) Add(values, byte);
  values.length = static_cast<uint32_t>(stream.Size());  // the low 32 bits
  return values;
}

// Must give the same values as ReadSource for the same bytes, because a seal made from the file is
// checked against bytes in memory.
SourceValues ValuesOf(std::span<const uint8_t> source) {
  SourceValues values;
  for (const uint8_t byte : source) Add(values, byte);
  values.length = static_cast<uint32_t>(source.size());  // the low 32 bits
  return values;
}

// With 0x11223344 and kSourceCrcPlaces, body[503] gets 44, body[12] gets 33, body[226] gets 22 and
// body[349] gets 11.
void Place(Body& body, const seal::Places& places, uint32_t value) {
  for (size_t i = 0; i < places.size(); ++i) body[places[i]] = ByteOf(value, i);
}

uint32_t Placed(const Body& body, const seal::Places& places) {
  uint32_t value = 0;
  // The cast comes before the shift: a byte alone would be promoted to signed int, and shifting it
  // by 24 could reach the sign bit.
  for (size_t i = 0; i < places.size(); ++i) value |= static_cast<uint32_t>(body[places[i]]) << (kBitsPerByte * i);
  return value;
}

// The JAMCRC of every body byte but the four of its own places.
uint32_t BodyCrc(const Body& body) {
  uint32_t crc = kCrcInitial;
  // Skipping its own four places makes the sum the same before and after it is stored, so signing
  // and checking agree. It covers 512 of the 516 bytes.
  const auto own = [](size_t i) {
    return std::find(seal::kBodyCrcPlaces.begin(), seal::kBodyCrcPlaces.end(), i) != seal::kBodyCrcPlaces.end();
  };
  for (size_t i = 0; i < body.size(); ++i)
    if (!own(i)) crc = CrcJam(crc, std::span<const uint8_t>(&body[i], 1));
  return crc;
}

// A missing path, a folder or a device gives false; stat follows links, so a link to a regular
// file counts as one.
bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether signature is a seal of a source with these values.
bool SealMatches(const SourceValues& values, const std::string& signature) {
  std::array<uint8_t, seal::kFileSize> bytes{};
  ZTBufFileStream stream(seal::kFileSize);
  stream.Open(signature, TOpenMode::Read);
  for (uint8_t& b : bytes)
    if (!stream.ReadByte(b))
      throw TFileAccessError("Stream read error: \"" + signature + "\" holds " + std::to_string(stream.Size()) +
                             " bytes, a seal holds " + std::to_string(seal::kFileSize));
  stream.Close();

  Body body{};
  std::copy(bytes.begin() + seal::kHeaderSize, bytes.end(), body.begin());
  // The header covers the whole body, filler included, so it is compared first. It and the body
  // CRC test the seal against itself; the three values after them tie it to the source.
  const uint32_t bodySum = RollingChecksum(kCrcInitial, body);
  for (size_t i = 0; i < seal::kHeaderSize; ++i)
    if (bytes[i] != ByteOf(bodySum, seal::kHeaderByteOrder[i])) return false;
  return Placed(body, seal::kBodyCrcPlaces) == BodyCrc(body) &&
         Placed(body, seal::kSourceRollingPlaces) == values.rolling &&
         Placed(body, seal::kSourceCrcPlaces) == values.crc && Placed(body, seal::kSourceLengthPlaces) == values.length;
}

// Neither file can be part of the tree: hash.xml is written after the scan, and the seal after
// hash.xml. Sealing and checking must use the same list, or their trees would differ.
std::vector<std::string> SnapshotExclusions() { return {std::string(kHashXmlFileName), std::string(kSealFileName)}; }

}  // namespace

void SignFile(const std::string& source, const std::string& signature) {
  // Read before the signature is opened, so an unreadable source throws while an existing seal is
  // still untouched.
  const SourceValues values = ReadSource(source);

  // A fresh generator per seal: two seals of the same source differ in their filler.
  std::random_device device;
  const auto clock = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  std::seed_seq seed{device(), device(), static_cast<unsigned>(clock), static_cast<unsigned>(clock >> 32)};
  std::mt19937 random(seed);
  // Drawn as int because the standard distribution does not support 8-bit types; both bounds are
  // inclusive.
  std::uniform_int_distribution<int> filler(0, seal::kMaxFillerByte);
  Body body{};
  for (uint8_t& b : body) b = static_cast<uint8_t>(filler(random));

  Place(body, seal::kSourceRollingPlaces, values.rolling);
  Place(body, seal::kSourceCrcPlaces, values.crc);
  Place(body, seal::kSourceLengthPlaces, values.length);
  // Has to follow the three source values, since the sum covers their places.
  Place(body, seal::kBodyCrcPlaces, BodyCrc(body));

  // Taken once the body is complete, because it covers the body CRC's places too.
  const uint32_t bodySum = RollingChecksum(kCrcInitial, body);
  std::array<uint8_t, seal::kHeaderSize> header{};
  for (size_t i = 0; i < header.size(); ++i) header[i] = ByteOf(bodySum, seal::kHeaderByteOrder[i]);

  std::ofstream out(signature, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create the file \"" + signature + "\"");
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  // Forces buffered bytes out so that the test below sees a failed write, which the destructor
  // would pass over silently.
  out.flush();
  if (!out) throw std::runtime_error("Cannot write the file \"" + signature + "\"");
}

bool VerifySignature(const std::string& source, const std::string& signature) {
  if (!IsFile(source) || !IsFile(signature)) return false;
  return SealMatches(ReadSource(source), signature);
}

bool VerifySignature(std::span<const uint8_t> source, const std::string& signature) {
  if (!IsFile(signature)) return false;
  return SealMatches(ValuesOf(source), signature);
}

void SealSnapshotFolder(const std::string& folder) {
  if (folder.empty()) throw std::invalid_argument("Cannot seal a snapshot: no folder was given");
  const std::string path = WithTrailingDelimiter(folder);
  TZTDirectory snapshot(path, SnapshotExclusions());
  snapshot.Scan();
  const std::string hashXml = path + std::string(kHashXmlFileName);
  snapshot.SaveToFile(hashXml);
  // Signs the saved file, not the tree in memory, so it must come after SaveToFile.
  SignFile(hashXml, path + std::string(kSealFileName));
}

bool SnapshotSealHolds(const std::string& folder) noexcept {
  try {
    if (folder.empty()) return false;
    const std::string path = WithTrailingDelimiter(folder);
    const std::string hashXml = path + std::string(kHashXmlFileName);
    // Read once: the bytes the seal is checked against are the bytes whose tree is compared.
    const std::vector<uint8_t> recordedBytes = ReadFileBytes(hashXml, kMaxHashXmlSize);
    // The seal is checked before the bytes are parsed as a tree and before the folder is scanned.
    // A seal that is too short throws here and ends as false in the handler below.
    if (!VerifySignature(recordedBytes, path + std::string(kSealFileName))) return false;
    TZTDirectory recorded(path, SnapshotExclusions());
    recorded.LoadFromBytes(recordedBytes, hashXml);
    TZTDirectory present(path, SnapshotExclusions());
    present.Scan();
    return present.SameAs(recorded);
  } catch (...) {
    return false;
  }
}

}  // namespace tolvenik::extractor
