// Reading and writing a 10 MB transfer file line by line through the
// desktop seam (ReadLine and WriteText on the native backend), beside plain
// buffered copies of the same file with the C library's streams.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "formats/transfer_file.h"
#include "platform/desktop_services.h"

namespace {

const size_t kFileBytes = 10u * 1024u * 1024u;

// A scratch folder with the source file, made once and removed at exit.
struct BenchFiles {
  std::string folder;
  std::string source;
  std::string target;
  size_t lines = 0;

  BenchFiles() {
    char pattern[] = "/tmp/krv-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    folder = pattern;
    source = folder + "/PalmLog.dat";
    target = folder + "/Copy.dat";
    FILE* out = fopen(source.c_str(), "wb");
    if (out == nullptr) abort();
    // Entry lines of varied length, as an upload writes them.
    size_t written = 0;
    unsigned seed = 12345;
    while (written < kFileBytes) {
      seed = seed * 1103515245u + 12345u;
      int month = 1 + (seed >> 8) % 12;
      int day = 1 + (seed >> 12) % 28;
      int note = 10 + (seed >> 16) % 90;
      char line[256];
      int length = snprintf(line, sizeof line,
                            "%02d/%02d/%02d\tR\t10.0\t0:45:00\t%.*s\r\n", month, day,
                            (int)((seed >> 20) % 100), note,
                            "Easy run along the river with a few strides at the end, "
                            "windy and cold, legs tired from Saturday's long ride.");
      fwrite(line, 1, static_cast<size_t>(length), out);
      written += static_cast<size_t>(length);
      ++lines;
    }
    fclose(out);
  }
  ~BenchFiles() {
    unlink(target.c_str());
    unlink(source.c_str());
    rmdir(folder.c_str());
  }
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

void SetCounters(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(kFileBytes));
}

// ReadLine from the source, each line with its CR LF to the target, to the end.
void BM_SeamLineCopy(benchmark::State& state) {
  BenchFiles& files = Files();
  char line[LineBufferSize];
  for (auto _ : state) {
    DesktopFile* in = nullptr;
    DesktopFile* out = nullptr;
    if (DesktopOpenFile(files.source.c_str(), OpenReadExisting, &in) != DesktopStatus::Ok ||
        DesktopOpenFile(files.target.c_str(), OpenWriteCreateAlways, &out) != DesktopStatus::Ok) {
      state.SkipWithError("cannot open the files");
      break;
    }
    size_t lines = 0;
    bool written = true;
    while (ReadLine(in, line) == LineRead::Line) {
      // The line with its CR LF, in one write.
      uint32_t length = static_cast<uint32_t>(strlen(line));
      memcpy(line + length, "\r\n", 3);
      written = written && WriteText(out, line, length + 2) == DesktopStatus::Ok;
      ++lines;
    }
    static_cast<void>(DesktopCloseFile(in));
    if (DesktopCloseFile(out) != DesktopStatus::Ok || !written) state.SkipWithError("the copy was not written");
    if (lines != files.lines) state.SkipWithError("line count differs");
    benchmark::DoNotOptimize(lines);
  }
  SetCounters(state);
}

// ReadLine alone over the source.
void BM_SeamLineRead(benchmark::State& state) {
  BenchFiles& files = Files();
  char line[LineBufferSize];
  for (auto _ : state) {
    DesktopFile* in = nullptr;
    if (DesktopOpenFile(files.source.c_str(), OpenReadExisting, &in) != DesktopStatus::Ok) {
      state.SkipWithError("cannot open the source");
      break;
    }
    size_t lines = 0;
    while (ReadLine(in, line) == LineRead::Line) ++lines;
    static_cast<void>(DesktopCloseFile(in));
    benchmark::DoNotOptimize(lines);
  }
  SetCounters(state);
}

// The same copy line by line with buffered C streams (fgets/fputs).
void BM_StdioLineCopy(benchmark::State& state) {
  BenchFiles& files = Files();
  char line[LineBufferSize + 2];
  for (auto _ : state) {
    FILE* in = fopen(files.source.c_str(), "rb");
    FILE* out = fopen(files.target.c_str(), "wb");
    if (in == nullptr || out == nullptr) {
      state.SkipWithError("cannot open the files");
      break;
    }
    while (fgets(line, sizeof line, in) != nullptr) fputs(line, out);
    fclose(in);
    fclose(out);
  }
  SetCounters(state);
}

// A plain buffered block copy (fread/fwrite, 64 KB).
void BM_StdioBlockCopy(benchmark::State& state) {
  BenchFiles& files = Files();
  static char block[64 * 1024];
  for (auto _ : state) {
    FILE* in = fopen(files.source.c_str(), "rb");
    FILE* out = fopen(files.target.c_str(), "wb");
    if (in == nullptr || out == nullptr) {
      state.SkipWithError("cannot open the files");
      break;
    }
    size_t got;
    while ((got = fread(block, 1, sizeof block, in)) > 0) fwrite(block, 1, got, out);
    fclose(in);
    fclose(out);
  }
  SetCounters(state);
}

}  // namespace

BENCHMARK(BM_SeamLineCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeamLineRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioLineCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdioBlockCopy)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
