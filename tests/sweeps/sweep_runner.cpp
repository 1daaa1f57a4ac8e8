/*
 * Runs conduit sessions under planned faults and checks what they leave behind. Each session runs
 * in a forked child (RunSessionInChild calling RunChild), which installs one fault plan, runs the
 * session and writes a line-based report; the parent parses that report into a SessionRun and, for
 * the clean reference session, into CallCounts. A Sweep builds its prepared home once and records
 * a clean reference with its call counts, and Points turns those counts into one fault point per
 * call index of each operation. Run thins and interleaves the points, and Try runs each point on a
 * fresh copy followed by the recovery sessions, gathering what InvariantChecker reports.
 */
#include "tests/sweeps/sweep_runner.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/desktop_services.h"
#include "platform/home_lock.h"
#include "platform/host_records.h"
#include "platform/posix/posix_syscall_faults.h"
#include "platform/sync_manager.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/session_home.h"
#include "tests/sweeps/power_cut_model.h"

namespace krvsweep {
namespace {

using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;

// A Sync Manager failure that is not its "not found" answer.
const int32_t kHandheldFailure = 0x4002;
// A session that runs longer than this is taken to hang.
const unsigned kSessionSeconds = 60;

bool DesktopOpNamed(const std::string& name, DesktopOp* operation) {
  // Searches every DesktopOp by name; on no match it returns false and leaves *operation as the
  // caller set it, which every caller here sets to DesktopOp::Count.
  for (int i = 0; i < static_cast<int>(DesktopOp::Count); ++i) {
    if (name == krvtest::DesktopOpName(static_cast<DesktopOp>(i))) {
      *operation = static_cast<DesktopOp>(i);
      return true;
    }
  }
  return false;
}

// Failing writes look like a full disk, everything else like an I/O error.
int32_t DesktopCode(DesktopOp operation) {
  switch (operation) {
    case DesktopOp::WriteFile:
    case DesktopOp::CopyFile:
    case DesktopOp::ReplaceFile:
    case DesktopOp::FlushFile:
    case DesktopOp::SetEndOfFile:
    case DesktopOp::MoveFile:
      return static_cast<int32_t>(DesktopStatus::NoSpace);
    default:
      return static_cast<int32_t>(DesktopStatus::IoError);
  }
}

// The child's part: plan the fault, run the session, report, exit.
int SyscallKindNamed(const std::string& name) {
  // A name that matches no kind falls back to SyscallAnyKind.
  for (int kind = 0; kind < SyscallKindCount; ++kind) {
    if (name == PosixSyscallKindName(kind)) return kind;
  }
  return SyscallAnyKind;
}

[[noreturn]] void RunChild(const std::string& root, const SessionShape& shape, const FaultPoint& fault,
                           const std::string& scratch, bool wantCounts) {
  // A session still running after 60 seconds gets SIGALRM, which ends the child; the parent
  // reports that signal as a hang.
  alarm(kSessionSeconds);
  setenv("KRVSYNC_HOME", root.c_str(), 1);
  std::string handheld = root + "/handheld";
  if (VirtualHandheldSetFolder(handheld.c_str()) != 0) _exit(3);
  // The child starts with a copy of the parent's memory, so the log and the handheld journal are
  // emptied here and then hold only this session's entries.
  HotSyncLogClear();
  VirtualHandheldClearJournal();
  FaultyDesktop* desktop = nullptr;
  // The faulty desktop is needed for call counts and for the three families that act at a desktop
  // call; otherwise desktop stays null and is not touched below, and it is never freed because the
  // child ends with _exit.
  if (wantCounts || fault.family == FaultFamily::DesktopOnce || fault.family == FaultFamily::DesktopFromThenOn ||
      fault.family == FaultFamily::RaceAtDesktopCall) {
    desktop = new FaultyDesktop();
  }
  // A race: the session holds the home as `hotsync sync` does, and starts
  // the second command at the planned call.
  HomeLock lock;
  pid_t second = -1;
  if (fault.family == FaultFamily::RaceAtDesktopCall) {
    char holder[256];
    // Taken without waiting; if the home is already held, the child exits with status 9.
    if (TakeHome(root.c_str(), "hotsync sync", 0, &lock, holder, sizeof holder) != HomeLockResult::Taken) _exit(9);
    DesktopOp operation = DesktopOp::Count;
    if (!DesktopOpNamed(fault.operation, &operation)) _exit(4);
    // The "exec" prefix makes the shell replace itself with the command, so the pid waited on
    // below yields the command's own exit status.
    std::string command = "exec " + fault.raceCommand;
    // second lives in this frame, which RunChild never leaves, so the fork's pid written by the
    // callback is still there when it is read after the session.
    desktop->RunAtCall(operation, fault.nth, [command, &second] {
      second = fork();
      if (second == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        // Status 127 means the shell could not be started.
        _exit(127);
      }
    });
  }
  switch (fault.family) {
    case FaultFamily::None:
      break;
    case FaultFamily::HandheldFail:
      // A plan that cannot be installed ends the child with status 4, which the parent reports as
      // a plain non-zero exit.
      if (VirtualHandheldFailCall(fault.operation.c_str(), fault.code, fault.nth) != 0) _exit(4);
      break;
    case FaultFamily::HandheldKillBefore:
    case FaultFamily::HandheldKillAfter:
      if (VirtualHandheldExitAtCall(fault.operation.c_str(), fault.nth,
                                    fault.family == FaultFamily::HandheldKillBefore ? VirtualHandheldExitBeforeWork
                                                                                    : VirtualHandheldExitAfterWork) != 0) {
        _exit(4);
      }
      break;
    case FaultFamily::HandheldLostAnswer:
      if (VirtualHandheldFailCallAfterWork(fault.operation.c_str(), fault.code, fault.nth) != 0) _exit(4);
      break;
    case FaultFamily::DesktopOnce:
    case FaultFamily::DesktopFromThenOn: {
      DesktopFault planned;
      planned.operation = DesktopOp::Count;
      if (!DesktopOpNamed(fault.operation, &planned.operation)) _exit(4);
      planned.nth = fault.nth;
      // The code comes from Points and is the DesktopStatus chosen by DesktopCode.
      planned.status = static_cast<DesktopStatus>(fault.code);
      planned.fromThenOn = fault.family == FaultFamily::DesktopFromThenOn;
      desktop->Add(planned);
      break;
    }
    default:  // system-call plans are set last, below
      break;
  }
  std::string user = root + "/user/";
  if (user.size() >= UserFolderSize) _exit(5);  // RunConduitSession would throw in the child
  // The system-call plan comes last, so that only the session's own calls
  // are numbered.
  switch (fault.family) {
    case FaultFamily::SyscallOnce:
    case FaultFamily::SyscallFromThenOn:
      PosixFailSyscall(SyscallKindNamed(fault.operation), fault.nth, fault.code,
                       fault.family == FaultFamily::SyscallFromThenOn);
      break;
    case FaultFamily::SyscallKill:
      PosixKillAtSyscall(fault.nth);
      break;
    default:
      // Calls are counted only when counts are wanted and no system-call plan is set.
      if (wantCounts) PosixCountSyscalls();
      break;
  }
  // The power-cut model goes in after the plan, whose calls it makes.
  if (fault.family == FaultFamily::PowerCut) {
    // At durable call nth the model leaves the disk's state in root + ".cut", which Try swaps in
    // for the home when the child was killed; the counting run passes 0 and no path.
    StartPowerCutModel(root, fault.nth, root + ".cut");
  } else if (wantCounts) {
    StartPowerCutModel(root, 0, std::string());
  }
  int32_t result = krvtest::RunConduitSession(user, shape.syncType, shape.resetState);
  uint32_t syscalls[SyscallKindCount];
  // Counts are read straight after the session, before PosixResetSyscalls, so the copies and
  // report writes that follow are not part of them.
  for (int kind = 0; kind < SyscallKindCount; ++kind) syscalls[kind] = PosixSyscallCount(kind);
  PosixResetSyscalls();
  if (fault.family == FaultFamily::RaceAtDesktopCall) {
    std::error_code copied;
    // The home is copied to scratch-between while this session still holds the lock.
    std::filesystem::copy(root, scratch + "-between", std::filesystem::copy_options::recursive, copied);
    if (copied) _exit(10);
    // Released after the copy and before the wait, so a second command waiting on this home can go
    // on and finish.
    ReleaseHome(&lock);
    int status = 0;
    std::ofstream race(scratch + "-race", std::ios::binary | std::ios::trunc);
    if (second < 0) {
      race << "not started\n";
    } else {
      // The wait is retried only on EINTR; the recorded result is the exit code, or 128 plus the
      // signal number, such as 137 for signal 9.
      while (waitpid(second, &status, 0) < 0 && errno == EINTR) {
      }
      race << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) << "\n";
    }
  }

