// Transaction states of the real files, read through the transaction inventory pages: below the
// header's oldest (interesting) transaction every transaction is committed.
//
// The TIPs come from RDB$PAGES (page type 3, by sequence); the page of sequence s holds the states
// of transactions s * capacity .. (s + 1) * capacity - 1, capacity = (page size - 20) * 4, and links
// to the page of sequence s + 1. Transaction 0 is never started, so its two bits are no state:
// files leave them active, dead or committed. Where a look at a file found it departing from the
// rule, the departure is written down below and checked exactly.

#include <gtest/gtest.h>

#include <map>

#include "TestDatabase.h"
#include "pages/uHeaderPage.h"
#include "pages/uTransactionPage.h"
#include "system/uRDBPagesHelper.h"

using namespace tolvenik;
using namespace tolvenik::test;

namespace {

constexpr int16_t kTipPageType = 3;

// Transactions 1 .. OIT - 1 that do not read committed.
struct NotCommitted {
  size_t count = 0;
  TTransactionState state = TTransactionState::Committed;  // the state of all of them
  uint32_t first = 0;
  uint32_t last = 0;
};

// fb20-4k-fbtest.fdb (Firebird 2.0, OIT 22633) keeps 562 rolled-back transactions below its oldest
// transaction, from 164 to 15600. No record of the file carries any of their numbers: a sweep
// removed their record versions and moved the oldest transaction past them, but left their states
// in the inventory as they were.
const std::map<std::string, NotCommitted>& SweptFiles() {
  static const std::map<std::string, NotCommitted> files = {
      {"fb20-4k-fbtest.fdb", {562, TTransactionState::Dead, 164, 15600}},
  };
  return files;
}

// ods10.1-1k-damaged.gdb: RDB$PAGES lists no transaction inventory page. The census finds two
// sound pages of type 3, 640 and 3188, both without a next link, whose states end after fewer than
// a hundred and about 1460 transactions: not the seven pages that the 25534 transactions below its
// oldest transaction fill on 1 KiB pages.
bool ListsNoTip(const RealFile& f) { return f.damaged; }

class TransactionStatesRealFile : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

}  // namespace

TEST_P(TransactionStatesRealFile, EveryTransactionBelowTheOldestIsCommitted) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  auto lowest = OpenLowest({(TestDataDir() / f.name).string()});
  const auto header = LoadPage<THeaderPage>(lowest.get(), 0);
  const uint32_t oldest = header->GetOldestTransaction();
  const uint32_t next = header->GetNextTransaction();
  const uint32_t perPage = TTransactionPage::TransactionsPerPage(lowest->GetPageSize());
  ASSERT_EQ(perPage, (f.pageSize - 20) * 4);

  std::map<int32_t, uint32_t> tips;  // sequence -> page
  TRDBPagesHelper pages(lowest.get());
  for (const TPagesRecord* r : pages.Records()) {
    if (r->GetPageType() != kTipPageType) continue;
    EXPECT_TRUE(tips.emplace(r->GetPageSequence(), static_cast<uint32_t>(r->GetPageNumber())).second)
        << "sequence " << r->GetPageSequence() << " listed twice";
  }
  if (ListsNoTip(f)) {
    EXPECT_TRUE(tips.empty()) << "the damaged file lists transaction inventory pages after all";
    std::cout << f.name << ": RDB$PAGES lists no transaction inventory page; oldest transaction " << oldest << "\n";
    return;
  }

  // The TIPs the header's next transaction needs, sequences 0, 1, ..., each linked to the next.
  ASSERT_EQ(tips.size(), size_t{next / perPage} + 1) << "next transaction " << next;
  std::vector<std::unique_ptr<TTransactionPage>> bySequence;
  for (const auto& [sequence, pageNo] : tips) {
    ASSERT_EQ(sequence, static_cast<int32_t>(bySequence.size()));
    bySequence.push_back(LoadPage<TTransactionPage>(lowest.get(), pageNo));
    EXPECT_EQ(bySequence.back()->GetKnownPageType(), PageType::TransactionInventory);
    EXPECT_EQ(bySequence.back()->GetCapacity(), perPage);
  }
  for (size_t s = 0; s < bySequence.size(); ++s)
    EXPECT_EQ(bySequence[s]->GetNextTIP(), s + 1 < bySequence.size() ? bySequence[s + 1]->GetPageNo() : 0u)
        << "TIP of sequence " << s;

  NotCommitted found;
  for (uint32_t t = 1; t < oldest; ++t) {
    const auto place = TTransactionPage::LocateTransaction(t, lowest->GetPageSize());
    ASSERT_TRUE(place.has_value());
    const TTransactionState state = bySequence.at(place->sequence)->GetState(place->index);
    if (state == TTransactionState::Committed) continue;
    if (found.count == 0) found = {0, state, t, t};
    EXPECT_EQ(state, found.state) << "transaction " << t;
    ++found.count;
    found.last = t;
  }
  const auto swept = SweptFiles().find(f.name);
  const NotCommitted expected = swept == SweptFiles().end() ? NotCommitted{} : swept->second;
  EXPECT_EQ(found.count, expected.count) << "transactions below the oldest, " << oldest << ", not committed";
  EXPECT_EQ(found.state, expected.state);
  EXPECT_EQ(found.first, expected.first);
  EXPECT_EQ(found.last, expected.last);
  std::cout << f.name << ": " << oldest - 1 << " transactions below the oldest, " << found.count
            << " not committed; " << tips.size() << " TIP(s) of " << perPage << "; transaction 0 reads "
            << static_cast<int>(bySequence[0]->GetState(0)) << "\n";
}

INSTANTIATE_TEST_SUITE_P(TestData, TransactionStatesRealFile, ::testing::ValuesIn(KnownPairRealFiles()),
                         RealFileParamName);
