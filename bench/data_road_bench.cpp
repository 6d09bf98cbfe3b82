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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "SynthLargeTable.h"
#include "uGDBFile.h"
#include "uHighestDBStructure.h"
#include "uLowestDBStructure.h"
#include "uRecords.h"
#include "uTableExtractor.h"

namespace fs = std::filesystem;
using namespace tolvenik;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr double kMB = 1e6;
constexpr uint64_t kDefaultSynthMiB = 1024;
constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;
constexpr const char* kSynthRelationName = "SYNTH_ROWS";
constexpr int64_t kChunk1MiB = 1 * kMiB;
constexpr int64_t kChunk16MiB = 16 * kMiB;
constexpr size_t kTouchStride = 4096;  // the plain read sums one byte per 4 KiB: at least one per page

// --- what was measured ---------------------------------------------------------------------------

// Google Benchmark calls a benchmark function several times (with growing iteration counts, then
// once per repetition); the mean is that of the last call, the one it reports last, and the best is
// the fastest single run over all calls, the figure least disturbed by other work on the machine.
struct Measured {
  double mean = 0;
  double best = 0;
  void Add(double meanOfCall, double bestOfCall) {
    mean = meanOfCall;
    if (best == 0 || bestOfCall < best) best = bestOfCall;
  }
};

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

struct Timing {
  std::map<int64_t, Measured> plainByChunk;
  Measured road;
  RoadCounts counts;
  uint64_t fileSize = 0;
  [[nodiscard]] double PlainMean() const { return Fastest(&Measured::mean); }
  [[nodiscard]] double PlainBest() const { return Fastest(&Measured::best); }

private:
  [[nodiscard]] double Fastest(double Measured::*field) const {
    double fastest = 0;
    for (const auto& [chunk, m] : plainByChunk)
      if (fastest == 0 || m.*field < fastest) fastest = m.*field;
    return fastest;
  }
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

fs::path TestDataFolder() {
  if (const char* env = std::getenv("TOLVENIK_TESTDATA"); env && *env) return env;
  return TOLVENIK_TESTDATA_DIR;
}

uint64_t SynthBytes() {
  if (const char* env = std::getenv("TOLVENIK_BENCH_SYNTH_MIB"); env && *env) {
    const unsigned long long mib = std::strtoull(env, nullptr, 10);
    if (mib > 0) return mib * kMiB;
  }
  return kDefaultSynthMiB * kMiB;
}

// The temporary folder of the synthetic file; removed with everything in it at exit.
class TempFolder {
public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "data_road_bench.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp: " + std::string(std::strerror(errno)));
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  [[nodiscard]] const fs::path& Path() const { return path_; }

private:
  fs::path path_;
};

std::unique_ptr<TempFolder>& SynthFolder() {
  static std::unique_ptr<TempFolder> folder;
  return folder;
}

// An open database with the census done, kept for the whole run.
struct OpenDatabase {
  std::string path;
  uint64_t size = 0;
  std::unique_ptr<TLowestDBStructure> lowest;
};

uint64_t PlainRead(const std::string& path, std::vector<uint8_t>& buffer, uint64_t& sum);

void WarmPageCache(const std::string& path) {
  std::vector<uint8_t> buffer(kChunk16MiB);
  uint64_t sum = 0;
  PlainRead(path, buffer, sum);
  benchmark::DoNotOptimize(sum);
}