  std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
  // Every report line is a tag, a space and a value; there is one "handheld" line per journal
  // entry, and the parent counts calls by counting those lines.
  out << "result " << result << "\n";
  for (uint32_t i = 0; i < HotSyncLogCount(); ++i) out << "log " << HotSyncLogText(i) << "\n";
  if (wantCounts) {
    for (uint32_t i = 0; i < VirtualHandheldJournalCount(); ++i) {
      out << "handheld " << VirtualHandheldJournalOperation(i) << "\n";
    }
    for (int i = 0; i < static_cast<int>(DesktopOp::Count); ++i) {
      DesktopOp operation = static_cast<DesktopOp>(i);
      out << "desktop " << krvtest::DesktopOpName(operation) << " " << desktop->Calls(operation) << "\n";
    }
    uint32_t any = 0;
    for (int kind = 0; kind < SyscallKindCount; ++kind) {
      out << "syscall " << PosixSyscallKindName(kind) << " " << syscalls[kind] << "\n";
      any += syscalls[kind];
    }
    out << "syscall any " << any << "\n";
    out << "durable " << PowerCutDurableCalls() << "\n";
    for (const std::string& target : PowerCutDurableTargets()) out << "durable-target " << target << "\n";
  }
  out.close();
  // Status 6 tells the parent that the report was not written completely.
  _exit(out ? 0 : 6);
}

std::string Join(const std::vector<std::string>& lines, const char* separator) {
  std::string text;
  // The separator goes only between lines, so {"a", "b"} with " | " gives "a | b".
  for (const std::string& line : lines) text += (text.empty() ? "" : separator) + line;
  return text;
}

}  // namespace

