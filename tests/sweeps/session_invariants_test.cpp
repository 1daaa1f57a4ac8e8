// The invariant checker itself: a clean synchronize session passes, and each
// kind of damage a fault can do to the files is named by the invariant it
// breaks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "tests/sweeps/session_invariants.h"
#include "tests/sweeps/sweep_runner.h"

namespace {

using krvsweep::HomeState;
using krvsweep::InvariantChecker;
using krvsweep::RecordState;
using krvsweep::SessionRun;

// Desktop log of the Synchronize home; the damages below change this entry of the snapshot to
// break invariants 1, 3 and 5.
const char kDesktop[] = "desktop/Season.DAT";

// Each finding gets a newline and two spaces, so no findings give exactly "" and one find()
// searches every finding at once.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "\n  " + line;
  return text;
}

// The line of the first record whose line ends with `note`.
std::string LineWithNote(const HomeState& state, const std::string& note) {
  // Scans in handheld order and returns the first match; an empty string means no record's line
  // ends with the note.
  for (const RecordState& record : state.records) {
    std::string line = record.Line();
    // The size check comes first because line.size() - note.size() would wrap around for a line
    // shorter than the note.
    if (line.size() >= note.size() && line.compare(line.size() - note.size(), note.size(), note) == 0) return line;
  }
  return std::string();
}

class InvariantCheckerTest : public ::testing::Test {
 protected:
  // Builds a Synchronize home, snapshots it, runs one session in a child process with a default
  // FaultPoint and snapshots the result; every test starts from these three states.
  void SetUp() override {
    root_ = scratch_ / "home";
    krvtest::MakeDirs(root_);
    krvsweep::BuildHome(krvsweep::SessionKind::Synchronize, root_);
    original_ = krvsweep::Snapshot(root_);
    run_ = krvsweep::RunSessionInChild(root_, shape_, krvsweep::FaultPoint(), scratch_ / "report", nullptr);
    // Without a finished session there is nothing to compare, so the test stops here.
    ASSERT_TRUE(run_.finished) << run_.how;
    after_ = krvsweep::Snapshot(root_);
    reference_.afterOne = after_;
    // Both reference fields come from this single session, so the file set after two sessions is
    // taken to equal the set after one.
    for (const auto& file : after_.files) reference_.filesAfterTwo.insert(file.first);
  }

  krvtest::TempDir scratch_;
  std::string root_;
  krvsweep::SessionShape shape_ = krvsweep::ShapeOf(krvsweep::SessionKind::Synchronize);
  HomeState original_;
  HomeState after_;
  SessionRun run_;
  krvsweep::Reference reference_;
};

TEST_F(InvariantCheckerTest, ACleanSessionKeepsEveryInvariant) {
  InvariantChecker checker(shape_, root_, original_, &reference_);
  // The undamaged result must produce no finding at all, both as a session and as finished work.
  EXPECT_EQ("", Joined(checker.CheckSession(original_, after_, run_, true)));
  EXPECT_EQ("", Joined(checker.CheckFinished(after_)));
  // The clean session did the work the invariants then speak of.
  EXPECT_NE(original_.File(kDesktop), after_.File(kDesktop));
  EXPECT_FALSE(after_.Has("user/Download.dat"));
}

