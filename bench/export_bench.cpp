// The export of one relation's rows into a live target (ExportTableData, integrity "Not Manage",
// commit group 1000) against a bare loop on the same connection and against the server's own
// restore of the same rows, in the same run.
//
// How to run it: it needs the private Firebird 3 server of the tests (scripts/fb3-server.sh) and
// finds it through TOLVENIK_FB_HOST, _PORT, _DATA, _USER and _PASSWORD; without them every
// benchmark is skipped with a message saying which are missing. scripts/bench.sh starts a server,
// builds in Release and runs it with the other benchmarks; by hand, with a server running:
//     build-bench/bench/export_bench [--benchmark_filter=synth]
// TOLVENIK_BENCH_EXPORT_ROWS sets the least row count of the synthetic source (200000 by default),
// TOLVENIK_BENCH_EXPORT_RUNS the rounds (4 by default).
//
// Sources (each copied or written into a temporary folder first, the census run and the relation's
// DDL built once):
//   taskscheduler, memorytest, msg   the user table with the most data pages of
//          fb25-16k-taskscheduler.fdb (JOBQ, 22,758 rows), ods10.1-8k-memorytest.fdb (TEST_TABLE,
//          9,271 rows) and ods10.0-1k-msg.gdb (TRANSMSGS, 6,504 rows) from the test data folder
//          (TOLVENIK_TESTDATA overrides it); skipped when missing. These hold the most rows of the
//          test files: the larger fb25-4k-driver-types.gdb has one row in all its tables.
//   synth  a synthetic database of 4096-byte pages holding at least 200,000 rows of INTEGER,
//          NUMERIC(9,2), DATE (a tenth NULL), TIMESTAMP and CHAR(40) (SynthLargeTable, Mixed rows).
// Each source gets a target database of its own on the server (dialect 3, UTF8, forced writes off),
// the connection held by a TdmData as the export holds it, and a table made by the relation's DDL as
// the engine writes it. Before every run the table is dropped and made again (not timed).
//
// Benchmarks, per source: rounds (4 by default) of one run of the bare loop and one of the export,
// the bare loop first in odd rounds and second in even ones, then the restore:
//   Bare/<key>     the values of every row, read once beforehand from the engine into memory (each
//                  record bound as the export binds it, through a recording parameter sink that
//                  converts as TFbParameterSink does), bound through TFbStatement into the same
//                  prepared INSERT on the same connection, committed every 1000 rows and at the end.
//   Export/<key>   ExportTableData from data page 1, commit group "1000", names quoted: the rows
//                  read from the file, bound and inserted. vs_bare is its rows/s over the bare
//                  loop's (by the mean of the runs so far, vs_bare_best by the fastest); the goal is
//                  at least 0.9.
//   Restore/<key>  gbak -c through the service manager of a backup made (once, not timed) with
//                  gbak -b from the target database holding the rows of one more export; the user and
//                  password go to gbak through ISC_USER and ISC_PASSWORD, never on its command line.
//                  The restored database keeps the target's forced writes (off). Its time includes
//                  the start of gbak and the creation of the database.
// Each reports rows/s (rows over the mean of all runs of that work on that source so far) and
// rows/s_best (over the fastest); the program prints a table of them at the end. The time is
// measured by the program (manual time). An untimed bare loop runs once before the first round, so
// that the target database has grown to hold the rows.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "SynthLargeTable.h"
#include "census/uLowestDBStructure.h"
#include "file/uGDBFile.h"
#include "rows/uTableExtractor.h"
#include "system/uRecords.h"
#include "uCharsets.h"
#include "uData.h"
#include "uExportAll.h"
#include "uFbAttachment.h"
#include "uFbError.h"
#include "uFbParameterSink.h"
#include "uFbStatement.h"
#include "uFbTransaction.h"
#include "uFbValues.h"
#include "uHighestDBStructure.h"
#include "uTableExport.h"
#include "uTargetConnection.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace tolvenik;
using fbclient::TFbStatement;
using fbclient::TFbTransaction;