std::string FaultPoint::Describe() const {
  std::ostringstream text;
  switch (family) {
    // None returns at once; every other family builds its text in the stream.
    case FaultFamily::None: return "no fault";
    case FaultFamily::HandheldFail: text << "Sync Manager " << operation << " call " << nth << " fails with " << code; break;
    case FaultFamily::DesktopOnce: text << "desktop " << operation << " call " << nth << " fails (" << code << ")"; break;
    case FaultFamily::DesktopFromThenOn:
      text << "desktop " << operation << " fails (" << code << ") from call " << nth << " on";
      break;
    case FaultFamily::SyscallOnce:
      // The code is an errno value such as ENOSPC or EIO, shown through its strerror message.
      text << "system call " << operation << " #" << nth << " fails with " << strerror(code);
      break;
    case FaultFamily::SyscallFromThenOn:
      text << "system call " << operation << " fails with " << strerror(code) << " from #" << nth << " on";
      break;
    case FaultFamily::SyscallKill: text << "killed before system call #" << nth; break;
    case FaultFamily::HandheldKillBefore: text << "killed at Sync Manager " << operation << " call " << nth << ", before its work"; break;
    case FaultFamily::HandheldKillAfter: text << "killed at Sync Manager " << operation << " call " << nth << ", after its work"; break;
    case FaultFamily::RaceAtDesktopCall:
      text << "a second command starts at desktop " << operation << " call " << nth;
      break;
    case FaultFamily::HandheldLostAnswer:
      text << "Sync Manager " << operation << " call " << nth << " does its work, then its answer is lost (" << code << ")";
      break;
    case FaultFamily::PowerCut: text << "power cut at durable call #" << nth << " (" << operation << ")"; break;
  }
  return text.str();
}

