// The salvage campaign: the whole road (open, census, every system relation, every user row, every
// blob, the DDL and the metadata folder) on damaged copies of real database files. Each file is
// damaged in one way per copy, by a fixed seed; the road on a copy must end (within a time bound),
// must not raise before the DDL (which may raise when a relation's text cannot be built, and the
// metadata folder after it is saved), and every row it gives back must equal the intact
// file's row with the same (relation, data page, slot) unless the damage explains the difference
// (the row's page, slot, fragment pieces, blob pages or its relation's format records were hit) or
// the row reports the differing columns as unreadable. No row of the intact file may be missing
// unless its record (its page or slot, or a fragment's) or the format record it is read with was
// hit: rows of relations whose pages and formats are whole must all be there, and a damaged page
// may take only its own rows. No row may come back from a page whose bytes are gone.
//
// The files and the switches that widen the campaign: TestCampaign.h.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <cstdlib>

#include "SynthDb.h"
#include "TestCampaign.h"
#include "TestDamage.h"
#include "TestDatabase.h"
#include "TestRows.h"
#include "base/uByteReader.h"
#include "records/uRecordHeader.h"
#include "uHighestDBStructure.h"
#include "system/uRDBPagesHelper.h"
#include "system/uRDBRelationFieldsHelper.h"
#include "system/uRecords.h"
#include "rows/uTableExtractor.h"

using namespace tolvenik;
using namespace tolvenik::test;
using namespace tolvenik::test::damage;
namespace fs = std::filesystem;
namespace L = tolvenik::synth::layout;

namespace {

constexpr auto kRoadTimeBound = std::chrono::seconds(30);
constexpr uint32_t kSeed = 20261217;

// ---------------------------------------------------------------------------------------------
// The road.

struct RoadResult {
  bool opened = false;
  std::string openError;
  std::vector<std::string> raised;  // step: what
  RowMap rows;
  std::vector<FormatRef> formats;
  uint64_t blobsSaved = 0, lostBlobs = 0, ddlLines = 0;
};

template <class F>
void Step(RoadResult& r, const std::string& name, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    r.raised.push_back(name + ": " + e.what());
  } catch (...) {
    r.raised.push_back(name + ": a non-standard exception");
  }
}

RoadResult RunRoad(const fs::path& file, const fs::path& out) {
  RoadResult r;
  std::unique_ptr<TLowestDBStructure> lowest;
  try {
    lowest = OpenLowest({file.string()});
  } catch (const std::exception& e) {
    r.openError = e.what();
    return r;
  }
  r.opened = true;
  THighestDBStructure s(lowest.get());
  const TStopFlag stop{false};

  Step(r, "census", [&] {
    (void)lowest->LoadPages();
    (void)lowest->GetDatapagesLists();
  });
  Step(r, "system relations", [&] {
    TRDBPagesHelper pages(&s.GetLowest());
    TRDBFieldsHelper fields(&s.GetLowest());
    TRDBRelationFieldsHelper relationFields(&s.GetLowest());
    (void)pages.GetList();
    (void)fields.GetList();
    (void)relationFields.GetList();
    (void)s.GetRelationsHelper().GetList();
    (void)s.GetDatabaseRecord();
    std::string charset;
    s.GetDefaultCharset(charset);
    (void)s.GetSQLDialect();
    (void)s.GetRelationFieldsList();
    (void)s.GetGeneratorsList();
    (void)s.GetIndicesList();
    (void)s.GetIndexSegmentsList();
    (void)s.GetRelationConstraintsList();
    (void)s.GetRefConstraintsList();
    std::vector<TGeneratorValue> generators;
    (void)s.FillGenerators(generators);
  });
  Step(r, "formats", [&] { r.formats = ReadFormatRefs(s); });

  // User relations: those RDB$RELATIONS names and those only the census knows.
  std::set<int32_t> relations;
  Step(r, "relation list", [&] { relations = UserRelations(s); });
  for (int32_t rel : relations) Step(r, "rows of relation " + std::to_string(rel), [&] { ReadRows(s, rel, r.rows); });

  Step(r, "blobs", [&] {
    const TBlobExtractionCounts counts = s.ExtractAllBlobsTo((out / "blobs").string(), stop);
    r.blobsSaved = counts.inlineBlobs + counts.externalBlobs;
    r.lostBlobs = counts.lostBlobs;
  });
  Step(r, "index DDL", [&] {
    std::vector<std::string> lines;
    s.ExtractIndicesDDL(lines, true);
    r.ddlLines += lines.size();
  });
  std::vector<std::tuple<int32_t, std::string, int>> named;
  Step(r, "relation names", [&] {
    for (const auto* rel : s.GetRelationsHelper().Records())
      named.emplace_back(rel->GetRelationID(), rel->GetRelationName(), rel->GetRelationType());
  });
  for (const auto& [id, name, type] : named)
    Step(r, "DDL of relation " + std::to_string(id), [&] {
      std::string ddl;
      s.ExtractSQLForRelation(id, name, ddl, kRecordKindNormal, true, type);
      ++r.ddlLines;
    });
  Step(r, "metadata folder", [&] { s.ExtractAllMetadata(out / "metadata", stop); });
  return r;
}

