// Run-length decoding throughput over the records of a real database.
//
// The raw bytes of every record of every relation of fb25-16k-taskscheduler.fdb (the largest real
// test file; TOLVENIK_TESTDATA overrides the folder given at build time) are collected once: the
// census, then TRelationRecordExtracter::GetRecords with the record-kind filter 7 (normal, deleted
// and old versions) for every relation that has data pages, and of each record the raw bytes
// behind its header (the pieces of a fragmented record joined). The benchmark then decodes all of
// them with TCustomRecord::RLEDecode into one reused output vector and reports the bytes per second
// of decoded output. For comparison, a copy of the same decoded images (the least any decoder has
// to write) is measured alongside. The program prints at the end the decoded MB/s, by the mean and
// by the best run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "records/uCustomRecord.h"
#include "file/uGDBFile.h"
#include "uHighestDBStructure.h"
#include "census/uLowestDBStructure.h"
#include "records/uRelationRecordExtracter.h"

using namespace tolvenik;
using bench::kMB;

namespace {

constexpr const char* kRealFileName = "fb25-16k-taskscheduler.fdb";
constexpr int kAllRecordKinds = kRecordKindDeleted | kRecordKindOldVersion | kRecordKindNormal;  // 7

// The compressed data of every record, back to back, and where each record's part lies.
struct Corpus {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> records;  // offset, length in bytes
  std::vector<uint8_t> decodedBytes;               // the decoded images, back to back
  std::vector<size_t> decodedLengths;
  uint64_t decodedTotal = 0;
  size_t relations = 0;
  size_t clipped = 0;  // records whose decoding stopped early (damaged, or longer than the cap)
  [[nodiscard]] ByteSpan Record(size_t i) const { return ByteSpan(bytes.data() + records[i].first, records[i].second); }
};

const Corpus* LoadCorpus(std::string& error) {
  static std::optional<Corpus> corpus;
  static bool tried = false;
  static std::string reason;
  if (!tried) {
    tried = true;
    if (const auto path = bench::TestFile(kRealFileName, reason)) {
      try {
        bool ask = false;
        TODSPair pair;
        std::vector<std::unique_ptr<TGDBFile>> volumes;
        volumes.push_back(std::make_unique<TGDBFile>(path->string(), ask, pair));
        TLowestDBStructure lowest(std::move(volumes), 0.0, 0.0, false);
        THighestDBStructure structure(&lowest);
        TRelationRecordExtracter extracter(&structure.GetLowest());
        Corpus c;
        const TDatapagesLists& lists = lowest.GetDatapagesLists();
        for (size_t i = 0; i < lists.Count(); ++i) {
          int32_t relation = -1;
          if (!lists.GetByIndex(i, relation)) continue;
          ++c.relations;
          for (const auto& record : extracter.GetRecords(relation, TAbstractRecordConstructor(), kAllRecordKinds)) {
            const TRecordHeader* header = record->GetHeader();
            const ByteSpan raw = record->Image().Bytes();
            const size_t start = header ? header->GetSize() : kRecordHeaderSize;
            if (record->IsDelta() || raw.size() <= start) continue;
            c.records.emplace_back(c.bytes.size(), raw.size() - start);
            c.bytes.insert(c.bytes.end(), raw.begin() + static_cast<std::ptrdiff_t>(start), raw.end());
          }
        }
        std::vector<uint8_t> out;
        for (size_t i = 0; i < c.records.size(); ++i) {
          if (TCustomRecord::RLEDecode(c.Record(i), out).clip != RleClip::None) ++c.clipped;
          c.decodedBytes.insert(c.decodedBytes.end(), out.begin(), out.end());
          c.decodedLengths.push_back(out.size());
          c.decodedTotal += out.size();
        }
        if (c.records.empty()) reason = "no records found in " + path->string();
        corpus = std::move(c);
      } catch (const std::exception& e) {
        reason = std::string("cannot read ") + path->string() + ": " + e.what();
      }
    }
  }
  error = reason;
  return reason.empty() && corpus ? &*corpus : nullptr;
}

bench::Measured& DecodeTiming() {
  static bench::Measured m;
  return m;
}
bench::Measured& CopyTiming() {
  static bench::Measured m;
  return m;
}

void BM_RleDecode(benchmark::State& state) {
  const Corpus* c = bench::GetOrSkip(state, LoadCorpus);
  if (!c) return;
  std::vector<uint8_t> out;
  out.reserve(kRleDecodeHardCap);
  bench::RunTimes runs;
  const bool ran = bench::TimedRuns(state, runs, "decoding", [&] {
    uint64_t decoded = 0;
    for (size_t i = 0; i < c->records.size(); ++i) {
      (void)TCustomRecord::RLEDecode(c->Record(i), out);
      decoded += out.size();
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
    if (decoded != c->decodedTotal) throw std::runtime_error("the decoded size differs between runs");
  });
  if (!ran) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->decodedTotal));
  state.counters["records"] = static_cast<double>(c->records.size());
  state.counters["relations"] = static_cast<double>(c->relations);
  state.counters["compressed_MB"] = static_cast<double>(c->bytes.size()) / kMB;
  state.counters["decoded_MB"] = static_cast<double>(c->decodedTotal) / kMB;
  state.counters["clipped"] = static_cast<double>(c->clipped);
  DecodeTiming().Add(runs.Mean(state), runs.best);
}

// The reference: each decoded image copied into the same reused output vector.
void BM_CopyDecoded(benchmark::State& state) {
  const Corpus* c = bench::GetOrSkip(state, LoadCorpus);
  if (!c) return;
  std::vector<uint8_t> out;
  out.reserve(kRleDecodeHardCap);
  bench::RunTimes runs;
  const bool ran = bench::TimedRuns(state, runs, "copying", [&] {
    const uint8_t* from = c->decodedBytes.data();
    for (size_t length : c->decodedLengths) {
      out.assign(from, from + length);
      from += length;
      benchmark::DoNotOptimize(out.data());
    }
    benchmark::ClobberMemory();
  });
  if (!ran) return;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * c->decodedTotal));
  CopyTiming().Add(runs.Mean(state), runs.best);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("RleDecode/real", BM_RleDecode)->UseRealTime()->MinTime(2.0)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("CopyDecoded/real", BM_CopyDecoded)->UseRealTime()->MinTime(1.0)->Unit(benchmark::kMicrosecond);
  if (!bench::RunBenchmarks(argc, argv)) return 1;

  std::string error;
  const Corpus* c = LoadCorpus(error);
  const bench::Measured& d = DecodeTiming();
  if (c && d.mean > 0) {
    const double mb = static_cast<double>(c->decodedTotal) / kMB;
    std::printf("real   %zu records of %zu relations, %.3f MB compressed -> %.3f MB decoded (%zu clipped)\n",
                c->records.size(), c->relations, static_cast<double>(c->bytes.size()) / kMB, mb, c->clipped);
    const double in = static_cast<double>(c->bytes.size()) / kMB;
    std::printf("real   RLEDecode mean: %.3f ms, %.1f MB/s decoded (%.1f MB/s compressed input); best run: %.3f ms, "
                "%.1f MB/s decoded (%.1f MB/s compressed input)\n",
                d.mean * 1e3, mb / d.mean, in / d.mean, d.best * 1e3, mb / d.best, in / d.best);
    const bench::Measured& k = CopyTiming();
    if (k.mean > 0)
      std::printf("real   copy of the decoded images mean: %.3f ms, %.1f MB/s; best run: %.3f ms, %.1f MB/s\n",
                  k.mean * 1e3, mb / k.mean, k.best * 1e3, mb / k.best);
  }
  return 0;
}
