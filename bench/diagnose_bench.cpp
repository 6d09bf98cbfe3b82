// The repair program's diagnose list (TProcedureManager::RunDiagnose: the header check, the check of
// RDB$PAGES and the low-level check of all relations) against a plain sequential read of the same
// file, in the same run.
//
// For each file: a plain read() of the whole file in 1 MiB and 16 MiB chunks (one byte per 4 KiB is
// summed, so that the read is not optimised away), then the diagnose list. The file is read once
// before the first measurement, so that every run reads from the page cache. One run opens the file
// for repair (the census runs then), and runs the list once; the open and the list are timed apart.
// The log's lines go to a sink that counts them, as the log window would take them. Each benchmark
// reports bytes/s; the list also reports diagnose_vs_plain, its mean time per run divided by the
// faster plain read's, and the program prints at the end, per file, the mean and the best-run times
// and their ratios (the list alone, and the open with the list).
//
// Files, both copied or written into a temporary folder (the repair open needs a file it may lock
// for writing) and removed at exit:
//   real   fb25-16k-taskscheduler.fdb from the test data folder (TOLVENIK_TESTDATA overrides the
//          folder given at build time); skipped when it is missing.
//   synth  a synthetic database of 4096-byte pages, at least 1 GiB (TOLVENIK_BENCH_SYNTH_MIB sets
//          another size in MiB), one user relation full of rows, RDB$PAGES listing its pointer pages.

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
#include "Logger.h"
#include "SynthLargeTable.h"
#include "uProcedureManager.h"
#include "uRepairDatabase.h"
#include "uRepairOpen.h"

namespace fs = std::filesystem;
using namespace tolvenik;