namespace {

constexpr int kCommitGroup = 1000;
constexpr const char* kCommitGroupText = "1000";
constexpr uint64_t kDefaultSynthRows = 200000;
constexpr int kDefaultRuns = 4;
constexpr uint32_t kSynthPageSize = 4096;
constexpr uint16_t kSynthRelation = 128;
constexpr const char* kSynthRelationName = "SYNTH_ROWS";
constexpr const char* kGbak = "gbak";
constexpr int kCharsetUnicodeFss = 3;
constexpr int kCharsetIdMask = 0xFF;
constexpr short kBlobSubTypeText = 1;

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  if (const char* env = std::getenv(name); env && *env) {
    const unsigned long long value = std::strtoull(env, nullptr, 10);
    if (value > 0) return value;
  }
  return fallback;
}

int Runs() { return static_cast<int>(EnvNumber("TOLVENIK_BENCH_EXPORT_RUNS", kDefaultRuns)); }

// --- the server ----------------------------------------------------------------------------------

struct Server {
  std::string host, port, data, user, password;
  [[nodiscard]] std::string Prefix() const { return host + "/" + port; }
  [[nodiscard]] std::string ServiceManager() const { return Prefix() + ":service_mgr"; }
};

// The server of the environment; nothing, and which variables are missing in error, without it.
std::optional<Server> ServerFromEnvironment(std::string& error) {
  std::string missing;
  auto env = [&](const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') missing += std::string(missing.empty() ? "" : ", ") + variable;
    return std::string(value != nullptr ? value : "");
  };
  Server s{env("TOLVENIK_FB_HOST"), env("TOLVENIK_FB_PORT"), env("TOLVENIK_FB_DATA"), env("TOLVENIK_FB_USER"),
           env("TOLVENIK_FB_PASSWORD")};
  if (!missing.empty()) {
    error = "no Firebird test server: set " + missing + " (see scripts/fb3-server.sh)";
    return std::nullopt;
  }
  return s;
}

// Runs gbak with the arguments; the user and password go through its environment only.
void RunGbak(const Server& server, const std::vector<std::string>& arguments) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, "ISC_USER=", 9) != 0 && std::strncmp(*e, "ISC_PASSWORD=", 13) != 0) env.emplace_back(*e);
  env.push_back("ISC_USER=" + server.user);
  env.push_back("ISC_PASSWORD=" + server.password);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{kGbak};
  args.insert(args.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int rc = ::posix_spawnp(&pid, kGbak, nullptr, nullptr, argv.data(), envp.data()); rc != 0)
    throw std::runtime_error(std::string("cannot start gbak: ") + std::strerror(rc));
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) throw std::runtime_error(std::string("waitpid: ") + std::strerror(errno));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("gbak " + arguments.front() + " failed (status " + std::to_string(status) + ")");
}

// --- the log -------------------------------------------------------------------------------------

// Counts the log lines by level and keeps the first error texts.
class CountingLog : public IEngineLog {
  static constexpr size_t kKeptErrors = 20;

public:
  void Error(const std::string& text) override { AddError(text); }
  void Warning(const std::string&) override { ++warnings; }
  void Info(const std::string&) override {}
  void DebugInfo(const std::string&) override {}
  void ExportError(const std::string& text) override { AddError(text); }
  void ExportWarning(const std::string&) override { ++warnings; }
  void ExportInfo(const std::string&) override {}
  void Reset() { *this = CountingLog(); }
  uint64_t errors = 0;
  uint64_t warnings = 0;
  std::vector<std::string> firstErrors;

private:
  void AddError(const std::string& text) {
    ++errors;
    if (firstErrors.size() < kKeptErrors) firstErrors.push_back(text);
  }
};

CountingLog& Log() {
  static CountingLog log;
  return log;
}

// --- the values of the bare loop -----------------------------------------------------------------

// One parameter value as it goes into TFbStatement.
struct Value {
  enum Kind : uint8_t { Null, Int, Scaled, Float, Double, Date, Time, Stamp, Text, Bool, Blob };
  Kind kind = Null;
  int scale = 0;
  int charset = 0;
  int64_t integer = 0;
  double real = 0;
  fbclient::TFbTimestamp stamp;
  std::string bytes;
};
using Row = std::vector<Value>;

Value Make(Value::Kind kind) {
  Value v;
  v.kind = kind;
  return v;
}
Value MakeInt(Value::Kind kind, int64_t integer, int scale = 0) {
  Value v = Make(kind);
  v.integer = integer;
  v.scale = scale;
  return v;
}
Value MakeReal(Value::Kind kind, double real) {
  Value v = Make(kind);
  v.real = real;
  return v;
}
Value MakeBytes(Value::Kind kind, std::string_view bytes, int charset = 0) {
  Value v = Make(kind);
  v.bytes = std::string(bytes);
  v.charset = charset;
  return v;
}

