// Prepared inserts through the client wrapper against the same loop written on the bare C API.
//
// Each run starts a transaction, prepares "insert into <table> (i, s, v, ts) values (?, ?, ?, ?)",
// inserts kRows rows (INTEGER, VARCHAR(40) in UTF8, DOUBLE PRECISION, TIMESTAMP) and commits. The
// bare loop calls the client library's functions with an XSQLDA of its own, filled once and
// rewritten per row; the wrapper loop uses TFbTransaction and TFbStatement's binders. Both load the
// same client library and compute the same values.
//
// Two targets: the test server (TOLVENIK_FB_HOST, _PORT, _DATA, _USER, _PASSWORD, as the tests read
// them; skipped when unset) and a local file without a server, opened by the engine provider of
// the client library (FIREBIRD is set to the packages' root when the environment has none). Each
// target gets a database of its own, dropped at the end. The two loops take turns over a few rounds;
// the program prints the wrapper's throughput as a share of the bare loop's, by the median of the
// rounds' means and by the best single run.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbLibrary.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"

using namespace tolvenik;
using namespace tolvenik::fbclient;

namespace {

constexpr int kRows = 2000;
constexpr int kRounds = 5;
constexpr const char* kPackagesRoot = "/usr/lib/x86_64-linux-gnu/firebird/3.0";

// The values of row r, the same for both loops.
struct RowValues {
  std::vector<std::string> texts;
  RowValues() {
    texts.reserve(kRows);
    for (int r = 0; r < kRows; ++r) texts.push_back("row " + std::to_string(r) + " of the benchmark \xC3\xBC");
  }
  static double Double(int r) { return r * 0.25; }
  static TFbTimestamp Stamp(int r) { return {{2024, 1, 1 + r % 28}, {r % 24, r % 60, (r / 60) % 60, r % 10000}}; }
};

const RowValues& Values() {
  static const RowValues values;
  return values;
}

// A target: an open attachment to a database of its own with the two tables.
struct Target {
  std::optional<TFbAttachment> db;
  std::string error;
};

std::map<std::string, Target>& Targets() {
  static std::map<std::string, Target> targets;
  return targets;
}

std::optional<TFbConnectParams> TargetParams(const std::string& name, std::string& error) {
  TFbConnectParams params;
  params.charset = "UTF8";
  const std::string file = "fbclient_bench_" + std::to_string(getpid()) + ".fdb";
  if (name == "Server") {
    std::string missing;
    auto env = [&](const char* variable) {
      const char* value = std::getenv(variable);
      if (value == nullptr || *value == '\0') missing += std::string(missing.empty() ? "" : ", ") + variable;
      return std::string(value != nullptr ? value : "");
    };
    const std::string host = env("TOLVENIK_FB_HOST"), port = env("TOLVENIK_FB_PORT"), data = env("TOLVENIK_FB_DATA");
    params.user = env("TOLVENIK_FB_USER");
    params.password = env("TOLVENIK_FB_PASSWORD");
    if (!missing.empty()) {
      error = "No test server: set " + missing;
      return std::nullopt;
    }
    params.database = host + "/" + port + ":" + data + "/" + file;
  } else {
    params.user = "SYSDBA";
    params.database = (std::filesystem::temp_directory_path() / file).string();
  }
  return params;
}

TFbAttachment* OpenTarget(const std::string& name, std::string& error) {
  Target& target = Targets()[name];
  if (!target.db && target.error.empty()) {
    try {
      const auto params = TargetParams(name, target.error);
      if (params) {
        TFbCreateParams create;
        create.forced_writes = false;
        create.default_charset = "UTF8";
        target.db.emplace(TFbAttachment::Create(*params, create));
        for (const char* table : {"t_bare", "t_wrapper"}) {
          TFbTransaction tr(*target.db);
          TFbStatement(tr, std::string("create table ") + table +
                               " (i integer, s varchar(40), v double precision, ts timestamp)")
              .Execute();
          tr.Commit();
        }
      }
    } catch (const std::exception& e) {
      target.error = e.what();
    }
  }
  error = target.error;
  return target.db ? &*target.db : nullptr;
}

void Check(const TFbLibrary& lib, const ISC_STATUS* status, const char* what) { CheckStatus(lib, status, what); }

// The bare loop: the client library's functions and an XSQLDA of its own.
void InsertBare(TFbAttachment& db) {
  const TFbLibrary& lib = db.Library();
  const RowValues& values = Values();
  ISC_STATUS_ARRAY status{};
  isc_tr_handle tr = 0;
  static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
  lib.start_transaction(status, &tr, 1, db.Handle(), static_cast<long>(sizeof tpb), tpb);
  Check(lib, status, "start");
  isc_stmt_handle stmt = 0;
  lib.dsql_allocate_statement(status, db.Handle(), &stmt);
  Check(lib, status, "allocate");
  static const char sql[] = "insert into t_bare (i, s, v, ts) values (?, ?, ?, ?)";
  lib.dsql_prepare(status, &tr, &stmt, 0, sql, 3, nullptr);
  Check(lib, status, "prepare");
  std::unique_ptr<XSQLDA, decltype(&std::free)> in(static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(4))), &std::free);
  in->version = SQLDA_VERSION1;
  in->sqln = 4;
  lib.dsql_describe_bind(status, &stmt, SQLDA_VERSION1, in.get());
  Check(lib, status, "describe");
  if (in->sqld != 4) throw std::runtime_error("four parameters expected");

  ISC_LONG i = 0;
  std::vector<char> text(static_cast<std::size_t>(in->sqlvar[1].sqllen) + 2);
  double v = 0;
  ISC_TIMESTAMP ts{};
  short nulls[4] = {0, 0, 0, 0};
  XSQLVAR* var = in->sqlvar;
  var[0].sqltype = SQL_LONG | 1, var[0].sqldata = reinterpret_cast<char*>(&i);
  var[1].sqltype = SQL_VARYING | 1, var[1].sqldata = text.data(), var[1].sqlsubtype = kCharsetUtf8;
  var[2].sqltype = SQL_DOUBLE | 1, var[2].sqldata = reinterpret_cast<char*>(&v);
  var[3].sqltype = SQL_TIMESTAMP | 1, var[3].sqldata = reinterpret_cast<char*>(&ts);
  for (int p = 0; p < 4; ++p) var[p].sqlind = &nulls[p];

  for (int r = 0; r < kRows; ++r) {
    i = r;
    const std::string& s = values.texts[static_cast<std::size_t>(r)];
    if (s.size() > static_cast<std::size_t>(var[1].sqllen)) throw std::runtime_error("text too long");
    const auto length = static_cast<short>(s.size());
    std::memcpy(text.data(), &length, 2);
    std::memcpy(text.data() + 2, s.data(), s.size());
    v = RowValues::Double(r);
    const TFbTimestamp stamp = RowValues::Stamp(r);
    ts.timestamp_date = EncodeDate(stamp.date);
    ts.timestamp_time = EncodeTime(stamp.time);
    lib.dsql_execute2(status, &tr, &stmt, SQLDA_VERSION1, in.get(), nullptr);
    Check(lib, status, "execute");
  }
  lib.dsql_free_statement(status, &stmt, DSQL_drop);
  Check(lib, status, "free");
  lib.commit_transaction(status, &tr);
  Check(lib, status, "commit");
}