// Opens the file and runs the census; the error text on failure.
std::unique_ptr<OpenDatabase> Open(const std::string& path, std::string& error) {
  try {
    auto db = std::make_unique<OpenDatabase>();
    db->path = path;
    db->size = static_cast<uint64_t>(fs::file_size(path));
    WarmPageCache(path);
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
    const fs::path path = TestDataFolder() / Name;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
      reason = "missing test file " + path.string();
    else
      db = Open(path.string(), reason);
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
      SynthFolder() = std::make_unique<TempFolder>();
      const std::string path = (SynthFolder()->Path() / "synth-table-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      const uint64_t want = SynthBytes();
      // "About" the size: ask for a little more so that the file is at least that large.
      const auto start = std::chrono::steady_clock::now();
      const auto stats =
          synth::SynthLargeTable::WriteFile(path, want + want / 64, options, kSynthRelation, kSynthRelationName);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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

// --- the plain read ------------------------------------------------------------------------------

// Reads the file front to back with read() in chunks of the buffer's size; returns the bytes read
// and adds one byte per kTouchStride bytes to sum.
uint64_t PlainRead(const std::string& path, std::vector<uint8_t>& buffer, uint64_t& sum) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw std::runtime_error("read " + path + ": " + std::strerror(err));
    }
    if (n == 0) break;
    for (size_t i = 0; i < static_cast<size_t>(n); i += kTouchStride) sum += buffer[i];
    total += static_cast<uint64_t>(n);
  }
  ::close(fd);
  return total;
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

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainRead(benchmark::State& state, const std::string& key, FileGetter getFile) {
  std::string error;
  OpenDatabase* db = getFile(error);
  if (!db) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto chunk = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(chunk);
  double seconds = 0;
  double best = 0;
  uint64_t sum = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    try {
      bytes = PlainRead(db->path, buffer, sum);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    const double run = SecondsSince(start);
    seconds += run;
    if (best == 0 || run < best) best = run;
    if (bytes != db->size) {
      state.SkipWithError("the plain read did not read the whole file");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db->size));
  Timings()[key].plainByChunk[state.range(0)].Add(seconds / static_cast<double>(state.iterations()), best);
}

void BM_DataRoad(benchmark::State& state, const std::string& key, FileGetter getFile) {
  std::string error;
  OpenDatabase* db = getFile(error);
  if (!db) {
    state.SkipWithError(error.c_str());
    return;
  }
  double seconds = 0;
  double best = 0;
  RoadCounts counts;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      counts = DataRoad(*db->lowest);
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("data road failed: ") + e.what()).c_str());
      return;
    }
    const double run = SecondsSince(start);
    seconds += run;
    if (best == 0 || run < best) best = run;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db->size));
  state.counters["relations"] = static_cast<double>(counts.relations);
  state.counters["rows"] = static_cast<double>(counts.rows);
  state.counters["columns"] = static_cast<double>(counts.columns);
  state.counters["text_MB"] = static_cast<double>(counts.textBytes) / kMB;
  state.counters["blob_MB"] = static_cast<double>(counts.blobBytes) / kMB;
  state.counters["errors"] = static_cast<double>(counts.errors);
  state.counters["warnings"] = static_cast<double>(counts.warnings);
  const double mean = seconds / static_cast<double>(state.iterations());
  Timing& t = Timings()[key];
  t.road.Add(mean, best);
  t.counts = counts;
  t.fileSize = db->size;
  if (t.PlainMean() > 0) state.counters["road_vs_plain"] = mean / t.PlainMean();
}

void RegisterPair(const std::string& key, FileGetter getFile, double minTime) {
  // Registration order is run order: the plain reads of a file run before its data road.
  benchmark::RegisterBenchmark(("PlainRead/" + key).c_str(),
                               [key, getFile](benchmark::State& s) { BM_PlainRead(s, key, getFile); })
      ->ArgName("chunk")
      ->Arg(kChunk1MiB)
      ->Arg(kChunk16MiB)
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("DataRoad/" + key).c_str(),
                               [key, getFile](benchmark::State& s) { BM_DataRoad(s, key, getFile); })
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPair("taskscheduler", RealFile<kTaskScheduler>, 2.0);
  RegisterPair("surfcam", RealFile<kSurfCam>, 2.0);
  RegisterPair("memorytest", RealFile<kMemoryTest>, 2.0);
  RegisterPair("synth", SynthFile, 3.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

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
  SynthFolder().reset();  // removes the synthetic file
  return 0;
}
