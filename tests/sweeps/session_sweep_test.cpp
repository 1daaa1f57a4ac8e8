// Sweeps over whole sessions of each kind: every Sync Manager operation and
// every desktop-services operation failed at each of its call indexes, every
// system call failed or the process killed at each one, each trial followed
// by a clean retry session, with the invariants of the data
// checked after both.  Each sweep prints how many fault points it tried and
// every trial that broke an invariant.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sweeps/sweep_runner.h"

namespace {

using krvsweep::FaultFamily;
using krvsweep::SessionKind;
using krvsweep::Sweep;
using krvsweep::SweepBudget;
using krvsweep::TrialResult;

std::string KindParamName(const ::testing::TestParamInfo<SessionKind>& info) { return krvsweep::KindName(info.param); }

std::string Summary(const std::vector<TrialResult>& broken) {
  std::string text = std::to_string(broken.size()) + " trials broke an invariant (the [sweep] lines list them); first: ";
  if (!broken.empty()) {
    text += broken[0].fault.Describe();
    for (const std::string& line : broken[0].broken) text += "\n  " + line;
  }
  return text;
}

void ExpectNoBreak(FaultFamily family, SessionKind kind, const char* title) {
  Sweep sweep(kind);
  ASSERT_TRUE(sweep.cleanBroken().empty()) << "a clean session already breaks an invariant:\n  "
                                           << ::testing::PrintToString(sweep.cleanBroken());
  ASSERT_FALSE(sweep.Points(family).empty()) << "a clean session makes no call to fail";
  std::vector<TrialResult> broken = sweep.Run(family, SweepBudget::FromEnvironment(), title);
  EXPECT_TRUE(broken.empty()) << Summary(broken);
}

// Clean sessions of each kind, twice: the baseline every sweep compares with.
class CleanSession : public ::testing::TestWithParam<SessionKind> {};

TEST_P(CleanSession, KeepsTheInvariantsAndFinishesTheWork) {
  Sweep sweep(GetParam());
  EXPECT_TRUE(sweep.cleanBroken().empty()) << ::testing::PrintToString(sweep.cleanBroken());
  EXPECT_FALSE(sweep.counts().handheld.empty());
}

class HandheldSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(HandheldSweep, EachSyncManagerCallFailsThenACleanRetry) {
  ExpectNoBreak(FaultFamily::HandheldFail, GetParam(), "each Sync Manager call fails");
}

class DesktopSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(DesktopSweep, EachDesktopCallFailsOnceThenACleanRetry) {
  ExpectNoBreak(FaultFamily::DesktopOnce, GetParam(), "each desktop call fails once");
}

TEST_P(DesktopSweep, DesktopCallsFailFromEachCallOnThenACleanRetry) {
  ExpectNoBreak(FaultFamily::DesktopFromThenOn, GetParam(), "desktop calls fail from each call on");
}

class SyscallSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SyscallSweep, EachSystemCallFailsOnceThenACleanRetry) {
  ExpectNoBreak(FaultFamily::SyscallOnce, GetParam(), "each system call fails once (ENOSPC, EIO)");
}

TEST_P(SyscallSweep, SystemCallsFailFromEachCallOnThenACleanRetry) {
  ExpectNoBreak(FaultFamily::SyscallFromThenOn, GetParam(), "system calls fail from each call on (ENOSPC, EIO)");
}

TEST_P(SyscallSweep, KilledAtEachSystemCallThenAnOrdinarySession) {
  ExpectNoBreak(FaultFamily::SyscallKill, GetParam(), "killed at each system call");
}

// Each sweep runs for every kind of session: under "Sweeps/" the kinds it
// passes for, under "DISABLED_Sweeps/" the kinds whose breaks are not mended
// yet (run them with --gtest_also_run_disabled_tests).  A kind moves to the
// first list once its sweep passes.
INSTANTIATE_TEST_SUITE_P(Sweeps, SyscallSweep,
                         ::testing::Values(SessionKind::UploadAll, SessionKind::NothingChanged), KindParamName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Sweeps, SyscallSweep,
                         ::testing::Values(SessionKind::Synchronize, SessionKind::FullDownload,
                                           SessionKind::HardResetRestore),
                         KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, CleanSession,
                         ::testing::Values(SessionKind::Synchronize, SessionKind::UploadAll, SessionKind::FullDownload,
                                           SessionKind::NothingChanged),
                         KindParamName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Sweeps, CleanSession, ::testing::Values(SessionKind::HardResetRestore),
                         KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, HandheldSweep, ::testing::Values(SessionKind::NothingChanged), KindParamName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Sweeps, HandheldSweep,
                         ::testing::Values(SessionKind::Synchronize, SessionKind::UploadAll, SessionKind::FullDownload,
                                           SessionKind::HardResetRestore),
                         KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, DesktopSweep,
                         ::testing::Values(SessionKind::UploadAll, SessionKind::NothingChanged), KindParamName);
INSTANTIATE_TEST_SUITE_P(DISABLED_Sweeps, DesktopSweep,
                         ::testing::Values(SessionKind::Synchronize, SessionKind::FullDownload,
                                           SessionKind::HardResetRestore),
                         KindParamName);

}  // namespace
