#pragma once
// Page writers shared by the synthetic database builders (SynthDb, SynthLargeTable): bounded
// little-endian access to a page image, the page header, and pointer pages.

#include <algorithm>
#include <cstdint>
#include <span>

#include "SynthDb.h"
#include "base/uByteReader.h"

namespace tolvenik::synth::pages {

template <typename T>
void Put(std::span<uint8_t> page, size_t offset, T value) {
  WriteLe<T>(MutableByteSpan(page.data(), page.size()), offset, value);
}

template <typename T>
T Get(std::span<const uint8_t> page, size_t offset) {
  return ReadLe<T>(ByteSpan(page.data(), page.size()), offset);
}

// Clears the page and writes the 16-byte page header.
inline void InitPage(std::span<uint8_t> page, uint8_t type, const SynthOptions& o) {
  std::fill(page.begin(), page.end(), uint8_t{0});
  page[layout::kPageType] = type;
  Put<uint16_t>(page, layout::kPageChecksum, o.stampChecksum ? layout::kGoodChecksum : uint16_t{0});
}

inline void InitPage(std::span<uint8_t> page, PageType type, const SynthOptions& o) {
  InitPage(page, static_cast<uint8_t>(type), o);
}

inline uint32_t PointerPageCapacity(uint32_t pageSize) {
  return static_cast<uint32_t>((pageSize - layout::kPpgEntries) / layout::kPpgEntrySize);
}

inline void WritePointerPage(std::span<uint8_t> page, uint16_t relation, uint32_t sequence, uint32_t next,
                             std::span<const uint32_t> dataPages, const SynthOptions& o) {
  using namespace layout;
  InitPage(page, PageType::Pointer, o);
  Put<uint32_t>(page, kPpgSequence, sequence);
  Put<uint32_t>(page, kPpgNext, next);
  Put<uint16_t>(page, kPpgCount, static_cast<uint16_t>(dataPages.size()));
  Put<uint16_t>(page, kPpgRelation, relation);
  for (size_t i = 0; i < dataPages.size(); ++i) Put<uint32_t>(page, kPpgEntries + kPpgEntrySize * i, dataPages[i]);
}

}  // namespace tolvenik::synth::pages
