#pragma once
// Page diffs for the repair tests: which pages of a file a repair changed, and the file a test
// expects, built from the file before and the page images it expects.

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace tolvenik::test {

using FileBytes = std::vector<uint8_t>;

// The pages in which two files differ, the files cut into pages of the size; a page that only one
// of them holds (in whole or in part) differs.
inline std::vector<uint32_t> ChangedPages(const FileBytes& before, const FileBytes& after, uint32_t pageSize) {
  std::vector<uint32_t> changed;
  const size_t longest = std::max(before.size(), after.size());
  for (size_t start = 0; start < longest; start += pageSize) {
    const auto page = [&](const FileBytes& f) {
      if (start >= f.size()) return FileBytes();
      return FileBytes(f.begin() + start, f.begin() + std::min(f.size(), start + pageSize));
    };
    if (page(before) != page(after)) changed.push_back(static_cast<uint32_t>(start / pageSize));
  }
  return changed;
}

// The file before with the given pages in place (a page past its end grows it).
inline FileBytes WithPages(FileBytes file, const std::map<uint32_t, FileBytes>& pages, uint32_t pageSize) {
  for (const auto& [n, image] : pages) {
    const size_t at = size_t{n} * pageSize;
    file.resize(std::max(file.size(), at + pageSize));
    std::copy(image.begin(), image.end(), file.begin() + at);
  }
  return file;
}

// The keys of a page map, in order.
inline std::vector<uint32_t> PageNumbers(const std::map<uint32_t, FileBytes>& pages) {
  std::vector<uint32_t> numbers;
  for (const auto& [n, image] : pages) numbers.push_back(n);
  return numbers;
}

}  // namespace tolvenik::test
