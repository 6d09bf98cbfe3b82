// The data road (every row of every relation, every column as text) against a plain sequential
// read of the same file, in the same run.
//
// For each file: a plain read() of the whole file in 1 MiB and 16 MiB chunks (one byte per 4 KiB
// is summed, so that the read is not optimised away), then the data road. The census runs once,
// before the first measurement, and its structure is kept for the run (the file is read once then,
// so that every run reads from the page cache). One run of the data road is:
//   - a fresh THighestDBStructure over the census, and its relation-fields list;
//   - for every relation that has an RDB$FORMATS record: the table iterator
//     (GetTableExtractor(relation, 4): normal records), data pages 1 .. DataPageCount() by
//     GotoPage, the rows of each by Next(), and the text of every column by FieldAsString.
//     Blob columns are not turned into text, since that writes a file per blob: their contents,
//     which the row read while decoding, are counted instead (blob_MB).
// Each benchmark reports bytes/s of the file; the data road also reports road_vs_plain, its mean
// time per run divided by the faster plain read's, and the program prints at the end, per file,
// the mean and the best-run times and their ratios.
//
// Files:
//   taskscheduler, surfcam, memorytest  fb25-16k-taskscheduler.fdb, fb25-8k-surfcam.fdb and
//          ods10.1-8k-memorytest.fdb from the test data folder (TOLVENIK_TESTDATA overrides the
//          folder given at build time); skipped when missing.
//   synth  a synthetic database of 4096-byte pages, at least 1 GiB (TOLVENIK_BENCH_SYNTH_MIB sets
//          another size in MiB, e.g. for a profiler run), with one user relation of
//          LargeRecordImage rows and the system records that give them their format; written once
//          into a temporary folder at first use and removed at exit.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SynthLargeTable.h"
#include "uGDBFile.h"
#include "uHighestDBStructure.h"
#include "uLowestDBStructure.h"
#include "uRecords.h"
#include "uTableExtractor.h"

namespace fs = std::filesystem;
using namespace tolvenik;
using bench::kMB;

namespace {

constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;
constexpr const char* kSynthRelationName = "SYNTH_ROWS";

// --- what was measured ---------------------------------------------------------------------------

// What one run of the data road went through.
struct RoadCounts {
  uint64_t relations = 0;
  uint64_t pages = 0;
  uint64_t rows = 0;
  uint64_t columns = 0;
  uint64_t textBytes = 0;
  uint64_t blobs = 0;
  uint64_t blobBytes = 0;
  uint64_t unreadable = 0;
  uint64_t errors = 0;
  uint64_t warnings = 0;
};

// What was measured, by file key.
struct Timing : bench::PlainTiming {
  bench::Measured road;
  RoadCounts counts;
  uint64_t fileSize = 0;
};
std::map<std::string, Timing>& Timings() {
  static std::map<std::string, Timing> timings;
  return timings;
}

// Counts the log lines of a run by level; the texts are dropped.
class CountingLog : public IEngineLog {
public:
  void Error(const std::string&) override { ++errors; }
  void Warning(const std::string&) override { ++warnings; }
  void Info(const std::string&) override {}
  void DebugInfo(const std::string&) override {}
  void ExportError(const std::string&) override { ++errors; }
  void ExportWarning(const std::string&) override { ++warnings; }
  void ExportInfo(const std::string&) override {}
  uint64_t errors = 0;
  uint64_t warnings = 0;
};

// --- files ---------------------------------------------------------------------------------------

// An open database with the census done, kept for the whole run.
struct OpenDatabase {
  std::string path;
  uint64_t size = 0;
  std::unique_ptr<TLowestDBStructure> lowest;
};

// Opens the file and runs the census; the error text on failure.
std::unique_ptr<OpenDatabase> Open(const std::string& path, std::string& error) {
  try {
    auto db = std::make_unique<OpenDatabase>();
    db->path = path;
    db->size = static_cast<uint64_t>(fs::file_size(path));
    bench::WarmPageCache(path);
    bool ask = false;
    TODSPair pair;
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    volumes.push_back(std::make_unique<TGDBFile>(path, ask, pair));
    db->lowest = std::make_unique<TLowestDBStructure>(std::move(volumes), 0.0, 0.0, false);
    (void)db->lowest->LoadPages();
    return db;
  } catch (const std::exception& e) {
    error = "cannot open " + path + ": " + e.what();
    return nullptr;
  }
}

using FileGetter = OpenDatabase* (*)(std::string&);

template <const char* Name>
OpenDatabase* RealFile(std::string& error) {
  static std::unique_ptr<OpenDatabase> db;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    if (const auto path = bench::TestFile(Name, reason)) db = Open(path->string(), reason);
  }
  error = reason;
  return db.get();
}

constexpr char kTaskScheduler[] = "fb25-16k-taskscheduler.fdb";
constexpr char kSurfCam[] = "fb25-8k-surfcam.fdb";
constexpr char kMemoryTest[] = "ods10.1-8k-memorytest.fdb";

OpenDatabase* SynthFile(std::string& error) {
  static std::unique_ptr<OpenDatabase> db;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    try {
      bench::SynthFolder() = std::make_unique<bench::TempFolder>("data_road_bench");
      const std::string path = (bench::SynthFolder()->Path() / "synth-table-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      const uint64_t want = bench::SynthBytes();
      // "About" the size: ask for a little more so that the file is at least that large.
      const auto start = std::chrono::steady_clock::now();
      const auto stats =
          synth::SynthLargeTable::WriteFile(path, want + want / 64, options, kSynthRelation, kSynthRelationName);
      const double seconds = bench::SecondsSince(start);
      const auto size = static_cast<uint64_t>(fs::file_size(path));
      std::fprintf(stderr,
                   "synthetic file %s: %llu bytes, %u pages (%u data pages, %u pointer pages), %llu rows, "
                   "written in %.1f s\n",
                   path.c_str(), static_cast<unsigned long long>(size), stats.pages, stats.dataPages,
                   stats.pointerPages, static_cast<unsigned long long>(stats.records), seconds);
      if (size < want)
        reason = "the synthetic file came out smaller than asked";
      else
        db = Open(path, reason);
    } catch (const std::exception& e) {
      reason = std::string("cannot write the synthetic file: ") + e.what();
    }
  }
  error = reason;
  return reason.empty() ? db.get() : nullptr;
}