void Bind(TFbStatement& insert, int index, const Value& v) {
  switch (v.kind) {
    case Value::Null: insert.SetNull(index); break;
    case Value::Int: insert.SetInt64(index, v.integer, v.scale); break;
    case Value::Scaled: insert.SetScaledInt64(index, v.integer, v.scale); break;
    case Value::Float: insert.SetFloat(index, static_cast<float>(v.real)); break;
    case Value::Double: insert.SetDouble(index, v.real); break;
    case Value::Date: insert.SetDate(index, v.stamp.date); break;
    case Value::Time: insert.SetTime(index, v.stamp.time); break;
    case Value::Stamp: insert.SetTimestamp(index, v.stamp); break;
    case Value::Text: insert.SetText(index, v.bytes, v.charset); break;
    case Value::Bool: insert.SetBoolean(index, v.integer != 0); break;
    case Value::Blob: insert.SetBlob(index, v.bytes); break;
  }
}

// A parameter sink that keeps what TFbParameterSink would bind, converted the same way, so that the
// bare loop binds the very values the export binds. The statement gives the parameters' types.
class RecordingSink final : public IParameterSink {
public:
  RecordingSink(const TFbStatement& statement, TTextTarget text) : statement_(statement), text_(std::move(text)) {}
  Row row;

  void SetNull(int index, bool isNull) override {
    if (isNull) At(index) = Value{};
  }
  void SetInt16(int index, int16_t value) override { SetInt(index, value, 0); }
  void SetInt32(int index, int32_t value) override { SetInt(index, value, 0); }
  void SetInt64(int index, int64_t value) override { SetInt(index, value, 0); }
  void SetFloat(int index, float value) override { At(index) = MakeReal(Value::Float, value); }
  void SetDouble(int index, double value) override { At(index) = MakeReal(Value::Double, value); }
  void SetVariantText(int index, const std::string& text) override {
    int64_t mantissa = 0;
    int decimals = 0;
    if (!ParseScaledText(text, mantissa, decimals))
      throw std::runtime_error("Not an exact number that fits 64 bits: \"" + text + "\"");
    At(index) = MakeInt(Value::Scaled, mantissa, -decimals);
  }
  void SetDate(int index, double value) override { SetStamp(index, Value::Date, value); }
  void SetTime(int index, double value) override { SetStamp(index, Value::Time, value); }
  void SetDateTime(int index, double value) override { SetStamp(index, Value::Stamp, value); }
  void SetUtf8Text(int index, const std::string& utf8, int charsetId) override { BindText(index, utf8, charsetId, true); }
  void SetAnsiText(int index, const std::string& bytes, int charsetId) override {
    BindText(index, bytes, charsetId, false);
  }
  void SetBoolean(int index, uint8_t value) override { At(index) = MakeInt(Value::Bool, value != 0); }
  void SetBlob(int index, ByteSpan contents, int subType, int charsetId) override {
    const std::string_view bytes(reinterpret_cast<const char*>(contents.data()), contents.size());
    if (subType != kBlobSubTypeText) At(index) = MakeBytes(Value::Blob, bytes);
    else BindText(index, bytes, charsetId, IsValidUtf8(bytes));
  }

private:
  Value& At(int index) { return row.at(static_cast<size_t>(index)); }
  void SetInt(int index, int64_t value, int scale) {
    At(index) = MakeInt(Value::Int, value, scale);
  }
  void SetStamp(int index, Value::Kind kind, double value) {
    ISC_DATE day = 0;
    ISC_TIME time = 0;
    DateTimeNumberToServer(value, day, time);
    Value v = Make(kind);
    v.stamp = {fbclient::DecodeDate(day), fbclient::DecodeTime(time)};
    At(index) = std::move(v);
  }
  static bool IsUtf8Charset(int id) { return id == fbclient::kCharsetUtf8 || id == kCharsetUnicodeFss; }
  void Text(int index, std::string_view bytes, int charset) {
    At(index) = MakeBytes(Value::Text, bytes, charset);
  }
  void BindText(int index, std::string_view bytes, int charsetId, bool decodedAsUtf8) {
    const fbclient::TFbDescriptor& d = statement_.Param(index);
    const bool raw = d.type == SQL_BLOB ? d.subtype != kBlobSubTypeText || (d.scale & kCharsetIdMask) == 1
                                        : (d.type == SQL_TEXT || d.type == SQL_VARYING) &&
                                              (d.subtype & kCharsetIdMask) == fbclient::kCharsetOctets;
    if (raw) {
      if (d.type == SQL_BLOB) At(index) = MakeBytes(Value::Blob, bytes);
      else Text(index, bytes, fbclient::kCharsetOctets);
      return;
    }
    const bool declared = charsetId >= 2 && !CodecOfCharsetId(charsetId).empty();
    if (!text_.utf8Attachment) {
      Text(index, bytes, declared ? charsetId : text_.attachmentCharsetId);
      return;
    }
    if ((declared && IsUtf8Charset(charsetId) && IsValidUtf8(bytes)) || (!declared && decodedAsUtf8)) {
      Text(index, bytes, fbclient::kCharsetUtf8);
      return;
    }
    // A byte that does not convert becomes "?" for a target column of a narrow charset.
    const int target = (d.type == SQL_BLOB ? d.scale : d.subtype) & kCharsetIdMask;
    const bool narrow = target >= 2 && !CodecOfCharsetId(target).empty() && !IsUtf8Charset(target);
    Text(index,
         converter_.Convert(bytes, declared ? CodecOfCharsetId(charsetId) : text_.sourceCodec, nullptr,
                            narrow ? "?" : kUtf8Replacement),
         fbclient::kCharsetUtf8);
  }

