#include "uPIPRepair.h"

#include <algorithm>
#include <exception>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include "Logger.h"
#include "uPageWriteFailure.h"
#include "uRepairPages.h"
#include "uRepairWriteGuard.h"

namespace tolvenik::repair {

namespace {

constexpr uint64_t kFirstPip = 1;
constexpr size_t kLowestFreeOffset = 16;  // the lowest free page of the PIP's range, as a bit number

// The first page that the PIP at N covers.
[[nodiscard]] uint64_t RangeStart(uint64_t pipPage) { return pipPage == kFirstPip ? 0 : pipPage + 1; }

void SetPageBit(std::vector<uint8_t>& image, size_t bitsOffset, uint64_t bit, bool free) {
  uint8_t& byte = image[bitsOffset + static_cast<size_t>(bit / kBitsPerByte)];
  const auto mask = static_cast<uint8_t>(1u << (bit % kBitsPerByte));
  byte = free ? static_cast<uint8_t>(byte | mask) : static_cast<uint8_t>(byte & ~mask);
}

}  // namespace

std::vector<TPipPosition> PipPositions(uint64_t pageCount, uint32_t ppp) {
  std::vector<TPipPosition> positions;
  if (ppp == 0) return positions;
  positions.push_back({kFirstPip, pageCount < ppp});
  // A place is the last one when the next place is not below the page count.
  for (uint64_t k = ppp - 1; k < pageCount; k += ppp) positions.push_back({k, k + ppp >= pageCount});
  return positions;
}

std::string PipTemplateName(uint32_t pageSize) { return "pip" + std::to_string(pageSize) + ".pat"; }

std::vector<uint8_t> MakePipTemplate(uint32_t pageSize) {
  const uint32_t ppp = PagesPerPip(pageSize);
  if (ppp == 0) return {};
  std::vector<uint8_t> image(pageSize, 0);
  image[kPageTypeOffset] = static_cast<uint8_t>(PageType::PageInventory);
  WriteLe<uint16_t>(MutableByteSpan(image.data(), image.size()), kPageChecksumOffset, kSoundChecksum);
  WriteLe<uint32_t>(MutableByteSpan(image.data(), image.size()), kLowestFreeOffset, ppp);
  return image;
}

std::filesystem::path DefaultPatternsDir() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !program.is_absolute()) return {};
  return program.parent_path() / "Patterns";
}

TPIPRepair::TPIPRepair(TLowestDBStructure& lowest) : TPIPRepair(lowest, DefaultPatternsDir()) {}

TPIPRepair::TPIPRepair(TLowestDBStructure& lowest, std::filesystem::path patternsDir)
    : TAbstractProcedure(lowest), patternsDir_(std::move(patternsDir)), ppp_(PagesPerPip(lowest)) {
  const auto* guard = dynamic_cast<const TRepairWriteGuard*>(lowest.GetWriteGuard());
  openPageEnd_ = guard ? guard->OpenPageEnd() : lowest.GetPageEnd();
}

bool TPIPRepair::Run() {
  TLogger::Info("Starting PIPs repair");
  try {
    if (ppp_ == 0) throw UnrecognizedDatabaseException("no page inventory layout for the page size");
    const std::vector<TPipPosition> positions = PipPositions(Lowest().GetPageEnd(), ppp_);
    size_t failed = 0;
    for (const TPipPosition& p : positions) failed += RepairPIP(p.last, p.page) ? 1 : 0;
    if (failed == 0) {
      TLogger::Info("Finished PIPs repair: Ok");
      return false;
    }
    TLogger::Error("Finished PIPs repair: " + std::to_string(failed) + " of " + std::to_string(positions.size()) +
                   " page inventory pages not repaired");
    return true;
  } catch (const std::exception&) {
    TLogger::Error("Error during PIPs repair");
    return true;
  }
}

