// Opening a database in the extractor's main window (offscreen) against the engine's own work for
// the same open in the same run: the census, the high-level structure, the relation list's fill,
// the generators and the index DDL. The window adds its views, status texts and message pumping;
// the goal is at most 1.2 times the engine alone.
//
// Files: fb25-16k-taskscheduler.fdb from the test data folder (skipped when missing) and a
// synthetic database of 4096-byte pages, 1 GiB (TOLVENIK_BENCH_SYNTH_MIB sets another size),
// written once into a temporary folder and removed at exit.

#include <QApplication>
#include <QCheckBox>
#include <cstdio>

#include "BenchSupport.h"
#include "SynthDb.h"
#include "SynthLargeTable.h"
#include "census/uLowestDBStructure.h"
#include "file/uGDBFile.h"
#include "seams/uFileNames.h"
#include "seams/uZtLogger2.h"
#include "uExtractorApp.h"
#include "uHighestDBStructure.h"
#include "uRelationList.h"

namespace tolvenik::extractor {
namespace {

namespace fs = std::filesystem;

std::string SynthPath() {
  static std::string path;
  if (!path.empty()) return path;
  bench::SynthFolder() = std::make_unique<bench::TempFolder>("open_window_bench");
  path = (bench::SynthFolder()->Path() / "synth-4k.fdb").string();
  synth::SynthOptions options;
  options.pageSize = 4096;
  const uint64_t want = bench::SynthBytes();
  synth::SynthDb::WriteLargeFile(path, want + want / 64, options, 128);
  bench::WarmPageCache(path);
  return path;
}

std::string FileFor(const std::string& key, benchmark::State& state) {
  if (key == "synth") return SynthPath();
  std::string error;
  const auto path = bench::TestFile("fb25-16k-taskscheduler.fdb", error);
  if (!path) {
    state.SkipWithError(error.c_str());
    return {};
  }
  bench::WarmPageCache(path->string());
  return path->string();
}

std::unique_ptr<TExtractorApp>& AppHolder() {
  static std::unique_ptr<TExtractorApp> app;
  return app;
}

TExtractorApp& App() {
  std::unique_ptr<TExtractorApp>& app = AppHolder();
  if (app) return *app;
  app = [] {
    static bench::TempFolder folder("open_window_bench_data");
    TMainEnvironment env;
    env.settings = SettingsFile(QString::fromStdString((folder.Path() / "settings.ini").string()));
    env.userDataFolder = QString::fromStdString((folder.Path() / "data").string()) + "/";
    auto a = std::make_unique<TExtractorApp>(env);
    if (!a->Start()) throw std::runtime_error("the extractor did not start");
    a->MainWindow()->findChild<QCheckBox*>("cbInvokeDialogOnDBOpen")->setChecked(false);
    a->MainWindow()->show();
    return a;
  }();
  return *app;
}

void BM_OpenInWindow(benchmark::State& state, const std::string& key) {
  const std::string file = FileFor(key, state);
  if (file.empty()) return;
  TfmMain& w = *App().MainWindow();
  for (auto _ : state) {
    w.OpenDatabase({QString::fromStdString(file)});
    if (!w.IsSourceOpen()) {
      state.SkipWithError("the window did not open the file");
      return;
    }
    state.PauseTiming();
    w.CloseDatabase();
    state.ResumeTiming();
  }
}

void BM_EngineAlone(benchmark::State& state, const std::string& key) {
  const std::string file = FileFor(key, state);
  if (file.empty()) return;
  for (auto _ : state) {
    bool ask = false;
    TODSPair pair{};
    std::vector<std::unique_ptr<TGDBFile>> volumes;
    volumes.push_back(std::make_unique<TGDBFile>(file, ask, pair));
    TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
    THighestDBStructure highest(&lowest);
    TRelationList list;
    FillRelationList(highest, {}, list);
    std::vector<TGeneratorValue> generators;
    highest.FillGenerators(generators);
    std::vector<std::string> lines;
    highest.ExtractIndicesDDL(lines, true);
    benchmark::DoNotOptimize(list.Count());
  }
}

}  // namespace
}  // namespace tolvenik::extractor

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  using namespace tolvenik::extractor;
  tolvenik::SetApplicationTitle("Vantorell Tolvenik - Extractor");
  for (const std::string key : {"real", "synth"}) {
    benchmark::RegisterBenchmark(("EngineAlone/" + key).c_str(), BM_EngineAlone, key)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(key == "real" ? 2 : 5);
    benchmark::RegisterBenchmark(("OpenInWindow/" + key).c_str(), BM_OpenInWindow, key)
        ->Unit(benchmark::kMillisecond)
        ->MinTime(key == "real" ? 2 : 5);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  AppHolder().reset();  // the windows go before the application
  tolvenik::FreeZTLogger();
  tolvenik::bench::SynthFolder().reset();
  return 0;
}
