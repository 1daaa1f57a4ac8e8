// The automerge on a temporary home with real files: the desktop log named
// by "MergeLog.txt", its backup, and "PalmLog.dat" as the upload leaves it.
#include <gtest/gtest.h>

#include <errno.h>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/automerge.h"
#include "passes/merge_record.h"
#include "platform/desktop_services.h"
#include "platform/posix/posix_syscall_faults.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/session_home.h"

namespace {

using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;
using krvtest::FileExists;
using krvtest::ReadFileBytes;
using krvtest::SessionHome;
using krvtest::CrLfLines;
using krvtest::WriteFileBytes;

const char kNoEntries[] = "Korvalo - No new entries to automerge";
const char kNotActivated[] = "Korvalo - AutoMerge has not been activated";
const char kNotFound[] = "Korvalo - Log specified by AutoMerge not found";
const char kSizeZero[] = "Korvalo - File size of desktop log file is zero; automerge aborted";
const char kNoBackup[] = "Korvalo - Problem creating a backup file for desktop log; automerge aborted";
const std::string kDiskFull = "the disk is full: make room on the disk and HotSync again";
const std::string kNoBackupDiskFull =
    "Korvalo - Problem creating a backup file for desktop log; " + kDiskFull + "; automerge aborted";
// A write problem with the words for why it failed ("" for none).
std::string WriteProblem(const std::string& words) {
  return "Korvalo - Problem writing desktop log; " + (words.empty() ? "" : words + "; ") + "automerge aborted";
}
const char kNotRegular[] =
    "Korvalo - Log specified by AutoMerge is not a file; name the desktop log in \"MergeLog.txt\"; automerge aborted";
const char kSettingProblem[] =
    "Korvalo - Problem reading the AutoMerge setting (\"MergeLog.txt\", the registry or \"KRVWIN.INI\"); "
    "nothing was merged or changed; HotSync again; automerge aborted";
const char kStayMarked[] = "Korvalo - The new entries stay marked on the handheld for the next HotSync";
const char kReadProblem[] =
    "Korvalo - Problem reading desktop log or \"PalmLog.dat\"; close the desktop program and HotSync again; "
    "automerge aborted";

const char kHeaderCounts[] =
    "Korvalo - The section counts of the desktop log's header do not match its lines; correct the counts and "
    "HotSync again; automerge aborted";

const std::string kHeader = CrLfLines({"Sports List: 2", "Run\tRMmpk", "Bike\tBKkph", "Preferences: 1  1  1  1  1  1",
                                   "Routes:  1", "Park loop\t5.2", "Keywords:  1", "1\tWeather\tRain"});

class Automerge : public ::testing::Test {
 protected:
  void SetUp() override {
    HotSyncLogClear();
    krvtest::MakeDirs(home_.home() + "/logs");
    WriteFileBytes(home_.UserFile("MergeLog.txt"), LogPath());
  }
  std::string LogPath() const { return home_.home() + "/logs/Season.DAT"; }
  std::string BackupPath() const { return home_.home() + "/logs/Season.bak"; }
  // Runs the automerge with the desktop log and "PalmLog.dat" given; returns
  // its log lines.
  std::vector<std::string> Run(const std::string& desktopLog, const std::string& palmLog, uint32_t uploadedCount = 3,
                               uint8_t dayFirstDates = 0) {
    WriteFileBytes(LogPath(), desktopLog);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palmLog);
    return RunOnly(uploadedCount, dayFirstDates);
  }
  std::vector<std::string> RunOnly(uint32_t uploadedCount = 3, uint8_t dayFirstDates = 0) {
    HotSyncLogClear();
    outcome_ = RunAutomerge(uploadedCount, dayFirstDates, home_.user().c_str());
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < HotSyncLogCount(); ++i) {
      lines.push_back(HotSyncLogText(i));
      EXPECT_EQ(LogActivityText, HotSyncLogActivity(i));
    }
    return lines;
  }
  std::vector<std::string> Merged() const {
    return {"Korvalo - Uploaded entries merged into \"" + LogPath() + "\""};
  }
  // The work files an automerge may leave while it runs.
  std::vector<std::string> WorkFiles() const {
    std::vector<std::string> found;
    for (const std::string& path : {LogPath() + ".merging", BackupPath() + ".copying",
                                    home_.UserFile("MergeRecord.new"), home_.UserFile("PalmLog.todo")}) {
      if (FileExists(path)) found.push_back(path);
    }
    return found;
  }
  SessionHome home_;
  AutomergeOutcome outcome_ = AutomergeOutcome::Failed;
};

TEST_F(Automerge, MergesByDateAfterTheUnchangedHeader) {
  const std::string desktop = kHeader + CrLfLines({"05/01/02\t\tR\t3.0\tdesk 1st", "05/03/02\t\tR\t4.0\tdesk 3rd",
                                               "05/05/02\t\tB\t20\tdesk 5th"});
  const std::string palm = CrLfLines({"05/02/02\t\tR\t5.0\tpalm 2nd", "05/03/02\t\tB\t9\tpalm 3rd",
                                  "05/06/02\t\tR\t6.0\tpalm 6th"});
  EXPECT_EQ(Merged(), Run(desktop, palm));
  EXPECT_EQ(kHeader + CrLfLines({"05/01/02\t\tR\t3.0\tdesk 1st", "05/02/02\t\tR\t5.0\tpalm 2nd",
                             "05/03/02\t\tR\t4.0\tdesk 3rd", "05/03/02\t\tB\t9\tpalm 3rd",
                             "05/05/02\t\tB\t20\tdesk 5th", "05/06/02\t\tR\t6.0\tpalm 6th"}),
            ReadFileBytes(LogPath()));
  EXPECT_EQ(desktop, ReadFileBytes(BackupPath()));
  EXPECT_EQ(palm, ReadFileBytes(home_.UserFile("PalmLog.dat"))) << "PalmLog.dat is only read";
}

