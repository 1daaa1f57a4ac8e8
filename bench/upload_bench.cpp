// The upload pass on large training logs: a full upload (header, routes and
// every entry) and an incremental upload (every entry marked as changed),
// beside a plain copy of the "PalmLog.dat" they produce.  Items are entries,
// so items_per_second gives the time per entry.
//
// A Palm database holds at most 65,535 records (its record count is 16
// bits), so the largest log measured is 65,535 records: 20 routes and 65,515
// entries.  The handheld's own share (opening the database and reading every
// record) is measured alone beside them.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <utility>

#include "bench/support/upload_fixture.h"
#include "passes/upload_pass.h"

namespace {

const uint32_t kRoutes = 20;

// One seeded home per size, kept for the whole run.
krvbench::UploadHome& HomeFor(uint32_t entries) {
  static std::map<uint32_t, std::unique_ptr<krvbench::UploadHome>> homes;
  std::unique_ptr<krvbench::UploadHome>& home = homes[entries];
  if (!home) home.reset(new krvbench::UploadHome(entries, kRoutes));
  return *home;
}

void RunUploads(benchmark::State& state, int32_t syncType, uint32_t entries) {
  krvbench::UploadHome& home = HomeFor(entries);
  uint32_t uploaded = 0;
  for (auto _ : state) {
    if (home.RunUpload(syncType, &uploaded) != UploadOutcome::Completed) {
      state.SkipWithError("the upload did not complete");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * uploaded);
  state.counters["entries"] = uploaded;
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(home.UploadFile()));
}

void BM_FullUpload(benchmark::State& state) {
  RunUploads(state, 2, static_cast<uint32_t>(state.range(0)) - kRoutes);
}

void BM_IncrementalUpload(benchmark::State& state) {
  RunUploads(state, 0, static_cast<uint32_t>(state.range(0)) - kRoutes);
}

void BM_HandheldReadsOnly(benchmark::State& state) {
  krvbench::UploadHome& home = HomeFor(static_cast<uint32_t>(state.range(0)) - kRoutes);
  uint32_t records = 0;
  for (auto _ : state) records = home.ReadAllRecords();
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * records);
}

// A plain copy of the file an upload of the same size wrote.
void BM_CopyOfUploadFile(benchmark::State& state) {
  krvbench::UploadHome& home = HomeFor(static_cast<uint32_t>(state.range(0)) - kRoutes);
  uint32_t uploaded = 0;
  if (home.RunUpload(0, &uploaded) != UploadOutcome::Completed) {
    state.SkipWithError("the upload did not complete");
    return;
  }
  std::string copy = home.Folder() + "/copy.dat";
  for (auto _ : state) {
    std::filesystem::copy_file(home.UploadFile(), copy, std::filesystem::copy_options::overwrite_existing);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * uploaded);
  state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(copy));
}

// The argument is the number of records.
BENCHMARK(BM_FullUpload)->Arg(1020)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalUpload)->Arg(1020)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandheldReadsOnly)->Arg(1020)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfUploadFile)->Arg(1020)->Arg(10000)->Arg(65535)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
