// The header page recovery: which header pages it rewrites, and that it changes only the four
// transaction counters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RepairPageDiff.h"
#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "base/uByteReader.h"
#include "uProcHeaderRepair.h"
#include "uRepairDatabase.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;

namespace {

constexpr uint32_t kPageSize = 4096;
// Next divided by this is the sequence of the TIP it needs: 2147483647 / 16304 = 131715, the
// number in the message of the untrusted case.
constexpr uint32_t kTransactionsPerTip = (kPageSize - 20) * 4;  // 16304
const std::string kFixed = "Transaction limit error was fixed. After Tolvenik recovery run gbak only (skip gfix)";
const std::string kCorrupted = "Header page is corrupted, manual recovery needed. Contact ";

struct Case {
  std::string name;
  uint32_t next;
  bool tipsMatchNext;  // RDB$PAGES lists the TIP of the next transaction: the header can be trusted
  bool badHeader;      // page 0 carries a wrong checksum
  bool rewritten;
  // What Run returns: true when the header is left in a state the recovery cannot mend, false both
  // after a rewrite and when there was nothing to do. That is why rewritten is a field of its own.
  bool result;
  std::vector<std::string> lines;
  std::vector<std::string> important;
};

class HeaderRecoveryTest : public EngineFixture {
protected:
  RepairLogCapture logged;
};

TEST_F(HeaderRecoveryTest, RewritesOnlyTheFourCountersOfATrustedHeaderAtTheLimit) {
  // The recovery already acts at 2147483646, a value the header page check still passes. A bad
  // page is reported before the question of trust comes up, so its case has no line about trust.
  const std::vector<Case> cases = {
      {"next 2147483647", 2147483647, true, false, true, false, {"ERROR: " + kFixed}, {kFixed}},
      {"next 2147483646", 2147483646, true, false, true, false, {"ERROR: " + kFixed}, {kFixed}},
      {"next 100", 100, true, false, false, false, {}, {}},
      {"a bad header page", 2147483647, true, true, false, true,
       {"DEBUG: Header page recovery: Wrong checksum = 0 on pagenum = 0", "ERROR: " + kCorrupted}, {kCorrupted}},
      {"a header that cannot be trusted", 2147483647, false, false, false, true,
       {"ERROR: Header page recovery: the header page cannot be trusted (the next transaction 2147483647 needs "
        "transaction inventory pages up to #131715, RDB$PAGES lists them up to #0): its transaction counters are "
        "not rewritten."},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PagesDb built({.pageSize = kPageSize, .nextTransaction = c.next});
    // For next 100 the division gives 0, and the row the database is built with is enough. For the
    // high values one row with sequence 131715 does, although the sequences between are not
    // listed: the rule looks at the highest one.
    if (c.tipsMatchNext && c.next / kTransactionsPerTip > 0) {
      const uint32_t tip = built.db.AddPage(synth::PageType::TransactionInventory);
      built.Row({.page = static_cast<int32_t>(tip), .sequence = static_cast<int32_t>(c.next / kTransactionsPerTip),
                 .type = 3});
    }
    if (c.badHeader) built.db.BadChecksum(0);
    const std::string path = (dir / "db.fdb").string();
    built.db.WriteFile(path);
    const FileBytes before = ReadWholeFile(path);
    {
      // The database is closed at the end of this block, before the file is read whole and opened
      // again.
      auto lowest = OpenRepairDatabase({path});
      TRepairDatabase database(lowest.get());
      (void)database.GetHeaderPage();  // cached before the recovery runs
      logged.Clear();
      EXPECT_EQ(THeaderRecovery(*lowest, database).Run(), c.result);
      EXPECT_EQ(logged.lines, c.lines);
      EXPECT_EQ(logged.important, c.important);
      if (c.rewritten) {
        // The page was cached before the run, so seeing the new value shows that the recovery does
        // not leave the old copy in use.
        EXPECT_EQ(database.GetHeaderPage().GetNextTransaction(), 2147483644u) << "read again";
      }
      (void)lowest->Flush();
    }
    FileBytes expected = before;
    if (c.rewritten) {
      // Three counters end one below the next, which stands at offset 36. The new next still needs
      // TIP 131715 (2147483644 / 16304), so the rewritten header stays trusted.
      for (const size_t offset : {28, 32, 76}) WriteLe<uint32_t>(MutableByteSpan(expected), offset, 2147483643);
      WriteLe<uint32_t>(MutableByteSpan(expected), 36, 2147483644);
    }
    const FileBytes after = ReadWholeFile(path);
    EXPECT_EQ(after, expected);
    for (size_t i = 0; i < after.size() && i < before.size(); ++i) {
      // Bytes 28 to 39 are three counters side by side, 76 to 79 the fourth.
      const bool counter = (i >= 28 && i < 40) || (i >= 76 && i < 80);
      if (!counter) {
        ASSERT_EQ(after[i], before[i]) << "offset " << i;
      }
    }

    // A second run over the file as the first left it writes nothing.
    auto again = OpenRepairDatabase({path});
    // A rewritten header now has next 2147483644, below the value at which the recovery acts. The
    // bad and the untrusted header are turned down again.
    TRepairDatabase database(again.get());
    (void)THeaderRecovery(*again, database).Run();
    (void)again->Flush();
    EXPECT_EQ(ReadWholeFile(path), after);
  }
}

}  // namespace
