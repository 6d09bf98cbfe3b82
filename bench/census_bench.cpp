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

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "SynthDb.h"
#include "file/uGDBFile.h"
#include "census/uLowestDBStructure.h"

namespace fs = std::filesystem;
using namespace tolvenik;

namespace {

constexpr const char* kRealFileName = "fb25-16k-taskscheduler.fdb";
constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;

struct BenchFile {
  std::string path;
  uint64_t size = 0;
};

// What was measured, by file key.
struct Timing : bench::PlainTiming {
  bench::Measured census;
};
std::map<std::string, Timing>& Timings() {
  static std::map<std::string, Timing> timings;
  return timings;
}

// --- files ---------------------------------------------------------------------------------------

std::optional<BenchFile> RealFile(std::string& error) {
  static std::optional<BenchFile> file;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    if (const auto path = bench::TestFile(kRealFileName, reason)) {
      file = BenchFile{path->string(), static_cast<uint64_t>(fs::file_size(*path))};
      bench::WarmPageCache(file->path);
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
      bench::SynthFolder() = std::make_unique<bench::TempFolder>("census_bench");
      const std::string path = (bench::SynthFolder()->Path() / "synth-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      const uint64_t want = bench::SynthBytes();
      // "About" the size: ask for a little more so that the file is at least that large.
      const auto stats = synth::SynthDb::WriteLargeFile(path, want + want / 64, options, kSynthRelation);
      const auto size = static_cast<uint64_t>(fs::file_size(path));
      std::fprintf(stderr, "synthetic file %s: %llu bytes, %u pages (%u data pages, %u pointer pages)\n",
                   path.c_str(), static_cast<unsigned long long>(size), stats.pages, stats.dataPages,
                   stats.pointerPages);
      if (size < want) reason = "the synthetic file came out smaller than asked";
      file = BenchFile{path, size};
      bench::WarmPageCache(path);
    } catch (const std::exception& e) {
      reason = std::string("cannot write the synthetic file: ") + e.what();
      file.reset();
    }
  }
  error = reason;
  return reason.empty() ? file : std::nullopt;
}

using FileGetter = std::optional<BenchFile> (*)(std::string&);

// --- benchmarks ----------------------------------------------------------------------------------

void BM_Census(benchmark::State& state, const std::string& key, FileGetter getFile) {
  const auto file = bench::GetOrSkip(state, getFile);
  if (!file) return;
  bench::RunTimes runs;
  uint32_t pages = 0;
  int32_t dataPages = 0;
  const bool ran = bench::TimedRuns(state, runs, "census", [&] {
    bool ask = false;
    TODSPair pair;
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    volumes.push_back(std::make_unique<TGDBFile>(file->path, ask, pair));
    TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
    pages = lowest.GetStoredPageTotal();
    dataPages = lowest.GetCounters()[static_cast<size_t>(PageType::Data)];
    benchmark::DoNotOptimize(lowest.LoadPages());
  });
  if (!ran) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
  state.counters["pages"] = pages;
  state.counters["data_pages"] = dataPages;
  const double mean = runs.Mean(state);
  Timing& t = Timings()[key];
  t.census.Add(mean, runs.best);
  if (t.PlainMean() > 0) state.counters["census_vs_plain"] = mean / t.PlainMean();
}

}  // namespace

int main(int argc, char** argv) {
  bench::RegisterAgainstPlainRead(Timings(), "Census", BM_Census, "real", RealFile, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "Census", BM_Census, "synth", SynthFile, 3.0);
  if (!bench::RunBenchmarks(argc, argv)) return 1;

  for (const auto& [key, t] : Timings()) {
    if (t.PlainMean() <= 0 || t.census.mean <= 0) continue;
    std::printf("%-6s mean: census %.3f ms, plain read %.3f ms, census/plain %.2f; "
                "best run: census %.3f ms, plain read %.3f ms, census/plain %.2f\n",
                key.c_str(), t.census.mean * 1e3, t.PlainMean() * 1e3, t.census.mean / t.PlainMean(),
                t.census.best * 1e3, t.PlainBest() * 1e3, t.census.best / t.PlainBest());
  }
  bench::SynthFolder().reset();  // removes the synthetic file
  return 0;
}
