#pragma once
// The ODS pairs the engine knows and the valid page sizes.
//
// An ODS pair is the ODS major version exactly as stored (16-bit, header page offset 18) and the
// ODS minor version (16-bit, header page offset 62). Firebird 2.x stores the major version with
// bit 0x8000 set, so it reads 32779 (0x800B).

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tolvenik {

struct TODSPair {
  uint16_t major = 0;
  uint16_t minor = 0;
  [[nodiscard]] bool IsZero() const { return major == 0 && minor == 0; }
  // One value for the pair: (major shl 32) or minor.
  [[nodiscard]] uint64_t Packed() const { return (static_cast<uint64_t>(major) << 32) | minor; }
  friend bool operator==(const TODSPair&, const TODSPair&) = default;
};

inline constexpr uint16_t kFirebird2Major = 0x800B;
inline constexpr uint16_t kFirebirdOdsFlag = 0x8000;

// A Firebird ODS 12 or later (Firebird 3 and on, stored as 0x800C, 0x800D, ...): its pages carry
// no checksum (0) and its page inventory pages hold three counters before their bits. InterBase's
// ODS 12 and later (stored without the flag) keep the older layout.
[[nodiscard]] constexpr bool IsFirebirdOds12OrLater(uint16_t storedOdsMajor) {
  return (storedOdsMajor & kFirebirdOdsFlag) != 0 && (storedOdsMajor & ~kFirebirdOdsFlag) >= 12;
}

struct KnownODS {
  std::string_view label;
  TODSPair pair;
};

// The dialog's list, in this order.
inline constexpr std::array<KnownODS, 13> kKnownODSPairs = {{
    {"FB 1.0/IB 6.0 (ODS 10.0)", {10, 0}},
    {"Firebird 1.5 (ODS 10.1)", {10, 1}},
    {"Firebird 2.0 (ODS 11.0)", {kFirebird2Major, 0}},
    {"Firebird 2.1 (ODS 11.1)", {kFirebird2Major, 1}},
    {"Firebird 2.5 (ODS 11.2)", {kFirebird2Major, 2}},
    {"Interbase 4 (ODS 8.0)", {8, 0}},
    {"Interbase 4.2 (ODS 8.2)", {8, 2}},
    {"Interbase 7.0 (ODS 11.0)", {11, 0}},
    {"Interbase 7.1 (ODS 11.1)", {11, 1}},
    {"Interbase 7.5 (ODS 11.2)", {11, 2}},
    {"Interbase 2007 (ODS 12.0)", {12, 0}},
    {"Interbase 2009 (ODS 13.1)", {13, 1}},
    {"Interbase XE/XE3 (ODS 15.0)", {15, 0}},
}};

// The fourteenth list entry: no choice.
inline constexpr std::string_view kNoODSChoice = "Choose proper version of ODS";

// Index into kKnownODSPairs, or nothing for an unknown pair.
[[nodiscard]] inline std::optional<size_t> FindKnownODS(TODSPair pair) {
  for (size_t i = 0; i < kKnownODSPairs.size(); ++i)
    if (kKnownODSPairs[i].pair == pair) return i;
  return std::nullopt;
}

[[nodiscard]] inline bool IsKnownODS(TODSPair pair) { return FindKnownODS(pair).has_value(); }

// Generator values. Databases of ODS major below 10 (InterBase 4 and 5: ODS 8 and 9) keep each
// value as a signed 32-bit number, 4 bytes apart; ODS 10 and above as signed 64-bit numbers, 8
// bytes apart. The major is taken as stored, unsigned 16-bit, so Firebird 2.x's 0x800B counts as
// above. Readers sign-extend 32-bit values to 64 bits.
inline constexpr uint16_t kFirstOdsWith64BitGenerators = 10;

[[nodiscard]] constexpr bool UsesGenerators32(uint16_t storedOdsMajor) {
  return storedOdsMajor < kFirstOdsWith64BitGenerators;
}

inline constexpr std::array<uint32_t, 5> kValidPageSizes = {1024, 2048, 4096, 8192, 16384};

[[nodiscard]] inline bool IsValidPageSize(uint32_t size) {
  for (uint32_t s : kValidPageSizes)
    if (s == size) return true;
  return false;
}

}  // namespace tolvenik