// ---------------------------------------------------------------------------------------------
// The damage.






// ---------------------------------------------------------------------------------------------
// The comparison.

struct Tally {
  uint64_t present = 0, recovered = 0, lost = 0, lostUnexplained = 0, changedExplained = 0, reportedUnreadable = 0,
           unexplained = 0, extra = 0, extraUnexplained = 0, fromErasedPages = 0;
  uint64_t lostWithTheirPage = 0, lostWithTheirFormat = 0;  // the lost rows by cause
  std::vector<std::string> unexplainedSamples, lostSamples, lostUnexplainedSamples;
};

Tally Compare(const RawFile& raw, bool smallBlobPages, const RoadResult& intact, const RoadResult& damaged, const Damage& dmg) {
  const PageMaps maps(raw, smallBlobPages);
  std::map<int32_t, Footprint> formatPrints;
  for (const auto& f : intact.formats) {
    Footprint fp;
    fp.pages.insert(f.record.page);
    fp.slots.insert(f.record);
    fp.Add(BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp));
    formatPrints[f.relation].Add(fp);
  }
  // A row may be lost only when its record was hit (its page or slot, or a fragment's), or when
  // the format record that it is read with was: its own format, or its relation's newest one
  // (without a format the relation's rows are skipped). The same holds for the format records
  // themselves, which are rows of RDB$FORMATS. Damage to its blobs, to its relation's pointer pages
  // (the census finds data pages without them), to the other system relations or to any other page
  // may change a row but not take it away.
  std::set<std::pair<int32_t, int>> formatsHit;  // (relation, format number)
  std::map<int32_t, int> newestFormat;
  for (const auto& f : intact.formats) {
    Footprint fp;
    fp.pages.insert(f.record.page);
    fp.slots.insert(f.record);
    for (const SlotAt& part : raw.Chain(f.record)) {
      fp.pages.insert(part.page);
      fp.slots.insert(part);
    }
    fp.Add(BlobFootprint(raw, maps, f.descriptor.relation, f.descriptor.number, f.descriptor.rpp));
    if (Hit(fp, dmg)) formatsHit.insert({f.relation, f.format});
    newestFormat[f.relation] = std::max(newestFormat.count(f.relation) ? newestFormat[f.relation] : f.format, f.format);
  }
  std::set<int32_t> relationsHit;  // relations with a damaged data or pointer page
  for (uint32_t p : dmg.pages)
    if (raw.Type(p) == kTypeData || raw.Type(p) == kTypePointer) relationsHit.insert(raw.Relation(p));
  Tally t;
  for (const auto& [key, row] : intact.rows) {
    ++t.present;
    Footprint fp;
    for (const SlotAt& piece : raw.Chain({uint32_t(key.page), uint32_t(key.slot)})) {
      fp.pages.insert(piece.page);
      fp.slots.insert(piece);
    }
    const bool ownRecordHit = Hit(fp, dmg);
    const bool formatHit = formatsHit.count({key.relation, row.format}) ||
                           (newestFormat.count(key.relation) && formatsHit.count({key.relation, newestFormat[key.relation]}));
    const bool mayBeLost = ownRecordHit || formatHit;
    for (const BlobRef& b : row.blobs) fp.Add(BlobFootprint(raw, maps, b.relation, b.number, b.rpp));
    const bool explained = Hit(fp, dmg) || Hit(formatPrints[key.relation], dmg);
    const auto it = damaged.rows.find(key);
    if (it == damaged.rows.end()) {
      ++t.lost;
      t.lostWithTheirPage += ownRecordHit;
      t.lostWithTheirFormat += !ownRecordHit && formatHit;
      if (t.lostSamples.size() < 3) t.lostSamples.push_back(Describe(key));
      if (!mayBeLost) {
        ++t.lostUnexplained;
        if (t.lostUnexplainedSamples.size() < 5)
          t.lostUnexplainedSamples.push_back(
              Describe(key) + (relationsHit.count(key.relation) ? ", another page of its relation was damaged"
                                                                : ", no page of its relation was damaged") +
              (explained ? " (its blobs or another format of its relation were)" : ""));
      }
      continue;
    }
    if (dmg.erased.count(uint32_t(key.page))) {
      ++t.fromErasedPages;
      if (t.unexplainedSamples.size() < 5) t.unexplainedSamples.push_back("row from an erased page: " + Describe(key));
    }
    const Row& got = it->second;
    if (got.values == row.values) {
      ++t.recovered;
      continue;
    }
    if (explained) {
      ++t.changedExplained;
      continue;
    }
    // Reported: every differing column is NULL in the damaged copy and counted unreadable.
    bool reported = got.values.size() == row.values.size();
    uint64_t differing = 0;
    std::string where;
    for (size_t c = 0; c < std::min(got.values.size(), row.values.size()); ++c)
      if (got.values[c] != row.values[c]) {
        ++differing;
        if (!got.nulls[c]) reported = false;
        if (where.empty()) where = "column " + std::to_string(c + 1) + ": \"" + row.values[c].substr(0, 40) + "\" -> \"" +
                                   got.values[c].substr(0, 40) + "\"";
      }
    if (reported && differing <= got.unreadable) {
      ++t.reportedUnreadable;
      continue;
    }
    ++t.unexplained;
    if (t.unexplainedSamples.size() < 5) {
      std::string pages;
      for (uint32_t p : fp.pages) pages += " " + std::to_string(p);
      for (const BlobRef& b : row.blobs) pages += ", blob " + std::to_string(b.relation) + ":" + std::to_string(b.number);
      t.unexplainedSamples.push_back(Describe(key) + ", " + where + "; depends on pages" + pages);
    }
  }
  // A row the intact file does not have comes from a damaged page or slot.
  for (const auto& [key, row] : damaged.rows)
    if (!intact.rows.count(key)) {
      ++t.extra;
      const SlotAt at{uint32_t(key.page), uint32_t(key.slot)};
      if (!dmg.pages.count(at.page) && !dmg.slots.count(at)) {
        ++t.extraUnexplained;
        if (t.unexplainedSamples.size() < 5) t.unexplainedSamples.push_back("extra row: " + Describe(key));
      }
    }
  return t;
}

