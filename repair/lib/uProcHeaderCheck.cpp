/*
 * Judges page 0 and gathers a reason text for each failed sub-check in reasons_, which alone
 * decides the result: an empty list gives false, anything else one closing Error line and true. A
 * bad page ends the judging at once; otherwise the sub-checks follow one another without stopping
 * at a failure, so a single run reports them together. The Check methods return true for a sound
 * value, the opposite sense of Run.
 */
#include "uProcHeaderCheck.h"

#include <exception>

#include "Logger.h"

namespace tolvenik::repair {

namespace {

constexpr uint16_t kFirebirdOdsFlag = 0x8000;
constexpr uint16_t kInterBase4OdsMajor = 8;
constexpr uint8_t kHeaderPageType = static_cast<uint8_t>(PageType::Header);

// The ODS major without Firebird's flag: the stored value less 0x8000 when it is above 0x8000.
[[nodiscard]] uint16_t OdsMajorOf(uint16_t stored) {
  // 0x800B gives 11 and a plain 8 stays 8. Exactly 0x8000 is not above the flag, so it stays 32768
  // and fails the range test in CheckODS.
  return stored > kFirebirdOdsFlag ? static_cast<uint16_t>(stored - kFirebirdOdsFlag) : stored;
}

[[nodiscard]] bool IsCheckedPageSize(uint32_t size) {
  return size == 1024 || size == 2048 || size == 4096 || size == 8192 || size == 16384;
}

[[nodiscard]] std::string JoinReasons(const std::vector<std::string>& reasons) {
  std::string text;
  for (const std::string& r : reasons) text += (text.empty() ? "" : "; ") + r;
  return text;
}

}  // namespace

bool TProcHeaderCheck::Run() {
  // The same object can run again, and reasons left from an earlier run would make a sound header
  // fail.
  reasons_.clear();
  try {
    if (IsBadPage(0)) {
      reasons_.push_back("the header page is bad (past the end, of an unknown type or with a wrong checksum)");
    } else {
      const auto header = LoadPage<THeaderPage>(&Lowest(), 0);
      if (!IsPageType(*header, kHeaderPageType))
        reasons_.push_back("page 0 is of page type " + std::to_string(header->GetPageType()) + ", not 1");
      if (!CheckODS(*header))
        reasons_.push_back("the ODS major " + std::to_string(OdsMajorOf(header->GetODSVersion())) +
                           " is outside 8 to 12");
      if (!CheckPagesPointer(*header))
        reasons_.push_back("RDB$PAGES starts at page " + std::to_string(header->GetPagesPointerPage()) + ", not 3");
      if (!CheckTransactions(*header))
        reasons_.push_back("the oldest transaction " + std::to_string(header->GetOldestTransaction()) +
                           " is not below the next transaction " + std::to_string(header->GetNextTransaction()));
      // 2147483646 still passes, 2147483647 is reported. CheckTransactions does not cover this, as
      // it only compares the two counters with each other.
      if (header->GetNextTransaction() > kLastSafeNextTransaction) {
        TLogger::Error("Transaction limit has been reached.");
        TLogger::Important("Transaction limit has been reached.");
        reasons_.push_back("the next transaction " + std::to_string(header->GetNextTransaction()) +
                           " is at the transaction limit");
      }
      const uint32_t pageSize = header->GetPageSize();
      if (IsCheckedPageSize(pageSize)) {
        TLogger::Info("PageSize is Ok = " + std::to_string(pageSize));
      } else {
        TLogger::Error("PageSize is Wrong = " + std::to_string(pageSize));
        TLogger::Important("PageSize is Wrong = " + std::to_string(pageSize));
        reasons_.push_back("the page size " + std::to_string(pageSize) + " is none of 1024, 2048, 4096, 8192, 16384");
      }
    }
  } catch (const std::exception& e) {
    TLogger::Error("Some error during header check");
    // Reasons gathered before the exception stay in the list, so the closing line names them too.
    reasons_.push_back(std::string("the header page cannot be read: ") + e.what());
  }
  if (reasons_.empty()) return false;
  TLogger::Error("Header page check failed: " + JoinReasons(reasons_) + ".");
  return true;
}

bool TProcHeaderCheck::CheckODS(const THeaderPage& header) {
  const uint16_t stored = header.GetODSVersion();
  const uint16_t major = OdsMajorOf(stored);
  TLogger::Info("ODS Major = " + std::to_string(major) + " (" + std::to_string(stored) + ")");
  TLogger::Info("ODS Minor = " + std::to_string(header.GetODSMinor()));
  // The test takes the value as stored: 8 gets the notice, while 0x8008 also has major 8 but
  // carries the flag and gets none.
  if (stored == kInterBase4OdsMajor)
    TLogger::Info("Database is created by InterBase 4.x - some diagnostics and repairing features may not be "
                  "supported.");
  return major >= kLowestCheckedOdsMajor && major <= kHighestCheckedOdsMajor;
}

bool TProcHeaderCheck::CheckPagesPointer(const THeaderPage& header) {
  const uint32_t pointer = header.GetPagesPointerPage();
  if (pointer == kPagesRelationPointerPage) {
    TLogger::DebugQuiet("# of pages relation pointer page IS Ok = 3");
    return true;
  }
  // Only a quiet debug line here; Run puts the wrong page number into its Error line.
  TLogger::DebugQuiet("# of pages relation pointer page is wrong = " + std::to_string(pointer));
  return false;
}

bool TProcHeaderCheck::CheckTransactions(const THeaderPage& header) {
  try {
    // Equal counters fail: oldest 100 with next 100 gives false, 99 with 100 passes. The lines
    // below are logged only once this test has passed.
    if (header.GetOldestTransaction() >= header.GetNextTransaction()) return false;
    TLogger::Info("Next transaction = " + std::to_string(header.GetNextTransaction()));
    TLogger::Info("Oldest transaction = " + std::to_string(header.GetOldestTransaction()));
    TLogger::Info("Oldest active = " + std::to_string(header.GetOldestActive()));
    TLogger::Info("Oldest snapshot = " + std::to_string(header.GetOldestSnapshot()));
    return true;
  } catch (const std::exception& e) {
    TLogger::Error(std::string("cannot checkNextOldest - errors: ") + e.what());
    return false;
  }
}

}  // namespace tolvenik::repair
