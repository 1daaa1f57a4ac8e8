// The served handheld killed after each answer: `hotsync sync --listen`
// beside `hotsync handheld serve` on the same handheld folder, with a forwarder between them
// that kills the handheld (SIGKILL) as its n-th packet arrives, passes that
// packet on to the desktop and then closes the connection: the answer has
// left the handheld, and nothing after it happens.  An ordinary network
// session follows, and the invariants of the data are checked after both,
// the handheld read as its next load would read it (its change log
// replayed).  Every packet of a clean session is a fault point; the CI
// choice spreads half the budget's kill points over them.  KRV_SWEEP_HOTSYNC
// names another `hotsync` to sweep (another build's, to compare).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/packet_forwarder.h"
#include "tests/support/test_support.h"
#include "tests/sweeps/session_invariants.h"
#include "tests/sweeps/sweep_home.h"
#include "tests/sweeps/sweep_runner.h"

#ifdef KRV_HOTSYNC_PATH

namespace {

namespace fs = std::filesystem;
using krvsweep::HomeState;
using krvsweep::InvariantChecker;
using krvsweep::SessionKind;
using krvsweep::SessionRun;
using krvsweep::SweepBudget;
using krvsweep::TrialResult;

// A `hotsync` process, its standard output and error in files.
struct Command {
  pid_t pid = -1;
  std::string out;
  std::string err;
};

Command Start(const std::string& scratch, const std::string& name, const std::vector<std::string>& args) {
  Command command;
  command.out = scratch + "/" + name + ".out";
  command.err = scratch + "/" + name + ".err";
  fflush(nullptr);
  command.pid = fork();
  if (command.pid == 0) {
    int out = open(command.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(command.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int none = open("/dev/null", O_RDONLY);
    if (out < 0 || err < 0 || none < 0) _exit(120);
    dup2(none, 0);
    dup2(out, 1);
    dup2(err, 2);
    const char* program = getenv("KRV_SWEEP_HOTSYNC") != nullptr ? getenv("KRV_SWEEP_HOTSYNC") : KRV_HOTSYNC_PATH;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    _exit(121);
  }
  return command;
}

// Waits for the command to end (at most a minute, then kills it); its
// exit status, or 128 + the signal that ended it.
int Wait(const Command& command) {
  int status = 0;
  for (int i = 0; i < 6000; ++i) {
    pid_t done = waitpid(command.pid, &status, WNOHANG);
    if (done == command.pid) return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(command.pid, SIGKILL);
  waitpid(command.pid, &status, 0);
  return -1;
}

// The port a listening `hotsync sync --listen 127.0.0.1:0` printed, or 0.
int ListeningPort(const Command& desktop, int* exited) {
  *exited = -2;
  for (int i = 0; i < 1000; ++i) {
    int port = krvtest::ListeningPortIn(krvtest::ReadFileBytes(desktop.err));
    if (port != 0) return port;
    int status = 0;
    if (waitpid(desktop.pid, &status, WNOHANG) == desktop.pid) {
      *exited = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

// Between the handheld and the desktop: passes every byte on and counts the
// handheld's packets; at packet `killAt` (from 1; 0: never) it kills the
// handheld's process, passes the packet on and closes both connections.
class KillingForwarder {
 public:
  KillingForwarder(int desktopPort, uint32_t killAt)
      : forwarder_(desktopPort, 20000, [this, killAt](uint32_t packet) {
          if (packet != killAt) return krvtest::PacketFate::Pass;
          kill(handheld_, SIGKILL);
          killed_ = true;
          return krvtest::PacketFate::PassThenClose;
        }) {}
  int port() const { return forwarder_.port(); }
  void SetHandheld(pid_t pid) { handheld_ = pid; }
  // After the session: the packets the handheld sent, and whether it was killed.
  uint32_t Finish() { return forwarder_.Finish(); }
  bool killed() const { return killed_; }

 private:
  pid_t handheld_ = -1;
  bool killed_ = false;
  krvtest::PacketForwarder forwarder_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// One network session on the home at `root`: the desktop's action as the
// shape says, the handheld killed at its packet `killAt` (0: never).
// *packets gets the handheld's packets.
SessionRun NetworkSession(const std::string& root, const krvsweep::SessionShape& shape, uint32_t killAt,
                          const std::string& scratch, uint32_t* packets) {
  krvtest::MakeDirs(scratch);
  std::vector<std::string> desktopArgs = {"sync", "--home", root, "--action", std::to_string(shape.syncType),
                                          "--listen", "127.0.0.1:0", "--timeout", "20"};
  if (shape.resetState == 2) desktopArgs.push_back("--hard-reset");
  Command desktop = Start(scratch, "desktop", desktopArgs);
  SessionRun run;
  int exited = 0;
  int port = ListeningPort(desktop, &exited);
  if (port == 0) {
    if (exited == -2) exited = Wait(desktop);
    run.how = "the desktop did not listen (it ended with " + std::to_string(exited) +
              "): " + krvtest::ReadFileBytes(desktop.err);
    return run;
  }
  KillingForwarder forwarder(port, killAt);
  // The served handheld is a home of its own (each side takes its home's
  // lock), whose handheld/ is the desktop home's, so that the invariants see
  // both sides in one place.
  const std::string device = root + "-device";
  if (!fs::exists(device)) {
    krvtest::MakeDirs(device);
    fs::create_directory_symlink(fs::absolute(root + "/handheld"), device + "/handheld");
  }
  Command handheld = Start(scratch, "handheld",
                           {"handheld", "serve", "--home", device, "--connect",
                            "127.0.0.1:" + std::to_string(forwarder.port()), "--timeout", "20"});
  forwarder.SetHandheld(handheld.pid);
  int handheldStatus = Wait(handheld);
  *packets = forwarder.Finish();
  int desktopStatus = Wait(desktop);
  if (forwarder.killed()) {
    run.killed = handheldStatus == 128 + SIGKILL;
    if (!run.killed) run.how = "the handheld was to be killed but ended with " + std::to_string(handheldStatus);
    return run;
  }
  if (desktopStatus != 0 || handheldStatus != 0) {
    run.how = "the desktop ended with " + std::to_string(desktopStatus) + ", the handheld with " +
              std::to_string(handheldStatus) + ": " + krvtest::ReadFileBytes(desktop.err) +
              krvtest::ReadFileBytes(handheld.err);
    return run;
  }
  run.finished = true;
  run.log = Lines(krvtest::ReadFileBytes(desktop.out));
  return run;
}

class ServedHandheldKillSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(ServedHandheldKillSweep, KilledAfterEachAnswerThenAnOrdinarySession) {
  SessionKind kind = GetParam();
  krvsweep::SessionShape shape = krvsweep::ShapeOf(kind);
  krvtest::TempDir dir;
  std::string prepared = dir / "prepared";
  krvtest::MakeDirs(prepared);
  krvsweep::BuildHome(kind, prepared);

  // The reference: two clean network sessions on a copy.
  std::string reference = dir / "reference";
  krvsweep::CopyHome(prepared, reference);
  HomeState original = krvsweep::Snapshot(reference);
  uint32_t packets = 0;
  SessionRun first = NetworkSession(reference, shape, 0, dir / "reference-1", &packets);
  ASSERT_TRUE(first.finished) << first.how;
  krvsweep::Reference clean;
  clean.afterOne = krvsweep::Snapshot(reference);
  uint32_t ignored = 0;
  SessionRun second = NetworkSession(reference, shape, 0, dir / "reference-2", &ignored);
  ASSERT_TRUE(second.finished) << second.how;
  HomeState afterTwo = krvsweep::Snapshot(reference);
  for (const auto& file : afterTwo.files) clean.filesAfterTwo.insert(file.first);
  {
    InvariantChecker checker(shape, reference, original, nullptr);
    std::vector<std::string> broken = checker.CheckSession(original, clean.afterOne, first, true);
    std::vector<std::string> more = checker.CheckFinished(afterTwo);
    broken.insert(broken.end(), more.begin(), more.end());
    ASSERT_TRUE(broken.empty()) << "a clean network session already breaks an invariant: "
                                << ::testing::PrintToString(broken);
  }
  ASSERT_GT(packets, 0u);

  SweepBudget budget = SweepBudget::FromEnvironment();
  std::vector<uint32_t> chosen;
  // Each trial runs four processes: half the kill points of the in-process
  // sweeps in CI.
  uint32_t most = budget.killPoints / 2 > 0 ? budget.killPoints / 2 : 1;
  uint32_t keep = budget.full || packets <= most ? packets : most;
  for (uint32_t k = 0; k < keep; ++k) {
    chosen.push_back(keep == 1 ? 1 : 1 + static_cast<uint32_t>((static_cast<uint64_t>(k) * (packets - 1)) / (keep - 1)));
  }
  const char* title = "the served handheld killed after each answer";
  krvsweep::SweepOutcome outcome;
  outcome.chosen = chosen.size();
  auto start = std::chrono::steady_clock::now();
  uint32_t trials = 0;
  for (uint32_t killAt : chosen) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (budget.seconds > 0 && elapsed > budget.seconds) break;
    TrialResult trial;
    trial.fault.family = krvsweep::FaultFamily::None;
    trial.fault.operation = "packet";
    trial.fault.nth = killAt;
    std::string base = dir / ("trial-" + std::to_string(++trials));
    std::string root = base + "-home";
    krvsweep::CopyHome(prepared, root);
    HomeState before = krvsweep::Snapshot(root);
    InvariantChecker checker(shape, root, before, &clean);
    uint32_t sent = 0;
    SessionRun faulted = NetworkSession(root, shape, killAt, base + "-1", &sent);
    HomeState afterFault = krvsweep::Snapshot(root);
    if (!faulted.killed && !faulted.finished) trial.broken.push_back("the faulted session: " + faulted.how);
    for (const std::string& line : checker.CheckSession(before, afterFault, faulted, true)) trial.broken.push_back(line);
    uint32_t retried = 0;
    SessionRun retry = NetworkSession(root, shape, 0, base + "-2", &retried);
    HomeState afterRetry = krvsweep::Snapshot(root);
    if (!retry.finished) trial.broken.push_back("retry: " + retry.how);
    for (const std::string& line : checker.CheckSession(afterFault, afterRetry, retry, false)) {
      trial.broken.push_back("retry: " + line);
    }
    for (const std::string& line : checker.CheckFinished(afterRetry)) trial.broken.push_back(line);
    ++outcome.tried;
    if (budget.full) {
      fprintf(stderr, "[sweep] %s, %s: tried the handheld killed after its packet %u%s\n", krvsweep::KindName(kind),
              title, killAt, trial.broken.empty() ? "" : " (broke an invariant)");
    }
    if (!trial.broken.empty()) outcome.broken.push_back(trial);
    std::error_code gone;
    fs::remove_all(root, gone);
    fs::remove_all(root + "-device", gone);
    fs::remove_all(base + "-1", gone);
    fs::remove_all(base + "-2", gone);
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  fprintf(stderr, "[sweep] %s, %s: tried %zu fault points (%zu chosen of %u, %s) in %.1f s; %zu broke an invariant\n",
          krvsweep::KindName(kind), title, outcome.tried, outcome.chosen, packets,
          budget.full ? "every packet" : "CI choice", elapsed, outcome.broken.size());
  for (const TrialResult& trial : outcome.broken) {
    fprintf(stderr, "[sweep]   the handheld killed after its packet %u:\n", trial.fault.nth);
    for (const std::string& line : trial.broken) fprintf(stderr, "[sweep]       %s\n", line.c_str());
  }
  EXPECT_TRUE(outcome.broken.empty()) << outcome.broken.size() << " trials broke an invariant (the [sweep] lines list them)";
  EXPECT_FALSE(outcome.TooFew(budget)) << outcome.TooFewText(budget);
}

std::string KindParamName(const ::testing::TestParamInfo<SessionKind>& info) { return krvsweep::KindName(info.param); }

INSTANTIATE_TEST_SUITE_P(Sweeps, ServedHandheldKillSweep,
                         ::testing::Values(SessionKind::Synchronize, SessionKind::FullDownload, SessionKind::UploadAll),
                         KindParamName);

}  // namespace

#endif