// --- the data road -------------------------------------------------------------------------------

// One run of the data road over the open database.
RoadCounts DataRoad(TLowestDBStructure& lowest) {
  RoadCounts counts;
  CountingLog log;
  SetEngineLog(&log);
  try {
    THighestDBStructure structure(&lowest);
    (void)structure.GetRelationFieldsList();

    std::set<int32_t> relations;  // every relation with a format
    for (const auto& item : structure.GetFormatsRecords())
      if (const auto* f = dynamic_cast<const TFormatsRecord*>(item.get())) relations.insert(f->GetRelationID());

    std::string text;
    for (int32_t relation : relations) {
      TTableExtractor& table = structure.GetTableExtractor(relation, kRecordKindNormal);
      if (!table.NewestFormat()) continue;
      ++counts.relations;
      const int pages = static_cast<int>(table.DataPageCount());
      for (int i = 1; i <= pages; ++i) {
        int64_t pageNo = -1;
        int32_t sequence = -1;
        ++counts.pages;
        if (!table.GotoPage(i, pageNo, sequence)) continue;
        do {
          TDataRecord* row = table.CurrentRecord();
          ++counts.rows;
          counts.unreadable += row->UnreadableCount();
          const size_t columns = row->FieldCount();
          for (size_t c = 1; c <= columns; ++c) {
            ++counts.columns;
            const TAbstractDataField* field = row->Field(c);
            if (field->Descriptor().GetType() == kDTypeBlob) {  // the field class of a blob column
              const auto* blob = static_cast<const TBLOBDataField*>(field);
              if (!blob->IsNull()) {
                ++counts.blobs;
                counts.blobBytes += blob->GetContents().Size();
              }
              continue;
            }
            row->FieldAsString(c, text);
            counts.textBytes += text.size();
          }
        } while (table.Next());
      }
    }
  } catch (...) {
    SetEngineLog(nullptr);
    throw;
  }
  SetEngineLog(nullptr);
  counts.errors = log.errors;
  counts.warnings = log.warnings;
  return counts;
}

// --- benchmarks ----------------------------------------------------------------------------------

void BM_DataRoad(benchmark::State& state, const std::string& key, FileGetter getFile) {
  OpenDatabase* db = bench::GetOrSkip(state, getFile);
  if (!db) return;
  bench::RunTimes runs;
  RoadCounts counts;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      counts = DataRoad(*db->lowest);
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("data road failed: ") + e.what()).c_str());
      return;
    }
    runs.Add(bench::SecondsSince(start));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db->size));
  state.counters["relations"] = static_cast<double>(counts.relations);
  state.counters["rows"] = static_cast<double>(counts.rows);
  state.counters["columns"] = static_cast<double>(counts.columns);
  state.counters["text_MB"] = static_cast<double>(counts.textBytes) / kMB;
  state.counters["blob_MB"] = static_cast<double>(counts.blobBytes) / kMB;
  state.counters["errors"] = static_cast<double>(counts.errors);
  state.counters["warnings"] = static_cast<double>(counts.warnings);
  const double mean = runs.Mean(state);
  Timing& t = Timings()[key];
  t.road.Add(mean, runs.best);
  t.counts = counts;
  t.fileSize = db->size;
  if (t.PlainMean() > 0) state.counters["road_vs_plain"] = mean / t.PlainMean();
}

}  // namespace

int main(int argc, char** argv) {
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "taskscheduler", RealFile<kTaskScheduler>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "surfcam", RealFile<kSurfCam>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "memorytest", RealFile<kMemoryTest>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "synth", SynthFile, 3.0);
  if (!bench::RunBenchmarks(argc, argv)) return 1;

  for (const auto& [key, t] : Timings()) {
    if (t.PlainMean() <= 0 || t.road.mean <= 0) continue;
    const RoadCounts& c = t.counts;
    const double mb = static_cast<double>(t.fileSize) / kMB;
    std::printf("%-13s %.1f MB, %llu relations, %llu rows, %llu columns (%llu blobs, %.2f MB), %llu errors, "
                "%llu warnings\n",
                key.c_str(), mb, static_cast<unsigned long long>(c.relations), static_cast<unsigned long long>(c.rows),
                static_cast<unsigned long long>(c.columns), static_cast<unsigned long long>(c.blobs),
                static_cast<double>(c.blobBytes) / kMB, static_cast<unsigned long long>(c.errors),
                static_cast<unsigned long long>(c.warnings));
    std::printf("%-13s mean: data road %.3f ms (%.1f MB/s, %.0f rows/s), plain read %.3f ms (%.1f MB/s), "
                "road/plain %.2f; best run: data road %.3f ms, plain read %.3f ms, road/plain %.2f\n",
                key.c_str(), t.road.mean * 1e3, mb / t.road.mean, static_cast<double>(c.rows) / t.road.mean,
                t.PlainMean() * 1e3, mb / t.PlainMean(), t.road.mean / t.PlainMean(), t.road.best * 1e3,
                t.PlainBest() * 1e3, t.road.best / t.PlainBest());
  }
  bench::SynthFolder().reset();  // removes the synthetic file
  return 0;
}
