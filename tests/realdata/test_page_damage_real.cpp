// Damaged slot arrays and copied data pages on copies of real database files. Each copy carries one
// damage on the data page of a user relation that gives the most rows (or, for a copied page, on
// two data pages of one relation):
//
//   count-to-page-end     the slot count raised to the entries the page holds
//   counts-to-page-end    the same on every data page of that relation that gives rows
//   count-past-page       the slot count raised to 65535
//   count-into-records    the slot count raised so that the slot array covers the lowest record
//   slots-into-array      every third slot entry pointed at its own place in the slot array
//   page-copied-over      the data page with the most rows copied over the relation's data page
//                         with the fewest
//
// No relation may give more rows than it gives in the intact file, the rows that the damage does
// not touch must all be there, and the damage is logged.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "SynthDb.h"
#include "TestDatabase.h"
#include "base/uByteReader.h"
#include "rows/uTableExtractor.h"
#include "uHighestDBStructure.h"

using namespace tolvenik;
using namespace tolvenik::test;
namespace fs = std::filesystem;
namespace L = tolvenik::synth::layout;

namespace {

constexpr uint8_t kTypeData = 5;
constexpr uint16_t kRaisedPastPage = 0xFFFF;
constexpr size_t kEveryThirdSlot = 3;

// A row by where its record lies.
struct RowKey {
  int32_t relation = 0;
  int64_t page = 0;
  int64_t slot = 0;
  auto operator<=>(const RowKey&) const = default;
};

// The rows of every user relation under one record-kind filter.
using RowSet = std::set<RowKey>;

struct Rows {
  RowSet normal;  // normal records
  RowSet all;     // with deleted records and old versions
};

RowSet ReadRows(THighestDBStructure& s, const std::set<int32_t>& relations, int filter) {
  RowSet rows;
  for (int32_t rel : relations) {
    TTableExtractor& t = s.GetTableExtractor(rel, filter);
    for (int i = 1; i <= static_cast<int>(t.DataPageCount()); ++i) {
      int64_t pageNo = -1;
      int32_t sequence = -1;
      if (!t.GotoPage(i, pageNo, sequence)) continue;
      do {
        const TDataRecord* r = t.CurrentRecord();
        if (!r) break;
        rows.insert({rel, r->Place().page, r->Place().slot});
      } while (t.Next());
    }
  }
  return rows;
}

Rows ReadAllRows(const fs::path& file) {
  auto lowest = OpenLowest({file.string()});
  THighestDBStructure s(lowest.get());
  const int32_t first = s.GetMinUserRelationId();
  std::set<int32_t> relations;
  for (const auto* r : s.GetRelationsHelper().Records())
    if (r->GetRelationID() >= first) relations.insert(r->GetRelationID());
  const TDatapagesLists& lists = lowest->GetDatapagesLists();
  for (size_t i = 0; i < lists.Count(); ++i) {
    int32_t rel = 0;
    (void)lists.GetByIndex(i, rel);
    if (rel >= first) relations.insert(rel);
  }
  return {ReadRows(s, relations, kRecordKindNormal),
          ReadRows(s, relations, kRecordKindNormal | kRecordKindDeleted | kRecordKindOldVersion)};
}

std::map<int32_t, size_t> PerRelation(const RowSet& rows) {
  std::map<int32_t, size_t> counts;
  for (const RowKey& k : rows) ++counts[k.relation];
  return counts;
}

RowSet Without(const RowSet& rows, const std::function<bool(const RowKey&)>& gone) {
  RowSet out;
  for (const RowKey& k : rows)
    if (!gone(k)) out.insert(k);
  return out;
}

// A copy of the file's bytes with the fields of data pages at hand, read without the engine.
class Copy {
public:
  Copy(std::vector<uint8_t> bytes, uint32_t pageSize) : bytes_(std::move(bytes)), pageSize_(pageSize) {}