SessionRun RunSessionInChild(const std::string& root, const SessionShape& shape, const FaultPoint& fault,
                             const std::string& scratch, CallCounts* counts) {
  // Flushing before the fork keeps buffered output from being written once by each process.
  fflush(nullptr);
  pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // Nothing may unwind into the test program's own code in the child.
    try {
      RunChild(root, shape, fault, scratch, counts != nullptr);
    } catch (...) {
      // Any exception that reaches here ends the child with status 8.
      _exit(8);
    }
  }
  int status = 0;
  // Retried until waitpid succeeds.
  while (waitpid(child, &status, 0) < 0) {
  }
  SessionRun run;
  // A child ended by a signal leaves no report to read, so only how is set.
  if (WIFSIGNALED(status)) {
    run.how = std::string("ended by signal ") + strsignal(WTERMSIG(status)) +
              (WTERMSIG(status) == SIGALRM ? " (it hung)" : "");
    return run;
  }
  // Kill-style families end the child with their own exit status; only that status counts as the
  // planned kill, and any other non-zero status is reported as an exit.
  bool kills = fault.family == FaultFamily::SyscallKill || fault.family == FaultFamily::HandheldKillBefore ||
               fault.family == FaultFamily::HandheldKillAfter || fault.family == FaultFamily::PowerCut;
  int killStatus = fault.family == FaultFamily::SyscallKill ? SyscallKillExitStatus
                   : fault.family == FaultFamily::PowerCut  ? kPowerCutExitStatus
                                                            : kVirtualHandheldExitStatus;
  if (kills && WEXITSTATUS(status) == killStatus) {
    run.killed = true;
    return run;
  }
  if (WEXITSTATUS(status) != 0) {
    run.how = "exited with status " + std::to_string(WEXITSTATUS(status));
    return run;
  }
  std::ifstream in(scratch, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // finished is set only by the result line; the other lines may come in any order.
    if (line.compare(0, 7, "result ") == 0) {
      run.result = static_cast<int32_t>(strtol(line.c_str() + 7, nullptr, 10));
      run.finished = true;
    } else if (line.compare(0, 4, "log ") == 0) {
      run.log.push_back(line.substr(4));
    } else if (counts != nullptr && line.compare(0, 9, "handheld ") == 0) {
      // Each journal line adds one, so the map ends up holding call counts per operation.
      ++counts->handheld[line.substr(9)];
    } else if (counts != nullptr && line.compare(0, 15, "durable-target ") == 0) {
      counts->durableTargets.push_back(line.substr(15));
    } else if (counts != nullptr && line.compare(0, 8, "durable ") == 0) {
      counts->durable = static_cast<uint32_t>(strtoul(line.c_str() + 8, nullptr, 10));
    } else if (counts != nullptr && (line.compare(0, 8, "desktop ") == 0 || line.compare(0, 8, "syscall ") == 0)) {
      // The count follows the last space; "syscall any 123" gives the name "any" and 123, and
      // substr(8, ...) works because both prefixes are eight characters long.
      size_t space = line.rfind(' ');
      uint32_t calls = static_cast<uint32_t>(strtoul(line.c_str() + space + 1, nullptr, 10));
      std::map<std::string, uint32_t>& table = line[0] == 'd' ? counts->desktop : counts->syscalls;
      // Zero counts are dropped, so Points never offers an operation that the clean session did
      // not call.
      if (calls != 0) table[line.substr(8, space - 8)] = calls;
    }
  }
  if (!run.finished) run.how = "left no report";
  return run;
}

SweepBudget SweepBudget::FromEnvironment() {
  SweepBudget budget;
  const char* full = getenv("KRV_SWEEP_FULL");
  // KRV_SWEEP_FULL counts as set unless it is empty or "0"; full mode lifts the time cap, but
  // KRV_SWEEP_SECONDS is read next and can put one back.
  if (full != nullptr && strcmp(full, "0") != 0 && *full != '\0') {
    budget.full = true;
    budget.seconds = 0;
  }
  if (const char* seconds = getenv("KRV_SWEEP_SECONDS")) budget.seconds = atof(seconds);
  if (const char* minimum = getenv("KRV_SWEEP_MINIMUM")) budget.minimumShare = atof(minimum);
  if (const char* indexes = getenv("KRV_SWEEP_INDEXES")) {
    budget.indexesPerOperation = static_cast<uint32_t>(atoi(indexes));
    // Kill and power-cut groups get eight times as many indexes, so KRV_SWEEP_INDEXES=5 gives 5
    // per operation and 40 kill points.
    budget.killPoints = 8 * budget.indexesPerOperation;
  }
  return budget;
}

