// The log viewer on a large log: opening it with its end on screen, reading it again after lines
// were added, and a search that has to walk to the last line; against a plain sequential read of
// the same file in the same run. The log (200 MB; TOLVENIK_BENCH_LOG_MIB sets another size) is
// written to the temporary folder and removed after.

#include <QApplication>
#include <QComboBox>
#include <cstdio>
#include <fstream>

#include "BenchSupport.h"
#include "uDocumentSearch.h"
#include "ufrTextViewer.h"

namespace tolvenik::extractor {
namespace {

// LogFile() writes this text once, after the numbered lines, and none of those contain it, so a
// search cannot stop early.
constexpr const char* kLastLineMark = "the-last-line-of-the-log";

// Text that does not start with a number gives 0 from strtoull and falls back to the default, as 0
// itself does; "50" gives 50 * kMiB.
uint64_t LogBytes() {
  if (const char* env = std::getenv("TOLVENIK_BENCH_LOG_MIB"); env && *env) {
    const unsigned long long mib = std::strtoull(env, nullptr, 10);
    if (mib > 0) return mib * bench::kMiB;
  }
  return 200 * bench::kMiB;
}

// A log as a badly damaged database writes it: numbered lines of page and record faults.
const std::string& LogFile() {
  // Static, so the folder outlives the first call and every benchmark works on the same log.
  static std::unique_ptr<bench::TempFolder> folder;
  static std::string path;
  if (!path.empty()) return path;
  folder = std::make_unique<bench::TempFolder>("tolvenik-log-bench");
  path = (folder->Path() / "big.LOG").string();
  std::ofstream out(path, std::ios::binary);
  out << "Vantorell Tolvenik - Extractor started at 2026-12-17 13:47:52\r\n";
  // Counts the numbered lines only. The loop stops at the first line that reaches the wanted size,
  // so the file ends slightly larger.
  uint64_t written = 0;
  char line[160];
  for (uint64_t n = 1; written < LogBytes(); ++n) {
    // For n = 100 the line reads "[100] 13:47:40.100 Error> Page 703: record 3 of relation 148 is
    // damaged; it is skipped." snprintf returns the untruncated length, so a longer format must
    // still fit the buffer or out.write would read past it.
    const int len = std::snprintf(line, sizeof line,
                                  "[%llu] 13:47:%02llu.%03llu Error> Page %llu: record %llu of relation %llu is damaged; "
                                  "it is skipped.\r\n",
                                  static_cast<unsigned long long>(n), static_cast<unsigned long long>(n % 60),
                                  static_cast<unsigned long long>(n % 1000), static_cast<unsigned long long>(n * 7 + 3),
                                  static_cast<unsigned long long>(n % 97), static_cast<unsigned long long>(128 + n % 40));
    out.write(line, len);
    written += static_cast<uint64_t>(len);
  }
  out << "[0] 13:59:59.999 Info> " << kLastLineMark << "\r\n";
  return path;
}

// The first call needs the QApplication from main. The widget is never deleted, so no destructor
// runs after the application is gone.
TfrTextViewer& Viewer() {
  static TfrTextViewer* viewer = [] {
    auto* v = new TfrTextViewer;
    v->resize(1100, 600);
    v->show();
    return v;
  }();
  return *viewer;
}

// repaint() paints before it returns, which puts the drawing inside the timed loop; update() would
// wait for an event loop that does not run here.
void ShowNow(TfrTextViewer& v) { v.ATLogViewer->viewport()->repaint(); }

void BM_PlainRead(benchmark::State& state) {
  const std::string& path = LogFile();
  std::vector<uint8_t> buffer(bench::kChunk16MiB);
  uint64_t sum = 0, bytes = 0;
  for (auto _ : state) bytes = bench::PlainRead(path, buffer, sum);
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_OpenWithItsEndShown(benchmark::State& state) {
  const QString path = QString::fromStdString(LogFile());
  TfrTextViewer& v = Viewer();
  for (auto _ : state) {
    v.SetFile(path);
    ShowNow(v);
  }
  state.counters["lines"] = static_cast<double>(v.Document().LineCount());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.Document().Size()));
}

// The file grows by 38 bytes per iteration and keeps the added lines, so a benchmark that runs
// later sees a longer log.
void BM_ReloadAfterLinesWereAdded(benchmark::State& state) {
  const std::string& file = LogFile();
  TfrTextViewer& v = Viewer();
  v.SetFile(QString::fromStdString(file));
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (auto _ : state) {
    out << "[0] 13:59:59.999 Info> one more line\r\n";
    // Without the flush the line could stay in the stream's buffer and Reload() would find the
    // file unchanged.
    out.flush();
    v.Reload();
    ShowNow(v);
  }
}

void BM_SearchToTheLastLine(benchmark::State& state) {
  TfrTextViewer& v = Viewer();
  v.SetFile(QString::fromStdString(LogFile()));
  // Stays -1 in the found_line counter when the mark was not found.
  int64_t foundLine = -1;
  for (auto _ : state) {
    const TDocumentSearchResult r =
        FindInDocument(v.Document(), QString::fromLatin1(kLastLineMark), {}, false, {}, [] { return true; });
    foundLine = r.found ? r.found->line : -1;
  }
  state.counters["found_line"] = static_cast<double>(foundLine);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * v.Document().Size()));
}

}  // namespace
}  // namespace tolvenik::extractor

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. A value
  // already in the environment wins.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using namespace tolvenik::extractor;
  benchmark::RegisterBenchmark("PlainRead", BM_PlainRead)->Unit(benchmark::kMillisecond)->MinTime(2);
  benchmark::RegisterBenchmark("OpenWithItsEndShown", BM_OpenWithItsEndShown)->Unit(benchmark::kMillisecond)->MinTime(2);
  benchmark::RegisterBenchmark("ReloadAfterLinesWereAdded", BM_ReloadAfterLinesWereAdded)
      ->Unit(benchmark::kMillisecond)
      ->MinTime(1);
  benchmark::RegisterBenchmark("SearchToTheLastLine", BM_SearchToTheLastLine)->Unit(benchmark::kMillisecond)->MinTime(2);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