TEST_F(Automerge, LayoutsOfTheDesktopLog) {
  const std::string palm = CrLfLines({"05/02/02 p2", "05/04/02 p4"});
  struct Case {
    std::string desktop;
    std::string expected;
    const char* why;
  } cases[] = {
      {CrLfLines({"05/01/02 d1", "05/03/02 d3"}), CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "no header: the first line is an entry like the others"},
      {CrLfLines({"05/03/02 d3"}), CrLfLines({"05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "no header, the first line goes after an earlier upload"},
      {CrLfLines({"Routes: 1", "r", "Keywords:0", "05/03/02 d3"}),
       CrLfLines({"Routes: 1", "r", "Keywords:0", "05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "routes and keywords only; the line after them starts the merge"},
      {kHeader, kHeader + palm, "ends after its header: no empty line before the uploads"},
      {CrLfLines({"Sports List: 0", "Preferences: 1  1  1  1  1  1", "05/03/02 d3"}),
       CrLfLines({"Sports List: 0", "Preferences: 1  1  1  1  1  1", "05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "an empty sports list still has its Preferences line"},
      {CrLfLines({"Sports List: 999999999", "Run\tRMmpk"}), CrLfLines({"Sports List: 999999999", "Run\tRMmpk"}) + palm,
       "a count beyond the file ends with the file"},
      {CrLfLines({"05/01/02 d1", "", "short", "05/05/02 d5"}),
       CrLfLines({"05/01/02 d1", "", "short", "05/02/02 p2", "05/04/02 p4", "05/05/02 d5"}),
       "empty and short lines follow the line before them"},
      {CrLfLines({"05/01/02 d1", "05/02/02 d2"}), CrLfLines({"05/01/02 d1", "05/02/02 d2", "05/02/02 p2", "05/04/02 p4"}),
       "equal dates: the desktop's line first"},
      {CrLfLines({"05/01/02 d1"}) + "05/03/02 no line end",
       CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/03/02 no line end", "05/04/02 p4"}),
       "a last line without CR is kept in its place, with CR LF"},
      {kHeader.substr(0, kHeader.size() - 2), kHeader + palm, "a header whose last line has no CR"},
      {CrLfLines({"05/01/02 d1", "12/31/99 old", "05/03/02 d3"}),
       CrLfLines({"05/01/02 d1", "12/31/99 old", "05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "lines out of order keep their file order"},
      {CrLfLines({"05/01/02 " + std::string(1000, 'L'), "05/03/02 d3"}),
       CrLfLines({"05/01/02 " + std::string(1000, 'L'), "05/02/02 p2", "05/03/02 d3", "05/04/02 p4"}),
       "a line of over 1,000 characters stays whole"},
      {"05/01/02 d1\r\n\n\n05/03/02\x01 d3\r\n" + std::string(300, '\n'),
       "05/01/02 d1\r\n\n\n" + CrLfLines({"05/02/02 p2"}) + "05/03/02\x01 d3\r\n" + std::string(300, '\n') +
           CrLfLines({"05/04/02 p4"}),
       "stray LFs and control characters are old lines like any other: carried through byte for byte"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merged(), Run(c.desktop, palm)) << c.why;
    EXPECT_EQ(c.expected, ReadFileBytes(LogPath())) << c.why;
    EXPECT_EQ(c.desktop, ReadFileBytes(BackupPath())) << c.why;
  }
}

// A header count that runs past its section would copy the next section's
// title or the entries as lines of the header, out of the merge; the log is
// refused as damaged before anything is written, and a whole session keeps
// the new entries marked on the handheld.
TEST_F(Automerge, AHeaderCountThatRunsPastItsSectionStopsTheMerge) {
  const std::string palm = CrLfLines({"05/02/02 p2"});
  const std::string entries = CrLfLines({"05/01/02 d1", "05/03/02 d3"});
  struct Case {
    std::string header;
    const char* why;
  } cases[] = {
      {CrLfLines({"Sports List: 4", "Run\tRMmpk", "Preferences: 1  1  1  1  1  1"}),
       "the sports count takes the Preferences line and the entries"},
      {CrLfLines({"Sports List: 1", "Run\tRMmpk", "Preferences: 1  1  1  1  1  1", "Routes:  3", "Park loop\t5.2",
                  "Keywords:  0"}),
       "the routes count takes the Keywords title"},
      {CrLfLines({"Routes:  2", "Park loop\t5.2", "Keywords:  1", "1\tWeather\tRain"}),
       "the routes count, in a log with only routes and keywords"},
      {CrLfLines({"Sports List: 0", "Preferences: 1  1  1  1  1  1", "Keywords:  3", "1\tWeather\tRain"}),
       "the keywords count takes the entries"},
  };
  for (const Case& c : cases) {
    std::remove(BackupPath().c_str());
    const std::string desktop = c.header + entries;
    EXPECT_EQ(std::vector<std::string>{kHeaderCounts}, Run(desktop, palm)) << c.why;
    EXPECT_EQ(AutomergeOutcome::Failed, outcome_) << c.why;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << c.why;
    EXPECT_FALSE(FileExists(BackupPath())) << c.why << ": nothing is written";
    EXPECT_EQ(std::vector<std::string>{}, WorkFiles()) << c.why;
    EXPECT_FALSE(FileExists(home_.UserFile("MergeRecord.dat"))) << c.why;
  }

  // Through a whole session: the entry stays marked for the next HotSync.
  const std::string damaged = cases[0].header + entries;
  home_.SeedLog("", {{1, 0x40, krvtest::RecordBytes(0, "05/02/02\t\tR\tnew")}});
  WriteFileBytes(LogPath(), damaged);
  HotSyncLogClear();
  ASSERT_EQ(0, home_.Sync(0));
  std::vector<std::string> texts = home_.LogTexts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kHeaderCounts));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kStayMarked));
  EXPECT_EQ(damaged, ReadFileBytes(LogPath()));
  std::vector<krvtest::HandheldRecord> records = home_.ReadLog();
  ASSERT_EQ(1u, records.size());
  EXPECT_NE(0, records[0].attributes & 0x40);
}

TEST_F(Automerge, TheDayFirstFlagOrdersBothSides) {
  const std::string desktop = CrLfLines({"17/05/02 d"});
  const std::string palm = CrLfLines({"03/06/02 p"});
  struct Case {
    uint8_t dayFirstDates;
    std::string expected;
  } cases[] = {
      {1, CrLfLines({"17/05/02 d", "03/06/02 p"})},  // 17 May, then 3 June
      {3, CrLfLines({"17/05/02 d", "03/06/02 p"})},  // only bit 0 counts
      {0, CrLfLines({"03/06/02 p", "17/05/02 d"})},  // month first: "month 17" of 2002 sorts late
      {2, CrLfLines({"03/06/02 p", "17/05/02 d"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Merged(), Run(desktop, palm, 1, c.dayFirstDates));
    EXPECT_EQ(c.expected, ReadFileBytes(LogPath())) << int(c.dayFirstDates);
  }
}

TEST_F(Automerge, CenturyOrderOfTwoDigitYears) {
  EXPECT_EQ(Merged(), Run(CrLfLines({"12/31/99 d", "01/01/49 d"}), CrLfLines({"01/01/50 p", "01/01/00 p"})));
  EXPECT_EQ(CrLfLines({"01/01/50 p", "12/31/99 d", "01/01/00 p", "01/01/49 d"}), ReadFileBytes(LogPath()));
}

TEST_F(Automerge, AnExistingBackupIsReplaced) {
  WriteFileBytes(BackupPath(), "an older and much longer backup\r\n" + std::string(5000, 'x'));
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  EXPECT_EQ(Merged(), Run(desktop, CrLfLines({"05/02/02 p2"})));
  EXPECT_EQ(desktop, ReadFileBytes(BackupPath()));
}

TEST_F(Automerge, EveryStopLeavesTheDesktopLogUntouched) {
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  const std::string palm = CrLfLines({"05/02/02 p2"});
  struct Case {
    const char* mergeLog;     // content of MergeLog.txt; null: no file
    std::string desktopLog;   // "<none>": no desktop log
    uint32_t uploadedCount;
    const char* message;
    const char* why;
  } cases[] = {
      {"logs/Season.DAT", desktop, 0, kNoEntries, "nothing uploaded"},
      {nullptr, desktop, 3, kNotActivated, "no merge target"},
      {"/a", desktop, 3, kNotActivated, "a target too short for a backup name (a relative one is taken from the user folder)"},
      {"/no/such/Season.DAT", desktop, 3, kNotFound, "the desktop log is missing"},
      {"logs/Season.DAT", "", 3, kSizeZero, "an empty desktop log"},
      {"logs/Season.DAT", "\r\n05/01/02 d1\r\n", 3, kSizeZero, "a desktop log beginning with CR LF"},
      {"logs/Season.DAT", "\x01\x02\r\n", 3, kSizeZero, "a first line of control characters only"},
  };
  for (const Case& c : cases) {
    std::remove(home_.UserFile("MergeLog.txt").c_str());
    std::remove(BackupPath().c_str());
    if (c.mergeLog != nullptr) {
      std::string target = c.mergeLog;
      if (target.rfind("logs/", 0) == 0) target = home_.home() + "/" + target;
      WriteFileBytes(home_.UserFile("MergeLog.txt"), target);
    }
    EXPECT_EQ(std::vector<std::string>{c.message}, Run(c.desktopLog, palm, c.uploadedCount)) << c.why;
    EXPECT_EQ(c.desktopLog, ReadFileBytes(LogPath())) << c.why;
    EXPECT_FALSE(FileExists(BackupPath())) << c.why;
  }
}

TEST_F(Automerge, NothingUploadedStillResolvesTheTarget) {
  std::remove(home_.UserFile("MergeLog.txt").c_str());
  WriteFileBytes(home_.windows() + "/KRVWIN.INI",
                 "[Default Log]\r\nName=Season\r\n[Default Directory]\r\nName=" + home_.home() + "/logs\r\n");
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  EXPECT_EQ((std::vector<std::string>{"Korvalo - Created default \"MergeLog.txt\" file", kNoEntries}),
            Run(desktop, "", 0));
  EXPECT_EQ(LogPath(), ReadFileBytes(home_.UserFile("MergeLog.txt")));
  EXPECT_EQ(desktop, ReadFileBytes(LogPath()));
}

TEST_F(Automerge, ABackupThatCannotBeMadeStopsBeforeTheLogIsTouched) {
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  const std::string palm = CrLfLines({"05/02/02 p2"});
  struct Case {
    DesktopFault fault;
    std::string message;
    const char* why;
  } cases[] = {
      {{DesktopOp::CopyFile, 1, DesktopStatus::NoSpace, false, ""}, kNoBackupDiskFull, "the copy fails: the disk is full"},
      {{DesktopOp::CopyFile, 1, DesktopStatus::IoError, false, ""}, kNoBackup, "the copy fails otherwise: no disk advice"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "Season.bak"}, kNoBackup, "the backup cannot be opened to read"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    FaultyDesktop faulty;
    faulty.Add(c.fault);
    EXPECT_EQ(std::vector<std::string>{c.message}, RunOnly(1)) << c.why;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << c.why;
  }
  // The copy cannot be flushed to the disk (its first fsync fails): the
  // backup is not safe, so the log is not touched.
  {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    PosixFailSyscall(SyscallFsync, 1, EIO, 0);
    std::vector<std::string> lines = RunOnly(1);
    PosixSetSyscallPlan(nullptr);
    EXPECT_EQ(std::vector<std::string>{kNoBackup}, lines);
    EXPECT_EQ(desktop, ReadFileBytes(LogPath()));
  }
  // A target ending in "bak" would be its own backup.
  const std::string target = home_.home() + "/logs/Season.bak";
  WriteFileBytes(home_.UserFile("MergeLog.txt"), target);
  WriteFileBytes(target, desktop);
  EXPECT_EQ(std::vector<std::string>{kNoBackup}, RunOnly(1));
  EXPECT_EQ(desktop, ReadFileBytes(target));
}

// The merge is written beside the log and put in its place only when whole:
// every failure leaves the log exactly as it was (nothing to restore), the
// work file is gone, and the line says what went wrong and what to do.
TEST_F(Automerge, AFailedMergeLeavesTheOldLogAndSaysSo) {
  std::vector<std::string> entries;
  for (int day = 1; day <= 28; day += 2) {
    for (int n = 0; n < 20; ++n) {
      char line[64];
      snprintf(line, sizeof line, "05/%02d/02\t\tR\t%d\tdesk entry", day, n);
      entries.push_back(line);
    }
  }
  const std::string desktop = kHeader + CrLfLines(entries);  // several blocks of writes
  const std::string palm = CrLfLines({"05/02/02 p2", "05/04/02 p4"});
  const std::string kReadOnly = "the disk is read-only: make it writable and HotSync again";
  const std::string kDenied = "permission refused: let this user write in the folder and HotSync again";
  const std::string kFolder = "a folder stands where a file should be: move it away and HotSync again";
  struct Case {
    DesktopFault fault;
    std::string message;
    const char* why;
  } cases[] = {
      {{DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "PalmLog.dat"}, kReadProblem, "PalmLog.dat cannot be opened"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::NoSpace, false, ".merging"}, WriteProblem(kDiskFull),
       "the merge cannot be created: the disk is full"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::ReadOnly, false, ".merging"}, WriteProblem(kReadOnly),
       "a read-only disk: not \"make room\""},
      {{DesktopOp::OpenFile, 1, DesktopStatus::Denied, false, ".merging"}, WriteProblem(kDenied),
       "permission refused: not \"make room\""},
      {{DesktopOp::OpenFile, 1, DesktopStatus::NotRegular, false, ".merging"}, WriteProblem(kFolder),
       "a folder in the way: not \"make room\""},
      {{DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, ".merging"}, WriteProblem(kDiskFull), "the first write fails"},
      {{DesktopOp::WriteFile, 2, DesktopStatus::NoSpace, true, ".merging"}, WriteProblem(kDiskFull), "the disk fills up midway"},
      {{DesktopOp::WriteFile, 2, DesktopStatus::NoSpace, true, ""}, WriteProblem(kDiskFull),
       "the disk is full for every file from the second write on: nothing needs space to undo"},
      {{DesktopOp::FlushFile, 1, DesktopStatus::IoError, false, ".merging"}, WriteProblem(""), "the flush fails: no advice"},
      {{DesktopOp::CloseFile, 1, DesktopStatus::IoError, false, ".merging"}, WriteProblem(""), "closing the merge fails"},
      {{DesktopOp::ReplaceFile, 1, DesktopStatus::IoError, false, "Season.DAT"}, WriteProblem(""),
       "the merge cannot take the log's place"},
      {{DesktopOp::ReplaceFile, 1, DesktopStatus::Denied, false, "Season.DAT"}, WriteProblem(kDenied),
       "the log's folder refuses the replace"},
      {{DesktopOp::ReadFile, 2, DesktopStatus::IoError, false, "Season.bak"}, kReadProblem, "reading the backup fails midway"},
      {{DesktopOp::ReadFile, 1, DesktopStatus::IoError, false, "PalmLog.dat"}, kReadProblem, "reading PalmLog.dat fails"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::NoSpace, false, "MergeRecord.new"}, WriteProblem(kDiskFull),
       "the merge record cannot be written"},
      {{DesktopOp::ReplaceFile, 1, DesktopStatus::IoError, false, "MergeRecord.dat"}, WriteProblem(""),
       "the merge record cannot be put in place"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    FaultyDesktop faulty;
    faulty.Add(c.fault);
    EXPECT_EQ(std::vector<std::string>{c.message}, RunOnly(2)) << c.why;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << c.why;
    EXPECT_FALSE(FileExists(LogPath() + ".merging")) << c.why;
    EXPECT_FALSE(FileExists(home_.UserFile("MergeRecord.new"))) << c.why;
  }
}

// Every call the automerge makes, failed in turn: the desktop log ends up
// either merged (and reported so) or exactly as it was.
TEST_F(Automerge, AnySingleFaultLeavesTheMergedLogOrTheOldOne) {
  const std::string desktop = kHeader + CrLfLines({"05/01/02 d1", "05/03/02 d3"}) + "05/05/02 d5";
  const std::string palm = CrLfLines({"05/02/02 p2", "05/04/02 p4"});
  const std::string merged = kHeader + CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/03/02 d3", "05/04/02 p4", "05/05/02 d5"});
  const DesktopOp operations[] = {DesktopOp::OpenFile,  DesktopOp::ReadFile,    DesktopOp::WriteFile,
                                  DesktopOp::FileSize,  DesktopOp::SetEndOfFile, DesktopOp::FlushFile,
                                  DesktopOp::CloseFile, DesktopOp::CopyFile,    DesktopOp::OpenRegistryKey,
                                  DesktopOp::ReplaceFile, DesktopOp::DeleteFile};
  uint32_t counts[static_cast<int>(DesktopOp::Count)] = {};
  {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    FaultyDesktop counting;
    ASSERT_EQ(Merged(), RunOnly(2));
    ASSERT_EQ(merged, ReadFileBytes(LogPath()));
    for (DesktopOp op : operations) counts[static_cast<int>(op)] = counting.Calls(op);
  }
  int faultsThatMattered = 0;
  for (DesktopOp op : operations) {
    uint32_t calls = counts[static_cast<int>(op)];
    uint32_t step = calls > 60 ? calls / 60 : 1;
    for (uint32_t nth = 1; nth <= calls; nth += step) {
      WriteFileBytes(LogPath(), desktop);
      WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
      std::remove(BackupPath().c_str());
      FaultyDesktop faulty;
      faulty.Add({op, nth, DesktopStatus::IoError, false, ""});
      std::vector<std::string> log = RunOnly(2);
      std::string after = ReadFileBytes(LogPath());
      std::string where = "operation " + std::to_string(static_cast<int>(op)) + " call " + std::to_string(nth);
      if (log == Merged()) {
        EXPECT_EQ(merged, after) << where;
      } else {
        ++faultsThatMattered;
        EXPECT_EQ(desktop, after) << where << ": " << (log.empty() ? "" : log.back());
      }
    }
  }
  EXPECT_GT(faultsThatMattered, 0);
}

// Every old line passes through unchanged, whatever its length, its line
// end or the bytes it holds; the uploaded line goes between by its date.
TEST_F(Automerge, EveryDesktopLineIsCarriedThroughByteForByte) {
  const std::string palm = CrLfLines({"05/02/02 p2"});
  struct Case {
    std::string first;  // the first desktop line with its line end
    const char* why;
  } cases[] = {
      {"05/01/02 " + std::string(1011, 'a') + "\r\n", "1,020 characters"},
      {"05/01/02 " + std::string(1012, 'b') + "\r\n", "1,021 characters: no empty line after it"},
      {"05/01/02 " + std::string(1013, 'c') + "\r\n", "1,022 characters: not split"},
      {"05/01/02 " + std::string(2034, 'd') + "\r\n", "2,043 characters, the longest line an upload writes"},
      {"05/01/02 " + std::string(9000, 'e') + "\r\n", "longer than every buffer"},
      {"05/01/02 " + std::string(4085, 'f') + "\r\n", "CR and LF on both sides of a block boundary"},
      {"05/01/02 " + std::string(46, 'g') + "\r\n", "55 characters, CR LF past the kept start"},
      {"05/01/02 " + std::string(55, 'h') + "\r\n", "64 characters: the line end just past the kept start"},
      {"05/01/02 lf only\n", "LF alone ends a line"},
      {"05/01/02 cr only\r", "CR alone ends a line"},
      {std::string("05/01/02 nul\0inside\r\n", 21), "a NUL inside a line"},
      {"05/01/02 \x01\x02\x1b[0m controls\r\n", "control characters"},
      {"05/01/02 \xe9\xff high\r\n", "characters 128-255"},
  };
  for (const Case& c : cases) {
    const std::string desktop = c.first + "05/03/02 d3\r\n";
    EXPECT_EQ(Merged(), Run(desktop, palm, 1)) << c.why;
    EXPECT_EQ(c.first + palm + "05/03/02 d3\r\n", ReadFileBytes(LogPath())) << c.why;
  }
  // A whole log with LF line ends, NULs and controls: every old line stays.
  const std::string lfLog = "Routes: 1\nr\n05/01/02 a\n\n05/03/02 \x01" + std::string("\0", 1) + "b\n";
  EXPECT_EQ(Merged(), Run(lfLog, palm, 1));
  EXPECT_EQ("Routes: 1\nr\n05/01/02 a\n\n" + palm + "05/03/02 \x01" + std::string("\0", 1) + "b\n",
            ReadFileBytes(LogPath()));
}

// A desktop log or setting that cannot be read gets a line that says so
// (not "not activated", "not found" or "size zero"), and the log stays.
TEST_F(Automerge, UnreadableOrUnusableInputsAreReportedForWhatTheyAre) {
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  const std::string palm = CrLfLines({"05/02/02 p2"});
  struct Case {
    DesktopFault fault;
    const char* message;
    const char* why;
  } cases[] = {
      {{DesktopOp::OpenFile, 1, DesktopStatus::NotRegular, false, "Season.DAT"}, kNotRegular,
       "a FIFO, device or folder named as the log"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "Season.DAT"}, kReadProblem, "the desktop program holds the log"},
      {{DesktopOp::FileSize, 1, DesktopStatus::IoError, false, "Season.DAT"}, kReadProblem, "its size cannot be read"},
      {{DesktopOp::ReadFile, 1, DesktopStatus::IoError, false, "Season.DAT"}, kReadProblem,
       "its first line cannot be read (not size zero)"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "MergeLog.txt"}, kSettingProblem,
       "MergeLog.txt cannot be opened (not not-activated)"},
      {{DesktopOp::ReadFile, 1, DesktopStatus::IoError, false, "MergeLog.txt"}, kSettingProblem, "MergeLog.txt cannot be read"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    FaultyDesktop faulty;
    faulty.Add(c.fault);
    EXPECT_EQ(std::vector<std::string>{c.message}, RunOnly(1)) << c.why;
    EXPECT_EQ(AutomergeOutcome::Failed, outcome_) << c.why;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << c.why;
  }
  // A registry key that exists but cannot be read.
  std::remove(home_.UserFile("MergeLog.txt").c_str());
  {
    FaultyDesktop faulty;
    faulty.Add({DesktopOp::OpenRegistryKey, 1, DesktopStatus::IoError, false, ""});
    EXPECT_EQ(std::vector<std::string>{kSettingProblem}, RunOnly(1));
  }
  // A real folder where the log should be: a problem line, never a hang.
  WriteFileBytes(home_.UserFile("MergeLog.txt"), home_.home() + "/logs");
  // (Which line depends on how the platform reports a folder opened as a
  // file; what matters here is one problem line and no success.)
  std::vector<std::string> lines = RunOnly(1);
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(0u, lines[0].rfind("Korvalo - ", 0)) << lines[0];
  EXPECT_EQ(AutomergeOutcome::Failed, outcome_);
}

// A session that stops between its merge and the clearing of the handheld's
// marks uploads the same entries again: the merge record keeps them from
// being merged twice, and merges only what is new.
TEST_F(Automerge, TheMergeRecordKeepsEntriesFromBeingMergedTwice) {
  const std::string desktop = CrLfLines({"05/01/02 d1", "05/05/02 d5"});
  // The first merge; the marks are not cleared (no ForgetMergeRecord).
  ASSERT_EQ(Merged(), Run(desktop, CrLfLines({"05/02/02 p2", "05/04/02 p4", "05/04/02 p4"})));
  const std::string once = CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/04/02 p4", "05/04/02 p4", "05/05/02 d5"});
  ASSERT_EQ(once, ReadFileBytes(LogPath()));

  // The same upload again: nothing new.
  EXPECT_EQ(Merged(), RunOnly());
  EXPECT_EQ(AutomergeOutcome::Done, outcome_);
  EXPECT_EQ(once, ReadFileBytes(LogPath()));

  // More entries changed since: only those go in; an entry equal to two
  // already merged goes in as a third.
  WriteFileBytes(home_.UserFile("PalmLog.dat"),
                 CrLfLines({"05/02/02 p2", "05/04/02 p4", "05/04/02 p4", "05/04/02 p4", "05/06/02 p6"}));
  EXPECT_EQ(Merged(), RunOnly());
  const std::string twice =
      CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/04/02 p4", "05/04/02 p4", "05/04/02 p4", "05/05/02 d5", "05/06/02 p6"});
  EXPECT_EQ(twice, ReadFileBytes(LogPath()));
  EXPECT_TRUE(WorkFiles().empty());

  // Once the marks are cleared the record goes: the next upload holds new
  // entries, even when they read like earlier ones.
  ForgetMergeRecord(home_.user().c_str());
  WriteFileBytes(home_.UserFile("PalmLog.dat"), CrLfLines({"05/06/02 p6"}));
  EXPECT_EQ(Merged(), RunOnly(1));
  EXPECT_EQ(twice + CrLfLines({"05/06/02 p6"}), ReadFileBytes(LogPath()));

  // A log the user changed since the record was written: the record is
  // stale and everything uploaded is merged.
  WriteFileBytes(LogPath(), desktop);
  EXPECT_EQ(Merged(), RunOnly(1));
  EXPECT_EQ(CrLfLines({"05/01/02 d1", "05/05/02 d5", "05/06/02 p6"}), ReadFileBytes(LogPath()));

  // An entry merged, then changed again on the handheld before the marks
  // were cleared: it comes up in its new form, in another place; the other
  // recorded entry is still not merged twice.
  ForgetMergeRecord(home_.user().c_str());
  ASSERT_EQ(Merged(), Run(desktop, CrLfLines({"05/02/02 p2", "05/04/02 p4"}), 2));
  WriteFileBytes(home_.UserFile("PalmLog.dat"), CrLfLines({"05/03/02 p4 changed", "05/02/02 p2"}));
  EXPECT_EQ(Merged(), RunOnly(2));
  EXPECT_EQ(CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/03/02 p4 changed", "05/04/02 p4", "05/05/02 d5"}),
            ReadFileBytes(LogPath()));
  EXPECT_TRUE(WorkFiles().empty());
}

// The recovery that counts every line (a recorded entry changed again since
// its merge) reads each file a fixed number of times, however many entries
// the upload holds: it once opened both files again for every line.
TEST_F(Automerge, RecoveringAfterAnEntryChangedAgainOpensTheFilesAFixedNumberOfTimes) {
  const std::string desktop = CrLfLines({"05/01/02 d1"});
  uint32_t opensFor[2] = {0, 0};
  const int sizes[2] = {20, 80};
  for (int run = 0; run < 2; ++run) {
    ForgetMergeRecord(home_.user().c_str());
    std::vector<std::string> uploads;
    for (int i = 0; i < sizes[run]; ++i) uploads.push_back("05/02/02 p" + std::to_string(i));
    ASSERT_EQ(Merged(), Run(desktop, CrLfLines(uploads), static_cast<uint32_t>(uploads.size())));
    const std::string merged = ReadFileBytes(LogPath());
    // The first entry changed again; the others come up unchanged.
    uploads[0] = "05/03/02 p0 changed";
    WriteFileBytes(home_.UserFile("PalmLog.dat"), CrLfLines(uploads));
    {
      FaultyDesktop counting;
      EXPECT_EQ(Merged(), RunOnly(static_cast<uint32_t>(uploads.size())));
      opensFor[run] = counting.Calls(DesktopOp::OpenFile);
    }
    EXPECT_EQ(merged + CrLfLines({"05/03/02 p0 changed"}), ReadFileBytes(LogPath())) << sizes[run] << " entries";
    EXPECT_TRUE(WorkFiles().empty());
  }
  EXPECT_EQ(opensFor[0], opensFor[1]);
}

// The record describes both the log before and after its merge, so a merge
// that stops after writing its record and before replacing the log never
// makes the next one merge twice.
TEST_F(Automerge, AMergeStoppedBeforeTheReplaceIsRedoneOnce) {
  const std::string desktop = CrLfLines({"05/01/02 d1", "05/05/02 d5"});
  ASSERT_EQ(Merged(), Run(desktop, CrLfLines({"05/02/02 p2"}), 1));
  const std::string first = ReadFileBytes(LogPath());
  WriteFileBytes(home_.UserFile("PalmLog.dat"), CrLfLines({"05/02/02 p2", "05/04/02 p4"}));
  {
    FaultyDesktop faulty;
    faulty.Add({DesktopOp::ReplaceFile, 1, DesktopStatus::IoError, false, "Season.DAT"});
    EXPECT_EQ(std::vector<std::string>{WriteProblem("")}, RunOnly(2));
  }
  EXPECT_EQ(first, ReadFileBytes(LogPath()));
  EXPECT_EQ(Merged(), RunOnly(2));
  EXPECT_EQ(CrLfLines({"05/01/02 d1", "05/02/02 p2", "05/04/02 p4", "05/05/02 d5"}), ReadFileBytes(LogPath()));
}

// The process killed at each file operation of an automerge, then one
// ordinary automerge of the same upload (the marks were not cleared): the
// log is the old one or the whole merge after the kill, the whole merge with
// each entry once afterwards, and no work file is left.
namespace killing {
const DesktopServices* real = nullptr;
uint32_t calls = 0;
uint32_t killAt = 0;
void Tick() {
  if (++calls == killAt) _exit(0);
}
DesktopStatus Open(const char* p, DesktopOpenMode m, DesktopFile** f) { Tick(); return real->openFile(p, m, f); }
DesktopStatus Read(DesktopFile* f, void* b, uint32_t n, uint32_t* d) { Tick(); return real->readFile(f, b, n, d); }
DesktopStatus View(DesktopFile* f, const uint8_t** b, uint32_t* n) { Tick(); return real->viewFile(f, b, n); }
DesktopStatus Write(DesktopFile* f, const void* b, uint32_t n, uint32_t* d) { Tick(); return real->writeFile(f, b, n, d); }
DesktopStatus Size(DesktopFile* f, uint32_t* s) { Tick(); return real->fileSize(f, s); }
DesktopStatus Flush(DesktopFile* f) { Tick(); return real->flushFile(f); }
DesktopStatus Close(DesktopFile* f) { Tick(); return real->closeFile(f); }
DesktopStatus Copy(const char* a, const char* b) { Tick(); return real->copyFile(a, b); }
DesktopStatus Delete(const char* p) { Tick(); return real->deleteFile(p); }
DesktopStatus Replace(const char* a, const char* b) { Tick(); return real->replaceFile(a, b); }
DesktopServices Table() {
  real = DesktopServicesInUse();
  DesktopServices table = *real;
  table.openFile = Open;
  table.readFile = Read;
  table.viewFile = View;
  table.writeFile = Write;
  table.fileSize = Size;
  table.flushFile = Flush;
  table.closeFile = Close;
  table.copyFile = Copy;
  table.deleteFile = Delete;
  table.replaceFile = Replace;
  return table;
}
}  // namespace killing

TEST_F(Automerge, AKilledAutomergeLeavesTheOldLogOrTheMergeAndTheNextMergesOnce) {
  std::vector<std::string> entries;
  for (int day = 1; day <= 27; day += 2) {
    for (int n = 0; n < 30; ++n) entries.push_back("05/" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "/02 d" + std::to_string(n));
  }
  const std::string desktop = kHeader + CrLfLines(entries);
  const std::string palm = CrLfLines({"05/02/02 p2", "05/04/02 p4", "05/28/02 p28"});
  DesktopServices table = killing::Table();
  auto reset = [&] {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    ForgetMergeRecord(home_.user().c_str());
  };
  reset();
  killing::calls = 0;
  killing::killAt = 0;
  UseDesktopServices(&table);
  RunOnly();
  UseDesktopServices(nullptr);
  const uint32_t total = killing::calls;
  const std::string merged = ReadFileBytes(LogPath());
  ASSERT_EQ(desktop.size() + palm.size(), merged.size());
  ASSERT_GT(total, 10u);
  for (uint32_t at = 1; at <= total; ++at) {
    reset();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      killing::calls = 0;
      killing::killAt = at;
      UseDesktopServices(&table);
      static_cast<void>(RunAutomerge(3, 0, home_.user().c_str()));
      _exit(1);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << at;
    std::string after = ReadFileBytes(LogPath());
    EXPECT_TRUE(after == desktop || after == merged) << "killed at call " << at;
    EXPECT_EQ(Merged(), RunOnly()) << "killed at call " << at;
    EXPECT_EQ(merged, ReadFileBytes(LogPath())) << "killed at call " << at;
    EXPECT_TRUE(WorkFiles().empty()) << "killed at call " << at;
  }
}

// Whole sessions: the marks are cleared only once the entries are in the
// desktop log, and entries merged in a session whose clearing failed are
// not merged again.
TEST_F(Automerge, AWholeSessionKeepsTheMarksUntilTheEntriesAreMergedOnce) {
  const std::string desktop = CrLfLines({"05/01/02\t\tR\tdesk"});
  const std::string merged = CrLfLines({"05/01/02\t\tR\tdesk", "05/02/02\t\tR\tnew"});
  auto dirty = [&] {
    std::vector<bool> marks;
    for (const krvtest::HandheldRecord& record : home_.ReadLog()) marks.push_back((record.attributes & 0x40) != 0);
    return marks;
  };
  home_.SeedLog("", {{1, 0x00, krvtest::RecordBytes(0, "05/01/02\t\tR\tdesk")},
                     {1, 0x40, krvtest::RecordBytes(0, "05/02/02\t\tR\tnew")}});
  WriteFileBytes(LogPath(), desktop);

  // The automerge fails (the desktop program holds its log): the marks stay.
  {
    FaultyDesktop faulty;
    faulty.Add({DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "Season.DAT"});
    ASSERT_EQ(0, home_.Sync(0));
  }
  std::vector<std::string> texts = home_.LogTexts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kReadProblem));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kStayMarked));
  EXPECT_EQ(desktop, ReadFileBytes(LogPath()));
  EXPECT_EQ(std::vector<bool>({false, true}), dirty());

  // The handheld fails to clear the marks after a merge: the entries are
  // uploaded again next time, and not merged again.
  ASSERT_EQ(0, VirtualHandheldFailCall("FinishUpload", 5, 1));
  ASSERT_EQ(0, home_.Sync(0));
  VirtualHandheldClearFaults();
  texts = home_.LogTexts();
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), Merged()[0]));
  EXPECT_EQ(merged, ReadFileBytes(LogPath()));
  EXPECT_EQ(std::vector<bool>({false, true}), dirty());
  EXPECT_TRUE(FileExists(home_.UserFile("MergeRecord.dat")));

  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(merged, ReadFileBytes(LogPath()));
  EXPECT_EQ(std::vector<bool>({false, false}), dirty());
  EXPECT_FALSE(FileExists(home_.UserFile("MergeRecord.dat")));

  // Nothing changed: nothing merged, nothing left behind.
  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(merged, ReadFileBytes(LogPath()));
  EXPECT_TRUE(WorkFiles().empty());
}

