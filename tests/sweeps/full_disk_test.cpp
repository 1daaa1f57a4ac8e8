// A really full disk: `hotsync sync` on a home that lives on a small tmpfs
// filled so that the disk runs out at different moments of the session.
// After each session, and after an ordinary session once space is free
// again, the invariants must hold, and what the command printed must tell
// the user when the session fell short.  Needs root to mount the tmpfs.
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/sweeps/session_invariants.h"
#include "tests/sweeps/sweep_runner.h"

namespace fs = std::filesystem;

namespace {

using krvsweep::HomeState;
using krvsweep::InvariantChecker;
using krvsweep::SessionKind;
using krvsweep::SessionRun;

#ifdef KRV_HOTSYNC_PATH

// A tmpfs mounted for the life of the object.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& size) {
    std::string options = "size=" + size;
    if (mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0) {
      mounted_ = true;
    } else {
      error_ = strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return dir_.path(); }
  uint64_t Free() const {
    struct statvfs info;
    return statvfs(dir_.path().c_str(), &info) == 0 ? static_cast<uint64_t>(info.f_bavail) * info.f_frsize : 0;
  }

 private:
  krvtest::TempDir dir_;
  bool mounted_ = false;
  std::string error_;
};

// Runs `hotsync sync` on `home`; the HotSync log lines it printed become
// the run's log.
SessionRun Hotsync(const std::string& home, const krvtest::TempDir& scratch, std::string* printed) {
  std::string out = scratch / "stdout";
  std::string err = scratch / "stderr";
  std::string command = std::string("'") + KRV_HOTSYNC_PATH + "' sync --action sync --home '" + home + "' >'" + out +
                        "' 2>'" + err + "' </dev/null";
  int raw = std::system(command.c_str());
  SessionRun run;
  std::string text = krvtest::ReadFileBytes(out);
  *printed = text + krvtest::ReadFileBytes(err);
  if (!WIFEXITED(raw)) {
    run.how = "ended abnormally (" + std::to_string(raw) + ")";
    return run;
  }
  run.finished = true;
  run.result = WEXITSTATUS(raw);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    run.log.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return run;
}

// Disabled until a full disk keeps the invariants; enable with the sweeps.
TEST(FullDisk, HotsyncSyncOnADiskThatFillsMidSession) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  SmallDisk disk("8m");
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << disk.error();
  krvsweep::Sweep sweep(SessionKind::Synchronize);
  ASSERT_TRUE(sweep.cleanBroken().empty()) << ::testing::PrintToString(sweep.cleanBroken());
  krvsweep::Reference reference = sweep.reference();
  reference.filesAfterTwo.insert("HotSync.log");  // the command's own record of sessions
  reference.filesAfterTwo.insert("hotsync.lock");  // the home's lock, which the command takes

  // The space left when the session starts: none at all, then enough for
  // more and more of its writes (the upload, the backups, the merge, the
  // handheld's database).
  const uint64_t kFreeKiB[] = {0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 64, 96};
  std::vector<std::string> broken;
  for (uint64_t freeKiB : kFreeKiB) {
    std::string home = disk.path() + "/home";
    std::string filler = disk.path() + "/filler";
    fs::remove_all(home);
    fs::remove(filler);
    krvsweep::CopyHome(sweep.prepared(), home);
    HomeState original = krvsweep::Snapshot(home);
    uint64_t free = disk.Free();
    ASSERT_GT(free, freeKiB * 1024) << "the tmpfs is too small for the home";
    krvtest::WriteFileBytes(filler, std::string(free - freeKiB * 1024, 'f'));

    krvtest::TempDir scratch;
    std::string printed;
    SessionRun full = Hotsync(home, scratch, &printed);
    HomeState afterFull = krvsweep::Snapshot(home);
    fs::remove(filler);
    std::string printedRetry;
    SessionRun retry = Hotsync(home, scratch, &printedRetry);
    HomeState afterRetry = krvsweep::Snapshot(home);

    InvariantChecker checker(sweep.shape(), home, original, &reference);
    std::string trial = "with " + std::to_string(freeKiB) + " KiB free: ";
    printf("[full disk] %s`hotsync sync` printed:\n%s", trial.c_str(), printed.c_str());
    for (const std::string& line : checker.CheckSession(original, afterFull, full, true)) broken.push_back(trial + line);
    for (const std::string& line : checker.CheckSession(afterFull, afterRetry, retry, false)) {
      broken.push_back(trial + "retry: " + line);
    }
    for (const std::string& line : checker.CheckFinished(afterRetry)) broken.push_back(trial + line);
    fs::remove_all(home);
  }
  std::string report;
  for (const std::string& line : broken) report += "\n  " + line;
  EXPECT_TRUE(broken.empty()) << report;
}

#endif

}  // namespace
