// The page census against a plain sequential read of the same file, in the same run.
//
// For each file: a plain read() of the whole file in 1 MiB and 16 MiB chunks (one byte per page is
// summed, so that the read is not optimised away), then the census (TLowestDBStructure over the
// opened volume). The file is read once before the first measurement, so that every run reads from
// the page cache. Each benchmark reports bytes/s; the census also reports census_vs_plain, its mean
// time per run divided by the faster plain read's, and the program prints at the end, per file, the
// mean and the best-run times and their ratios.
//
// Files:
//   real   fb25-16k-taskscheduler.fdb from the test data folder (TOLVENIK_TESTDATA overrides the
//          folder given at build time); skipped when it is missing.
//   synth  a synthetic database of 4096-byte pages, at least 1 GiB (TOLVENIK_BENCH_SYNTH_MIB sets
//          another size in MiB, e.g. for a profiler run), written once into a temporary folder at
//          first use and removed at exit.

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
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

#include "SynthDb.h"
#include "uGDBFile.h"
#include "uLowestDBStructure.h"

namespace fs = std::filesystem;
using namespace tolvenik;

namespace {

constexpr const char* kRealFileName = "fb25-16k-taskscheduler.fdb";
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kDefaultSynthMiB = 1024;
constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;
constexpr int64_t kChunk1MiB = 1 * kMiB;
constexpr int64_t kChunk16MiB = 16 * kMiB;
constexpr size_t kTouchStride = 4096;  // the plain read sums one byte per 4 KiB: at least one per page

struct BenchFile {
  std::string path;
  uint64_t size = 0;
};

// What was measured, by file key. Google Benchmark calls a benchmark function several times (with
// growing iteration counts, then once per repetition); the mean is that of the last call, the one
// it reports last, and the best is the fastest single run over all calls, which is the figure least
// disturbed by other work on the machine.
struct Measured {
  double mean = 0;
  double best = 0;
  void Add(double meanOfCall, double bestOfCall) {
    mean = meanOfCall;
    if (best == 0 || bestOfCall < best) best = bestOfCall;
  }
};
struct Timing {
  std::map<int64_t, Measured> plainByChunk;
  Measured census;
  // The faster plain read (by its mean, or by its best run).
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
    std::string pattern = (fs::temp_directory_path() / "census_bench.XXXXXX").string();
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

// Reads the whole file once so that it lies in the page cache.
void WarmPageCache(const std::string& path);

std::optional<BenchFile> RealFile(std::string& error) {
  static std::optional<BenchFile> file;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    const fs::path path = TestDataFolder() / kRealFileName;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      reason = "missing test file " + path.string();
    } else {
      file = BenchFile{path.string(), static_cast<uint64_t>(fs::file_size(path))};
      WarmPageCache(file->path);
    }
  }
  error = reason;
  return file;
}

std::optional<BenchFile> SynthFile(std::string& error) {
  static std::optional<BenchFile> file;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    try {
      SynthFolder() = std::make_unique<TempFolder>();
      const std::string path = (SynthFolder()->Path() / "synth-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      const uint64_t want = SynthBytes();
      // "About" the size: ask for a little more so that the file is at least that large.
      const auto stats = synth::SynthDb::WriteLargeFile(path, want + want / 64, options, kSynthRelation);
      const auto size = static_cast<uint64_t>(fs::file_size(path));
      std::fprintf(stderr, "synthetic file %s: %llu bytes, %u pages (%u data pages, %u pointer pages)\n",
                   path.c_str(), static_cast<unsigned long long>(size), stats.pages, stats.dataPages,
                   stats.pointerPages);
      if (size < want) reason = "the synthetic file came out smaller than asked";
      file = BenchFile{path, size};
      WarmPageCache(path);
    } catch (const std::exception& e) {
      reason = std::string("cannot write the synthetic file: ") + e.what();
      file.reset();
    }
  }
  error = reason;
  return reason.empty() ? file : std::nullopt;
}

using FileGetter = std::optional<BenchFile> (*)(std::string&);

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

void WarmPageCache(const std::string& path) {
  std::vector<uint8_t> buffer(kChunk16MiB);
  uint64_t sum = 0;
  PlainRead(path, buffer, sum);
  benchmark::DoNotOptimize(sum);
}

// --- benchmarks ----------------------------------------------------------------------------------

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_PlainRead(benchmark::State& state, const std::string& key, FileGetter getFile) {
  std::string error;
  const auto file = getFile(error);
  if (!file) {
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
      bytes = PlainRead(file->path, buffer, sum);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    const double run = SecondsSince(start);
    seconds += run;
    if (best == 0 || run < best) best = run;
    if (bytes != file->size) {
      state.SkipWithError("the plain read did not read the whole file");
      return;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
  Timings()[key].plainByChunk[state.range(0)].Add(seconds / static_cast<double>(state.iterations()), best);
}

void BM_Census(benchmark::State& state, const std::string& key, FileGetter getFile) {
  std::string error;
  const auto file = getFile(error);
  if (!file) {
    state.SkipWithError(error.c_str());
    return;
  }
  double seconds = 0;
  double best = 0;
  uint32_t pages = 0;
  int32_t dataPages = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      bool ask = false;
      TODSPair pair;
      std::vector<std::unique_ptr<TGDBFile>> volumes;
      volumes.push_back(std::make_unique<TGDBFile>(file->path, ask, pair));
      TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
      pages = lowest.GetStoredPageTotal();
      dataPages = lowest.GetCounters()[static_cast<size_t>(PageType::Data)];
      benchmark::DoNotOptimize(lowest.LoadPages());
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("census failed: ") + e.what()).c_str());
      return;
    }
    const double run = SecondsSince(start);
    seconds += run;
    if (best == 0 || run < best) best = run;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
  state.counters["pages"] = pages;
  state.counters["data_pages"] = dataPages;
  const double mean = seconds / static_cast<double>(state.iterations());
  Timing& t = Timings()[key];
  t.census.Add(mean, best);
  if (t.PlainMean() > 0) state.counters["census_vs_plain"] = mean / t.PlainMean();
}

void RegisterPair(const std::string& key, FileGetter getFile, double minTime) {
  // Registration order is run order: the plain reads of a file run before its census.
  benchmark::RegisterBenchmark(("PlainRead/" + key).c_str(),
                               [key, getFile](benchmark::State& s) { BM_PlainRead(s, key, getFile); })
      ->ArgName("chunk")
      ->Arg(kChunk1MiB)
      ->Arg(kChunk16MiB)
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(("Census/" + key).c_str(),
                               [key, getFile](benchmark::State& s) { BM_Census(s, key, getFile); })
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  RegisterPair("real", RealFile, 2.0);
  RegisterPair("synth", SynthFile, 3.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  for (const auto& [key, t] : Timings()) {
    if (t.PlainMean() <= 0 || t.census.mean <= 0) continue;
    std::printf("%-6s mean: census %.3f ms, plain read %.3f ms, census/plain %.2f; "
                "best run: census %.3f ms, plain read %.3f ms, census/plain %.2f\n",
                key.c_str(), t.census.mean * 1e3, t.PlainMean() * 1e3, t.census.mean / t.PlainMean(),
                t.census.best * 1e3, t.PlainBest() * 1e3, t.census.best / t.PlainBest());
  }
  SynthFolder().reset();  // removes the synthetic file
  return 0;
}