// The longest line an upload writes (2,043 characters) reaches the desktop
// log whole, and stays whole through later merges.
TEST_F(Automerge, AWholeSessionCarriesTheLongestUploadedLineWhole) {
  const std::string longLine = "05/02/02\t\tR\t" + std::string(2031, 'n');
  home_.SeedLog("", {{1, 0x40, krvtest::RecordBytes(0, longLine)}});
  WriteFileBytes(LogPath(), CrLfLines({"05/01/02\t\tR\tdesk"}));
  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(CrLfLines({"05/01/02\t\tR\tdesk", longLine}), ReadFileBytes(LogPath()));
  home_.SeedLog("", {{1, 0x00, krvtest::RecordBytes(0, longLine)}, {1, 0x40, krvtest::RecordBytes(0, "05/03/02 p3")}});
  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(CrLfLines({"05/01/02\t\tR\tdesk", longLine, "05/03/02 p3"}), ReadFileBytes(LogPath()));
}

// Whole "Synchronize new entries" sessions: the upload writes "PalmLog.dat"
// and the automerge orders by the date-order flag of the block it read.
TEST_F(Automerge, AWholeSessionMergesTheChangedEntriesInTheHandheldsDateOrder) {
  struct Case {
    std::string appInfo;  // empty: the handheld's log has no block
    std::string expected;
    const char* why;
  } cases[] = {
      {krvtest::AppInfoBlock({"Run\tRMmpk"}, 1, {}),
       CrLfLines({"05/03/02\t\tR\tdesk", "04/04/02\t\tR\tnew", "20/04/02\t\tR\tnew too"}),
       "day first: 5 March, 4 April, 20 April"},
      {"", CrLfLines({"04/04/02\t\tR\tnew", "05/03/02\t\tR\tdesk", "20/04/02\t\tR\tnew too"}),
       "no block: month first, 4 April before 3 May; \"month 20\" last"},
  };
  for (const Case& c : cases) {
    home_.SeedLog(c.appInfo, {{1, 0x00, krvtest::RecordBytes(0, "05/03/02\t\tR\tdesk")},
                              {1, 0x40, krvtest::RecordBytes(0, "04/04/02\t\tR\tnew")},
                              {1, 0x40, krvtest::RecordBytes(0, "20/04/02\t\tR\tnew too")}});
    WriteFileBytes(LogPath(), CrLfLines({"05/03/02\t\tR\tdesk"}));
    std::remove(home_.UserFile("PalmLog.dat").c_str());
    ASSERT_EQ(0, home_.Sync(0)) << c.why;
    std::vector<std::string> texts = home_.LogTexts();
    const std::string uploaded = "Korvalo - Uploaded 2 new entries to \"" + home_.UserFile("PalmLog.dat") + "\"";
    auto at = std::find(texts.begin(), texts.end(), uploaded);
    ASSERT_NE(texts.end(), at) << c.why;
    ASSERT_NE(texts.end(), at + 1) << c.why;
    EXPECT_EQ(Merged()[0], *(at + 1)) << c.why << ": right after the upload's line";
    EXPECT_EQ(c.expected, ReadFileBytes(LogPath())) << c.why;
  }
}

