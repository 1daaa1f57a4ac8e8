// The automerge on real files: N uploaded entries merged into a desktop log
// of 10 N entries (the largest: 10,000 into 100,000), beside a plain copy of
// the same two files into one with the C library's streams.  Each run starts
// from the same desktop log, put back outside the timed part.
//
// The conduit's memory does not depend on the sizes (fixed line buffers);
// check it with one size per process, e.g.
//   /usr/bin/time -v automerge_bench --benchmark_filter='BM_Automerge/10000$'
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "host/hotsync_log/hotsync_log_control.h"
#include "passes/automerge.h"
#include "passes/merge_record.h"

namespace {

// A scratch home with "MergeLog.txt", the desktop log and "PalmLog.dat".
struct MergeFiles {
  std::string home;
  std::string user;
  std::string log;
  std::string original;
  std::string palmLog;
  std::string copy;
  long bytes = 0;

  explicit MergeFiles(int uploaded) {
    char pattern[] = "/tmp/krv-merge-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    home = pattern;
    user = home + "/user/";
    if (system(("mkdir -p '" + user + "'").c_str()) != 0) abort();
    log = home + "/Season.DAT";
    original = home + "/Original.DAT";
    palmLog = user + "PalmLog.dat";
    copy = home + "/Copy.DAT";
    setenv("KRVSYNC_HOME", home.c_str(), 1);
    Write(user + "MergeLog.txt", log);
    // Both in date order, the uploads spread over the same years.
    bytes = WriteEntries(original, 10 * uploaded, "desktop") + WriteEntries(palmLog, uploaded, "uploaded");
  }
  ~MergeFiles() {
    if (system(("rm -rf '" + home + "'").c_str()) != 0) fprintf(stderr, "could not remove %s\n", home.c_str());
  }
  static void Write(const std::string& path, const std::string& text) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    fwrite(text.data(), 1, text.size(), out);
    fclose(out);
  }
  // `count` entry lines in ascending date order over 1950-2049; returns bytes.
  static long WriteEntries(const std::string& path, int count, const char* note) {
    FILE* out = fopen(path.c_str(), "wb");
    if (out == nullptr) abort();
    long bytes = 0;
    for (int i = 0; i < count; ++i) {
      long day = static_cast<long>(i) * 36000 / count;  // 100 years of 360 days
      int year = static_cast<int>((50 + day / 360) % 100);
      int month = static_cast<int>(day % 360 / 30) + 1;
      int dayOfMonth = static_cast<int>(day % 30) + 1;
      bytes += fprintf(out, "%02d/%02d/%02d\t\tR\t10.0\t0:45:00\t%s entry %d, easy run along the river\r\n", month,
                       dayOfMonth, year, note, i);
    }
    fclose(out);
    return bytes;
  }
  static void CopyFile(const std::string& from, const std::string& to) {
    FILE* in = fopen(from.c_str(), "rb");
    FILE* out = fopen(to.c_str(), "wb");
    if (in == nullptr || out == nullptr) abort();
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, got, out);
    fclose(in);
    fclose(out);
  }
};

void BM_Automerge(benchmark::State& state) {
  MergeFiles files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    MergeFiles::CopyFile(files.original, files.log);
    HotSyncLogClear();
    state.ResumeTiming();
    if (RunAutomerge(static_cast<uint32_t>(state.range(0)), 0, files.user.c_str()) != AutomergeOutcome::Done) {
      state.SkipWithError("the automerge failed");
    }
    // As in a session: once the handheld has cleared its marks the merge
    // record goes, so each merge starts without one.
    state.PauseTiming();
    ForgetMergeRecord(files.user.c_str());
    state.ResumeTiming();
  }
  const char* last = HotSyncLogCount() > 0 ? HotSyncLogText(HotSyncLogCount() - 1) : "";
  if (strncmp(last, "Korvalo - Uploaded entries merged into", 38) != 0) {
    state.SkipWithError(last);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files.bytes);
  state.counters["desktopEntries"] = static_cast<double>(10 * state.range(0));
}

// The floor: both files read and written once into one, 64 KiB at a time.
void BM_PlainCopyOfBothFiles(benchmark::State& state) {
  MergeFiles files(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    FILE* out = fopen(files.copy.c_str(), "wb");
    if (out == nullptr) abort();
    for (const std::string& path : {files.original, files.palmLog}) {
      FILE* in = fopen(path.c_str(), "rb");
      if (in == nullptr) abort();
      char chunk[65536];
      size_t got;
      while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, got, out);
      fclose(in);
    }
    fclose(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * files.bytes);
}

}  // namespace

BENCHMARK(BM_Automerge)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainCopyOfBothFiles)->Arg(2500)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