void InsertWrapper(TFbAttachment& db) {
  const RowValues& values = Values();
  TFbTransaction tr(db);
  TFbStatement insert(tr, "insert into t_wrapper (i, s, v, ts) values (?, ?, ?, ?)");
  for (int r = 0; r < kRows; ++r) {
    insert.SetInt64(0, r);
    insert.SetText(1, values.texts[static_cast<std::size_t>(r)], kCharsetUtf8);
    insert.SetDouble(2, RowValues::Double(r));
    insert.SetTimestamp(3, RowValues::Stamp(r));
    insert.Execute();
  }
  tr.Commit();
}

// The mean and the best run of each round, by "Bare/<target>" and "Wrapper/<target>".
struct Rounds {
  std::vector<double> means;
  double best = 0;
};

std::map<std::string, Rounds>& Timings() {
  static std::map<std::string, Rounds> timings;
  return timings;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

void Inserts(benchmark::State& state, const std::string& target, bool wrapper) {
  std::string error;
  TFbAttachment* db = OpenTarget(target, error);
  if (db == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  bench::RunTimes runs;
  const bool ran = bench::TimedRuns(state, runs, wrapper ? "wrapper inserts" : "bare inserts", [&] {
    if (wrapper) InsertWrapper(*db);
    else InsertBare(*db);
  });
  if (!ran) return;
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  Rounds& rounds = Timings()[(wrapper ? "Wrapper/" : "Bare/") + target];
  rounds.means.push_back(runs.Mean(state));
  if (rounds.best == 0 || runs.best < rounds.best) rounds.best = runs.best;
}

void DropTargets() {
  for (auto& [name, target] : Targets()) {
    if (!target.db) continue;
    try {
      target.db->Drop();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Cannot drop the %s database: %s\n", name.c_str(), e.what());
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The engine provider finds its plugins and messages under FIREBIRD; the packages keep them in
  // their root folder. Set before the client library is loaded.
  setenv("FIREBIRD", kPackagesRoot, 0);
  // The two loops take turns, a few rounds each, so that a busy moment of the machine falls on both.
  for (const char* target : {"Server", "Embedded"}) {
    for (int round = 1; round <= kRounds; ++round) {
      for (const bool wrapper : {false, true}) {
        const std::string name = std::string(wrapper ? "Wrapper/" : "Bare/") + target + "/round:" + std::to_string(round);
        benchmark::RegisterBenchmark(name.c_str(), [target, wrapper](benchmark::State& s) { Inserts(s, target, wrapper); })
            ->UseRealTime()
            ->MinTime(1.0)
            ->Unit(benchmark::kMillisecond);
      }
    }
  }
  const bool ok = bench::RunBenchmarks(argc, argv);
  DropTargets();
  if (!ok) return 1;
  for (const char* target : {"Server", "Embedded"}) {
    const auto bare = Timings().find(std::string("Bare/") + target);
    const auto wrapper = Timings().find(std::string("Wrapper/") + target);
    if (bare == Timings().end() || wrapper == Timings().end()) continue;
    std::printf("%s: wrapper throughput / bare throughput = %.3f by the median of the rounds' means, %.3f by the best run\n",
                target, Median(bare->second.means) / Median(wrapper->second.means), bare->second.best / wrapper->second.best);
  }
  return 0;
}