// Each case damages its own copy of the clean result; a non-empty expectation is a substring the
// report must contain.
TEST_F(InvariantCheckerTest, EachKindOfDamageIsNamed) {
  struct Case {
    const char* why;
    std::function<void(HomeState*, SessionRun*)> damage;
    std::string expected;  // a text of the report; empty: no break at all
    bool finished;         // checked as after a clean retry
  } cases[] = {
      {"the desktop log cut in the middle of a line",
       [](HomeState* s, SessionRun*) { s->files[kDesktop].resize(s->files[kDesktop].size() - 7); },
       "inv 3: the desktop log is neither", false},
      {"the desktop log with a line split in two",
       [](HomeState* s, SessionRun*) { s->files[kDesktop].insert(300, "\r\n"); }, "inv 3", false},
      {"a merged entry written twice",
       [this](HomeState* s, SessionRun*) { s->files[kDesktop] += LineWithNote(original_, "h002") + "\r\n"; },
       "inv 1: marked entries in desktop/Season.DAT more than once: 1 (h002)", false},
      {"marks cleared but nothing merged",
       [this](HomeState* s, SessionRun*) { s->files[kDesktop] = original_.File(kDesktop); },
       "inv 1: marked entries neither in desktop/Season.DAT nor still marked: 60", false},
      {"a merge that says it merged but the desktop log holds nothing new",
       [this](HomeState* s, SessionRun*) { s->files[kDesktop] = original_.File(kDesktop); },
       "inv 5: 'Korvalo - Uploaded entries merged into", false},
      {"a downloaded entry stored twice",
       [](HomeState* s, SessionRun*) {
         // The break is needed because push_back may invalidate the range-for's iterators.
         for (const RecordState& r : s->records) {
           if (r.Line().find("dl005") != std::string::npos) {
             s->records.push_back(r);
             break;
           }
         }
       },
       "inv 2: entries of user/Download.dat on the handheld more than once: 1 (dl005)", false},
      {"Download.dat retired with an entry never stored",
       [](HomeState* s, SessionRun*) {
         // An index loop because erase needs a position; stopping after one erase removes exactly
         // one entry.
         for (size_t i = 0; i < s->records.size(); ++i) {
           if (s->records[i].Line().find("dl007") != std::string::npos) {
             // Iterator arithmetic takes a signed difference, hence the cast of the unsigned
             // index.
             s->records.erase(s->records.begin() + static_cast<long>(i));
             break;
           }
         }
       },
       "inv 2: entries of user/Download.dat neither on the handheld nor waiting: 1 (dl007)", false},
      {"a downloaded entry in the wrong category",
       [](HomeState* s, SessionRun*) {
         for (RecordState& r : s->records) {
           // The entry stays on the handheld but altered, which invariant 2 forbids.
           if (r.Line().find("dl009") != std::string::npos) r.category = 0;
         }
       },
       "inv 2: entries of user/Download.dat stored otherwise than by a clean session: 1 (dl009)", false},
      {"the previous upload in neither PalmLog file and a cut new one",
       [](HomeState* s, SessionRun*) {
         // An empty backup and a 50-byte PalmLog.dat leave the previous upload in neither file.
         s->files["user/PalmLog.bak"] = "";
         s->files["user/PalmLog.dat"].resize(50);
       },
       "inv 4", false},
      {"a count of downloaded entries that did not arrive",
       [](HomeState*, SessionRun* run) { run->log.push_back("Korvalo - Downloaded 41 new entries"); },
       "inv 5: 'Korvalo - Downloaded 41 new entries' but 40 entries", false},
      {"a write whose answer was lost, reported as failed, yet stored: not counted, and not a break",
       [](HomeState*, SessionRun* run) {
         // Needs a non-empty log whose last line is the download count; the lowered count and an
         // error line before it must not count as a break.
         run->log.back() = "Korvalo - Downloaded 39 new entries";
         run->log.insert(run->log.end() - 1, "Error 16386 writing record 3");
       },
       "", false},
      {"a shortfall without a line: Download.dat left waiting and nothing said",
       [this](HomeState* s, SessionRun*) {
         // Undoes the whole download (file back, backup gone, every "\tdl" entry dropped) while
         // the log keeps its clean lines, so nothing reports the shortfall.
         s->files["user/Download.dat"] = original_.File("user/Download.dat");
         s->files.erase("user/Download.bak");
         std::vector<RecordState> kept;
         for (const RecordState& r : s->records) {
           if (r.Line().find("\tdl") == std::string::npos) kept.push_back(r);
         }
         s->records = kept;
       },
       "inv 5: the session fell short of a clean one and no log line says so", false},
      {"a temporary file left behind", [](HomeState* s, SessionRun*) { s->files["desktop/Season.tmp"] = "x"; },
       "left behind: desktop/Season.tmp", true},
      {"Download.dat still waiting after a clean retry",
       [this](HomeState* s, SessionRun*) { s->files["user/Download.dat"] = original_.File("user/Download.dat"); },
       "inv 2: user/Download.dat still waits", true},
      {"an entry still marked after a clean retry",
       [](HomeState* s, SessionRun*) { s->records[10].attributes |= 0x40; }, "still marked", true},
  };
  for (const Case& c : cases) {
    // Fresh copies per case keep one damage from leaking into the next.
    HomeState damaged = after_;
    SessionRun run = run_;
    c.damage(&damaged, &run);
    InvariantChecker checker(shape_, root_, original_, &reference_);
    // Cases marked finished go through CheckFinished alone; the others are checked as a first
    // session from the original home.
    std::string report = Joined(c.finished ? checker.CheckFinished(damaged) : checker.CheckSession(original_, damaged, run, true));
    if (c.expected.empty()) {
      EXPECT_EQ("", report) << c.why;
    } else {
      EXPECT_NE(std::string::npos, report.find(c.expected)) << c.why << "; the report:" << report;
    }
  }
}

