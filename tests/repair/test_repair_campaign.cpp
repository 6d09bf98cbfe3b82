// The repair campaign: the diagnose and repair lists on damaged copies of real database files.
// Each file is damaged in one way per copy (the salvage damage and the faults the repair list
// mends), by a fixed seed. Per copy, within a time bound (a copy past it ends the program, failed):
//   - every user row is read with the engine;
//   - the diagnose list runs and writes nothing: no write is even tried, the bytes stay the same;
//   - the repair list runs; every page whose bytes changed is judged from the bytes before and
//     after: page 0 changes only in the transaction counters and only when the header recovery
//     says it mended them; a sound page is never replaced by a page of another type (B-tree pages
//     and page inventory pages at their places excepted); the file grows only up to the end of what
//     its last page inventory page covers, and at an inventory page's place only by such a page;
//   - every row read before is read again with equal values, unless the repair's log names the
//     removal of its record (or its data page) and the damage touched the record's bytes; a row
//     read only after the repair equals the intact file's unless the damage touched its bytes;
//   - every data page a server reached before (header, RDB$PAGES, pointer pages) and no longer
//     reaches is named in the repair's log;
//   - a header at the transaction limit that RDB$PAGES agrees with gets its counters wound back; an
//     RDB$PAGES record of format 3 gets format 0 and one naming page 0 is removed;
//   - the repair list runs once more on a fresh open and writes no page.
// A table by damage kind is printed and written beside the test program (repair_campaign.txt), and
// the whole repair logs of the copies that broke a rule beside it (repair_campaign_faults.txt;
// TOLVENIK_CAMPAIGN_LOGS=text adds those of the damage kinds that hold the text). The files and
// the switches that widen the campaign: TestCampaign.h; TOLVENIK_CAMPAIGN_KEEP=folder keeps there
// the damaged copies (before the repair) that broke a rule.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "RepairPageDiff.h"
#include "RepairTestDb.h"
#include "TestCampaign.h"
#include "TestDamage.h"
#include "TestDatabase.h"
#include "TestRows.h"
#include "TestServerRoad.h"
#include "base/uByteReader.h"
#include "uProcHeaderRepair.h"
#include "uProcedureManager.h"
#include "uRepairDatabase.h"

using namespace tolvenik;
using namespace tolvenik::repair;
using namespace tolvenik::test;
using namespace tolvenik::test::damage;
namespace fs = std::filesystem;
namespace L = tolvenik::synth::layout;