// An INI that names the desktop log but cannot be read (here a folder in its
// place, then its reads failing) is not "not activated": the session stops
// the merge with a problem line, keeps the marks, and writes no
// "MergeLog.txt"; once it can be read, the next session merges the entries
// once.
TEST_F(Automerge, AWholeSessionWithAnUnreadableIniKeepsTheMarksAndWritesNothing) {
  auto dirty = [&] {
    std::vector<bool> marks;
    for (const krvtest::HandheldRecord& record : home_.ReadLog()) marks.push_back((record.attributes & 0x40) != 0);
    return marks;
  };
  const std::string desktop = CrLfLines({"05/01/02\t\tR\tdesk"});
  const std::string ini = "[Default Log]\r\nName=Season\r\n[Default Directory]\r\nName=" + home_.home() + "/logs\r\n";
  const std::string iniPath = home_.windows() + "/KRVWIN.INI";
  std::remove(home_.UserFile("MergeLog.txt").c_str());
  home_.SeedLog("", {{1, 0x40, krvtest::RecordBytes(0, "05/02/02\t\tR\tnew")}});
  WriteFileBytes(LogPath(), desktop);

  for (int round = 0; round < 2; ++round) {
    HotSyncLogClear();
    if (round == 0) {
      krvtest::MakeDirs(iniPath);
      ASSERT_EQ(0, home_.Sync(0));
      std::filesystem::remove(iniPath);
    } else {
      WriteFileBytes(iniPath, ini);
      // Every read of the backend fails (the upload only writes, and its
      // copy of "PalmLog.dat" goes through the system's own copy).
      PosixFailSyscall(SyscallRead, 1, EIO, 1);
      ASSERT_EQ(0, home_.Sync(0));
      PosixResetSyscalls();
    }
    std::vector<std::string> texts = home_.LogTexts();
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kSettingProblem)) << round;
    EXPECT_EQ(texts.end(), std::find(texts.begin(), texts.end(), kNotActivated)) << round;
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), kStayMarked)) << round;
    EXPECT_EQ(std::vector<bool>({true}), dirty()) << round;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << round;
    EXPECT_FALSE(FileExists(home_.UserFile("MergeLog.txt"))) << round;
  }

  HotSyncLogClear();
  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(CrLfLines({"05/01/02\t\tR\tdesk", "05/02/02\t\tR\tnew"}), ReadFileBytes(LogPath()));
  EXPECT_EQ(home_.home() + "/logs/Season.DAT", ReadFileBytes(home_.UserFile("MergeLog.txt")));
  EXPECT_EQ(std::vector<bool>({false}), dirty());
}

