// Two processes racing on one home: a "Synchronize new entries" session
// holds the home as `hotsync sync` does, and at each of its desktop calls
// (the points the desktop fault sweeps use) a second command starts on the
// same home: another `hotsync sync`, or a `hotsync handheld add`.  The
// second waits for the home; afterwards nothing is lost, nothing is merged
// twice, and every change the commands reported is there.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sweeps/sweep_runner.h"

namespace {

using krvsweep::FaultFamily;
using krvsweep::FaultPoint;
using krvsweep::HomeState;
using krvsweep::InvariantChecker;
using krvsweep::SessionKind;
using krvsweep::SessionRun;
using krvsweep::Sweep;
using krvsweep::SweepBudget;
using krvsweep::TrialResult;

enum class Second { Sync, Add };

// The entry the racing `handheld add` makes.
const char kRaceText[] = "race-entry";
const char kDesktopLog[] = "desktop/Season.DAT";

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The state without what the command itself adds to a home (its lock file
// and HotSync.log) and, for the racing add, without its entry, so that the
// checks of a lone session apply to the rest.
HomeState WithoutCommandTraces(HomeState state) {
  state.files.erase("hotsync.lock");
  state.files.erase("HotSync.log");
  state.records.erase(std::remove_if(state.records.begin(), state.records.end(),
                                     [](const krvsweep::RecordState& r) {
                                       return r.Line().find(kRaceText) != std::string::npos;
                                     }),
                      state.records.end());
  auto desktop = state.files.find(kDesktopLog);
  if (desktop != state.files.end()) {
    std::string kept;
    for (const std::string& line : krvsweep::SplitLines(desktop->second)) {
      if (line.find(kRaceText) == std::string::npos) kept += line + "\r\n";
    }
    desktop->second = kept;
  }
  return state;
}

// Copies of the race entry: on the handheld (and how many still marked),
// and in the desktop log.
void RaceEntryCopies(const HomeState& state, size_t* onHandheld, size_t* marked, size_t* merged) {
  *onHandheld = *marked = 0;
  for (const krvsweep::RecordState& record : state.records) {
    if (record.Line().find(kRaceText) == std::string::npos) continue;
    ++*onHandheld;
    if ((record.attributes & 0x40) != 0) ++*marked;
  }
  *merged = Count(state.File(kDesktopLog), kRaceText);
}

TrialResult TryRace(Sweep* sweep, FaultPoint point, Second second) {
  TrialResult trial;
  trial.fault = point;
  std::string base = sweep->NextTrialBase();
  std::string root = base + "-home";
  krvsweep::CopyHome(sweep->prepared(), root);
  HomeState original = krvsweep::Snapshot(root);
  InvariantChecker checker(sweep->shape(), root, original, &sweep->reference());

  point.raceCommand = Quoted(KRV_HOTSYNC_PATH) +
                      (second == Second::Sync ? std::string(" sync --action sync")
                                              : std::string(" handheld add --date 12/24/26 --sport R 5 ") + kRaceText) +
                      " --home " + Quoted(root) + " --wait 120 >" + Quoted(base + "-second.out") + " 2>" +
                      Quoted(base + "-second.err") + " </dev/null";
  SessionRun first = krvsweep::RunSessionInChild(root, sweep->shape(), point, base + "-1", nullptr);
  std::string status = ReadText(base + "-1-race");
  std::string said = ReadText(base + "-second.err");
  if (status != "0\n") trial.broken.push_back("the second command ended with " + status + ": " + said);
  if (said.find("home in use") != std::string::npos) trial.broken.push_back("the second command was refused: " + said);
  if (!first.finished || first.result != 0) trial.broken.push_back("the first session did not finish: " + first.how);

  // The first session on its own, as it left the home before the second
  // could start its work: a clean session's result.
  HomeState between = krvsweep::Snapshot(base + "-1-between");
  for (const std::string& broken : checker.CheckSession(original, WithoutCommandTraces(between), first, true)) {
    trial.broken.push_back("first session: " + broken);
  }
  HomeState afterBoth = krvsweep::Snapshot(root);
  size_t onHandheld = 0, marked = 0, merged = 0;
  RaceEntryCopies(afterBoth, &onHandheld, &marked, &merged);
  HomeState finished = afterBoth;
  if (second == Second::Add) {
    // The add came after the session (it waited): its entry is on the
    // handheld once, marked for the next session, and reported.
    if (onHandheld != 1 || marked != 1 || merged != 0) {
      trial.broken.push_back("after the add: the entry is " + std::to_string(onHandheld) + " times on the handheld (" +
                             std::to_string(marked) + " marked) and " + std::to_string(merged) +
                             " times in the desktop log");
    }
    if (Count(said, "Added entry ") != 1) trial.broken.push_back("the add did not report its entry: " + said);
    // The next session merges it, once.
    SessionRun retry = krvsweep::RunSessionInChild(root, sweep->shape(), FaultPoint(), base + "-2", nullptr);
    finished = krvsweep::Snapshot(root);
    RaceEntryCopies(finished, &onHandheld, &marked, &merged);
    if (!retry.finished || onHandheld != 1 || marked != 0 || merged != 1) {
      trial.broken.push_back("after the next session: the entry is " + std::to_string(onHandheld) +
                             " times on the handheld (" + std::to_string(marked) + " marked) and " +
                             std::to_string(merged) + " times in the desktop log");
    }
  }
  if (second == Second::Sync) {
    // The second session after the first: its log lines tell the truth.
    SessionRun run;
    run.finished = status == "0\n";
    std::istringstream out(ReadText(base + "-second.out"));
    for (std::string line; std::getline(out, line);) run.log.push_back(line);
    for (const std::string& broken :
         checker.CheckSession(WithoutCommandTraces(between), WithoutCommandTraces(afterBoth), run, false)) {
      trial.broken.push_back("second session: " + broken);
    }
  }
  for (const std::string& broken : checker.CheckFinished(WithoutCommandTraces(finished))) {
    trial.broken.push_back(broken);
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  std::filesystem::remove_all(base + "-1-between", ignored);
  for (const char* suffix : {"-1", "-1-race", "-2", "-second.out", "-second.err"}) {
    std::filesystem::remove(base + suffix, ignored);
  }
  return trial;
}

std::string Summary(const std::vector<TrialResult>& broken) {
  std::string text = std::to_string(broken.size()) + " races broke an invariant (the [sweep] lines list them)";
  if (!broken.empty()) {
    text += "; first: " + broken[0].fault.Describe();
    for (const std::string& line : broken[0].broken) text += "\n  " + line;
  }
  return text;
}

class RaceSweep : public ::testing::TestWithParam<Second> {};

TEST_P(RaceSweep, ASecondCommandStartedAtEachDesktopCallOfASession) {
  Sweep sweep(SessionKind::Synchronize);
  ASSERT_TRUE(sweep.cleanBroken().empty()) << ::testing::PrintToString(sweep.cleanBroken());
  ASSERT_FALSE(sweep.Points(FaultFamily::RaceAtDesktopCall).empty());
  Second second = GetParam();
  SweepBudget budget = SweepBudget::FromEnvironment();
  krvsweep::SweepOutcome outcome =
      sweep.Run(FaultFamily::RaceAtDesktopCall, budget,
                second == Second::Sync ? "a second sync started at each desktop call"
                                       : "a handheld add started at each desktop call",
                [&sweep, second](const FaultPoint& point) { return TryRace(&sweep, point, second); });
  EXPECT_TRUE(outcome.broken.empty()) << Summary(outcome.broken);
  EXPECT_FALSE(outcome.TooFew(budget)) << outcome.TooFewText(budget);
}

INSTANTIATE_TEST_SUITE_P(Sweeps, RaceSweep, ::testing::Values(Second::Sync, Second::Add),
                         [](const ::testing::TestParamInfo<Second>& info) {
                           return std::string(info.param == Second::Sync ? "SecondSync" : "HandheldAdd");
                         });

}  // namespace
