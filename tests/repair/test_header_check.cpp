// The header page check of the diagnose list, and the rule that says whether the header's
// transaction counters can be trusted by the checks that compare against them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RepairTestDb.h"
#include "TestDatabase.h"
#include "uHeaderTrust.h"
#include "uProcHeaderCheck.h"
#include "uRepairDatabase.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using synth::SynthOptions;

namespace {

// gtest builds a new fixture for each test, so the directory and the captured log start empty
// every time. The capture also sees what opening a database logs, which is why the tests clear it
// just before the call they judge.
class HeaderCheckTest : public EngineFixture {
protected:
  TempDir dir;
  RepairLogCapture logged;
};

// Shared by the cases whose header page can be read. The zeroed page has no such line, because the
// check gives up on that page before it reads any field.
const std::string kPointerOk = "DEBUG: # of pages relation pointer page IS Ok = 3";

// Only the next and the oldest transaction vary between the cases. The oldest active and the
// oldest snapshot stay at the 9 the header is built with.
std::vector<std::string> TransactionLines(uint32_t next, uint32_t oldest) {
  return {"INFO: Next transaction = " + std::to_string(next), "INFO: Oldest transaction = " + std::to_string(oldest),
          "INFO: Oldest active = 9", "INFO: Oldest snapshot = 9"};
}

// The groups keep their order, which matters because the log is compared line by line.
std::vector<std::string> JoinedLines(std::vector<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(HeaderCheckTest, NameAndLinesByHeader) {
  const std::string limit = "Transaction limit has been reached.";
  const std::string size3000 = "PageSize is Wrong = 3000";
  struct Case {
    std::string what;
    SynthOptions options;
    std::string pageSizeBytes;            // written at header offset 16; empty: as built
    // Zeroing the page in the file instead would leave the open without the page size and the ODS
    // it takes from there.
    bool zeroHeader = false;              // page 0 zeroed after the open (the open needs its header)
    bool fails = false;
    std::vector<std::string> lines;       // the whole log but the failure line
    std::vector<std::string> important;
    std::string reason;                   // the failure line; empty when the check passes
  };
  const std::string ib4 =
      "INFO: Database is created by InterBase 4.x - some diagnostics and repairing features may not be supported.";
  // The major is logged without its high bit and then raw: 32779 is 0x800B, that is 32768 + 11. A
  // failure does not end the check at once: with an ODS of 15, a next at the limit or an oldest
  // equal to next, the page size line still follows. When the oldest is not below the next, the
  // transaction lines are left out. The limit is met at 2147483647 exactly; 2147483646 still
  // passes.
  const std::vector<Case> cases = {
      {"Firebird 2.5", {}, "", false, false,
       JoinedLines({{"INFO: ODS Major = 11 (32779)", "INFO: ODS Minor = 2", kPointerOk}, TransactionLines(10, 9),
             {"INFO: PageSize is Ok = 4096"}}),
       {}, ""},
      {"ODS 8", {.pageSize = 1024, .odsMajor = 8, .odsMinor = 0, .stampChecksum = false}, "", false, false,
       JoinedLines({{"INFO: ODS Major = 8 (8)", "INFO: ODS Minor = 0", ib4, kPointerOk}, TransactionLines(10, 9),
             {"INFO: PageSize is Ok = 1024"}}),
       {}, ""},
      {"ODS 15", {.odsMajor = 15, .odsMinor = 0}, "", false, true,
       JoinedLines({{"INFO: ODS Major = 15 (15)", "INFO: ODS Minor = 0", kPointerOk}, TransactionLines(10, 9),
             {"INFO: PageSize is Ok = 4096"}}),
       {}, "the ODS major 15 is outside 8 to 12"},
      {"next 2147483647", {.nextTransaction = 2147483647}, "", false, true,
       JoinedLines({{"INFO: ODS Major = 11 (32779)", "INFO: ODS Minor = 2", kPointerOk}, TransactionLines(2147483647, 9),
             {"ERROR: " + limit, "INFO: PageSize is Ok = 4096"}}),
       {limit}, "the next transaction 2147483647 is at the transaction limit"},
      {"next 2147483646", {.nextTransaction = 2147483646}, "", false, false,
       JoinedLines({{"INFO: ODS Major = 11 (32779)", "INFO: ODS Minor = 2", kPointerOk}, TransactionLines(2147483646, 9),
             {"INFO: PageSize is Ok = 4096"}}),
       {}, ""},
      {"next 100 = oldest", {.oldestTransaction = 100, .nextTransaction = 100}, "", false, true,
       {"INFO: ODS Major = 11 (32779)", "INFO: ODS Minor = 2", kPointerOk, "INFO: PageSize is Ok = 4096"}, {},
       "the oldest transaction 100 is not below the next transaction 100"},
      {"page size 3000", {}, "B8 0B", false, true,
       JoinedLines({{"INFO: ODS Major = 11 (32779)", "INFO: ODS Minor = 2", kPointerOk}, TransactionLines(10, 9),
             {"ERROR: " + size3000}}),
       {size3000}, "the page size 3000 is none of 1024, 2048, 4096, 8192, 16384"},
      {"page 0 zeroed", {}, "", true, true, {"Header page check: Undefined page type for pagenum = 0"}, {},
       "the header page is bad (past the end, of an unknown type or with a wrong checksum)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PagesDb built(c.options);
    if (!c.pageSizeBytes.empty()) {
      // Offset 16 holds the page size with its low byte first, so "B8 0B" is 0x0BB8 = 3000. The
      // open cannot work with that size and gets 4096 from the prepared answer, while the check
      // still reads 3000 from the page.
      built.db.SetBytes(0, 16, c.pageSizeBytes);
      ui.pageSizeAnswers = {"4096"};
    }
    const std::string path = (dir / (c.what + ".fdb")).string();
    built.db.WriteFile(path);
    auto lowest = OpenRepairDatabase({path});
    if (c.zeroHeader) {
      TBuffer zeros;
      zeros.Image().Assign(std::vector<uint8_t>(lowest->GetPageSize(), 0));
      // Past the repair guard, which keeps a sound header page from a page of another type.
      IPageWriteGuard* repairGuard = lowest->GetWriteGuard();
      TPermissiveWriteGuard setup;
      lowest->SetWriteGuard(&setup);
      lowest->WritePage(0, zeros);
      // The permissive guard lives only in this block. The repair guard has to be back before the
      // block ends, or the structure would keep a pointer to a destroyed object.
      lowest->SetWriteGuard(repairGuard);
    }
    // Drops what the open and the zeroing logged, since the whole log is compared below.
    logged.Clear();

    TProcHeaderCheck check(*lowest);
    EXPECT_EQ(check.GetName(), "Header page check");
    // Run returns true when the check found a fault, not when it succeeded.
    EXPECT_EQ(check.Run(), c.fails);
    std::vector<std::string> expected = c.lines;
    // The failure line is expected last, after the lines about the single fields.
    if (!c.reason.empty()) expected.push_back("ERROR: Header page check failed: " + c.reason + ".");
    EXPECT_EQ(logged.lines, expected);
    // The important list gets the bare text, without a level. Only the transaction limit and the
    // page size reach it; the other failures stay in the log.
    EXPECT_EQ(logged.important, c.important);
  }
}

// Only page 0 is read: the header check runs the same way on every call.
TEST_F(HeaderCheckTest, SecondRunGivesTheSameLines) {
  // An oldest equal to the next makes the check fail, so the failure line is part of what has to
  // repeat.
  PagesDb built({.oldestTransaction = 100, .nextTransaction = 100});
  auto lowest = OpenForRepair(built.db, dir);
  TProcHeaderCheck check(*lowest);
  logged.Clear();
  EXPECT_TRUE(check.Run());
  // A copy, because the capture is cleared and filled again by the second run.
  const auto first = logged.lines;
  logged.Clear();
  EXPECT_TRUE(check.Run());
  EXPECT_EQ(logged.lines, first);
  // Comparing the two runs alone would also pass if both logged nothing. One failure line after
  // the second clear shows that each run reports its fault once.
  EXPECT_EQ(logged.CountStartingWith("ERROR: Header page check failed: "), 1u);
}

// --- the header trust rule -----------------------------------------------------------------------

// A 4 KiB page holds (4096 - 20) * 4 = 16304 transactions: transactions 0..16303 live on the TIP
// of sequence 0, so next 16303 needs it only, and next 16304 (an exact multiple) also the one of
// sequence 1, made when that transaction was numbered.
TEST_F(HeaderCheckTest, HeaderTrustByCountersAndListedTips) {
  // The transaction numbers in the table below are picked around this capacity, so the test stops
  // here if it differs. For 1 KiB the same sum gives (1024 - 20) * 4 = 4016.
  ASSERT_EQ(TransactionsPerTip(4096), 16304u);
  ASSERT_EQ(TransactionsPerTip(1024), 4016u);
  struct Case {
    std::string what;
    SynthOptions options;
    bool secondTip;
    bool tipRow;           // the row of the TIP at page 2
    bool badHeader;        // page 0 with a wrong checksum
    std::string reason;    // empty: trusted
  };
  // The highest listed TIP sequence has to be exactly next / 16304: 16303 gives 0 and 16304 gives
  // 1. One TIP too many is as bad as one too few, so next 16303 with two TIPs is not trusted. An
  // oldest equal to the next is accepted here, although the header page check fails on it; only an
  // oldest above the next breaks the trust.
  const std::vector<Case> cases = {
      {"sound", {}, false, true, false, ""},
      {"next 16303, one TIP", {.nextTransaction = 16303}, false, true, false, ""},
      {"next 16304, one TIP", {.nextTransaction = 16304}, false, true, false,
       "the next transaction 16304 needs transaction inventory pages up to #1, RDB$PAGES lists them up to #0"},
      {"next 16304, two TIPs", {.nextTransaction = 16304}, true, true, false, ""},
      {"next 16303, two TIPs", {.nextTransaction = 16303}, true, true, false,
       "the next transaction 16303 needs transaction inventory pages up to #0, RDB$PAGES lists them up to #1"},
      {"next 10, two TIPs", {}, true, true, false,
       "the next transaction 10 needs transaction inventory pages up to #0, RDB$PAGES lists them up to #1"},
      {"next 0", {.oldestTransaction = 0, .nextTransaction = 0}, false, true, false, "the next transaction is 0"},
      {"oldest above next", {.oldestTransaction = 20, .nextTransaction = 10}, false, true, false,
       "the oldest transaction 20 is above the next transaction 10"},
      {"oldest = next", {.oldestTransaction = 10, .nextTransaction = 10}, false, true, false, ""},
      {"no TIP row", {}, false, false, false, "RDB$PAGES lists no transaction inventory page"},
      {"bad header checksum", {}, false, true, true, "the header page is damaged"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    synth::SynthDb db(c.options);
    const uint32_t pagesData = synth::AddPagesRelation(db);
    // Type 3 marks a transaction inventory page. Such pages belong to no relation, hence relation
    // 0, and their place in the chain is given by the sequence.
    if (c.tipRow) synth::AddPagesRecord(db, pagesData, {.page = 2, .relation = 0, .sequence = 0, .type = 3});
    // AddPage returns the number of the new page, which goes straight into its row, so the row and
    // the page agree.
    if (c.secondTip)
      synth::AddPagesRecord(db, pagesData,
                            {.page = static_cast<int32_t>(db.AddPage(synth::PageType::TransactionInventory)),
                             .relation = 0, .sequence = 1, .type = 3});
    // Has to come before OpenForRepair, which writes the database to its file.
    if (c.badHeader) db.BadChecksum(0, 1);
    auto lowest = OpenForRepair(db, dir, c.what + ".fdb");
    TRepairDatabase database(lowest.get());
    logged.Clear();
    const THeaderTrust trust = HeaderCanBeTrusted(*lowest, database);
    // The two fields go together: the reason is empty exactly when the header is trusted.
    EXPECT_EQ(trust.trusted, c.reason.empty());
    EXPECT_EQ(trust.reason, c.reason);
    EXPECT_TRUE(logged.lines.empty()) << "the rule itself logs nothing";
  }
}

// The limit itself is still a valid record transaction: with 100, only 101 and above are wrong. An
// untrusted header turns the comparison off. With its limit of 0, each of the three numbers asked
// about would otherwise be reported as wrong.
TEST_F(HeaderCheckTest, UntrustedHeaderSkipsTheRecordTransactionTestWithOneWarning) {
  TRecordTransactionTest trusted(THeaderTrust{true, ""}, 100);
  EXPECT_FALSE(trusted.IsWrong(100));
  EXPECT_TRUE(trusted.IsWrong(101));
  EXPECT_TRUE(logged.lines.empty());

  TRecordTransactionTest untrusted(THeaderTrust{false, "the next transaction is 0"}, 0);
  for (uint32_t t : {1u, 500u, 4000000000u}) EXPECT_FALSE(untrusted.IsWrong(t)) << t;
  // Three questions were asked, yet there is one warning, so a scan over many records does not
  // fill the log with it.
  EXPECT_EQ(logged.lines,
            std::vector<std::string>{"WARNING: The header page cannot be trusted (the next transaction is 0): record "
                                     "transaction numbers are not checked."});
}

// Here the test object works out the trust and the limit itself. Next 50 needs only TIP 0, which
// is listed, so the header is trusted and 50 becomes the limit.
TEST_F(HeaderCheckTest, RecordTransactionTestJudgesTheOpenDatabase) {
  PagesDb built({.nextTransaction = 50});
  auto lowest = OpenForRepair(built.db, dir);
  TRepairDatabase database(lowest.get());
  TRecordTransactionTest test(*lowest, database);
  EXPECT_TRUE(test.Trust().trusted);
  EXPECT_TRUE(test.IsWrong(51));
  EXPECT_FALSE(test.IsWrong(50));
}

}  // namespace