  [[nodiscard]] MutableByteSpan Page(uint32_t p) {
    return MutableByteSpan(bytes_.data() + size_t{p} * pageSize_, pageSize_);
  }
  [[nodiscard]] uint16_t Count(uint32_t p) { return ReadLe<uint16_t>(Page(p), L::kDpgCount); }
  void SetCount(uint32_t p, uint16_t count) { WriteLe<uint16_t>(Page(p), L::kDpgCount, count); }
  [[nodiscard]] uint32_t Sequence(uint32_t p) { return ReadLe<uint32_t>(Page(p), L::kDpgSequence); }
  [[nodiscard]] synth::Slot Slot(uint32_t p, size_t i) {
    const size_t at = L::kDpgSlots + L::kSlotSize * i;
    return {ReadLe<uint16_t>(Page(p), at), ReadLe<uint16_t>(Page(p), at + 2)};
  }
  void SetOffset(uint32_t p, size_t i, uint16_t offset) {
    WriteLe<uint16_t>(Page(p), L::kDpgSlots + L::kSlotSize * i, offset);
  }
  // The lowest record offset of the page and one past its last slot that holds a record.
  [[nodiscard]] std::pair<uint16_t, size_t> Records(uint32_t p) {
    uint16_t lowest = static_cast<uint16_t>(pageSize_ - 1);
    size_t last = 0;
    for (size_t i = 0; i < Count(p); ++i) {
      const synth::Slot s = Slot(p, i);
      if (s.offset == 0 || s.length == 0) continue;
      lowest = std::min(lowest, s.offset);
      last = i + 1;
    }
    return {lowest, last};
  }
  [[nodiscard]] size_t Fitting() const { return (pageSize_ - L::kDpgSlots) / L::kSlotSize; }
  [[nodiscard]] std::vector<uint8_t>& Bytes() { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
  uint32_t pageSize_;
};

struct PageDamage {
  std::string name;
  std::string skipped;                        // why the damage does not apply to the file
  std::function<void(Copy&)> apply;
  std::function<RowSet(const RowSet&)> kept;  // the intact rows that must still be read
  std::vector<std::pair<std::string, std::string>> logged;  // (level, text)
};

std::vector<RealFile> DamageFiles() {
  static const std::set<std::string> chosen = {"ods10.0-1k-msg.gdb", "fb25-4k-employee.fdb", "ibxe-4k-dbdemos.gdb",
                                               "ods10.1-8k-memorytest.fdb", "fb21-16k-codorna.fdb"};
  std::vector<RealFile> out;
  for (const auto& f : KnownPairRealFiles())
    if (chosen.count(f.name)) out.push_back(f);
  return out;
}

}  // namespace

class PageDamageReal : public EngineFixture, public ::testing::WithParamInterface<RealFile> {};

TEST_P(PageDamageReal, DamagedSlotArraysAndCopiedPagesGiveNoExtraRowsAndAreLogged) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TempDir dir;
  const fs::path intactPath = dir.CopyTestFile(f.name);
  const Rows intact = ReadAllRows(intactPath);
  ASSERT_FALSE(intact.normal.empty());
  log.Clear();

  // The data page with the most rows, and the relation with two data pages or more that has the
  // page with the most rows among such relations.
  std::map<std::pair<int32_t, int64_t>, size_t> perPage;
  for (const RowKey& k : intact.normal) ++perPage[{k.relation, k.page}];
  std::map<int32_t, std::vector<std::pair<size_t, uint32_t>>> pagesOf;  // relation -> (rows, page)
  for (const auto& [key, n] : perPage) pagesOf[key.first].emplace_back(n, static_cast<uint32_t>(key.second));
  int32_t rel = -1, copiedRel = -1;
  uint32_t target = 0, best = 0, fewest = 0;
  size_t most = 0, mostCopied = 0;
  for (auto& [r, pages] : pagesOf) {
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    if (pages.front().first > most) {
      most = pages.front().first;
      rel = r;
      target = pages.front().second;
    }
    if (pages.size() >= 2 && pages.front().first > mostCopied) {
      mostCopied = pages.front().first;
      copiedRel = r;
      best = pages.front().second;
      fewest = pages.back().second;
    }
  }
  ASSERT_GE(rel, 0);
  Copy raw(ReadWholeFile(intactPath), f.pageSize);
  ASSERT_EQ(raw.Page(target)[L::kPageType], kTypeData);
  const uint16_t count = raw.Count(target);
  const auto [lowest, used] = raw.Records(target);
  const std::string page = std::to_string(target);
  auto garbage = [&](uint16_t declared) {
    return std::pair<std::string, std::string>{
        "Warning", "Data page " + page + " declares " + std::to_string(declared) +
                       " record slots, but the records of its leading slots lie inside a slot array that long: the "
                       "count is damaged; reading the first " +
                       std::to_string(used) + " slots."};
  };
  auto same = [](const RowSet& rows) { return rows; };
  const auto toEnd = static_cast<uint16_t>(raw.Fitting());
  const auto intoRecords = static_cast<uint16_t>((lowest - L::kDpgSlots) / L::kSlotSize + 2);

  std::vector<size_t> pointed;
  for (size_t i = 0; i < count; i += kEveryThirdSlot) {
    const synth::Slot s = raw.Slot(target, i);
    if (s.offset != 0 && s.length != 0) pointed.push_back(i);
  }
  std::vector<std::pair<std::string, std::string>> pointedLines;
  for (size_t i : pointed)
    pointedLines.emplace_back("Error", "Cannot read record for PageNum=" + page + "; RecNumber=" + std::to_string(i));