Sweep::Sweep(SessionKind kind)
    : kind_(kind), shape_(ShapeOf(kind)), recovery_(RecoveryShapes(kind)), prepared_(dir_ / "prepared") {
  krvtest::MakeDirs(prepared_);
  BuildHome(kind, prepared_);

  // The reference: one clean session, then its recovery sessions, on a copy.
  std::string root = dir_ / "reference";
  CopyHome(prepared_, root);
  HomeState original = Snapshot(root);
  // Only this clean run fills counts_, which Points later uses to enumerate the fault points.
  SessionRun first = RunSessionInChild(root, shape_, FaultPoint(), dir_ / "reference-1", &counts_);
  reference_.afterOne = Snapshot(root);

  // A clean session must keep the invariants itself, judged without the
  // reference it makes.
  InvariantChecker checker(shape_, root, original, nullptr);
  for (const std::string& broken : checker.CheckSession(original, reference_.afterOne, first, true)) {
    cleanBroken_.push_back("clean session: " + broken);
  }
  // Each recovery session is judged against the state left by the session before it.
  HomeState before = reference_.afterOne;
  for (size_t i = 0; i < recovery_.size(); ++i) {
    std::string scratch = dir_ / ("reference-" + std::to_string(i + 2));
    SessionRun next = RunSessionInChild(root, recovery_[i], FaultPoint(), scratch, nullptr);
    HomeState after = Snapshot(root);
    for (const std::string& broken : checker.CheckSession(before, after, next, false)) {
      cleanBroken_.push_back("clean recovery session " + std::to_string(i + 1) + ": " + broken);
    }
    before = after;
  }
  // Only the file names left after the last recovery session go into the reference that the
  // trials' checkers compare against.
  for (const auto& file : before.files) reference_.filesAfterTwo.insert(file.first);
  for (const std::string& broken : checker.CheckFinished(before)) cleanBroken_.push_back("after the clean recovery: " + broken);
}

std::vector<FaultPoint> Sweep::Points(FaultFamily family) const {
  std::vector<FaultPoint> points;
  // add goes through each operation in the map's name order and makes one point per call index
  // from 1 to its count; for example {"WriteRecord": 3} gives nth 1, 2 and 3, each with
  // code(name).
  auto add = [&](const std::map<std::string, uint32_t>& calls, auto code) {
    for (const auto& operation : calls) {
      for (uint32_t nth = 1; nth <= operation.second; ++nth) {
        FaultPoint point;
        point.family = family;
        point.operation = operation.first;
        point.nth = nth;
        point.code = code(operation.first);
        points.push_back(point);
      }
    }
  };
  switch (family) {
    case FaultFamily::None:
      break;
    case FaultFamily::HandheldFail:
    case FaultFamily::HandheldKillBefore:
    case FaultFamily::HandheldKillAfter: {
      std::map<std::string, uint32_t> calls = counts_.handheld;
      calls.erase("SyncHostToHHWord");  // answers locally and cannot fail
      add(calls, [](const std::string&) { return kHandheldFailure; });
      break;
    }
    case FaultFamily::HandheldLostAnswer: {
      std::map<std::string, uint32_t> calls;
      // Only the handheld-changing operations that the clean session actually called.
      for (const char* changing : {"CreateDatabase", "WriteRecord", "WriteAppInfoBlock", "DeleteAllRecords",
                                   "FinishUpload", "SyncCloseDBEx"}) {
        auto found = counts_.handheld.find(changing);
        if (found != counts_.handheld.end()) calls.insert(*found);
      }
      add(calls, [](const std::string&) { return kHandheldFailure; });
      break;
    }
    case FaultFamily::DesktopOnce:
    case FaultFamily::DesktopFromThenOn:
    case FaultFamily::RaceAtDesktopCall:
      add(counts_.desktop, [](const std::string& name) {
        DesktopOp operation = DesktopOp::Count;
        DesktopOpNamed(name, &operation);
        return DesktopCode(operation);
      });
      break;
    case FaultFamily::SyscallOnce:
    case FaultFamily::SyscallFromThenOn:
      // Each system-call kind is swept twice, first with ENOSPC and then with EIO, so the points
      // come in two runs that Run groups by their code.
      for (int error : {ENOSPC, EIO}) {
        std::map<std::string, uint32_t> calls = counts_.syscalls;
        calls.erase("any");
        add(calls, [error](const std::string&) { return error; });
      }
      break;
    case FaultFamily::SyscallKill: {
      auto any = counts_.syscalls.find("any");
      // A kill needs no kind: one point per call index over the total of all system calls.
      if (any != counts_.syscalls.end()) add({{"any", any->second}}, [](const std::string&) { return 0; });
      break;
    }
    case FaultFamily::PowerCut:
      if (counts_.durable != 0) add({{"durable", counts_.durable}}, [](const std::string&) { return 0; });
      // Each point names what its call was to flush in the clean session.
      for (FaultPoint& point : points) {
        if (point.nth <= counts_.durableTargets.size()) point.operation = counts_.durableTargets[point.nth - 1];
      }
      break;
  }
  return points;
}