namespace {

constexpr const char* kRealFileName = "fb25-16k-taskscheduler.fdb";
constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;
constexpr const char* kSynthRelationName = "SYNTH_ROWS";

struct BenchFile {
  std::string path;
  uint64_t size = 0;
};

// What was measured, by file key.
struct Timing : bench::PlainTiming {
  bench::Measured diagnose;
  bench::Measured openAndDiagnose;
};
std::map<std::string, Timing>& Timings() {
  static std::map<std::string, Timing> timings;
  return timings;
}

// The log window's part: the lines are counted, the error lines apart.
class CountingSink : public repair::ILogSink {
public:
  void AppendAllLog(const std::string& line) override {
    ++lines;
    if (line.find("ERROR: ") != std::string::npos) ++errors;
  }
  void AppendErrorList(const std::string&) override {}
  void AppendMainLog(const std::string&) override {}
  void SetCurrent(const std::string&) override {}
  void ShowImportantPanel() override {}
  void AppendImportant(const std::string&) override {}
  void ClearLogWindow() override {}
  void ProcessMessages() override {}
  uint64_t lines = 0;
  uint64_t errors = 0;
};

// --- files ---------------------------------------------------------------------------------------

bench::TempFolder& Folder() {
  if (!bench::SynthFolder()) bench::SynthFolder() = std::make_unique<bench::TempFolder>("diagnose_bench");
  return *bench::SynthFolder();
}

std::optional<BenchFile> RealFile(std::string& error) {
  static bench::MadeOnce<std::optional<BenchFile>> file;
  return file.Get(error, [](std::optional<BenchFile>& made, std::string& reason) {
    try {
      if (const auto source = bench::TestFile(kRealFileName, reason)) {
        const fs::path path = Folder().Path() / kRealFileName;
        fs::copy_file(*source, path);
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        made = BenchFile{path.string(), static_cast<uint64_t>(fs::file_size(path))};
        bench::WarmPageCache(made->path);
      }
    } catch (const std::exception& e) {
      reason = std::string("cannot copy the test file: ") + e.what();
      made.reset();
    }
  });
}

std::optional<BenchFile> SynthFile(std::string& error) {
  static bench::MadeOnce<std::optional<BenchFile>> file;
  const auto& made = file.Get(error, [](std::optional<BenchFile>& made, std::string& reason) {
    try {
      const std::string path = (Folder().Path() / "synth-listed-4k.fdb").string();
      synth::SynthOptions options;
      options.pageSize = kSynthPageSize;
      const uint64_t size = bench::WriteSynthTableFile(path, reason, [&](uint64_t bytes) {
        return synth::SynthLargeTable::WriteFile(path, bytes, options, kSynthRelation, kSynthRelationName,
                                                 synth::SynthRowKind::Integers, true);
      });
      made = BenchFile{path, size};
      bench::WarmPageCache(path);
    } catch (const std::exception& e) {
      reason = std::string("cannot write the synthetic file: ") + e.what();
      made.reset();
    }
  });
  return error.empty() ? made : std::nullopt;
}

using FileGetter = std::optional<BenchFile> (*)(std::string&);

// --- benchmarks ----------------------------------------------------------------------------------

void BM_Diagnose(benchmark::State& state, const std::string& key, FileGetter getFile) {
  const auto file = bench::GetOrSkip(state, getFile);
  if (!file) return;
  CountingSink sink;
  repair::ScopedLogSink scope(&sink);
  bench::RunTimes diagnoseRuns;
  bench::RunTimes wholeRuns;
  size_t refused = 0;
  for (auto _ : state) {
    try {
      const auto start = std::chrono::steady_clock::now();
      auto lowest = repair::OpenRepairDatabase({file->path});
      repair::TRepairDatabase database(lowest.get());
      repair::TProcedureManager manager(*lowest, database);
      const auto listStart = std::chrono::steady_clock::now();
      refused += manager.RunDiagnose();
      diagnoseRuns.Add(bench::SecondsSince(listStart));
      wholeRuns.Add(bench::SecondsSince(start));
    } catch (const std::exception& e) {
      state.SkipWithError((std::string("diagnose failed: ") + e.what()).c_str());
      return;
    }
  }
  if (refused > 0) {
    state.SkipWithError("the diagnose list tried to write");
    return;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
  state.counters["log_lines"] = static_cast<double>(sink.lines) / runs;
  state.counters["error_lines"] = static_cast<double>(sink.errors) / runs;
  Timing& t = Timings()[key];
  t.diagnose.Add(diagnoseRuns.Mean(state), diagnoseRuns.best);
  t.openAndDiagnose.Add(wholeRuns.Mean(state), wholeRuns.best);
  if (t.PlainMean() > 0) state.counters["diagnose_vs_plain"] = diagnoseRuns.Mean(state) / t.PlainMean();
}

}  // namespace

int main(int argc, char** argv) {
  bench::RegisterAgainstPlainRead(Timings(), "Diagnose", BM_Diagnose, "real", RealFile, 2.0);
  bench::RegisterAgainstPlainRead(Timings(), "Diagnose", BM_Diagnose, "synth", SynthFile, 3.0);
  if (!bench::RunBenchmarks(argc, argv)) return 1;

  for (const auto& [key, t] : Timings()) {
    if (t.PlainMean() <= 0 || t.diagnose.mean <= 0) continue;
    std::printf("%-6s mean: diagnose %.3f ms, open and diagnose %.3f ms, plain read %.3f ms, diagnose/plain %.2f, "
                "open and diagnose/plain %.2f; best run: diagnose %.3f ms, plain read %.3f ms, diagnose/plain %.2f\n",
                key.c_str(), t.diagnose.mean * 1e3, t.openAndDiagnose.mean * 1e3, t.PlainMean() * 1e3,
                t.diagnose.mean / t.PlainMean(), t.openAndDiagnose.mean / t.PlainMean(), t.diagnose.best * 1e3,
                t.PlainBest() * 1e3, t.diagnose.best / t.PlainBest());
  }
  bench::SynthFolder().reset();  // removes the copied and the synthetic file
  return 0;
}