  const TFbStatement& statement_;
  TTextTarget text_;
  TUtf8Converter converter_;
};

// --- sources -------------------------------------------------------------------------------------

// Every timed run of one kind of work on one source, over all the benchmarks that ran it.
struct Measured {
  bench::RunTimes times;
  uint64_t runs = 0;
  uint64_t rows = 0;  // of one run
  void Add(double seconds, uint64_t rowsOfRun) {
    times.Add(seconds);
    ++runs;
    rows = rowsOfRun;
  }
  // Rows over the mean run, and over the fastest.
  [[nodiscard]] double Rate() const {
    return times.seconds > 0 ? static_cast<double>(rows * runs) / times.seconds : 0;
  }
  [[nodiscard]] double BestRate() const { return times.best > 0 ? static_cast<double>(rows) / times.best : 0; }
};

// One source relation with its target: everything made once for the run.
struct Source {
  std::string key;
  std::unique_ptr<bench::TempFolder> folder;
  std::unique_ptr<TLowestDBStructure> lowest;
  std::unique_ptr<THighestDBStructure> highest;
  TExportRelation relation;
  std::string ddl;
  std::string dropSql;
  std::string insertSql;
  std::vector<Row> rows;     // the values of the bare loop
  uint64_t unboundRows = 0;  // records the recording sink could not take (the export skips them too)
  std::vector<std::string> expectedErrors;  // error lines a run of this source writes by design
  std::unique_ptr<TdmData> data;
  std::string targetPath;
  Measured bare, exported, restored;
  std::string restoreError;

  ~Source() {
    if (data && data->IsConnected()) {
      try {
        data->ExportDataBase().Attachment().Drop();
      } catch (const std::exception&) {
      }
    }
  }
};

std::map<std::string, std::unique_ptr<Source>>& Sources() {
  static std::map<std::string, std::unique_ptr<Source>> sources;
  return sources;
}

std::unique_ptr<TLowestDBStructure> OpenLowest(const std::string& path) {
  bench::WarmPageCache(path);
  bool ask = false;
  TODSPair pair;
  std::vector<std::unique_ptr<TGDBFile>> volumes;
  volumes.push_back(std::make_unique<TGDBFile>(path, ask, pair));
  auto lowest = std::make_unique<TLowestDBStructure>(std::move(volumes), 0.0, 0.0, false);
  (void)lowest->LoadPages();
  return lowest;
}

// The user table with the most data pages (its id, name and type).
struct Chosen {
  int32_t id = -1;
  std::string name;
  int16_t type = 0;
  size_t pages = 0;
};

