#pragma once
// TProcHeaderCheck, "Header page check": the first check of the diagnose list. It only reads page
// 0 and counts the sub-checks that fail; Run is true when any failed.
//
//   1. page 0 is bad (IsBadPage): one failure, nothing else is checked;
//   2. else, from the header page, each failing sub-check one failure:
//      the page type is 1; CheckODS; CheckPagesPointer; CheckTransactions; the next transaction is
//      not above 2147483646; the page size is 1024, 2048, 4096, 8192 or 16384;
//   3. an exception on the way: one failure.
// A failed check ends with one Error line "Header page check failed: " and its reasons, "; "
// between them, so that no failure goes without a word.
//
// Header page fields read here (offset, size): 16 2 page size, 18 2 ODS major as stored (Firebird
// sets 0x8000), 20 4 first pointer page of RDB$PAGES, 28 4 oldest transaction, 32 4 oldest active,
// 36 4 next transaction, 62 2 ODS minor, 76 4 oldest snapshot.

#include <cstdint>
#include <string>
#include <vector>

#include "pages/uHeaderPage.h"
#include "uAbstractProcedure.h"

namespace tolvenik::repair {

// The highest next transaction that is not the transaction limit.
inline constexpr uint32_t kLastSafeNextTransaction = 2147483646;
// The ODS majors (Firebird's flag taken off) that the check accepts.
inline constexpr uint16_t kLowestCheckedOdsMajor = 8;
inline constexpr uint16_t kHighestCheckedOdsMajor = 12;
// The first pointer page of RDB$PAGES in every sound database.
inline constexpr uint32_t kPagesRelationPointerPage = 3;

class TProcHeaderCheck : public TAbstractProcedure {
public:
  using TAbstractProcedure::TAbstractProcedure;

  [[nodiscard]] std::string GetName() const override { return "Header page check"; }
  [[nodiscard]] bool Run() override;

  // The ODS lines; true when the major lies from 8 to 12.
  [[nodiscard]] bool CheckODS(const THeaderPage& header);
  // True when RDB$PAGES starts at page 3.
  [[nodiscard]] bool CheckPagesPointer(const THeaderPage& header);
  // True (with the four transaction lines) when the oldest transaction is below the next.
  [[nodiscard]] bool CheckTransactions(const THeaderPage& header);

private:
  std::vector<std::string> reasons_;
};

}  // namespace tolvenik::repair