TrialResult Sweep::Try(const FaultPoint& fault) {
  TrialResult trial;
  trial.fault = fault;
  // Each trial gets its own numbered base path, which its home and report files share.
  std::string base = dir_ / ("trial-" + std::to_string(++trials_));
  std::string root = base + "-home";
  CopyHome(prepared_, root);
  HomeState original = Snapshot(root);
  InvariantChecker checker(shape_, root, original, &reference_);

  SessionRun faulted = RunSessionInChild(root, shape_, fault, base + "-1", nullptr);
  if (fault.family == FaultFamily::PowerCut) {
    // What the disk held when the power went is all there is afterwards.
    std::error_code ignored;
    if (faulted.killed) {
      std::filesystem::remove_all(root, ignored);
      std::filesystem::rename(root + ".cut", root);
    } else {
      std::filesystem::remove_all(root + ".cut", ignored);
    }
  }
  HomeState afterFault = Snapshot(root);
  for (const std::string& broken : checker.CheckSession(original, afterFault, faulted, true)) {
    trial.broken.push_back(broken);
  }
  // A session killed before it changed anything is, to the HotSync
  // Manager, one that never finished: it reports the hard reset again.
  std::vector<SessionShape> recovery = recovery_;
  bool sameAgain = recovery.size() == 1 && recovery[0].syncType == shape_.syncType &&
                   recovery[0].resetState == shape_.resetState;
  // A kill that left every file unchanged repeats the faulted session first, unless the recovery
  // is already that same session once; HardResetDownloadWaiting then runs three sessions.
  if (faulted.killed && !sameAgain && afterFault.files == original.files) recovery.insert(recovery.begin(), shape_);
  HomeState before = afterFault;
  std::vector<std::string> logs = {"log: " + Join(faulted.log, " | ")};
  for (size_t i = 0; i < recovery.size(); ++i) {
    std::string scratch = base + "-" + std::to_string(i + 2);
    SessionRun retry = RunSessionInChild(root, recovery[i], FaultPoint(), scratch, nullptr);
    HomeState after = Snapshot(root);
    std::string label = recovery.size() == 1 ? "retry: " : "recovery session " + std::to_string(i + 1) + ": ";
    for (const std::string& broken : checker.CheckSession(before, after, retry, false)) {
      trial.broken.push_back(label + broken);
    }
    if (recovery.size() > 1) logs.push_back(label + "log: " + Join(retry.log, " | "));
    before = after;
    std::error_code ignored;
    std::filesystem::remove(scratch, ignored);
  }
  for (const std::string& broken : checker.CheckFinished(before)) trial.broken.push_back(broken);
  // The logs go to the front, and only when something broke.
  if (!trial.broken.empty()) trial.broken.insert(trial.broken.begin(), logs.begin(), logs.end());
  std::error_code ignored;
  // Only the home and the faulted session's report are removed here; the recovery reports were
  // removed in the loop.
  std::filesystem::remove_all(root, ignored);
  std::filesystem::remove(base + "-1", ignored);
  return trial;
}

bool SweepOutcome::TooFew(const SweepBudget& budget) const {
  // Never too few in full mode or when every point ran; otherwise 90 tried of 200 chosen with
  // minimumShare 0.5 is too few, while 100 is not.
  return !budget.full && tried < chosen && static_cast<double>(tried) < budget.minimumShare * static_cast<double>(chosen);
}

