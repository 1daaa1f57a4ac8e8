// The download pass against the virtual handheld: a full download (purge,
// header, entries) and an ordinary download into a handheld that already
// holds as many entries, each beside a plain copy of the same file.  The
// "per_entry" counter is the time per entry line; it should stay flat as the
// number of entries grows tenfold.
//
// A handheld database holds at most 65,535 records, so the largest runs stop
// below that: 60,000 entries for the full download, 30,000 into 30,000 for
// the ordinary one.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "bench/support/download_fixture.h"
#include "host/hotsync_log/hotsync_log_control.h"

namespace {

void SetPerEntry(benchmark::State& state, uint32_t entries) {
  state.counters["per_entry"] = benchmark::Counter(
      static_cast<double>(entries), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Full download of a file of state.range(0) entries with a header.
void BM_FullDownload(benchmark::State& state) {
  const uint32_t entries = static_cast<uint32_t>(state.range(0));
  krvbench::DownloadHome home(0, entries, true);
  for (auto _ : state) {
    state.PauseTiming();
    home.Reset();
    state.ResumeTiming();
    home.RunDownload(3);
  }
  // Purged, updated, downloaded: no entry failed.
  if (HotSyncLogCount() != 3) state.SkipWithError("the full download reported errors");
  SetPerEntry(state, entries);
}

// Ordinary download of state.range(0) entries into a handheld holding as many.
void BM_OrdinaryDownload(benchmark::State& state) {
  const uint32_t entries = static_cast<uint32_t>(state.range(0));
  krvbench::DownloadHome home(entries, entries, false);
  for (auto _ : state) {
    state.PauseTiming();
    home.Reset();
    state.ResumeTiming();
    home.RunDownload(0);
  }
  if (HotSyncLogCount() != 1) state.SkipWithError("the ordinary download reported errors");
  SetPerEntry(state, entries);
}

// The handheld's share of the full download: the same Sync Manager calls
// alone.  The pass's own work is BM_FullDownload minus this.
void BM_HandheldWritesOnly(benchmark::State& state) {
  const uint32_t entries = static_cast<uint32_t>(state.range(0));
  krvbench::DownloadHome home(0, entries, true);
  uint32_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    home.Reset();
    state.ResumeTiming();
    written = home.WriteRecordsOnly();
  }
  SetPerEntry(state, entries);
  state.counters["records"] = written;
}

// The baseline: a plain copy of the same download file.
void BM_PlainCopy(benchmark::State& state) {
  const uint32_t entries = static_cast<uint32_t>(state.range(0));
  krvbench::DownloadHome home(0, entries, true);
  for (auto _ : state) home.PlainCopy();
  SetPerEntry(state, entries);
}

BENCHMARK(BM_FullDownload)->Arg(1000)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OrdinaryDownload)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandheldWritesOnly)->Arg(1000)->Arg(6000)->Arg(60000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopy)->Arg(1000)->Arg(6000)->Arg(60000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