// The handheld delivers its changed entries in record order, not date
// order: the upload is put in date order before the merge (stable: entries
// of one date keep the handheld's order, after the desktop's own).
TEST_F(Automerge, UploadsOutOfDateOrderAreMergedInDateOrder) {
  EXPECT_EQ(Merged(), Run(CrLfLines({"05/01/02 d1", "05/03/02 d3"}),
                          CrLfLines({"05/03/02 b", "05/04/02 y", "05/01/02 a", "05/03/02 c", "05/02/02 x"}), 5));
  EXPECT_EQ(CrLfLines({"05/01/02 d1", "05/01/02 a", "05/02/02 x", "05/03/02 d3", "05/03/02 b", "05/03/02 c",
                       "05/04/02 y"}),
            ReadFileBytes(LogPath()));
  EXPECT_TRUE(WorkFiles().empty());
  EXPECT_FALSE(FileExists(home_.UserFile("PalmLog.ordered")));
  EXPECT_EQ(CrLfLines({"05/03/02 b", "05/04/02 y", "05/01/02 a", "05/03/02 c", "05/02/02 x"}),
            ReadFileBytes(home_.UserFile("PalmLog.dat")))
      << "PalmLog.dat is only read";
}

// An upload bigger than the window the ordering holds in memory goes
// through it in several passes, every line whole and in its place.
TEST_F(Automerge, ALargeUploadOutOfOrderIsOrderedInWindows) {
  struct Line {
    int year, month, day;
    std::string text;
  };
  std::vector<Line> lines;
  uint32_t seed = 12345;
  for (int i = 0; i < 24000; ++i) {
    seed = seed * 1103515245u + 12345u;
    Line line{2 + static_cast<int>((seed >> 8) % 8), 1 + static_cast<int>((seed >> 12) % 12),
              1 + static_cast<int>((seed >> 16) % 28), ""};
    char text[96];
    snprintf(text, sizeof text, "%02d/%02d/%02d\t\tR\t%d\tentry number %06d of the big upload", line.month,
             line.day, line.year, i % 50, i);
    line.text = text;
    lines.push_back(line);
  }
  std::string palm;
  for (const Line& line : lines) palm += line.text + "\r\n";
  ASSERT_GT(palm.size(), 1u << 20) << "more than one window";
  std::stable_sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::make_tuple(a.year, a.month, a.day) < std::make_tuple(b.year, b.month, b.day);
  });
  std::string expected = CrLfLines({"01/01/02 first"});
  for (const Line& line : lines) expected += line.text + "\r\n";
  EXPECT_EQ(Merged(), Run(CrLfLines({"01/01/02 first"}), palm, static_cast<uint32_t>(lines.size())));
  EXPECT_EQ(expected, ReadFileBytes(LogPath()));
}

