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
// The floor (Floor/<file>) is the least that any data road does, with none of the engine's row
// objects, log lines or checks beyond what keeps it in bounds: each data page of those relations
// read into one buffer, each slot's record header looked at and records that are no whole current
// row skipped, the rest run-length decoded into one buffer, and every column of the relation's
// newest format turned into text straight from the decoded image (integers of any width by
// to_chars, CHAR and VARCHAR copied, every other type as its first stored integer); fragments and
// blobs are not followed. Its ratio to the plain read bounds from below what the data road itself
// can reach on this machine.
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

#include <charconv>
#include <cstring>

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
#include "file/uGDBFile.h"
#include "uHighestDBStructure.h"
#include "census/uLowestDBStructure.h"
#include "system/uRecords.h"
#include "rows/uTableExtractor.h"
#include "pages/uBasicPage.h"
#include "records/uCustomRecord.h"
#include "pages/uDataPage.h"
#include "records/uRecordHeader.h"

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
  bench::Measured floor;
  uint64_t floorRows = 0;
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
  static bench::MadeOnce<std::unique_ptr<OpenDatabase>> db;
  const auto& made = db.Get(error, [](std::unique_ptr<OpenDatabase>& made, std::string& reason) {
    if (const auto path = bench::TestFile(Name, reason)) made = Open(path->string(), reason);
  });
  return made.get();
}

constexpr char kTaskScheduler[] = "fb25-16k-taskscheduler.fdb";
constexpr char kSurfCam[] = "fb25-8k-surfcam.fdb";
constexpr char kMemoryTest[] = "ods10.1-8k-memorytest.fdb";

OpenDatabase* SynthFile(std::string& error) {
  static bench::MadeOnce<std::unique_ptr<OpenDatabase>> db;
  const auto& made = db.Get(error, [](std::unique_ptr<OpenDatabase>& made, std::string& reason) {
    try {
      bench::SynthFolder() = std::make_unique<bench::TempFolder>("data_road_bench");
      const std::string path = (bench::SynthFolder()->Path() / "synth-table-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      (void)bench::WriteSynthTableFile(path, reason, [&](uint64_t bytes) {
        return synth::SynthLargeTable::WriteFile(path, bytes, options, kSynthRelation, kSynthRelationName);
      });
      if (reason.empty()) made = Open(path, reason);
    } catch (const std::exception& e) {
      reason = std::string("cannot write the synthetic file: ") + e.what();
    }
  });
  return error.empty() ? made.get() : nullptr;
}

// --- the data road -------------------------------------------------------------------------------

// One run of the data road over the open database.
RoadCounts DataRoad(TLowestDBStructure& lowest) {
  RoadCounts counts;
  CountingLog log;
  {
    const ScopedEngineServices services(&log, nullptr, nullptr);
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
  }
  counts.errors = log.errors;
  counts.warnings = log.warnings;
  return counts;
}

// --- the floor -----------------------------------------------------------------------------------

// What the floor walks: per relation with a format, its data pages and the newest format's columns.
struct FloorRelation {
  std::vector<uint32_t> pages;
  std::vector<TFormatBlobAnc> columns;
  size_t imageLength = 0;
};

std::vector<FloorRelation> FloorPlan(TLowestDBStructure& lowest) {
  CountingLog log;
  const ScopedEngineServices services(&log, nullptr, nullptr);
  std::vector<FloorRelation> plan;
  THighestDBStructure structure(&lowest);
  std::set<int32_t> relations;
  for (const auto& item : structure.GetFormatsRecords())
    if (const auto* f = dynamic_cast<const TFormatsRecord*>(item.get())) relations.insert(f->GetRelationID());
  for (int32_t relation : relations) {
    TTableExtractor& table = structure.GetTableExtractor(relation, kRecordKindNormal);
    const TRDBFormat* newest = table.NewestFormat();
    const auto* pages = lowest.GetDatapagesLists().FindByRelation(relation);
    if (!newest || !pages) continue;
    plan.push_back({*pages, newest->Descriptors(), newest->ImageLength()});
  }
  return plan;
}

