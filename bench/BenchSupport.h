#pragma once
// Helpers the benchmark programs share: the test data folder, the synthetic file's size and
// temporary folder, the plain sequential read that other work is measured against, and the
// bookkeeping of mean and best-run times. Each program is one source file, so everything here is
// inline.

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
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
#include <utility>
#include <vector>

namespace tolvenik::bench {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;
constexpr double kMB = 1e6;
constexpr uint64_t kDefaultSynthMiB = 1024;
constexpr int64_t kChunk1MiB = 1 * kMiB;
constexpr int64_t kChunk16MiB = 16 * kMiB;
constexpr size_t kTouchStride = 4096;  // the plain read sums one byte per 4 KiB: at least one per page

// --- files ---------------------------------------------------------------------------------------

// TOLVENIK_TESTDATA, or else the folder given at build time.
inline fs::path TestDataFolder() {
  if (const char* env = std::getenv("TOLVENIK_TESTDATA"); env && *env) return env;
  return TOLVENIK_TESTDATA_DIR;
}

// The path of a file in the test data folder; nothing, and the reason in error, when it is missing.
inline std::optional<fs::path> TestFile(const char* name, std::string& error) {
  fs::path path = TestDataFolder() / name;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return path;
  error = "missing test file " + path.string();
  return std::nullopt;
}

// The size of the synthetic file: TOLVENIK_BENCH_SYNTH_MIB MiB, 1 GiB by default.
inline uint64_t SynthBytes() {
  if (const char* env = std::getenv("TOLVENIK_BENCH_SYNTH_MIB"); env && *env) {
    const unsigned long long mib = std::strtoull(env, nullptr, 10);
    if (mib > 0) return mib * kMiB;
  }
  return kDefaultSynthMiB * kMiB;
}

// A new temporary folder named <prefix>.XXXXXX; removed with everything in it when destroyed.
class TempFolder {
public:
  explicit TempFolder(const std::string& prefix) {
    std::string pattern = (fs::temp_directory_path() / (prefix + ".XXXXXX")).string();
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

// The temporary folder of the synthetic file; main() resets it at exit, which removes the file.
inline std::unique_ptr<TempFolder>& SynthFolder() {
  static std::unique_ptr<TempFolder> folder;
  return folder;
}

// What a file getter gives (a file, an open database, a corpus), made on its first call only:
// make(value, reason) makes it and sets reason when it cannot; every call answers what that first
// call made, with its reason in error.
template <class Value>
class MadeOnce {
public:
  template <class Make>
  const Value& Get(std::string& error, Make make) {
    if (!tried_) {
      tried_ = true;
      make(value_, reason_);
    }
    error = reason_;
    return value_;
  }

private:
  Value value_{};
  std::string reason_;
  bool tried_ = false;
};

// --- the plain read ------------------------------------------------------------------------------

// Reads the file front to back with read() in chunks of the buffer's size; returns the bytes read
// and adds one byte per kTouchStride bytes to sum.
inline uint64_t PlainRead(const std::string& path, std::vector<uint8_t>& buffer, uint64_t& sum) {
  struct Fd {
    int fd;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
  } file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) throw std::runtime_error("open " + path + ": " + std::strerror(errno));
  uint64_t total = 0;
  for (;;) {
    const ssize_t n = ::read(file.fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("read " + path + ": " + std::strerror(errno));
    }
    if (n == 0) break;
    for (size_t i = 0; i < static_cast<size_t>(n); i += kTouchStride) sum += buffer[i];
    total += static_cast<uint64_t>(n);
  }
  return total;
}

// Reads the whole file once so that it lies in the page cache.
inline void WarmPageCache(const std::string& path) {
  std::vector<uint8_t> buffer(kChunk16MiB);
  uint64_t sum = 0;
  PlainRead(path, buffer, sum);
  benchmark::DoNotOptimize(sum);
}

// --- what was measured ---------------------------------------------------------------------------

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Writes the synthetic table file with write(bytes), asking for a little more than SynthBytes() so
// that the file is at least that large, and reports it on stderr with what write's statistics tell
// (pages, data and pointer pages, rows) and the time it took. Returns the file's size; reason is
// set when it came out smaller than asked.
template <class Write>
uint64_t WriteSynthTableFile(const std::string& path, std::string& reason, Write write) {
  const uint64_t want = SynthBytes();
  const auto start = std::chrono::steady_clock::now();
  const auto stats = write(want + want / 64);
  const double seconds = SecondsSince(start);
  const auto size = static_cast<uint64_t>(fs::file_size(path));
  std::fprintf(stderr,
               "synthetic file %s: %llu bytes, %u pages (%u data pages, %u pointer pages), %llu rows, "
               "written in %.1f s\n",
               path.c_str(), static_cast<unsigned long long>(size), stats.pages, stats.dataPages, stats.pointerPages,
               static_cast<unsigned long long>(stats.records), seconds);
  if (size < want) reason = "the synthetic file came out smaller than asked";
  return size;
}

// The runs of one call of a benchmark function: their total time and the fastest.
struct RunTimes {
  double seconds = 0;
  double best = 0;
  void Add(double run) {
    seconds += run;
    if (best == 0 || run < best) best = run;
  }
  [[nodiscard]] double Mean(const benchmark::State& state) const {
    return seconds / static_cast<double>(state.iterations());
  }
};

// Runs work() once per iteration of the benchmark loop and adds each run's time to runs; when a run
// throws, the benchmark is skipped with "<what> failed: <reason>" and the answer is false.
template <class Work>
bool TimedRuns(benchmark::State& state, RunTimes& runs, const char* what, Work work) {
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    try {
      work();
    } catch (const std::exception& e) {
      state.SkipWithError((std::string(what) + " failed: " + e.what()).c_str());
      return false;
    }
    runs.Add(SecondsSince(start));
  }
  return true;
}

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

// The plain reads of one file, by chunk size. A program's per-file timing derives from it.
struct PlainTiming {
  std::map<int64_t, Measured> plainByChunk;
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

// --- benchmarks ----------------------------------------------------------------------------------

// What getter(error) gives (a file, an open database, a corpus: anything that tests false when
// missing); when it gives nothing the benchmark is skipped with the error.
template <class Getter>
auto GetOrSkip(benchmark::State& state, Getter getter) {
  std::string error;
  auto got = getter(error);
  if (!got) state.SkipWithError(error.c_str());
  return got;
}

// One plain-read benchmark of the file getFile gives (anything with ->path and ->size), in chunks
// of state.range(0) bytes; the mean and best run go to timings[key].
template <class Timing, class Getter>
void PlainReadBenchmark(benchmark::State& state, std::map<std::string, Timing>& timings, const std::string& key,
                        Getter getFile) {
  const auto file = GetOrSkip(state, getFile);
  if (!file) return;
  const auto chunk = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(chunk);
  RunTimes runs;
  uint64_t sum = 0;
  const bool ran = TimedRuns(state, runs, "plain read", [&] {
    if (PlainRead(file->path, buffer, sum) != file->size) throw std::runtime_error("it did not read the whole file");
    benchmark::DoNotOptimize(sum);
  });
  if (!ran) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file->size));
  timings[key].plainByChunk[state.range(0)].Add(runs.Mean(state), runs.best);
}

// Registers PlainRead/<key> (1 MiB and 16 MiB chunks), then <name>/<key> running work(state, key,
// getFile). Registration order is run order: the plain reads of a file run before the work measured
// against them.
template <class Timing, class Getter>
void RegisterAgainstPlainRead(std::map<std::string, Timing>& timings, const std::string& name,
                              void (*work)(benchmark::State&, const std::string&, Getter),
                              const std::string& key, Getter getFile, double minTime) {
  benchmark::RegisterBenchmark(("PlainRead/" + key).c_str(),
                               [&timings, key, getFile](benchmark::State& s) {
                                 PlainReadBenchmark(s, timings, key, getFile);
                               })
      ->ArgName("chunk")
      ->Arg(kChunk1MiB)
      ->Arg(kChunk16MiB)
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((name + "/" + key).c_str(),
                               [work, key, getFile](benchmark::State& s) { work(s, key, getFile); })
      ->UseRealTime()
      ->MinTime(minTime)
      ->Unit(benchmark::kMillisecond);
}

// Runs the registered benchmarks with the command line's options; false on an option it does not
// know (the program then exits with 1).
inline bool RunBenchmarks(int& argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return true;
}

}  // namespace tolvenik::bench
