// Runs sessions of the sweeps in child processes: each session runs
// in-process in a forked child (the conduit's OpenConduit, as the session
// tests call it) with one planned fault, and the child exits; the parent
// then reads the files.  A sweep tries one family of faults at every call
// index of every operation a clean session makes (a bounded choice of
// indexes in CI), each on a fresh copy of the prepared home, followed by the
// kind's clean recovery sessions, and checks the invariants after each.
#ifndef KRV_TESTS_SWEEPS_SWEEP_RUNNER_H
#define KRV_TESTS_SWEEPS_SWEEP_RUNNER_H

#include <stdint.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/sweeps/session_invariants.h"
#include "tests/sweeps/sweep_home.h"

namespace krvsweep {

enum class FaultFamily {
  None,
  HandheldFail,       // the n-th call of a Sync Manager operation fails
  DesktopOnce,        // the n-th call of a desktop-services operation fails
  DesktopFromThenOn,  // ... and every later call of it
  SyscallOnce,        // the n-th system call of a kind fails (ENOSPC, EIO)
  SyscallFromThenOn,  // ... and every later call of that kind
  SyscallKill,        // the process ends before its n-th system call
  HandheldKillBefore, // the process ends at the n-th call of a Sync Manager operation, before its work
  HandheldKillAfter,  // ... after its work, before its answer
  HandheldLostAnswer, // the n-th call of a changing operation does its work, then answers a failure
  RaceAtDesktopCall,  // a second command (raceCommand) starts at the n-th call of a desktop operation
  PowerCut,           // the power fails at the n-th durable call (power_cut_model.h)
};

struct FaultPoint {
  FaultFamily family = FaultFamily::None;
  std::string operation;
  uint32_t nth = 0;
  int32_t code = 0;
  // RaceAtDesktopCall: the shell command started in the background at the
  // point, while the session holds the home's lock as `hotsync sync` does;
  // before releasing the lock the child copies the home as the session left
  // it to the session's scratch file + "-between"; it then waits for the
  // second command and writes its exit status to scratch + "-race".
  std::string raceCommand;
  std::string Describe() const;
};

// The calls a clean session makes, by operation name.
struct CallCounts {
  std::map<std::string, uint32_t> handheld;
  std::map<std::string, uint32_t> desktop;
  std::map<std::string, uint32_t> syscalls;  // by kind ("write"), and "any" for all
  uint32_t durable = 0;                      // calls that make something durable, desktop's and handheld's
  std::vector<std::string> durableTargets;   // what each of them flushed
};

// Runs one session of `shape` on the home at `root` in a child process with
// `fault` planned; `scratch` is a file the child reports through.  Fills
// `counts` (when not null) with the calls the session made.
SessionRun RunSessionInChild(const std::string& root, const SessionShape& shape, const FaultPoint& fault,
                             const std::string& scratch, CallCounts* counts);

// How much of a sweep to run: every index (KRV_SWEEP_FULL=1) or a few per
// operation within a time cap (CI; KRV_SWEEP_INDEXES and KRV_SWEEP_SECONDS
// change them).  A sweep that the time cap stops before it has tried
// `minimumShare` of the points it chose fails: a machine too slow for the
// cap must say so, not pass on a part of the points.
struct SweepBudget {
  bool full = false;
  uint32_t indexesPerOperation = 5;  // first, last and evenly between
  uint32_t killPoints = 40;          // kills and power cuts, over all the session's calls
  double seconds = 60;               // stop starting trials after this
  double minimumShare = 0.8;         // of the chosen points, tried at least (KRV_SWEEP_MINIMUM)
  static SweepBudget FromEnvironment();
};


struct TrialResult {
  FaultPoint fault;
  std::vector<std::string> broken;
};

// What a sweep tried, as Sweep::Run reports it.
struct SweepOutcome {
  size_t chosen = 0;  // points the budget chose
  size_t tried = 0;   // of those, tried before the time cap
  std::vector<TrialResult> broken;
  // Whether the time cap left out more than the budget allows.
  bool TooFew(const SweepBudget& budget) const;
  std::string TooFewText(const SweepBudget& budget) const;
};

class Sweep {
 public:
  // Prepares the home of `kind` and runs the clean reference sessions.
  explicit Sweep(SessionKind kind);

  SessionKind kind() const { return kind_; }
  SessionShape shape() const { return shape_; }
  // The prepared home (copy it, never change it) and its clean sessions.
  const std::string& prepared() const { return prepared_; }
  const Reference& reference() const { return reference_; }
  const CallCounts& counts() const { return counts_; }
  // The invariants a clean session and a clean retry break (should be none).
  const std::vector<std::string>& cleanBroken() const { return cleanBroken_; }

  // Every fault point of the family (all indexes of all operations).
  std::vector<FaultPoint> Points(FaultFamily family) const;
  // Tries one fault: a session with the fault, then the kind's clean
  // recovery sessions (RecoveryShapes).
  TrialResult Try(const FaultPoint& fault);
  // Tries the points the budget allows (with `tryPoint`, else Try); prints
  // to standard error how many it tried (in full mode every point tried, one
  // a line) and every broken trial.
  SweepOutcome Run(FaultFamily family, const SweepBudget& budget, const char* title,
                   const std::function<TrialResult(const FaultPoint&)>& tryPoint = nullptr);
  // A fresh path prefix in the sweep's folder for a trial's files.
  std::string NextTrialBase() { return dir_ / ("trial-" + std::to_string(++trials_)); }

 private:
  SessionKind kind_;
  SessionShape shape_;
  std::vector<SessionShape> recovery_;
  krvtest::TempDir dir_;
  std::string prepared_;
  HomeState original_;
  Reference reference_;
  CallCounts counts_;
  std::vector<std::string> cleanBroken_;
  uint32_t trials_ = 0;
};

}  // namespace krvsweep

#endif