Chosen BiggestTable(THighestDBStructure& highest) {
  Chosen best;
  const int32_t first = highest.GetMinUserRelationId();
  for (const auto* rel : highest.GetRelationsHelper().Records()) {
    if (rel->GetRelationID() < first || rel->GetRelationType() != kRelationTypeTable) continue;
    TTableExtractor& table = highest.GetTableExtractor(rel->GetRelationID(), kRecordKindNormal);
    if (!table.NewestFormat()) continue;
    const size_t pages = table.DataPageCount();
    if (pages > best.pages) best = {rel->GetRelationID(), rel->GetRelationName(), rel->GetRelationType(), pages};
  }
  if (best.id < 0) throw std::runtime_error("no user table with data pages");
  return best;
}

// The statements of the target, the values of every row and the target database.
void Prepare(Source& s, const Server& server, const Chosen& chosen) {
  THighestDBStructure& highest = *s.highest;
  TTableExtractor& table = highest.GetTableExtractor(chosen.id, kRecordKindNormal);
  const int fields = static_cast<int>(table.NewestFormat()->Descriptors().size());
  s.relation = {chosen.name, chosen.id, fields, static_cast<int64_t>(table.DataPageCount())};
  highest.ExtractSQLForRelation(chosen.id, chosen.name, s.ddl, kRecordKindNormal, true, chosen.type);

  // The target database and its connection, as the export holds it.
  s.targetPath = server.data + "/export_bench_" + s.key + "_" + std::to_string(::getpid()) + ".fdb";
  TTargetParams params;
  params.database = server.Prefix() + ":" + s.targetPath;
  params.user = server.user;
  params.password = server.password;
  params.charset = "UTF8";
  params.dialect = 3;
  fbclient::TFbCreateParams create;
  create.dialect = 3;
  create.default_charset = "UTF8";
  create.forced_writes = false;
  s.data = std::make_unique<TdmData>();
  s.data->ExportDataBase().Create(params, create);
  TTargetConnection& connection = s.data->ExportDataBase();
  const TSourceText sourceText(connection, &highest);
  const std::string tableSql = *NameForStatement(sourceText.ForTarget(chosen.name), true, connection.Dialect());
  s.dropSql = "drop table " + tableSql;
  ExecuteRelationDDL(*s.data, chosen.id, s.ddl, &highest);

  // The INSERT the export prepares: every field by name, in field order.
  std::string columns, marks;
  for (int i = 1; i <= fields; ++i) {
    std::string name;
    highest.GetFieldName(chosen.id, i, name);
    columns += (i > 1 ? ", " : "") + IdentifierForDialect(sourceText.ForTarget(name), connection.Dialect());
    marks += i > 1 ? ", ?" : "?";
  }
  s.insertSql = "insert into " + tableSql + " (" + columns + ") values (" + marks + ")";

  // The values, read once: each record bound as the export binds it.
  TFbTransaction transaction(connection.Attachment());
  TFbStatement insert(transaction, s.insertSql, connection.Dialect());
  TTextTarget text;
  text.attachmentCharsetId = fbclient::kCharsetUtf8;
  text.utf8Attachment = sourceText.Utf8Connection();
  text.sourceCodec = sourceText.SourceCodec();
  RecordingSink sink(insert, text);
  for (int page = 1; page <= static_cast<int>(table.DataPageCount()); ++page) {
    int64_t physical = -1;
    int32_t sequence = 0;
    if (!table.GotoPage(page, physical, sequence)) continue;
    do {
      TDataRecord* record = table.CurrentRecord();
      if (record == nullptr) break;
      sink.row.assign(static_cast<size_t>(fields), Value{});
      try {
        int k = 0;
        for (size_t j = 1; j <= record->FieldCount() && k < fields; ++j) {
          if (record->IsFieldDeleted(j)) continue;
          if (!record->BindField(j, k, sink)) sink.row[static_cast<size_t>(k)] = Value{};
          ++k;
        }
        s.rows.push_back(std::move(sink.row));
      } catch (const std::exception&) {
        ++s.unboundRows;
      }
    } while (table.Next());
  }
  transaction.Rollback();
}

uint64_t BareLoop(Source& s);
void FreshTable(Source& s);

// One untimed bare loop, so that the target database has grown to hold the rows before the first
// measured run (later runs reuse the pages of the dropped table).
void WarmUp(Source& s) {
  (void)BareLoop(s);
  FreshTable(s);
}

