// Reading and writing .pdb files of growing size: the virtual handheld loads
// a database whole when it is opened and writes it back whole when it
// changed, so both must cost time in proportion to the file's size.  A
// plain memcpy of the same bytes stands beside them for scale.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"

namespace {

// Builds `records` identical records in category 1, with unique ids counting up from 0x800001 and
// an all-zero app-info block.
PdbDatabase TrainingLog(int records) {
  PdbDatabase db;
  memcpy(db.name, "KRVLog", 6);
  db.type = 0x44415441u;
  db.creator = 0x4B525664u;
  db.appInfo.assign(1626, 0);
  // The literals are split so each embedded \0 stays a separator; sizeof counts these and the
  // final zero, all of which are copied into each record.
  const char line[] = "\xF5\x61" "11/01/26  R\0" "5.20\0" "0:44:05\0" "River loop\0" "Easy";
  for (int i = 0; i < records; ++i) {
    PdbRecord record;
    record.data.assign(line, line + sizeof line);
    record.category = 1;
    record.uniqueId = 0x800001u + static_cast<uint32_t>(i);
    db.records.push_back(record);
  }
  return db;
}

// On an encoder error, the message is printed and whatever bytes the vector holds are still
// returned.
std::vector<uint8_t> Encoded(int records) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (EncodePdb(TrainingLog(records), &bytes, &error) != 0) fprintf(stderr, "%s\n", error.c_str());
  return bytes;
}

void BM_ParsePdb(benchmark::State& state) {
  std::vector<uint8_t> bytes = Encoded(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    PdbDatabase db;
    std::string error;
    int status = ParsePdbBytes(bytes.data(), bytes.size(), "KRVLog.pdb", &db, &error);
    if (status != 0) state.SkipWithError(error.c_str());
    // Keeps the compiler from discarding the parse as unused.
    benchmark::DoNotOptimize(db.records.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
  // kIsIterationInvariantRate multiplies the record count by the iterations and divides by the
  // time; kInvert turns that rate into time per record.
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_EncodePdb(benchmark::State& state) {
  PdbDatabase db = TrainingLog(static_cast<int>(state.range(0)));
  size_t size = 0;
  for (auto _ : state) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (EncodePdb(db, &bytes, &error) != 0) state.SkipWithError(error.c_str());
    // bytes goes out of scope each iteration, so its last length is kept here for the byte rate.
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
  state.counters["ns_per_record"] = benchmark::Counter(
      static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PlainCopy(benchmark::State& state) {
  std::vector<uint8_t> bytes = Encoded(static_cast<int>(state.range(0)));
  std::vector<uint8_t> copy(bytes.size());
  for (auto _ : state) {
    memcpy(copy.data(), bytes.data(), bytes.size());
    // Makes the copied memory count as observed, so the memcpy cannot be elided.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

BENCHMARK(BM_ParsePdb)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePdb)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