std::string SweepOutcome::TooFewText(const SweepBudget& budget) const {
  return "the time cap of " + std::to_string(static_cast<int>(budget.seconds)) + " s let only " +
         std::to_string(tried) + " of the " + std::to_string(chosen) + " chosen fault points be tried (at least " +
         std::to_string(static_cast<int>(budget.minimumShare * 100)) +
         "% must be): this machine is too slow for the cap; raise KRV_SWEEP_SECONDS";
}

SweepOutcome Sweep::Run(FaultFamily family, const SweepBudget& budget, const char* title,
                         const std::function<TrialResult(const FaultPoint&)>& tryPoint) {
  std::vector<FaultPoint> all = Points(family);
  // The chosen indexes of each operation: all of them, or the first, the
  // last and evenly spaced ones between.
  std::vector<std::vector<FaultPoint>> groups;
  for (size_t i = 0; i < all.size();) {
    size_t end = i;
    // A group is a run of consecutive points with one operation and one code; power-cut points all
    // form a single group, because their operations are per-call target names.
    while (end < all.size() && (family == FaultFamily::PowerCut || all[end].operation == all[i].operation) &&
           all[end].code == all[i].code) {
      ++end;
    }
    uint32_t calls = static_cast<uint32_t>(end - i);
    uint32_t most = family == FaultFamily::SyscallKill || family == FaultFamily::PowerCut ? budget.killPoints
                                                                                           : budget.indexesPerOperation;
    // With calls 10 and keep 4 the indexes are 0, 3, 6 and 9, so the first and last are kept
    // whenever keep is 2 or more; a limit of 0 leaves the group empty.
    uint32_t keep = budget.full || calls <= most ? calls : most;
    groups.emplace_back();
    for (uint32_t k = 0; k < keep; ++k) {
      uint32_t index = keep == 1 ? 0 : static_cast<uint32_t>((static_cast<uint64_t>(k) * (calls - 1)) / (keep - 1));
      groups.back().push_back(all[i + index]);
    }
    i = end;
  }
  // Taken in turn from each operation, so that a time cap leaves out the
  // same share of every operation rather than the last ones.
  std::vector<FaultPoint> chosen;
  // Round k takes the k-th point of each group that long; the loop ends on the first round that
  // adds nothing.
  for (size_t k = 0, added = 1; added != 0; ++k) {
    added = 0;
    for (const std::vector<FaultPoint>& group : groups) {
      if (k < group.size()) {
        chosen.push_back(group[k]);
        ++added;
      }
    }
  }
  auto start = std::chrono::steady_clock::now();
  SweepOutcome outcome;
  outcome.chosen = chosen.size();
  for (const FaultPoint& point : chosen) {
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The cap is checked before each trial, so a running trial always finishes; seconds of 0 or
    // less means no cap.
    if (budget.seconds > 0 && elapsed > budget.seconds) break;
    // A caller-supplied tryPoint replaces Try.
    TrialResult trial = tryPoint ? tryPoint(point) : Try(point);
    ++outcome.tried;
    if (budget.full) {
      fprintf(stderr, "[sweep] %s, %s: tried %s%s\n", KindName(kind_), title, point.Describe().c_str(),
              trial.broken.empty() ? "" : " (broke an invariant)");
    }
    if (!trial.broken.empty()) outcome.broken.push_back(trial);
  }
  double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The summary is printed in every mode, followed by each broken trial with its lines.
  fprintf(stderr, "[sweep] %s, %s: tried %zu fault points (%zu chosen of %zu, %s) in %.1f s; %zu broke an invariant\n",
          KindName(kind_), title, outcome.tried, outcome.chosen, all.size(), budget.full ? "every index" : "CI choice",
          elapsed, outcome.broken.size());
  for (const TrialResult& trial : outcome.broken) {
    fprintf(stderr, "[sweep]   %s:\n", trial.fault.Describe().c_str());
    for (const std::string& line : trial.broken) fprintf(stderr, "[sweep]       %s\n", line.c_str());
  }
  fflush(stderr);
  return outcome;
}

}  // namespace krvsweep