// ---------------------------------------------------------------------------------------------

}  // namespace

class SalvageCampaign : public EngineFixture, public ::testing::WithParamInterface<RealFile> {
protected:
  // Runs the road on the file in a task of its own; fails when it does not end in time.
  RoadResult Road(const fs::path& file, const fs::path& out, const std::string& what) {
    auto task = std::async(std::launch::async, [&] { return RunRoad(file, out); });
    if (task.wait_for(kRoadTimeBound) != std::future_status::ready) {
      ADD_FAILURE() << what << ": the road did not end within " << kRoadTimeBound.count()
                    << " s (a hang); waiting for it";
      std::cout.flush();
    }
    return task.get();
  }
};

TEST_P(SalvageCampaign, DamagedCopiesOpenReadAndNeverLie) {
  const RealFile& f = GetParam();
  TOLVENIK_REQUIRE_TESTDATA(f.name);
  TempDir dir;
  const fs::path intactPath = dir.CopyTestFile(f.name);
  const RoadResult intact = Road(intactPath, dir / "intact", f.name + " intact");
  ASSERT_TRUE(intact.opened) << intact.openError;
  const size_t intactErrors = log.Count("Error");
  log.Clear();

  RawFile raw(ReadWholeFile(intactPath), f.pageSize);
  Target target{raw, {}, intact.formats, {}, f.odsMajor == 8 ? kMinUserRelationIdOds8 : kMinUserRelationId,
                SmallBlobPages(f)};
  std::set<uint32_t> userPages;
  for (const auto& [key, row] : intact.rows) {
    userPages.insert(uint32_t(key.page));
    target.relationsWithRows.insert(key.relation);
  }
  target.userDataPages.assign(userPages.begin(), userPages.end());
  std::cout << f.name << " intact: " << intact.rows.size() << " rows, " << intact.blobsSaved << " blobs, "
            << intact.ddlLines << " DDL items, " << intactErrors << " Error lines, " << intact.raised.size()
            << " raised\n";

  std::vector<Damage> all;
  for (int round = 0; round < CampaignRounds(); ++round)
    for (Damage& d : MakeDamage(target, (kSeed + 1000u * uint32_t(round)) ^ NameHash(f.name))) {
      if (round > 0) d.kind += "-" + std::to_string(round);
      all.push_back(std::move(d));
    }
  for (const Damage& dmg : all) {
    SCOPED_TRACE(f.name + " " + dmg.kind);
    if (!dmg.skipped.empty()) {
      std::cout << f.name << " " << dmg.kind << ": skipped, " << dmg.skipped << "\n";
      continue;
    }
    const fs::path copy = dir / (dmg.kind + "-" + f.name);
    WriteWholeFile(copy, dmg.bytes);
    log.Clear();
    ui.odsAnswers.clear();
    ui.pageSizeAnswers.clear();
    ui.dialogs.clear();
    if (dmg.header) {
      ui.odsAnswers.push_back(OdsLabel(f));
      ui.pageSizeAnswers.push_back(std::to_string(f.pageSize));
    }
    const RoadResult got = Road(copy, dir / dmg.kind, f.name + " " + dmg.kind);
    ASSERT_TRUE(got.opened) << "the damaged copy does not open: " << got.openError;
    if (dmg.header) {
      EXPECT_EQ(ui.dialogs.size(), 2u);
    }
    const Tally t = Compare(raw, SmallBlobPages(f), intact, got, dmg);
    std::cout << f.name << " " << dmg.kind << " (pages " << dmg.pages.size() << ", slots " << dmg.slots.size()
              << "): rows recovered " << t.recovered << " of " << t.present << ", lost " << t.lost << " ("
              << t.lostUnexplained << " unexplained; " << t.lostWithTheirPage << " with their page, "
              << t.lostWithTheirFormat << " with their format), changed by the damage " << t.changedExplained
              << ", reported unreadable " << t.reportedUnreadable << ", changed-unexplained " << t.unexplained
              << ", extra " << t.extra << " (" << t.extraUnexplained << " unexplained); Error lines " << log.Count("Error") << ", Warning lines "
              << log.Count("Warning") << ", raised " << got.raised.size() << "\n";
    for (const auto& s : got.raised) {
      std::cout << "    raised: " << s.substr(0, 200) << "\n";
      EXPECT_TRUE(s.rfind("DDL of relation", 0) == 0 || s.rfind("metadata folder", 0) == 0) << s;
    }
    for (const auto& s : t.lostSamples) std::cout << "    lost: " << s << "\n";
    for (const auto& s : t.lostUnexplainedSamples) std::cout << "    lost-unexplained: " << s << "\n";
    EXPECT_EQ(t.lostUnexplained, 0u) << "rows lost though neither their record nor their format was damaged; first: "
                                     << (t.lostUnexplainedSamples.empty() ? "" : t.lostUnexplainedSamples.front());
    EXPECT_EQ(t.fromErasedPages, 0u) << "rows given back from pages whose bytes are gone";
    EXPECT_EQ(t.extraUnexplained, 0u);
    EXPECT_EQ(t.unexplained, 0u) << (t.unexplainedSamples.empty() ? "" : t.unexplainedSamples.front());
    for (const auto& s : t.unexplainedSamples) std::cout << "    changed-unexplained: " << s << "\n";
    // A column given up as unreadable is logged.
    if (t.reportedUnreadable > 0) {
      EXPECT_GT(log.Count("Error") + log.Count("Warning"), 0u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(TestData, SalvageCampaign, ::testing::ValuesIn(CampaignFiles()), RealFileParamName);
