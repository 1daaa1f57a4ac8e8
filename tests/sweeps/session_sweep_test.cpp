// Sweeps over whole sessions of each kind: every Sync Manager operation and
// every desktop-services operation failed at each of its call indexes, every
// system call failed at each one, the process killed at each Sync Manager
// call and each system call, and each changing Sync Manager call made to
// lose its answer, and the power cut at each durable call (what was not
// flushed is lost).  Each trial is followed by the kind's clean recovery
// sessions (the same session again, an ordinary one after a kill; after a
// hard reset with "Download.dat" waiting, two ordinary sessions), with the
// invariants of the data checked after each.  Each sweep prints on standard
// error how many fault points it tried (and, in full mode, each of them) and
// every trial that broke an invariant; a CI sweep that its time cap kept from
// most of its points fails.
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
  SweepBudget budget = SweepBudget::FromEnvironment();
  krvsweep::SweepOutcome outcome = sweep.Run(family, budget, title);
  EXPECT_TRUE(outcome.broken.empty()) << Summary(outcome.broken);
  EXPECT_FALSE(outcome.TooFew(budget)) << outcome.TooFewText(budget);
}

// Clean sessions of each kind, twice: the baseline every sweep compares with.
class CleanSession : public ::testing::TestWithParam<SessionKind> {};

TEST_P(CleanSession, KeepsTheInvariantsAndFinishesTheWork) {
  Sweep sweep(GetParam());
  EXPECT_TRUE(sweep.cleanBroken().empty()) << ::testing::PrintToString(sweep.cleanBroken());
  EXPECT_FALSE(sweep.counts().handheld.empty());
}

class SyncManagerFailSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SyncManagerFailSweep, EachCallFailsThenACleanRetry) {
  ExpectNoBreak(FaultFamily::HandheldFail, GetParam(), "each Sync Manager call fails");
}

class SyncManagerKillSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SyncManagerKillSweep, KilledAtEachCallBeforeItsWorkThenAnOrdinarySession) {
  ExpectNoBreak(FaultFamily::HandheldKillBefore, GetParam(), "killed at each Sync Manager call, before its work");
}

TEST_P(SyncManagerKillSweep, KilledAtEachCallAfterItsWorkThenAnOrdinarySession) {
  ExpectNoBreak(FaultFamily::HandheldKillAfter, GetParam(), "killed at each Sync Manager call, after its work");
}

class LostAnswerSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(LostAnswerSweep, EachChangingCallLosesItsAnswerThenACleanRetry) {
  ExpectNoBreak(FaultFamily::HandheldLostAnswer, GetParam(), "each changing Sync Manager call loses its answer");
}

class DesktopSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(DesktopSweep, EachCallFailsOnceThenACleanRetry) {
  ExpectNoBreak(FaultFamily::DesktopOnce, GetParam(), "each desktop call fails once");
}

TEST_P(DesktopSweep, CallsFailFromEachCallOnThenACleanRetry) {
  ExpectNoBreak(FaultFamily::DesktopFromThenOn, GetParam(), "desktop calls fail from each call on");
}

class SyscallFailSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SyscallFailSweep, EachCallFailsOnceThenACleanRetry) {
  ExpectNoBreak(FaultFamily::SyscallOnce, GetParam(), "each system call fails once (ENOSPC, EIO)");
}

TEST_P(SyscallFailSweep, CallsFailFromEachCallOnThenACleanRetry) {
  ExpectNoBreak(FaultFamily::SyscallFromThenOn, GetParam(), "system calls fail from each call on (ENOSPC, EIO)");
}

class SyscallKillSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SyscallKillSweep, KilledAtEachCallThenAnOrdinarySession) {
  ExpectNoBreak(FaultFamily::SyscallKill, GetParam(), "killed at each system call");
}

class PowerCutSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(PowerCutSweep, PowerCutAtEachDurableCallThenOrdinarySessions) {
  ExpectNoBreak(FaultFamily::PowerCut, GetParam(), "the power cut at each durable call");
}

// Each sweep runs for every kind of session.
constexpr SessionKind kSynchronize = SessionKind::Synchronize;
constexpr SessionKind kUploadAll = SessionKind::UploadAll;
constexpr SessionKind kFullDownload = SessionKind::FullDownload;
constexpr SessionKind kHardResetRestore = SessionKind::HardResetRestore;
constexpr SessionKind kNothingChanged = SessionKind::NothingChanged;
constexpr SessionKind kHardResetDownloadWaiting = SessionKind::HardResetDownloadWaiting;
#define KRV_EVERY_KIND                                                                                  \
  ::testing::Values(kSynchronize, kUploadAll, kFullDownload, kHardResetRestore, kNothingChanged, \
                    kHardResetDownloadWaiting)

INSTANTIATE_TEST_SUITE_P(Sweeps, CleanSession, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, SyncManagerFailSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, SyncManagerKillSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, LostAnswerSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, DesktopSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, SyscallFailSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, SyscallKillSweep, KRV_EVERY_KIND, KindParamName);
INSTANTIATE_TEST_SUITE_P(Sweeps, PowerCutSweep, KRV_EVERY_KIND, KindParamName);

// The settings that name the desktop log other than "MergeLog.txt": every
// read of KRVWIN.INI and of registry.reg failed in turn (with the other
// calls of the session), then a clean session; "MergeLog.txt" is swept with
// the kinds above.
class SettingsReadSweep : public ::testing::TestWithParam<SessionKind> {};

TEST_P(SettingsReadSweep, EachReadFailsThenACleanRetry) {
  ExpectNoBreak(FaultFamily::SyscallOnce, GetParam(), "each system call fails once (ENOSPC, EIO)");
}

TEST_P(SettingsReadSweep, EachDesktopCallFailsThenACleanRetry) {
  ExpectNoBreak(FaultFamily::DesktopOnce, GetParam(), "each desktop call fails once");
}

constexpr SessionKind kSynchronizeIni = SessionKind::SynchronizeIni;
constexpr SessionKind kSynchronizeRegistry = SessionKind::SynchronizeRegistry;
INSTANTIATE_TEST_SUITE_P(Settings, CleanSession, ::testing::Values(kSynchronizeIni, kSynchronizeRegistry), KindParamName);
INSTANTIATE_TEST_SUITE_P(Settings, SettingsReadSweep, ::testing::Values(kSynchronizeIni, kSynchronizeRegistry),
                         KindParamName);

}  // namespace