  std::vector<std::pair<std::string, std::string>> everyPage;
  for (const auto& [n, p] : pagesOf[rel])
    everyPage.emplace_back("Warning", "Data page " + std::to_string(p) + " declares " + std::to_string(toEnd) +
                                          " record slots, but the records of its leading slots lie inside a slot "
                                          "array that long: the count is damaged; reading the first " +
                                          std::to_string(raw.Records(p).second) + " slots.");

  const std::vector<PageDamage> damages = {
      {"count-to-page-end", "", [&](Copy& c) { c.SetCount(target, toEnd); }, same, {garbage(toEnd)}},
      {"counts-to-page-end", "",
       [&](Copy& c) {
         for (const auto& [n, p] : pagesOf[rel]) c.SetCount(p, toEnd);
       },
       same, everyPage},
      {"count-past-page", "", [&](Copy& c) { c.SetCount(target, kRaisedPastPage); }, same,
       {{"Warning", "Data page " + page + " claims 65535 record slots, but only " + std::to_string(toEnd) +
                        " fit in the page; reading " + std::to_string(toEnd) + "."},
        garbage(kRaisedPastPage)}},
      {"count-into-records", intoRecords > count ? "" : "the page's slot array already reaches its records",
       [&](Copy& c) { c.SetCount(target, intoRecords); }, same, {garbage(intoRecords)}},
      {"slots-into-array", "",
       [&](Copy& c) {
         for (size_t i : pointed) c.SetOffset(target, i, static_cast<uint16_t>(L::kDpgSlots + L::kSlotSize * i));
       },
       [&](const RowSet& rows) {
         return Without(rows, [&](const RowKey& k) {
           return k.page == target && std::find(pointed.begin(), pointed.end(), size_t(k.slot)) != pointed.end();
         });
       },
       pointedLines},
      {"page-copied-over", copiedRel < 0 ? "no relation has two data pages with rows" : "",
       [&](Copy& c) {
         const std::vector<uint8_t> image(c.Page(best).begin(), c.Page(best).end());
         std::copy(image.begin(), image.end(), c.Page(fewest).begin());
       },
       [&](const RowSet& rows) { return Without(rows, [&](const RowKey& k) { return k.page == fewest; }); },
       copiedRel < 0 ? std::vector<std::pair<std::string, std::string>>{}
                     : std::vector<std::pair<std::string, std::string>>{
                           {"Warning", "Data page " + std::to_string(fewest) + " of relation " +
                                           std::to_string(copiedRel) + " carries sequence " +
                                           std::to_string(raw.Sequence(best)) + ", as data page " +
                                           std::to_string(best) +
                                           " does, which the relation's pointer pages list; its rows are not read."}}},
  };

  for (const PageDamage& d : damages) {
    SCOPED_TRACE(f.name + " " + d.name);
    if (!d.skipped.empty()) {
      std::cout << f.name << " " << d.name << ": skipped, " << d.skipped << "\n";
      continue;
    }
    Copy copy(raw.Bytes(), f.pageSize);
    d.apply(copy);
    const fs::path path = dir / (d.name + "-" + f.name);
    WriteWholeFile(path, copy.Bytes());
    log.Clear();
    const Rows got = ReadAllRows(path);

    for (const auto& [rows, what] : {std::pair{&Rows::normal, "normal"}, std::pair{&Rows::all, "all kinds"}}) {
      SCOPED_TRACE(what);
      const auto before = PerRelation(intact.*rows);
      for (const auto& [r, n] : PerRelation(got.*rows)) {
        const auto it = before.find(r);
        EXPECT_LE(n, it == before.end() ? 0 : it->second) << "relation " << r << " gives more rows than intact";
      }
      const RowSet kept = d.kept(intact.*rows);
      std::vector<RowKey> missing;
      std::set_difference(kept.begin(), kept.end(), (got.*rows).begin(), (got.*rows).end(), std::back_inserter(missing));
      EXPECT_TRUE(missing.empty()) << missing.size() << " rows missing, the first on page " << missing.front().page
                                   << " slot " << missing.front().slot;
    }
    for (const auto& [level, text] : d.logged) EXPECT_TRUE(log.Has(level, text)) << level << ": " << text;
    std::cout << f.name << " " << d.name << ": rows " << got.normal.size() << " of " << intact.normal.size()
              << " (all kinds " << got.all.size() << " of " << intact.all.size() << "), page " << target << " of "
              << count << " slots\n";
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, PageDamageReal, ::testing::ValuesIn(DamageFiles()), RealFileParamName);