std::optional<std::vector<uint8_t>> TPIPRepair::ReadTemplate() const {
  const std::filesystem::path path = patternsDir_ / PipTemplateName(Lowest().GetPageSize());
  // Only a regular file named by a full path: a folder relative to the working folder is whatever
  // the one who starts the program makes it, and a pipe or a device would never end a read.
  std::error_code ec;
  std::ifstream file;
  if (path.is_absolute() && std::filesystem::is_regular_file(path, ec)) file.open(path, std::ios::binary);
  if (!file.is_open()) {
    TLogger::Error("Cannot find pattern " + path.string());
    return std::nullopt;
  }
  // Exactly one page: a file of another size is not a template of this page size.
  std::vector<uint8_t> image(Lowest().GetPageSize());
  file.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
  const bool whole = static_cast<size_t>(file.gcount()) == image.size();
  if (!whole || file.peek() != std::ifstream::traits_type::eof()) {
    TLogger::Error("Cannot read pattern");
    return std::nullopt;
  }
  // A template marks every page in use: a set bit would let a server hand out a page that holds data.
  const size_t bitsOffset = PipBitsOffset(Lowest().GetODSMajor());
  if (std::any_of(image.begin() + static_cast<std::ptrdiff_t>(bitsOffset), image.end(), [](uint8_t b) { return b != 0; })) {
    TLogger::Error("Cannot use pattern " + path.string() + ": it marks pages free");
    return std::nullopt;
  }
  return image;
}

bool TPIPRepair::RepairPIP(bool last, uint64_t pageNo) {
  if (pageNo > std::numeric_limits<uint32_t>::max()) {
    TLogger::Error("Page #" + std::to_string(pageNo) + " is not written: it lies past every page number");
    return true;
  }
  const auto n = static_cast<uint32_t>(pageNo);
  const uint32_t pageSize = Lowest().GetPageSize();

  std::vector<uint8_t> onDisk;
  bool sound = false;
  try {
    const auto page = LoadPage<TPagesPage>(&Lowest(), n);
    onDisk = page->Image().Vector();
    sound = onDisk.size() == pageSize && !IsBadPageImage(*page) &&
            IsPageType(*page, static_cast<uint8_t>(PageType::PageInventory));
  } catch (const std::exception&) {
    sound = false;
  }

  std::vector<uint8_t> image;
  if (sound) {
    TLogger::DebugQuiet("PIP is Ok at #" + std::to_string(pageNo));
    image = onDisk;
  } else {
    TLogger::DebugQuiet("Creating new PIP page #" + std::to_string(pageNo));
    auto pattern = ReadTemplate();
    if (!pattern) return true;
    image = std::move(*pattern);
    image[kPageTypeOffset] = static_cast<uint8_t>(PageType::PageInventory);
    image[kPageFlagsOffset] = 0;
    WriteLe<uint16_t>(MutableByteSpan(image.data(), image.size()), kPageChecksumOffset, kSoundChecksum);
  }

  // The range of pages this PIP covers, and where its bits lie.
  const size_t bitsOffset = PipBitsOffset(Lowest().GetODSMajor());
  const uint64_t bitsHeld = (static_cast<uint64_t>(pageSize) - bitsOffset) * kBitsPerByte;
  const uint64_t start = RangeStart(pageNo);
  const uint64_t end = start + std::min<uint64_t>(ppp_, bitsHeld);
  const uint64_t pageCount = Lowest().GetPageEnd();
  if (last && pageCount < end) {
    const uint64_t firstFree = std::max(pageCount, start);
    for (uint64_t p = firstFree; p < end; ++p) SetPageBit(image, bitsOffset, p - start, true);
    const auto firstFreeBit = static_cast<uint32_t>(firstFree - start);
    const MutableByteSpan bytes(image.data(), image.size());
    if (ReadLe<uint32_t>(bytes, kLowestFreeOffset) > firstFreeBit)
      WriteLe<uint32_t>(bytes, kLowestFreeOffset, firstFreeBit);
  }
  for (uint64_t p = std::max(openPageEnd_, start); p < std::min(pageCount, end); ++p)
    SetPageBit(image, bitsOffset, p - start, false);
  // The header page, this PIP and the next PIP (the last page of the range) are never free.
  for (const uint64_t p : {uint64_t{0}, pageNo, start + ppp_ - 1})
    if (p >= start && p < end && p < pageCount) SetPageBit(image, bitsOffset, p - start, false);

  if (image != onDisk) {
    try {
      auto page = DecodePage<TPagesPage>(&Lowest(), n, std::move(image));
      const TWriteRoleScope role(Lowest(), WriteRole::PipRepair);
      page->SaveAs(n);
    } catch (const std::exception& e) {
      TLogger::Error(PageNotWrittenText(n, e));
      return true;
    }
  }
  if (sound)
    TLogger::DebugQuiet("Check Ok with PIP page #" + std::to_string(pageNo));
  else
    TLogger::Info("Created new PIP page #" + std::to_string(pageNo));
  return false;
}

}  // namespace tolvenik::repair