// A session stopped before the handheld's write-back leaves the downloaded
// entries in the change log only: the snapshot shows them, as the next load
// would, and leaves the home as the session left it (log and all).
TEST(SnapshotTest, ReadsTheHandheldThroughItsChangeLogWithoutChangingTheHome) {
  krvtest::TempDir scratch;
  std::string root = scratch / "home";
  krvtest::MakeDirs(root);
  // A FullDownload home has Download.dat waiting, whose first entry line is the one to look for.
  krvsweep::BuildHome(krvsweep::SessionKind::FullDownload, root);
  std::string downloaded;  // an entry line the session loads
  for (const std::string& line : krvsweep::SplitLines(krvtest::ReadFileBytes(root + "/user/Download.dat"))) {
    if (krvsweep::IsEntryLine(line)) {
      downloaded = line;
      break;
    }
  }
  ASSERT_FALSE(downloaded.empty());
  // Killing before the first SyncCloseDBEx leaves the downloaded entries in the change log, not
  // yet written back.
  krvsweep::FaultPoint kill;
  kill.family = krvsweep::FaultFamily::HandheldKillBefore;
  kill.operation = "SyncCloseDBEx";
  kill.nth = 1;
  SessionRun run = krvsweep::RunSessionInChild(root, krvsweep::ShapeOf(krvsweep::SessionKind::FullDownload), kill,
                                               scratch / "report", nullptr);
  ASSERT_TRUE(run.killed) << run.how;
  std::string logPath = root + "/handheld/KRVLog.pdb.wal";
  std::string log = krvtest::ReadFileBytes(logPath);
  // Without a change log the snapshot would have nothing to replay and the test would prove
  // nothing.
  ASSERT_FALSE(log.empty()) << "the stopped session left no change log";

  HomeState state = krvsweep::Snapshot(root);
  ASSERT_TRUE(state.handheldReadable) << state.handheldError;
  bool found = false;
  // An exact line match also checks category, attributes and data.
  for (const RecordState& record : state.records) found |= record.Line() == downloaded;
  EXPECT_TRUE(found) << "the downloaded entry waiting in the change log is not read: " << downloaded;
  // The replay runs on a copy beside the root, so the home's change log must keep its bytes.
  EXPECT_EQ(log, krvtest::ReadFileBytes(logPath)) << "reading the home changed its change log";
  EXPECT_EQ(log, state.File("handheld/KRVLog.pdb.wal"));
}

}  // namespace