Source* OpenSource(const std::string& key, std::string& error,
                   const std::function<void(Source&, const fs::path& folder)>& open) {
  auto& slot = Sources()[key];
  static std::map<std::string, std::string> reasons;
  if (!slot && !reasons.count(key)) {
    reasons[key];
    const std::optional<Server> server = ServerFromEnvironment(reasons[key]);
    if (server) {
      const ScopedEngineServices services(&Log(), nullptr, nullptr);
      auto s = std::make_unique<Source>();
      s->key = key;
      try {
        s->folder = std::make_unique<bench::TempFolder>("export_bench_" + key);
        open(*s, s->folder->Path());
        (void)s->highest->GetRelationFieldsList();
        Prepare(*s, *server, BiggestTable(*s->highest));
        WarmUp(*s);
        std::fprintf(stderr, "%s: relation %s (%d), %d fields, %lld data pages, %zu rows read for the bare loop",
                     key.c_str(), s->relation.name.c_str(), s->relation.relationId, s->relation.fieldsCount,
                     static_cast<long long>(s->relation.pageCount), s->rows.size());
        if (s->unboundRows != 0) std::fprintf(stderr, " (%llu not bound)", static_cast<unsigned long long>(s->unboundRows));
        std::fprintf(stderr, "; %llu errors while opening\n", static_cast<unsigned long long>(Log().errors));
        slot = std::move(s);
      } catch (const std::exception& e) {
        reasons[key] = key + ": " + e.what();
      }
    }
  }
  error = reasons[key];
  return slot.get();
}

Source* RealSource(const std::string& key, const char* file, std::string& error) {
  return OpenSource(key, error, [file](Source& s, const fs::path& folder) {
    std::string missing;
    const auto path = bench::TestFile(file, missing);
    if (!path) throw std::runtime_error(missing);
    const fs::path copy = folder / file;
    fs::copy_file(*path, copy);
    s.lowest = OpenLowest(copy.string());
    s.highest = std::make_unique<THighestDBStructure>(s.lowest.get());
  });
}

Source* SynthSource(std::string& error) {
  return OpenSource("synth", error, [](Source& s, const fs::path& folder) {
    const uint64_t wanted = EnvNumber("TOLVENIK_BENCH_EXPORT_ROWS", kDefaultSynthRows);
    const std::string path = (folder / "synth-mixed-4k.fdb").string();
    synth::SynthOptions options;
    options.pageSize = kSynthPageSize;
    uint64_t bytes = wanted * 64;  // a first guess; grown until the rows are enough
    synth::LargeFileStats stats;
    for (;;) {
      stats = synth::SynthLargeTable::WriteFile(path, bytes, options, kSynthRelation, kSynthRelationName,
                                                synth::SynthRowKind::Mixed);
      if (stats.records >= wanted) break;
      bytes = bytes * wanted / std::max<uint64_t>(stats.records, 1) + 16 * kSynthPageSize;
    }
    s.lowest = OpenLowest(path);
    s.highest = std::make_unique<THighestDBStructure>(s.lowest.get());
    // The file has no RDB$DATABASE record: the export's look for the source's character set says so.
    s.expectedErrors = {"Found no records in RDB$DATABASE!"};
  });
}

using SourceGetter = Source* (*)(std::string&);

template <const char* Key, const char* File>
Source* Real(std::string& error) {
  return RealSource(Key, File, error);
}

constexpr char kTaskSchedulerKey[] = "taskscheduler";
constexpr char kTaskSchedulerFile[] = "fb25-16k-taskscheduler.fdb";
constexpr char kMemoryTestKey[] = "memorytest";
constexpr char kMemoryTestFile[] = "ods10.1-8k-memorytest.fdb";
constexpr char kMsgKey[] = "msg";
constexpr char kMsgFile[] = "ods10.0-1k-msg.gdb";

// --- runs ----------------------------------------------------------------------------------------

// Drops the target table and makes it again, empty.
void FreshTable(Source& s) {
  TTargetConnection& connection = s.data->ExportDataBase();
  {
    TFbTransaction transaction(connection.Attachment());
    TFbStatement(transaction, s.dropSql, connection.Dialect()).Execute();
    transaction.Commit();
  }
  ExecuteRelationDDL(*s.data, s.relation.relationId, s.ddl, s.highest.get());
}