// The example of a user: entries added 11/20, 11/01, 11/10, synchronized,
// then 11/05 and 10/01, synchronized: the desktop log is in date order.
TEST_F(Automerge, AWholeSessionKeepsTheDesktopLogInDateOrder) {
  const std::string header = CrLfLines({"Sports List: 1", "Run\tRMmpk", "Preferences: 1  1  1  1  1  1"});
  WriteFileBytes(LogPath(), header);
  std::vector<krvtest::HandheldRecord> records = {{1, 0x40, krvtest::RecordBytes(0, "11/20/26\t\tR\ta")},
                                                  {1, 0x40, krvtest::RecordBytes(0, "11/01/26\t\tR\tb")},
                                                  {1, 0x40, krvtest::RecordBytes(0, "11/10/26\t\tR\tc")}};
  home_.SeedLog("", records);
  ASSERT_EQ(0, home_.Sync(0));
  for (krvtest::HandheldRecord& record : records) record.attributes = 0;
  records.push_back({1, 0x40, krvtest::RecordBytes(0, "11/05/26\t\tR\td")});
  records.push_back({1, 0x40, krvtest::RecordBytes(0, "10/01/26\t\tR\te")});
  home_.SeedLog("", records);
  ASSERT_EQ(0, home_.Sync(0));
  EXPECT_EQ(header + CrLfLines({"10/01/26\t\tR\te", "11/01/26\t\tR\tb", "11/05/26\t\tR\td", "11/10/26\t\tR\tc",
                                "11/20/26\t\tR\ta"}),
            ReadFileBytes(LogPath()));
}

}  // namespace
