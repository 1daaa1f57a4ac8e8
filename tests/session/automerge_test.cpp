// The automerge on a temporary home with real files: the desktop log named
// by "MergeLog.txt", its backup, and "PalmLog.dat" as the upload leaves it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/hotsync_log/hotsync_log_control.h"
#include "passes/automerge.h"
#include "platform/desktop_services.h"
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
const char kWriteProblem[] =
    "Korvalo - Problem writing desktop log; make room on its disk and HotSync again; automerge aborted";
const char kReadProblem[] =
    "Korvalo - Problem reading desktop log or \"PalmLog.dat\"; close the desktop program and HotSync again; "
    "automerge aborted";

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
    RunAutomerge(uploadedCount, dayFirstDates, home_.user().c_str());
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
  SessionHome home_;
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
      {"ab", desktop, 3, kNotActivated, "a target too short for a backup name"},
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
    const char* why;
  } cases[] = {
      {{DesktopOp::CopyFile, 1, DesktopNoSpace, false, ""}, "the copy fails"},
      {{DesktopOp::FlushFile, 1, DesktopIoError, false, "Season.bak"}, "the backup cannot be flushed"},
      {{DesktopOp::OpenFile, 2, DesktopSharing, false, "Season.bak"}, "the backup cannot be opened to read"},
  };
  for (const Case& c : cases) {
    WriteFileBytes(LogPath(), desktop);
    WriteFileBytes(home_.UserFile("PalmLog.dat"), palm);
    FaultyDesktop faulty;
    faulty.Add(c.fault);
    EXPECT_EQ(std::vector<std::string>{kNoBackup}, RunOnly(1)) << c.why;
    EXPECT_EQ(desktop, ReadFileBytes(LogPath())) << c.why;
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
  struct Case {
    DesktopFault fault;
    const char* message;
    const char* why;
  } cases[] = {
      {{DesktopOp::OpenFile, 1, DesktopSharing, false, "PalmLog.dat"}, kReadProblem, "PalmLog.dat cannot be opened"},
      {{DesktopOp::OpenFile, 1, DesktopNoSpace, false, ".merging"}, kWriteProblem, "the merge cannot be created"},
      {{DesktopOp::WriteFile, 1, DesktopNoSpace, false, ".merging"}, kWriteProblem, "the first write fails"},
      {{DesktopOp::WriteFile, 2, DesktopNoSpace, true, ".merging"}, kWriteProblem, "the disk fills up midway"},
      {{DesktopOp::FlushFile, 1, DesktopIoError, false, ".merging"}, kWriteProblem, "the flush fails"},
      {{DesktopOp::CloseFile, 1, DesktopIoError, false, ".merging"}, kWriteProblem, "closing the merge fails"},
      {{DesktopOp::ReplaceFile, 1, DesktopIoError, false, "Season.DAT"}, kWriteProblem,
       "the merge cannot take the log's place"},
      {{DesktopOp::ReadFile, 2, DesktopIoError, false, "Season.bak"}, kReadProblem, "reading the backup fails midway"},
      {{DesktopOp::ReadFile, 1, DesktopIoError, false, "PalmLog.dat"}, kReadProblem, "reading PalmLog.dat fails"},
      {{DesktopOp::OpenFile, 1, DesktopNoSpace, false, "MergeRecord.new"}, kWriteProblem,
       "the merge record cannot be written"},
      {{DesktopOp::ReplaceFile, 1, DesktopIoError, false, "MergeRecord.dat"}, kWriteProblem,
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
      faulty.Add({op, nth, DesktopIoError, false, ""});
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

}  // namespace
