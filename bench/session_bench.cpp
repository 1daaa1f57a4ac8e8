// A whole synchronize session on a big home, as the HotSync Manager runs it
// (OpenConduit with the synchronize action): 35,000 changed entries on the
// handheld are uploaded and merged into a desktop log of 100,000 lines, and a
// download file of 30,000 entries is loaded onto the handheld.  Beside it, a
// copy of the same home's files, folder by folder: the floor a session that
// reads and writes every file once could reach.
//
// The session runs in this process without the journal, as `hotsync sync`
// runs it without --trace, with the virtual handheld's flush barrier that
// `hotsync` registers (platform/posix/posix_flush_barrier.h); beside it the
// same session without the barrier, as before the barrier was there, to
// show what it costs; each run starts from the same home, put back
// outside the timed part.  For the session's peak memory, run one benchmark
// per process under /usr/bin/time -v.
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/support/download_fixture.h"
#include "bench/support/upload_fixture.h"
#include "conduit/conduit_exports.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/host_records.h"
#include "platform/posix/posix_flush_barrier.h"

namespace {

namespace fs = std::filesystem;

const uint32_t kChangedEntries = 35000;
const uint32_t kDesktopLines = 100000;
const uint32_t kDownloadEntries = 30000;

void WriteWhole(const std::string& path, const std::string& text) {
  FILE* out = fopen(path.c_str(), "wb");
  if (out == nullptr || fwrite(text.data(), 1, text.size(), out) != text.size() || fclose(out) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

// Desktop log entries in date order over 1990-2025, day first as the
// handheld's header block says.
std::string DesktopLogText(uint32_t lines) {
  std::string text;
  char line[128];
  for (uint32_t i = 0; i < lines; ++i) {
    uint32_t day = i * 12960u / lines;
    snprintf(line, sizeof line, "%02u/%02u/%02u\t\tR\t5.20\t0:44:05\tRiver loop\tdesktop entry %u\r\n",
             day % 30 + 1, day % 360 / 30 + 1, (90 + day / 360) % 100, i);
    text += line;
  }
  return text;
}

// The home kept as made (`pristine`) and the copy each session runs on.
class BigHome {
 public:
  BigHome() {
    char pattern[] = "/tmp/krv-session-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    pristine_ = root_ + "/pristine";
    run_ = root_ + "/run";
    for (const char* folder : {"/handheld", "/user", "/desktop", "/windows"}) {
      fs::create_directories(pristine_ + folder);
    }
    if (VirtualHandheldSetFolder((pristine_ + "/handheld").c_str()) != 0) {
      throw std::runtime_error(VirtualHandheldLastError());
    }
    krvbench::SeedChangedLog(kChangedEntries, 0);
    WriteWhole(pristine_ + "/desktop/Season.DAT", DesktopLogText(kDesktopLines));
    WriteWhole(pristine_ + "/user/Download.dat", krvbench::DownloadFileText(kDownloadEntries, false));
    // The merge target of the copy the session runs on.
    WriteWhole(pristine_ + "/user/MergeLog.txt", run_ + "/desktop/Season.DAT\r\n");
  }
  ~BigHome() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  BigHome(const BigHome&) = delete;
  BigHome& operator=(const BigHome&) = delete;

  // Copies the pristine home to `to`, replacing what is there.
  void CopyTo(const std::string& to) const {
    fs::remove_all(to);
    fs::copy(pristine_, to, fs::copy_options::recursive);
  }

  // Puts the home the session runs on back as made.
  void Reset() {
    CopyTo(run_);
    setenv("KRVSYNC_HOME", run_.c_str(), 1);
    if (VirtualHandheldSetFolder((run_ + "/handheld").c_str()) != 0) {
      throw std::runtime_error(VirtualHandheldLastError());
    }
    VirtualHandheldKeepJournal(0);
    HotSyncLogClear();
  }

  int32_t Synchronize() const {
    SyncProperties properties;
    memset(&properties, 0, sizeof properties);
    properties.syncType = SyncTypeSynchronize;
    std::string user = run_ + "/user/";
    memcpy(properties.userFolder, user.c_str(), user.size() + 1);
    return OpenConduit(nullptr, &properties);
  }

  std::string CopyFolder() const { return root_ + "/copy"; }
  uint64_t Bytes() const {
    uint64_t bytes = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pristine_)) {
      if (entry.is_regular_file()) bytes += entry.file_size();
    }
    return bytes;
  }

 private:
  std::string root_;
  std::string pristine_;
  std::string run_;
};

// Whether the last session's HotSync log says it uploaded, merged and
// downloaded everything.
bool SessionDidItAll() {
  bool uploaded = false, merged = false, downloaded = false;
  for (uint32_t i = 0; i < HotSyncLogCount(); ++i) {
    std::string line = HotSyncLogText(i);
    uploaded |= line.find("Uploaded " + std::to_string(kChangedEntries) + " new entries") != std::string::npos;
    merged |= line.find("Uploaded entries merged into") != std::string::npos;
    downloaded |= line.find("Downloaded " + std::to_string(kDownloadEntries) + " new entries") != std::string::npos;
  }
  return uploaded && merged && downloaded;
}

int FlushVirtualHandheld(void*) { return VirtualHandheldFlushChanges() == 0 ? 0 : 1; }

// Arg 1: with the barrier, as `hotsync sync` runs; 0: without it.
void BM_SynchronizeSession(benchmark::State& state) {
  BigHome home;
  PosixSetFlushBarrier(state.range(0) != 0 ? FlushVirtualHandheld : nullptr, nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    home.Reset();
    state.ResumeTiming();
    home.Synchronize();
  }
  PosixSetFlushBarrier(nullptr, nullptr);
  if (!SessionDidItAll()) state.SkipWithError("the session did not upload, merge and download everything");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * home.Bytes()));
}

// The floor: the same home's files copied once.
void BM_CopyOfTheHome(benchmark::State& state) {
  BigHome home;
  for (auto _ : state) home.CopyTo(home.CopyFolder());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * home.Bytes()));
}

BENCHMARK(BM_SynchronizeSession)->ArgName("handheld_barrier")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyOfTheHome)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