uint64_t CountRows(Source& s) {
  TTargetConnection& connection = s.data->ExportDataBase();
  TFbTransaction transaction(connection.Attachment());
  TFbStatement count(transaction, "select count(*) from " + s.dropSql.substr(std::strlen("drop table ")),
                     connection.Dialect());
  count.Execute();
  const uint64_t rows = count.Fetch() ? static_cast<uint64_t>(count.GetInt64(0)) : 0;
  transaction.Commit();
  return rows;
}

// The bare loop: the values bound into the prepared INSERT, a commit every commit group.
uint64_t BareLoop(Source& s) {
  TTargetConnection& connection = s.data->ExportDataBase();
  TFbTransaction transaction(connection.Attachment());
  TFbStatement insert(transaction, s.insertSql, connection.Dialect());
  uint64_t added = 0;
  for (const Row& row : s.rows) {
    try {
      for (size_t p = 0; p < row.size(); ++p) Bind(insert, static_cast<int>(p), row[p]);
      insert.Execute();
      ++added;
      if (added % kCommitGroup == 0) {
        transaction.Commit();
        transaction.Start();
      }
    } catch (const fbclient::TFbError& e) {
      if (e.IsConnectionLost() || !transaction.IsActive()) throw;
    }
  }
  transaction.Commit();
  return added;
}