// One run of the floor; the rows it turned into text.
uint64_t Floor(TLowestDBStructure& lowest, const std::vector<FloorRelation>& plan, uint64_t& textBytes) {
  CountingLog log;
  const ScopedEngineServices services(&log, nullptr, nullptr);
  TBuffer page;
  std::vector<uint8_t> image;
  std::string text;
  char digits[24];
  uint64_t rows = 0;
  for (const FloorRelation& relation : plan) {
    for (uint32_t pageNo : relation.pages) {
      lowest.ReadPage(page, pageNo);
      const ByteSpan bytes = page.Image().Bytes();
      if (bytes.size() < kSlotArrayOffset) continue;
      const size_t count = std::min<size_t>(ReadLe<uint16_t>(bytes, kSlottedCountOffset),
                                            (bytes.size() - kSlotArrayOffset) / kSlotSize);
      for (size_t i = 0; i < count; ++i) {
        const size_t at = kSlotArrayOffset + kSlotSize * i;
        const size_t offset = ReadLe<uint16_t>(bytes, at + kSlotOffsetField);
        const size_t length = ReadLe<uint16_t>(bytes, at + kSlotLengthField);
        if (offset == 0 || length <= kRecordHeaderSize || offset + length > bytes.size()) continue;
        const uint16_t flags = ReadLe<uint16_t>(bytes, offset + kRhdFlagsOffset);
        if (flags & (kRecordFlagDeleted | kRecordFlagOldVersion | kRecordFlagFragment | kRecordFlagIncomplete |
                     kRecordFlagBlob | kRecordFlagSkipUserData | kRecordFlagSkipAll))
          continue;
        (void)TCustomRecord::RLEDecode(bytes.subspan(offset + kRecordHeaderSize, length - kRecordHeaderSize), image,
                                       relation.imageLength);
        ++rows;
        for (size_t c = 0; c < relation.columns.size(); ++c) {
          const TFormatBlobAnc& column = relation.columns[c];
          const size_t o = column.GetOffset();
          if (c / 8 >= image.size() || ((image[c / 8] >> (c % 8)) & 1)) {
            text = "NULL";
          } else if (column.GetType() == kDTypeText) {
            const size_t n = std::min<size_t>(column.GetLength(), image.size() - std::min(o, image.size()));
            text.assign(reinterpret_cast<const char*>(image.data()) + std::min(o, image.size()), n);
          } else if (column.GetType() == kDTypeVarying) {
            const size_t n = ReadLeOr<uint16_t>(image, o, 0);
            text.assign(reinterpret_cast<const char*>(image.data()) + std::min(o + 2, image.size()),
                        Fits(image, o + 2, n) ? n : 0);
          } else {
            const int64_t value = column.GetType() == kDTypeShort ? ReadLeOr<int16_t>(image, o, 0)
                                  : column.GetLength() >= 8  ? ReadLeOr<int64_t>(image, o, 0)
                                                             : ReadLeOr<int32_t>(image, o, 0);
            text.assign(digits, static_cast<size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits));
          }
          textBytes += text.size();
        }
      }
    }
  }
  return rows;
}

// --- benchmarks ----------------------------------------------------------------------------------

void BM_DataRoad(benchmark::State& state, const std::string& key, FileGetter getFile) {
  OpenDatabase* db = bench::GetOrSkip(state, getFile);
  if (!db) return;
  bench::RunTimes runs;
  RoadCounts counts;
  if (!bench::TimedRuns(state, runs, "data road", [&] { counts = DataRoad(*db->lowest); })) return;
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

void BM_Floor(benchmark::State& state, const std::string& key, FileGetter getFile) {
  OpenDatabase* db = bench::GetOrSkip(state, getFile);
  if (!db) return;
  const std::vector<FloorRelation> plan = FloorPlan(*db->lowest);
  bench::RunTimes runs;
  uint64_t rows = 0;
  uint64_t textBytes = 0;
  if (!bench::TimedRuns(state, runs, "floor", [&] { rows = Floor(*db->lowest, plan, textBytes); })) return;
  benchmark::DoNotOptimize(textBytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db->size));
  state.counters["rows"] = static_cast<double>(rows);
  const double mean = runs.Mean(state);
  Timing& t = Timings()[key];
  t.floor.Add(mean, runs.best);
  t.floorRows = rows;
  if (t.PlainMean() > 0) state.counters["floor_vs_plain"] = mean / t.PlainMean();
}

void RegisterFloor(const std::string& key, FileGetter getFile, double minTime) {
  benchmark::RegisterBenchmark(("Floor/" + key).c_str(), [key, getFile](benchmark::State& s) { BM_Floor(s, key, getFile); })
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "taskscheduler", RealFile<kTaskScheduler>, 2.0);
  RegisterFloor("taskscheduler", RealFile<kTaskScheduler>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "surfcam", RealFile<kSurfCam>, 2.0);
  RegisterFloor("surfcam", RealFile<kSurfCam>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "memorytest", RealFile<kMemoryTest>, 2.0);
  RegisterFloor("memorytest", RealFile<kMemoryTest>, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "DataRoad", BM_DataRoad, "synth", SynthFile, 3.0);
  RegisterFloor("synth", SynthFile, 3.0);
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
    if (t.floor.mean > 0)
      std::printf("%-13s floor: %llu rows, mean %.3f ms, floor/plain %.2f, road/floor %.2f; best run %.3f ms, "
                  "floor/plain %.2f\n",
                  key.c_str(), static_cast<unsigned long long>(t.floorRows), t.floor.mean * 1e3,
                  t.floor.mean / t.PlainMean(), t.road.mean / t.floor.mean, t.floor.best * 1e3,
                  t.floor.best / t.PlainBest());
  }
  bench::SynthFolder().reset();  // removes the synthetic file
  return 0;
}
