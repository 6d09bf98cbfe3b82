#pragma once
// TPIPRepair, "Page inventory pages repair": the last repair of the list. It visits every place
// where the database must hold a page inventory page (PIP, uRepairPages.h), keeps each sound PIP
// and replaces each damaged one by the template of its page size, a raw page read from
// "Patterns/pip<page size>.pat" in the folder of the templates (by default the folder "Patterns"
// beside the running program).
//
// What a PIP gets, whether kept or replaced:
//   - a replaced PIP is the template: every page of its range in use (every bit 0; a set bit means
//     a free page), with the page type 2, flags 0 and the checksum 12345 whatever the page held;
//   - the last PIP marks free the pages of its range at or past the page count, and nothing else;
//     its lowest-free word (offset 16, a bit number within the PIP) is lowered to the first of
//     them where it pointed higher;
//   - every page written past the page count that the database had when it was opened (pages the
//     repairs added) is marked in use in the PIP that covers it, so that a server does not hand it
//     out again;
//   - the header page and the PIPs below the page count are marked in use in the PIP that covers
//     them (page 1 covers pages 0 and 1; the PIP at k * PPP - 1 is the last page of the range
//     before it).
// A template is used only when its file, named by a full path, is a regular file of exactly one
// page that marks no page free; else nothing is written for the place.
// A PIP whose bytes would not change is not written, so a sound database gets no write.
//
// Log lines (TLogger):
//   Info        "Starting PIPs repair"
//   DebugQuiet  "PIP is Ok at #N"                       a sound PIP at N is kept
//   DebugQuiet  "Creating new PIP page #N"              the page at N is replaced
//   Error       "Cannot find pattern " path             the template cannot be opened (or its
//                                                       folder is not a full path)
//   Error       "Cannot read pattern"                   the template is not exactly one page
//   Error       "Cannot use pattern " path ": it marks pages free"
//   Info        "Created new PIP page #N"
//   DebugQuiet  "Check Ok with PIP page #N"
//   Error       "Page #N is not written: " reason       the write was refused or failed
//   Info        "Finished PIPs repair: Ok"              every place handled
//   Error       "Finished PIPs repair: n of m page inventory pages not repaired"
//   Error       "Error during PIPs repair"              a page size outside the five, or an
//                                                       unexpected exception; nothing more is done
// Run returns true when any place failed or the run stopped.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "uAbstractProcedure.h"

namespace tolvenik::repair {

struct TPipPosition {
  uint64_t page = 0;
  bool last = false;
  bool operator==(const TPipPosition&) const = default;
};

// The places of the PIPs of a database of pageCount pages, in page order, the last one flagged:
// page 1, then k * ppp - 1 below the page count. Empty with ppp 0.
[[nodiscard]] std::vector<TPipPosition> PipPositions(uint64_t pageCount, uint32_t ppp);

// The template file name of a page size: "pip4096.pat".
[[nodiscard]] std::string PipTemplateName(uint32_t pageSize);
// The template of a page size (one of the five): page type 2, flags 0, checksum 12345, the
// lowest-free word at 16 set to the pages one PIP covers (no page is free), every bit from offset
// 20 on 0 (every page in use). Empty for any other page size.
[[nodiscard]] std::vector<uint8_t> MakePipTemplate(uint32_t pageSize);

// The folder "Patterns" beside the running program (/proc/self/exe); an empty path, which finds no
// template, when the program's file cannot be found.
[[nodiscard]] std::filesystem::path DefaultPatternsDir();

class TPIPRepair : public TAbstractProcedure {
public:
  explicit TPIPRepair(TLowestDBStructure& lowest);
  TPIPRepair(TLowestDBStructure& lowest, std::filesystem::path patternsDir);

  [[nodiscard]] std::string GetName() const override { return "Page inventory pages repair"; }
  [[nodiscard]] bool Run() override;

  // Handles the place N (the last PIP when last); false when it was handled, true when it failed.
  [[nodiscard]] bool RepairPIP(bool last, uint64_t pageNo);

private:
  // The template of the database's page size, or nothing after its Error line.
  [[nodiscard]] std::optional<std::vector<uint8_t>> ReadTemplate() const;

  std::filesystem::path patternsDir_;
  uint32_t ppp_;
  uint64_t openPageEnd_;  // the page count when the database was opened
};

}  // namespace tolvenik::repair