// Runs run() once per iteration on a fresh table, timing it; the rows it gave go to rows.
template <class Run>
bool TimedOnFreshTable(benchmark::State& state, Source& s, Measured& into, const char* what, Run run) {
  uint64_t rows = 0;
  for (auto _ : state) {
    try {
      FreshTable(s);
      Log().Reset();
      const auto start = std::chrono::steady_clock::now();
      rows = run();
      const double seconds = bench::SecondsSince(start);
      state.SetIterationTime(seconds);
      into.Add(seconds, rows);
      const CountingLog& log = Log();
      for (const std::string& text : log.firstErrors)
        if (std::find(s.expectedErrors.begin(), s.expectedErrors.end(), text) == s.expectedErrors.end())
          throw std::runtime_error(std::to_string(log.errors) + " error lines, among them: " + text);
      if (log.errors > log.firstErrors.size()) throw std::runtime_error(std::to_string(log.errors) + " error lines");
      if (const uint64_t counted = CountRows(s); counted != rows)
        throw std::runtime_error(std::to_string(rows) + " rows reported, " + std::to_string(counted) + " in the table");
    } catch (const std::exception& e) {
      state.SkipWithError((std::string(what) + " failed: " + e.what()).c_str());
      return false;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows/s"] = into.Rate();
  state.counters["rows/s_best"] = into.BestRate();
  return true;
}

// The export of the source relation into the target table, from data page 1, names quoted.
uint64_t ExportOnce(Source& s) {
  const TStopFlag terminated{false};
  const int added = ExportTableData(*s.data, {s.highest.get(), kRecordKindNormal}, s.relation, s.relation.name,
                                    terminated, 1, true, kCommitGroupText);
  if (added < 0) throw std::runtime_error("ExportTableData gave -1");
  return static_cast<uint64_t>(added);
}

void BM_Bare(benchmark::State& state, SourceGetter get) {
  Source* s = bench::GetOrSkip(state, get);
  if (!s) return;
  const ScopedEngineServices services(&Log(), nullptr, nullptr);
  (void)TimedOnFreshTable(state, *s, s->bare, "bare loop", [&] { return BareLoop(*s); });
}

void BM_Export(benchmark::State& state, SourceGetter get) {
  Source* s = bench::GetOrSkip(state, get);
  if (!s) return;
  const ScopedEngineServices services(&Log(), nullptr, nullptr);
  const bool ran = TimedOnFreshTable(state, *s, s->exported, "export", [&] { return ExportOnce(*s); });
  if (ran && s->bare.Rate() > 0) {
    state.counters["vs_bare"] = s->exported.Rate() / s->bare.Rate();
    state.counters["vs_bare_best"] = s->exported.BestRate() / s->bare.BestRate();
  }
}

// The restore of a backup of the target (holding the rows of the last export).
void BM_Restore(benchmark::State& state, SourceGetter get) {
  Source* s = bench::GetOrSkip(state, get);
  if (!s) return;
  std::string error;
  const std::optional<Server> server = ServerFromEnvironment(error);
  if (!server) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string backup = server->data + "/export_bench_" + s->key + "_" + std::to_string(::getpid()) + ".fbk";
  const std::string restored = server->data + "/export_bench_" + s->key + "_" + std::to_string(::getpid()) + "_r.fdb";
  struct Remove {
    std::string path;
    ~Remove() {
      std::error_code ec;
      fs::remove(path, ec);
    }
  } removeBackup{backup};
  uint64_t rows = 0;
  try {
    // The target holds the rows of one export.
    const ScopedEngineServices services(&Log(), nullptr, nullptr);
    FreshTable(*s);
    rows = ExportOnce(*s);
    if (rows == 0 || CountRows(*s) != rows) throw std::runtime_error("the export into the target did not hold");
    fs::remove(backup);
    RunGbak(*server, {"-b", "-se", server->ServiceManager(), s->targetPath, backup});
  } catch (const std::exception& e) {
    state.SkipWithError((std::string("backup failed: ") + e.what()).c_str());
    return;
  }
  fbclient::TFbConnectParams client;
  client.database = server->Prefix() + ":" + restored;
  client.user = server->user;
  client.password = server->password;
  for (auto _ : state) {
    try {
      const auto start = std::chrono::steady_clock::now();
      RunGbak(*server, {"-c", "-se", server->ServiceManager(), backup, restored});
      const double seconds = bench::SecondsSince(start);
      state.SetIterationTime(seconds);
      s->restored.Add(seconds, rows);
      fbclient::TFbAttachment::Attach(client).Drop();
    } catch (const std::exception& e) {
      std::error_code ec;
      fs::remove(restored, ec);
      state.SkipWithError((std::string("restore failed: ") + e.what()).c_str());
      return;
    }
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["rows/s"] = s->restored.Rate();
  state.counters["rows/s_best"] = s->restored.BestRate();
}

void Register(const std::string& key, SourceGetter get) {
  const int runs = Runs();
  using Function = void (*)(benchmark::State&, SourceGetter);
  auto add = [&](const std::string& name, Function function, int iterations) {
    benchmark::RegisterBenchmark(name.c_str(), [function, get](benchmark::State& st) { function(st, get); })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  };
  // The bare loop and the export take turns, each first in every other round: a run right after
  // another kind of work is not always the same one's.
  for (int round = 1; round <= runs; ++round) {
    const std::string suffix = "/" + key + "/round:" + std::to_string(round);
    if (round % 2 == 1) add("Bare" + suffix, BM_Bare, 1);
    add("Export" + suffix, BM_Export, 1);
    if (round % 2 == 0) add("Bare" + suffix, BM_Bare, 1);
  }
  add("Restore/" + key, BM_Restore, runs);
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  if (!ServerFromEnvironment(error)) std::fprintf(stderr, "export_bench: %s; every benchmark is skipped\n", error.c_str());
  Register(kTaskSchedulerKey, Real<kTaskSchedulerKey, kTaskSchedulerFile>);
  Register(kMemoryTestKey, Real<kMemoryTestKey, kMemoryTestFile>);
  Register(kMsgKey, Real<kMsgKey, kMsgFile>);
  Register("synth", SynthSource);
  if (!bench::RunBenchmarks(argc, argv)) return 1;

  std::printf("%-14s %9s %12s %12s %12s %8s %8s\n", "source", "rows", "bare rows/s", "export rows/s",
              "restore rows/s", "vs_bare", "best");
  for (const auto& [key, s] : Sources()) {
    if (!s) continue;
    std::printf("%-14s %9llu %12.0f %12.0f %12.0f %8.3f %8.3f\n", key.c_str(),
                static_cast<unsigned long long>(s->exported.rows), s->bare.Rate(), s->exported.Rate(),
                s->restored.Rate(), s->bare.Rate() > 0 ? s->exported.Rate() / s->bare.Rate() : 0.0,
                s->bare.BestRate() > 0 ? s->exported.BestRate() / s->bare.BestRate() : 0.0);
  }
  {
    const ScopedEngineServices services(&Log(), nullptr, nullptr);
    Sources().clear();  // drops the target databases, removes the copies and the synthetic file
  }
  return 0;
}