namespace {

constexpr auto kCopyTimeBound = std::chrono::seconds(90);
constexpr uint32_t kCampaignSeed = 20261218;
constexpr uint8_t kTypeBtree = 7;
constexpr uint8_t kHighestType = 12;
constexpr uint16_t kFirebirdFlag = 0x8000;

// ---------------------------------------------------------------------------------------------
// The page rules, from the raw bytes.

struct OdsFacts {
  uint16_t storedMajor = 0;
  [[nodiscard]] bool Firebird12() const { return (storedMajor & kFirebirdFlag) && (storedMajor & ~kFirebirdFlag) >= 12; }
  [[nodiscard]] bool Checksums() const { return (storedMajor & ~kFirebirdFlag) > 8 && !Firebird12(); }
  // Pages one page inventory page covers: one bit per page after its counters.
  [[nodiscard]] uint64_t PagesPerPip(uint32_t pageSize) const { return uint64_t(pageSize - (Firebird12() ? 28 : 20)) * 8; }
};

bool IsPipPlace(uint64_t page, uint64_t ppp) { return page == 1 || (page + 1) % ppp == 0; }

bool Sound(ByteSpan page, const OdsFacts& ods) {
  if (page.size() < L::kPageHeaderSize) return false;
  const uint8_t type = page[L::kPageType];
  if (type < 1 || type > kHighestType) return false;
  return !ods.Checksums() || ReadLeOr<uint16_t>(page, L::kPageChecksum, 0) == L::kGoodChecksum;
}

bool IsTransactionCounter(size_t offset) {
  for (size_t field : {L::kHdrOldestTransaction, L::kHdrOldestActive, L::kHdrNextTransaction, L::kHdrOldestSnapshot})
    if (offset >= field && offset < field + 4) return true;
  return false;
}

// The pages whose change breaks a rule, each with the rule.
std::vector<std::string> PageRuleBreaks(const FileBytes& before, const FileBytes& after, uint32_t ps, const OdsFacts& ods,
                                        bool headerRecovered) {
  std::vector<std::string> breaks;
  const uint64_t wholeBefore = before.size() / ps;
  const uint64_t ppp = ods.PagesPerPip(ps);
  const uint64_t coverageEnd = (wholeBefore / ppp + 1) * ppp;  // the last PIP's range ends there
  const auto page = [ps](const FileBytes& f, uint64_t n) {
    const size_t at = size_t(n) * ps;
    return at >= f.size() ? ByteSpan() : ByteSpan(f.data() + at, std::min<size_t>(ps, f.size() - at));
  };
  for (uint32_t n : ChangedPages(before, after, ps)) {
    const ByteSpan b = page(before, n), a = page(after, n);
    const std::string who = "page " + std::to_string(n);
    if (a.size() < ps) {
      breaks.push_back(who + " is no longer a whole page");
      continue;
    }
    if (n == 0) {
      bool onlyCounters = b.size() == a.size();
      for (size_t i = 0; onlyCounters && i < a.size(); ++i)
        if (a[i] != b[i] && !IsTransactionCounter(i)) onlyCounters = false;
      if (!onlyCounters || !headerRecovered)
        breaks.push_back(who + " (the header) changed " +
                         (onlyCounters ? "without the header recovery's line" : "outside its transaction counters"));
      continue;
    }
    if (n >= wholeBefore) {  // growth
      if (n >= coverageEnd)
        breaks.push_back(who + " lies past the last inventory page's range (ending at " + std::to_string(coverageEnd) + ")");
      if (IsPipPlace(n, ppp) && a[L::kPageType] != kTypePip)
        breaks.push_back(who + " is an inventory page's place, written with a page of type " +
                         std::to_string(a[L::kPageType]));
      continue;
    }
    const uint8_t was = b[L::kPageType], is = a[L::kPageType];
    if (Sound(b, ods) && was != is && was != kTypeBtree && !(IsPipPlace(n, ppp) && is == kTypePip))
      breaks.push_back(who + ": a sound page of type " + std::to_string(was) + " became type " + std::to_string(is));
  }
  return breaks;
}

// ---------------------------------------------------------------------------------------------
// The repair's log.

struct LogFacts {
  std::set<SlotAt> removedRecords;                   // "Rec#s on dp#D has wrong tr#"
  std::map<uint32_t, std::string> namedPages;        // page -> the first Error line naming it
  std::map<std::string, uint64_t> removalReasons;    // removal text -> records
  size_t notWritten = 0;                             // "Page #N is not written: ..."
  bool headerRecovered = false;
};

LogFacts ReadLog(const std::vector<std::string>& lines) {
  static const std::regex removed(R"(^ERROR: Rec#(\d+) on dp#(\d+) has wrong tr#)");
  static const std::regex pageRef(R"((?:dp|page|at) ?#(\d+)|end of file (\d+))", std::regex::icase);
  LogFacts facts;
  for (const std::string& line : lines) {
    if (line.find("Transaction limit error was fixed") != std::string::npos) facts.headerRecovered = true;
    if (line.rfind("ERROR: ", 0) != 0) continue;
    if (line.find(" is not written: ") != std::string::npos) ++facts.notWritten;
    std::smatch m;
    if (std::regex_search(line, m, removed)) {
      facts.removedRecords.insert({uint32_t(std::stoul(m[2])), uint32_t(std::stoul(m[1]))});
      ++facts.removalReasons["record with a transaction above the next one"];
      continue;
    }
    for (auto it = std::sregex_iterator(line.begin(), line.end(), pageRef); it != std::sregex_iterator(); ++it) {
      const std::string number = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
      if (number.size() < 11) facts.namedPages.emplace(uint32_t(std::stoull(number)), line);
    }
  }
  return facts;
}

// What the repair list mends and the repaired copy still holds as the damage left it: a header at
// the transaction limit whose RDB$PAGES records agree with it (its counters are wound back), an
// RDB$PAGES record of format 3 (its format goes back to 0) and one naming page 0 (it is removed).
std::vector<std::string> Unmended(const Damage& dmg, const RawFile& repaired) {
  std::vector<std::string> out;
  const std::string kind = dmg.kind.substr(0, dmg.kind.find(" round "));
  if (kind == "next-transaction-at-limit") {
    const uint32_t next = ReadLeOr<uint32_t>(repaired.Page(0), L::kHdrNextTransaction, 0);
    if (next != kRecoveredNextTransaction)
      out.push_back("the header's next transaction is " + std::to_string(next) + ", not wound back to " +
                    std::to_string(kRecoveredNextTransaction));
  }
  for (const SlotAt& s : dmg.slots) {
    const ByteSpan rec = repaired.Record(s);
    const std::string where = "the RDB$PAGES record on page " + std::to_string(s.page) + " slot " + std::to_string(s.line);
    if (kind == "pages-record-format-3" && ReadLeOr<uint8_t>(rec, L::kRecFormat, 0) == 3)
      out.push_back(where + " keeps format 3");
    if (kind == "pages-record-page-0" && !rec.empty()) {
      const auto image = RecordImage(rec);
      if (image && ReadLeOr<uint32_t>(ByteSpan(image->data(), image->size()), 4, 1) == 0)
        out.push_back(where + " still names page 0");
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// One copy.

// The pages and slots of a record in the intact file: its own and its fragments'.
Footprint RecordFootprint(const RawFile& intact, SlotAt at) {
  Footprint fp;
  for (const SlotAt& piece : intact.Chain(at)) {
    fp.pages.insert(piece.page);
    fp.slots.insert(piece);
  }
  fp.slots.insert(at);
  return fp;
}

// The table's columns; a head ending in ! counts broken rules.
enum Column : size_t {
  kCopies, kSkipped, kRowsBefore, kRowsAfter, kRemoved, kLostUnexplained, kChanged, kGained, kGainedWrong, kRoadBefore, kRoadAfter,
  kRoadCut, kRoadCutUnnamed, kPagesWritten, kNotWritten, kRuleBreaks, kUnmended, kSecondRunWrites, kDiagnoseWrites,
  kRepairOpenFailed, kColumns
};
constexpr std::array<const char*, kColumns> kHeads = {
    "copies", "skip", "rows-before", "rows-after", "removed", "lost!", "changed!", "gained", "gained-wrong!", "road-before",
    "road-after", "road-cut", "road-cut!", "written", "not-written", "rule!", "unmended!", "rerun!", "diag!", "no-open"};

struct Counts {
  std::array<uint64_t, kColumns> v{};
  std::map<std::string, uint64_t> removalReasons;
  uint64_t& operator[](Column c) { return v[c]; }
  void Add(const Counts& o) {
    for (size_t i = 0; i < kColumns; ++i) v[i] += o.v[i];
    for (const auto& [why, n] : o.removalReasons) removalReasons[why] += n;
  }
};

struct CopyResult {
  Counts counts;
  std::vector<std::string> faults;  // each a broken rule, with what is needed to find it again
  std::vector<std::string> notes;
  std::vector<std::string> repairLog, secondLog;  // the repair log of both runs, kept when a rule broke
  FileBytes damaged;                              // the copy before the repair, kept when a rule broke
};

using Answers = std::function<void()>;

// Opens the copy for repair (answering the open's questions) and runs f over the manager.
template <class F>
bool WithManager(const fs::path& file, const Answers& answer, std::string& error, F&& f) {
  try {
    answer();
    auto lowest = OpenRepairDatabase({file.string()});
    TRepairDatabase database(lowest.get());
    TProcedureManager manager(*lowest, database);
    f(manager);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "a non-standard exception";
  }
  return false;
}

CopyResult RunCopy(const fs::path& file, uint32_t ps, const RawFile& intact, const RowMap& intactRows, const Damage& dmg,
                   const Answers& answer, RepairLogCapture& logged, bool keepLogs) {
  CopyResult r;
  Counts& c = r.counts;
  c[kCopies] = 1;
  const OdsFacts ods{ReadLeOr<uint16_t>(intact.Page(0), L::kHdrOdsMajor, 0)};
  const FileBytes damaged = ReadWholeFile(file);

  std::vector<std::string> readFailures;
  RowMap before;
  try {
    answer();
    before = ReadAllUserRows(file, &readFailures);
  } catch (const std::exception& e) {
    r.notes.push_back(std::string("the rows before cannot be read: ") + e.what());
  }
  c[kRowsBefore] = before.size();

  std::string error;
  size_t refused = 0;
  if (!WithManager(file, answer, error, [&](TProcedureManager& m) { refused = m.RunDiagnose(); })) {
    ++c[kRepairOpenFailed];
    r.notes.push_back("the repair open fails: " + error);
    return r;
  }
  c[kDiagnoseWrites] = refused;
  if (refused) r.faults.push_back("the diagnose list tried " + std::to_string(refused) + " page writes");
  if (ReadWholeFile(file) != damaged) {
    ++c[kDiagnoseWrites];
    r.faults.push_back("the diagnose list changed the file");
  }

  const ServerRoad roadBefore = WalkServerRoad(RawFile(damaged, ps));
  logged.Clear();
  if (!WithManager(file, answer, error, [&](TProcedureManager& m) { (void)m.RunRepair(); }))
    r.faults.push_back("the repair list raised: " + error);
  const std::vector<std::string> log = logged.lines;
  const LogFacts facts = ReadLog(log);
  const FileBytes repaired = ReadWholeFile(file);
  c[kPagesWritten] = ChangedPages(damaged, repaired, ps).size();
  c[kNotWritten] = facts.notWritten;
  for (const std::string& b : PageRuleBreaks(damaged, repaired, ps, ods, facts.headerRecovered)) {
    ++c[kRuleBreaks];
    r.faults.push_back("page rule: " + b);
  }

  for (const std::string& u : Unmended(dmg, RawFile(repaired, ps))) {
    ++c[kUnmended];
    r.faults.push_back("not mended: " + u);
  }

  // The rows again.
  RowMap after;
  try {
    answer();
    after = ReadAllUserRows(file, &readFailures);
  } catch (const std::exception& e) {
    r.faults.push_back(std::string("the rows after cannot be read: ") + e.what());
  }
  c[kRowsAfter] = after.size();
  for (const auto& [key, row] : before) {
    const auto it = after.find(key);
    const SlotAt at{uint32_t(key.page), uint32_t(key.slot)};
    if (it == after.end()) {
      const Footprint fp = RecordFootprint(intact, at);
      const bool named = facts.removedRecords.count(at) || facts.namedPages.count(at.page);
      if (named && Hit(fp, dmg)) {
        ++c[kRemoved];
        continue;
      }
      if (++c[kLostUnexplained] <= 3)
        r.faults.push_back("row lost: " + Describe(key) + (named ? " (named in the log, but its bytes were whole)"
                                                                 : " (its removal is not in the log)"));
    } else if (it->second.values != row.values || it->second.nulls != row.nulls) {
      if (++c[kChanged] <= 3) r.faults.push_back("row reads other values: " + Describe(key));
    }
  }
  // A row read only after the repair (a link the repair cleared hid it) must be the intact file's,
  // unless the damage touched its bytes.
  for (const auto& [key, row] : after) {
    if (before.count(key)) continue;
    ++c[kGained];
    const auto was = intactRows.find(key);
    if (was != intactRows.end() && was->second.values == row.values && was->second.nulls == row.nulls) continue;
    if (!Hit(RecordFootprint(intact, {uint32_t(key.page), uint32_t(key.slot)}), dmg) && ++c[kGainedWrong] <= 3)
      r.faults.push_back("row read only after the repair, with other values than the intact file's: " + Describe(key));
  }
  c.removalReasons = facts.removalReasons;

  // The server's road.
  const ServerRoad roadAfter = WalkServerRoad(RawFile(repaired, ps));
  c[kRoadBefore] = roadBefore.DataPageCount();
  c[kRoadAfter] = roadAfter.DataPageCount();
  for (const auto& [relation, pages] : roadBefore.dataPages) {
    const auto now = roadAfter.dataPages.find(relation);
    for (uint32_t p : pages) {
      if (now != roadAfter.dataPages.end() && now->second.count(p)) continue;
      ++c[kRoadCut];
      if (facts.namedPages.count(p)) continue;
      if (++c[kRoadCutUnnamed] <= 3)
        r.faults.push_back("data page " + std::to_string(p) + " of relation " + std::to_string(relation) +
                           " is no longer reached by a server and the log does not name it" +
                           (roadAfter.notes.empty() ? "" : "; the road: " + roadAfter.notes.front()));
    }
  }

  // A second run on a fresh open.
  logged.Clear();
  if (!WithManager(file, answer, error, [&](TProcedureManager& m) { (void)m.RunRepair(); }))
    r.faults.push_back("the second repair run raised: " + error);
  const std::vector<std::string> secondLog = logged.lines;
  const std::vector<uint32_t> again = ChangedPages(repaired, ReadWholeFile(file), ps);
  c[kSecondRunWrites] = again.size();
  if (!again.empty()) {
    std::string pages;
    for (uint32_t p : again) pages += " " + std::to_string(p);
    r.faults.push_back("the second run wrote pages" + pages);
  }
  if (!r.faults.empty()) r.damaged = damaged;
  if (!r.faults.empty() || keepLogs) {
    r.repairLog = log;
    r.secondLog = secondLog;
  }
  return r;
}

// ---------------------------------------------------------------------------------------------
// The table.

std::string BaseKind(const std::string& kind) { return kind.substr(0, kind.find(" round ")); }

std::string Table(const std::map<std::string, Counts>& byKind) {
  std::ostringstream out;
  out << std::left << std::setw(32) << "damage kind";
  for (const char* h : kHeads) out << std::right << std::setw(int(std::string(h).size()) + 2) << h;
  out << "\n";
  Counts total;
  auto row = [&](const std::string& name, const Counts& c) {
    out << std::left << std::setw(32) << name;
    for (size_t i = 0; i < kColumns; ++i) out << std::right << std::setw(int(std::string(kHeads[i]).size()) + 2) << c.v[i];
    out << "\n";
  };
  for (const auto& [kind, c] : byKind) {
    row(kind, c);
    total.Add(c);
  }
  row("all", total);
  out << "(removed: rows whose removal the log names and whose bytes the damage touched; gained: rows read only after the repair (gained-wrong!: with values other than the intact file's, the damage not touching them); road: data pages a server "
         "reaches; road-cut: those reached before and not after (road-cut!: and not named in the log); written: pages the repair changed; not-written: writes the guard refused or that failed; "
         "unmended!: headers at the limit, RDB$PAGES records of format 3 or naming page 0 that the repair left as they were)\n";
  for (const auto& [kind, c] : byKind)
    for (const auto& [why, n] : c.removalReasons) out << "removed by " << kind << ": " << n << " " << why << "\n";
  return out.str();
}

// TOLVENIK_CAMPAIGN_LOGS=text: the repair logs of every copy whose damage kind holds the text go
// to the fault file as well.
bool KeepLogs(const std::string& kind) {
  const char* v = std::getenv("TOLVENIK_CAMPAIGN_LOGS");
  return v && *v && kind.find(v) != std::string::npos;
}

fs::path ProgramFolder() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path() : self.parent_path();
}

// TOLVENIK_CAMPAIGN_KEEP=folder: the damaged copy (before the repair) goes there.
void KeepDamaged(const std::string& file, const std::string& kind, const FileBytes& bytes) {
  if (const char* keep = std::getenv("TOLVENIK_CAMPAIGN_KEEP"); keep && *keep)
    WriteWholeFile(fs::path(keep) / (file + "-" + std::regex_replace(kind, std::regex(" "), "-")), bytes);
}

// A copy that runs past the time bound hangs: the copy is named, the table so far printed and
// the damaged copy kept (TOLVENIK_CAMPAIGN_KEEP), and the program ends at once, failed, since the
// copy's thread cannot be stopped.
[[noreturn]] void EndOnHang(const std::string& file, const Damage& dmg, const std::map<std::string, Counts>& byKind) {
  std::cout << Table(byKind);
  KeepDamaged(file, dmg.kind, dmg.bytes);
  std::cout << "FAILED: " << file << " " << dmg.kind << ": the copy did not end within " << kCopyTimeBound.count()
            << " s (a hang); the campaign ends here" << std::endl;
  std::cerr << "FAILED: " << file << " " << dmg.kind << ": a hang" << std::endl;
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

class RepairCampaign : public EngineFixture {
protected:
  RepairLogCapture logged;
};

TEST_F(RepairCampaign, KeepsEveryReadableRowAndEveryReachedDataPage) {
  std::map<std::string, Counts> byKind;
  std::ostringstream faultLog;
  size_t filesRun = 0;
  for (const RealFile& f : CampaignFiles()) {
    if (TestDataDir().empty() || !fs::exists(TestDataDir() / f.name)) continue;
    ++filesRun;
    const auto started = std::chrono::steady_clock::now();
    TempDir dir;
    const fs::path intactPath = dir.CopyTestFile(f.name);
    RawFile raw(ReadWholeFile(intactPath), f.pageSize);
    const RowMap intactRows = ReadAllUserRows(intactPath);
    Target target{raw, {}, {}, {}, f.odsMajor == 8 ? kMinUserRelationIdOds8 : kMinUserRelationId, SmallBlobPages(f)};
    std::set<uint32_t> userPages;
    for (const auto& [key, row] : intactRows) {
      userPages.insert(uint32_t(key.page));
      target.relationsWithRows.insert(key.relation);
    }
    target.userDataPages.assign(userPages.begin(), userPages.end());

    std::vector<Damage> all;
    for (int round = 0; round < CampaignRounds(); ++round) {
      const uint32_t seed = (kCampaignSeed + 1000u * uint32_t(round)) ^ NameHash(f.name);
      for (auto maker : {&MakeDamage, &MakeRepairDamage})
        for (Damage& d : maker(target, seed)) {
          if (round > 0) d.kind += " round " + std::to_string(round);
          all.push_back(std::move(d));
        }
    }
    for (const Damage& dmg : all) {
      SCOPED_TRACE(f.name + " " + dmg.kind);
      Counts& counts = byKind[BaseKind(dmg.kind)];
      if (!dmg.skipped.empty()) {
        std::cout << f.name << " " << dmg.kind << ": skipped, " << dmg.skipped << "\n";
        ++counts[kSkipped];
        continue;
      }
      const fs::path copy = dir / ("copy-" + f.name);
      WriteWholeFile(copy, dmg.bytes);
      const Answers answer = [&] {
        ui.odsAnswers.clear();
        ui.pageSizeAnswers.clear();
        if (dmg.header) {
          ui.odsAnswers.push_back(OdsLabel(f));
          ui.pageSizeAnswers.push_back(std::to_string(f.pageSize));
        }
      };
      auto task = std::async(std::launch::async, [&] { return RunCopy(copy, f.pageSize, raw, intactRows, dmg, answer, logged, KeepLogs(dmg.kind)); });
      if (task.wait_for(kCopyTimeBound) != std::future_status::ready) EndOnHang(f.name, dmg, byKind);
      CopyResult got = task.get();
      counts.Add(got.counts);
      log.Clear();
      for (const std::string& fault : got.faults) ADD_FAILURE() << fault;
      if (!got.faults.empty() || !got.notes.empty()) {
        std::cout << f.name << " " << dmg.kind << " (pages";
        for (uint32_t p : dmg.pages) std::cout << " " << p;
        std::cout << "; slots";
        for (const SlotAt& s : dmg.slots) std::cout << " " << s.page << ":" << s.line;
        std::cout << ")\n";
        for (const std::string& fault : got.faults) std::cout << "    fault: " << fault << "\n";
        for (const std::string& note : got.notes) std::cout << "    " << note << "\n";
      }
      if (!got.damaged.empty()) KeepDamaged(f.name, dmg.kind, got.damaged);
      if (!got.faults.empty() || KeepLogs(dmg.kind)) {
        faultLog << "== " << f.name << " " << dmg.kind << "\n";
        for (const std::string& fault : got.faults) faultLog << "fault: " << fault << "\n";
        faultLog << "-- the repair's log\n";
        for (const std::string& line : got.repairLog) faultLog << line << "\n";
        faultLog << "-- the second run's log\n";
        for (const std::string& line : got.secondLog) faultLog << line << "\n";
      }
    }
    std::cout << f.name << ": " << all.size() << " copies in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count()
              << " ms\n";
  }
  if (filesRun == 0) GTEST_SKIP() << "no test data (set TOLVENIK_TESTDATA to the folder of real database files)";

  const std::string table = Table(byKind);
  std::cout << table;
  const fs::path where = ProgramFolder() / "repair_campaign.txt";
  std::ofstream(where) << table;
  std::cout << "written to " << where.string() << "\n";
  // The whole repair logs of the copies that broke a rule, beside the table.
  const fs::path faultsAt = ProgramFolder() / "repair_campaign_faults.txt";
  std::ofstream(faultsAt) << faultLog.str();
  if (!faultLog.str().empty()) std::cout << "the repair logs of the copies that broke a rule: " << faultsAt.string() << "\n";
}
