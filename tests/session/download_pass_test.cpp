// Whole sessions that download to the virtual handheld: when the download
// runs, which file it loads, the full download with its header import, the
// restore after a hard reset, the creation of a missing database, and the
// failures on the way.  Each test checks the handheld's records and block,
// the files left in the user folder, the log lines and, where the order of
// calls matters, the journal.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/download_pass.h"
#include "platform/sync_manager.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/session_home.h"

namespace {

using krvtest::AppInfoBlock;
using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;
using krvtest::HandheldRecord;
using krvtest::RecordBytes;
using krvtest::SessionHome;
using krvtest::CrLfLines;

// The log lines below are compared whole in the tests, so each must match the pass's wording
// character for character, spaces and quotes included.
const char kPurged[] = "Korvalo - Purged existing entries on handheld unit";
const char kUpdated[] = "Korvalo - Updated sports & keywords on handheld";
const char kCreated[] = "Korvalo - Database created on handheld unit";
const char kRestoring[] = "Korvalo - Restoring data from PalmLog.dat after hard reset";
const char kEmpty[] = "Korvalo - Download file was empty";
const char kResetSkip[] = "Korvalo - Handheld was reset; upload skipped to keep the desktop copy";
// Logged instead of any purge or load when a file gives no loadable line: a full download looks
// the file over first, so with this line the handheld's records and block stay as they were.
const char kUnusable[] =
    "Korvalo - Download.dat holds no header or entry line that can be loaded (its section counts may not match its "
    "lines); nothing was changed on the handheld";
// Closes the log of a restore from a PalmLog.dat without a header, or an empty one: such a file
// brings back at most the last upload's entries, not the whole log.
const char kOnlyLastUpload[] =
    "Korvalo - Only the entries of the last upload were restored; use \"Download desktop log to handheld\" to bring "
    "back the whole log";

// Builds the line for entries left in the file when a load stops part way; Waiting(2) gives
// "Korvalo - 2 entries were not loaded and wait in Download.dat for the next HotSync".
std::string Waiting(int count, const std::string& file = "Download.dat") {
  return "Korvalo - " + std::to_string(count) + " entries were not loaded and wait in " + file +
         " for the next HotSync";
}
// The line a resumed load writes for the entries it skips because an earlier session already put
// them on the handheld; after two of four entries were written, the next session expects
// LoadedEarlier(2).
std::string LoadedEarlier(int count, const std::string& file = "Download.dat") {
  return "Korvalo - " + std::to_string(count) + " entries of " + file +
         " were loaded by an earlier HotSync and are not loaded again";
}

// Counts only entry records written in this session: a header-only file gives Downloaded(0), and
// routes are not counted, since the first full-download case logs Downloaded(2) after writing two
// routes and two entries.
std::string Downloaded(int count) {
  return "Korvalo - Downloaded " + std::to_string(count) + " new entries";
}

// The handheld's date word: year - 1904, month, day.
uint16_t Packed(int year, int month, int day) {
  // The year offset takes the top 7 bits, the month the next 4 and the day the low 5. Packed(2002,
  // 5, 17): 98 << 9 is 0xC400, 5 << 5 is 0xA0 and 17 is 0x11, so the result is 0xC4B1, the literal
  // many tests use for 05/17/02. The year field ends at 127, or 2031, and the tests write 0xFFFF
  // for later years rather than call this.
  return static_cast<uint16_t>(((year - 1904) << 9) | (month << 5) | day);
}

// The desktop locale's date order for one test ("0" month first, "1" day
// first, "2" year first); the previous setting comes back afterwards.
class DateOrder {
 public:
  // getenv's result is copied into previous_ before setenv runs, since setenv may replace the
  // string it points to; had_ keeps an unset variable apart from one that is set.
  explicit DateOrder(const char* order) {
    const char* previous = getenv("KRVSYNC_DATE_ORDER");
    had_ = previous != nullptr;
    if (had_) previous_ = previous;
    // The overwrite flag 1 replaces any value the environment already had, so the test runs with
    // exactly this order.
    setenv("KRVSYNC_DATE_ORDER", order, 1);
  }
  // Putting back the previous value, rather than always unsetting, leaves the environment as the
  // run started for the tests after this one; a variable that was absent is removed again.
  ~DateOrder() {
    if (had_) {
      setenv("KRVSYNC_DATE_ORDER", previous_.c_str(), 1);
    } else {
      unsetenv("KRVSYNC_DATE_ORDER");
    }
  }

 private:
  bool had_ = false;
  std::string previous_;
};

// Records as (category, bytes), for readable comparisons.
using Shape = std::vector<std::pair<int, std::string>>;

// Keeps category and bytes and drops the attributes, so expected lists need not spell out flags;
// HardReset checks the 0x40 attribute on its own.
Shape ShapeOf(const std::vector<HandheldRecord>& records) {
  Shape shape;
  for (const HandheldRecord& record : records) shape.emplace_back(record.category, record.data);
  return shape;
}

// An entry as the pass should store it: the category is the slot of the line's sport letter, or 0
// for none, and the bytes come from RecordBytes with the date word first, as the two-byte check in
// DatesFollowTheLocaleOrder shows.
std::pair<int, std::string> Entry(int category, uint16_t packed, const std::string& line) {
  return {category, RecordBytes(packed, line)};
}
// Routes are stored in category 15 with a date word of 0; SportCategories shows that an entry of
// the fifteenth sport lands in the same category.
std::pair<int, std::string> Route(const std::string& line) { return {15, RecordBytes(0, line)}; }

// Builds a record for SeedLog. An attributes value of 0x40 marks one changed on the handheld and
// not yet uploaded, which a full download refuses to purge and a restore leaves marked.
HandheldRecord Seeded(const std::pair<int, std::string>& shape, uint8_t attributes = 0) {
  HandheldRecord record;
  record.category = shape.first;
  record.data = shape.second;
  record.attributes = attributes;
  return record;
}

// The last `count` lines of the session's log: the download is the last
// pass, so its lines close the log whatever the passes before it said.
std::vector<std::string> LastLines(const SessionHome& home, size_t count) {
  // LogTexts holds the whole session's log, including the lines of the passes run before the
  // download.
  std::vector<std::string> lines = home.LogTexts();
  // With fewer lines than asked for, all are returned, so a longer expected list fails by
  // comparison instead of reading out of range.
  if (lines.size() > count) lines.erase(lines.begin(), lines.end() - count);
  return lines;
}

// The journal's operation names without the byte-order conversions.
std::vector<std::string> Operations(const SessionHome& home) {
  // Dropping the byte-order conversions keeps the expected call lists from changing with the
  // number of those calls.
  std::vector<std::string> operations;
  for (const std::string& name : home.JournalOperations()) {
    if (name != "SyncHostToHHWord") operations.push_back(name);
  }
  return operations;
}

// Counts exact matches only; the tests use it to show whether a purge happened (DeleteAllRecords)
// and that a database was created once.
size_t CountOf(const std::vector<std::string>& operations, const std::string& name) {
  size_t count = 0;
  for (const std::string& operation : operations) count += operation == name ? 1 : 0;
  return count;
}

// The handheld of most tests: sports Run (R), Bike (B), Swim (S), month-first
// dates, one keyword, a route and an entry.
const std::vector<std::string> kSports = {"Run\tRMmpm", "Bike\tBMmph", "Swim\tSY   "};
// The block every seeded handheld starts with; tests compare the block afterwards with this to
// show it was left alone.
std::string StandardBlock() { return AppInfoBlock(kSports, 0, {"1\tEasy\tEasy day"}); }
const std::pair<int, std::string> kOldRoute = Route("River loop\t5.2\tFlat path");
// Category 1 because R is the letter of Run, the first of kSports; a full download that purges
// removes this record along with the route.
const std::pair<int, std::string> kOldEntry = Entry(1, Packed(2026, 11, 1), "11/01/26  R\t5.20\t0:44:05");

// The route comes before the entry, which is the order ReadLog returns them in and the order the
// expected lists begin with.
void SeedStandard(SessionHome& home) { home.SeedLog(StandardBlock(), {Seeded(kOldRoute), Seeded(kOldEntry)}); }

// Sync(0) is an ordinary synchronize: new entries are appended after the records already there,
// the block stays as it was even though the file has a header, and no purge happens.
TEST(DownloadPass, OrdinaryDownloadAppendsEntriesAndKeepsTheFileWithoutImportingItsHeader) {
  // Month first, so 11/10/26 packs as 10 November 2026.
  DateOrder order("0");
  SessionHome home;
  SeedStandard(home);
  const std::string download = CrLfLines({
      "Sports List: 1", "Row\tWm   ", "Preferences: 1  1  1  2  1  1", "Routes:  1",
      "10/10/10  Tempo loop",  // a header line that happens to pass the entry test
      "Keywords:  1", "2\tRace\tRace day",
      "11/10/26  S\t2000\t0:44:10\t\tEndurance set", "11/11/26  B\t21.0",
  });
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);

  EXPECT_EQ(0, home.Sync(0));

  // Tempo loop passes the entry test, and its letter T is no sport, so it gets category 0 and date
  // Packed(2010, 10, 10); S (Swim) is slot 3 and B (Bike) slot 2. The other header lines fail the
  // entry test and are neither loaded nor counted.
  EXPECT_EQ(Shape({kOldRoute, kOldEntry, Entry(0, Packed(2010, 10, 10), "10/10/10  Tempo loop"),
                   Entry(3, Packed(2026, 11, 10), "11/10/26  S\t2000\t0:44:10\t\tEndurance set"),
                   Entry(2, Packed(2026, 11, 11), "11/11/26  B\t21.0")}),
            ShapeOf(home.ReadLog()));
  EXPECT_EQ(StandardBlock(), home.ReadLogAppInfo());
  // The loaded file is retired: Download.dat disappears and Download.bak holds its bytes
  // unchanged.
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.dat")));
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.bak")));
  // Three entries: the header line that passed the entry test is counted with the two real ones.
  EXPECT_EQ(std::vector<std::string>({Downloaded(3)}), LastLines(home, 1));
  for (const std::string& line : home.LogTexts()) {
    EXPECT_NE(kPurged, line);
    EXPECT_NE(kUpdated, line);
  }
}

TEST(DownloadPass, FullDownloadReplacesRecordsAndHeader) {
  DateOrder order("0");
  const std::string kRun = "05/18/02  R\t5.0";
  const std::string kRow = "05/17/02  W\t2000";
  // Each case runs a full download on a fresh standard handheld. Across the cases, a Preferences
  // line whose fourth number is 2 pairs with 1 as AppInfoBlock's middle argument, and one whose
  // fourth number is 1 pairs with 0.
  struct Case {
    const char* why;
    std::vector<std::string> file;
    Shape records;
    std::string block;  // the handheld's block afterwards
    std::vector<std::pair<int, int>> bytes;  // (offset, value) of the block, checked again by hand
    // The whole log of the session, not only its end, so no extra line may appear.
    std::vector<std::string> lines;
    bool kept = false;  // Download.dat keeps its name
  } cases[] = {
      {"a header: sports, preferences, routes and keywords (kinds 1, 2 and 0)",
       {"Sports List: 2", "Run\tRKkph", "Row\tWm   ", "Preferences: 1  1  1  2  1  1", "Routes:  2",
        "River loop\t5.2\tFlat", "Hill\t3.1\t\tUp", "Keywords:  3", "1\tEasy\tEasy day",
        "2\tRace\tRace day", "0\tOdd\tZero kind", kRow, kRun},
       {Route("River loop\t5.2\tFlat"), Route("Hill\t3.1\t\tUp"), Entry(2, 0xC4B1, kRow),
        Entry(1, Packed(2002, 5, 18), kRun)},
       AppInfoBlock({"Run\tRKkph", "Row\tWm   "}, 1, {"1\tEasy\tEasy day", "2\tRace\tRace day", "0\tOdd\tZero kind"}),
       {{275, 1}, {279, 'R'}, {295, 2}, {311, 4}, {280, 'W'}, {296, 4}, {312, 0}, {1606, 0}, {1607, 1}, {1608, 0xFF}},
       {kPurged, kUpdated, Downloaded(2)}},
      {"no header: every record goes, the block stays, entries from the first line",
       {kRun, "05/19/02  B\t20"},
       {Entry(1, Packed(2002, 5, 18), kRun), Entry(2, Packed(2002, 5, 19), "05/19/02  B\t20")},
       StandardBlock(), {}, {kPurged, Downloaded(2)}},
      {"only a header",
       {"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1", "Routes:  1", "Loop\t1.0",
        "Keywords:  0"},
       {Route("Loop\t1.0")}, AppInfoBlock({"Run\tRMmpm"}, 0, {}), {{275, 0}},
       {kPurged, kUpdated, Downloaded(0)}},
      {"a sports count of 0: only slot 0; every entry without a sport",
       {"Sports List: 0", "Preferences: 1  1  1  2  1  1", "Routes:  0", "Keywords:  0", kRun},
       {Entry(0, Packed(2002, 5, 18), kRun)}, AppInfoBlock({}, 1, {}),
       {{2, 'N'}, {278, ' '}, {294, 0x20}, {310, 0}, {18, 0}, {279, 0}},
       {kPurged, kUpdated, Downloaded(1)}},
      // A count that runs past its section would read the next sections in
      // its place: such a file is not loaded, and the handheld keeps all.
      {"a sports count larger than its lines: nothing changes",
       {"Sports List: 3", "Run\tRMmpm", "Preferences: 1  1  1  2  1  1", "Routes:  1", "Short route",
        "Keywords:  1", "1\tEasy\tEasy day", kRun},
       {kOldRoute, kOldEntry}, StandardBlock(), {}, {kUnusable}, true},
      {"no Routes: line: the keywords line in its place is dropped, and no keyword is imported",
       {"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1", "Keywords:  1",
        "1\tEasy\tEasy day", kRun},
       {Entry(1, Packed(2002, 5, 18), kRun)}, AppInfoBlock({"Run\tRMmpm"}, 0, {}), {{966, 0}},
       {kPurged, kUpdated, Downloaded(1)}},
      {"unit codes of the sport lines",
       {"Sports List: 6", "Run\tRMmpm", "Swim\tS    ", "Swim2\tT   ", "Bike\tBKkph", "Odd\tXx",
        "Yak\tYYmph", "Preferences: 1  1  1  1  1  1", "Routes:  0", "Keywords:  0"},
       {}, AppInfoBlock({"Run\tRMmpm", "Swim\tS    ", "Swim2\tT   ", "Bike\tBKkph", "Odd\tXx", "Yak\tYYmph"}, 0, {}),
       {{295, 1}, {311, 1}, {296, 0}, {312, 0}, {297, 0}, {313, 0}, {298, 2}, {314, 4}, {299, 0},
        {315, 0}, {300, 3}, {316, 3}},
       {kPurged, kUpdated, Downloaded(0)}},
      {"more sports than slots and a name too long: slots 1-15 filled, the rest ignored",
       {"Sports List: 17", "A very long sport name\ta", "b\tb", "c\tc", "d\td", "e\te", "f\tf", "g\tg",
        "h\th", "i\ti", "j\tj", "k\tk", "l\tl", "m\tm", "n\tn", "o\to", "p\tp", "q\tq",
        "Preferences: 1  1  1  2  1  1", "Routes:  0", "Keywords:  1", "2\tRace\tRace day",
        "05/18/02  o\tlast sport"},
       {Entry(15, Packed(2002, 5, 18), "05/18/02  o\tlast sport")},
       AppInfoBlock({"A very long sport name\ta", "b\tb", "c\tc", "d\td", "e\te", "f\tf", "g\tg", "h\th",
                     "i\ti", "j\tj", "k\tk", "l\tl", "m\tm", "n\tn", "o\to"}, 1, {"2\tRace\tRace day"}),
       {{2 + 16 + 15, 0}, {293, 'o'}, {275, 1}, {1606, 1}},
       {kPurged, kUpdated, Downloaded(1)}},
  };
  for (const Case& c : cases) {
    SessionHome home;
    SeedStandard(home);
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines(c.file));

    // syncType 3 is the full download: the records are purged, and a header, where the file has
    // one, replaces the block.
    EXPECT_EQ(0, home.Sync(3)) << c.why;

    EXPECT_EQ(c.records, ShapeOf(home.ReadLog())) << c.why;
    std::string block = home.ReadLogAppInfo();
    EXPECT_EQ(c.block, block) << c.why;
    // The hand-checked offsets assume the block's full size of 1626, asserted before each read so
    // that no index past a shorter block is read.
    for (const std::pair<int, int>& byte : c.bytes) {
      ASSERT_EQ(1626u, block.size()) << c.why;
      EXPECT_EQ(byte.second, static_cast<uint8_t>(block[byte.first])) << c.why << " at " << byte.first;
    }
    // Compared whole: a case logs kPurged only when the purge ran, and kUpdated only when the file
    // had a header to import; the refused case logs kUnusable alone.
    EXPECT_EQ(c.lines, home.LogTexts()) << c.why;
    // A loaded file becomes Download.bak; a refused one keeps its name, and no backup appears.
    EXPECT_EQ(!c.kept, krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;
    EXPECT_EQ(c.kept, krvtest::FileExists(home.UserFile("Download.dat"))) << c.why;
    // No progress file is left, either after a completed load or after a refusal made before any
    // write.
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos"))) << c.why;
  }
}

// Routes are written before the block, and the block is read back after its write and before the
// entries, whose categories come from its sports; the two ReadRecordByIndex calls match the count
// of seeded records.
TEST(DownloadPass, FullDownloadCallsInOrder) {
  DateOrder order("0");
  SessionHome home;
  SeedStandard(home);
  krvtest::WriteFileBytes(home.UserFile("Download.dat"),
                          CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1",
                                "Routes:  1", "Loop\t1.0", "Keywords:  0", "05/18/02  R\t5.0"}));
  // One route, the block and one entry: the call list below is the order a full download keeps.
  EXPECT_EQ(0, home.Sync(3));
  // The handheld's records are looked over for changes not yet uploaded
  // before the purge.
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "SyncGetDBRecordCount", "ReadRecordByIndex",
                                      "ReadRecordByIndex", "DeleteAllRecords", "WriteRecord",
                                      "WriteAppInfoBlock", "ReadAppInfoBlock", "WriteRecord", "FinishPass",
                                      "SyncCloseDBEx", "DisconnectConduit"}),
            Operations(home));
  std::vector<std::string> journal = home.Journal();
  ASSERT_GT(journal.size(), 1u);
  // The journal's second line, unfiltered, must carry mode 0x40;
  // ActionsWithoutADownloadLeaveEverythingAlone checks that no call of theirs carries it.
  EXPECT_NE(std::string::npos, journal[1].find("mode 0x40")) << journal[1];
}

// The pass on its own, as the driver calls it: what it tells the driver and
// the handle it leaves in the slot.
TEST(DownloadPass, OutcomeAndHandleForTheDriver) {
  // haveLog seeds the standard handheld, failCreate fails the first CreateDatabase, and an empty
  // download writes no file; handle is whether the pass leaves a database handle open in the
  // session.
  struct Case {
    const char* why;
    int32_t syncType;
    bool haveLog;
    bool failCreate;
    std::string download;  // "" no file
    DownloadOutcome outcome;
    bool handle;
  } cases[] = {
      {"a full download", 3, true, false, CrLfLines({"05/18/02  R\tx"}), DownloadOutcome::Ran, true},
      {"an ordinary download", 0, true, false, CrLfLines({"05/18/02  R\tx"}), DownloadOutcome::Ran, true},
      {"no download file", 0, true, false, "", DownloadOutcome::Ran, true},
      {"an action without a download: nothing", 4, true, false, CrLfLines({"05/18/02  R\tx"}), DownloadOutcome::NotRun, false},
      {"no database, none created", 3, false, true, CrLfLines({"05/18/02  R\tx"}), DownloadOutcome::NoDatabase, false},
  };
  for (const Case& c : cases) {
    SessionHome home;
    if (c.haveLog) SeedStandard(home);
    if (!c.download.empty()) krvtest::WriteFileBytes(home.UserFile("Download.dat"), c.download);
    // VirtualHandheldFailCall takes the call's name, the error it returns and which call of that
    // name fails, here the first; FailedRecordWriteLeavesTheRestForTheNextSession shows it with
    // error 7 on the third write.
    if (c.failCreate) {
      ASSERT_EQ(0, VirtualHandheldFailCall("CreateDatabase", 3, 1)) << c.why;
    }
    // The properties are set up as the driver sets them: only the sync type and the user folder
    // matter here, and the rest stay zero.
    SyncProperties properties = {};
    properties.syncType = c.syncType;
    std::string folder = home.user();
    // Copying the size plus one brings the terminating NUL into userFolder.
    memcpy(properties.userFolder, folder.c_str(), folder.size() + 1);
    uint32_t connection = 0;
    ASSERT_EQ(0, ConnectConduit(&connection)) << c.why;
    SyncSession session;
    BeginSyncSession(&session, &properties);

    // Ran covers an absent download file too; an action without a download gives NotRun, and a
    // missing database that cannot be created gives NoDatabase, with no handle left.
    EXPECT_EQ(c.outcome, RunDownloadPass(&session)) << c.why;

    EXPECT_EQ(c.handle, session.haveDbHandle) << c.why;
    // The pass leaves its handle for the driver to close, so the test closes it as the driver
    // would, before disconnecting.
    if (session.haveDbHandle) SyncCloseDBEx(session.dbHandle, CloseDbFlags);
    DisconnectConduit(connection);
    // Faults are cleared in each case, so the CreateDatabase failure of the last case reaches no
    // later test.
    VirtualHandheldClearFaults();
  }
}

// A user folder whose path leaves no room for "Download.pos.tmp" within the
// 260 characters of a path: nothing is loaded, and the log says why.
TEST(DownloadPass, AUserFolderTooLongForTheFileNamesIsReported) {
  SessionHome home;
  SeedStandard(home);
  SyncProperties properties = {};
  properties.syncType = 0;
  // The folder grows to 251 characters with its slash; adding "Download.pos.tmp", 16 characters,
  // gives 267, past the 260 a path may have. This assumes home.user() is shorter than 250
  // characters.
  std::string folder = home.user() + std::string(250 - home.user().size(), 'u') + "/";
  // The folder must still fit userFolder whole, or the copy below would cut it and the pass would
  // see a different path.
  ASSERT_LT(folder.size(), sizeof properties.userFolder);
  memcpy(properties.userFolder, folder.c_str(), folder.size() + 1);
  uint32_t connection = 0;
  ASSERT_EQ(0, ConnectConduit(&connection));
  // Clearing the log leaves only the pass's own lines for the count below.
  HotSyncLogClear();
  SyncSession session;
  BeginSyncSession(&session, &properties);

  EXPECT_EQ(DownloadOutcome::PathTooLong, RunDownloadPass(&session));

  // Exactly one line: the pass reports the path and logs nothing else.
  ASSERT_EQ(1u, HotSyncLogCount());
  EXPECT_STREQ("Korvalo - Problem loading the download file: the path of the HotSync user folder is too long; "
               "nothing was loaded",
               HotSyncLogText(0));
  std::vector<std::string> operations = home.JournalOperations();
  // FinishPass is the last call because this test, not a driver, disconnects afterwards.
  EXPECT_EQ("FinishPass", operations.back());
  if (session.haveDbHandle) SyncCloseDBEx(session.dbHandle, CloseDbFlags);
  DisconnectConduit(connection);
}

// Download.dat wins over Download.dat.dat; the latter is loaded only when it is alone, and
// whichever file is loaded becomes Download.bak, replacing an older backup.
TEST(DownloadPass, FileChoiceAndTheBackup) {
  DateOrder order("0");
  const std::string kFirst = CrLfLines({"05/18/02  R\tfrom Download.dat"});
  const std::string kSecond = CrLfLines({"05/19/02  R\tfrom Download.dat.dat"});
  const std::string kOldBackup = CrLfLines({"05/01/02  R\told backup"});
  struct Case {
    const char* why;
    bool first, second, oldBackup;
    std::string loadedLine;
    std::string backup;      // Download.bak afterwards
    bool secondRemains;      // Download.dat.dat still there
  } cases[] = {
      {"only Download.dat.dat: loaded and kept as the backup", false, true, false,
       "05/19/02  R\tfrom Download.dat.dat", kSecond, false},
      {"both: only Download.dat is loaded; the other file stays", true, true, false,
       "05/18/02  R\tfrom Download.dat", kFirst, true},
      {"an older backup is replaced", true, false, true, "05/18/02  R\tfrom Download.dat", kFirst, false},
  };
  for (const Case& c : cases) {
    SessionHome home;
    // No records are seeded, so the one record read back is the loaded entry.
    home.SeedLog(StandardBlock(), {});
    if (c.first) krvtest::WriteFileBytes(home.UserFile("Download.dat"), kFirst);
    if (c.second) krvtest::WriteFileBytes(home.UserFile("Download.dat.dat"), kSecond);
    if (c.oldBackup) krvtest::WriteFileBytes(home.UserFile("Download.bak"), kOldBackup);

    EXPECT_EQ(0, home.Sync(0)) << c.why;

    std::vector<HandheldRecord> records = home.ReadLog();
    ASSERT_EQ(1u, records.size()) << c.why;
    // The day tells which file was loaded: 18 from Download.dat, 19 from Download.dat.dat.
    EXPECT_EQ(RecordBytes(Packed(2002, 5, c.first ? 18 : 19), c.loadedLine), records[0].data) << c.why;
    EXPECT_EQ(c.backup, krvtest::ReadFileBytes(home.UserFile("Download.bak"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.dat"))) << c.why;
    // When both files exist, the one not loaded stays for a later session.
    EXPECT_EQ(c.secondRemains, krvtest::FileExists(home.UserFile("Download.dat.dat"))) << c.why;
    EXPECT_EQ(std::vector<std::string>({Downloaded(1)}), LastLines(home, 1)) << c.why;
  }
}

TEST(DownloadPass, ActionsWithoutADownloadLeaveEverythingAlone) {
  // Sync types 2, 4, 5 and 7 with no reset: the pass opens nothing in mode 0x40, creates nothing,
  // leaves Download.dat and the records alone, and logs no line that names a download.
  for (int32_t syncType : {2, 4, 5, 7}) {
    SessionHome home;
    SeedStandard(home);
    const std::string download = CrLfLines({"05/18/02  R\t5.0"});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
    EXPECT_EQ(0, home.Sync(syncType, 0)) << syncType;
    for (const std::string& call : home.Journal()) {
      EXPECT_EQ(std::string::npos, call.find("mode 0x40")) << syncType << ": " << call;
      EXPECT_EQ(std::string::npos, call.find("CreateDatabase")) << syncType << ": " << call;
    }
    EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat"))) << syncType;
    EXPECT_EQ(Shape({kOldRoute, kOldEntry}), ShapeOf(home.ReadLog())) << syncType;
    // No log line may contain "Download", which also rules out any report naming the file.
    for (const std::string& line : home.LogTexts()) EXPECT_EQ(std::string::npos, line.find("Download")) << syncType;
  }
}

TEST(DownloadPass, HardReset) {
  DateOrder order("0");
  // The last upload with its header: one sport, one route, one keyword and one entry.
  const std::string kPalmLog = CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  2  1  1", "Routes:  1",
                                     "Loop\t1.0", "Keywords:  1", "1\tEasy\tEasy day", "05/18/02  R\tuploaded"});
  const std::string kDownload = CrLfLines({"05/19/02  R\tdownloaded"});
  // Seeded with the 0x40 mark, as a record made after the reset and never uploaded; the restored
  // records come after it.
  const std::pair<int, std::string> kNewOnHandheld = Entry(0, Packed(2002, 6, 1), "06/01/02  R\tmade after the reset");
  // The routes stay out of a database that already holds an entry: behind
  // it they would not be taken as routes by the next full upload.
  const Shape kRestored = {kNewOnHandheld, Entry(1, Packed(2002, 5, 18), "05/18/02  R\tuploaded")};
  const std::string kRoutesLeftOut =
      "Korvalo - 1 routes were not restored because the handheld already holds entries; use \"Download desktop log "
      "to handheld\" to bring them back";
  const std::string kNotUploaded =
      "Korvalo - 1 entries changed on the handheld have not been uploaded; nothing was purged: synchronize first, "
      "then download the desktop log to the handheld again";
  // Every case runs with reset state 2, a hard reset. The sessions of actions 0 and 2 begin with
  // kResetSkip; those of actions 3 and 4 do not, having no upload to skip.
  struct Case {
    const char* why;
    int32_t syncType;
    bool haveLog;           // the reset handheld's application made a new, empty KRVLog
    bool havePalmLog;
    std::string palmLog;    // "PalmLog.dat" before
    bool download;
    Shape records;
    std::vector<std::string> lines;
    bool downloadKept = false;  // Download.dat still waits
  } cases[] = {
      {"restore: the upload is skipped and PalmLog.dat is loaded with its header, nothing deleted", 0, true, true, kPalmLog,
       false, kRestored, {kResetSkip, kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1)}},
      {"upload all after a reset restores too", 2, true, true, kPalmLog, false, kRestored,
       {kResetSkip, kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1)}},
      {"a full download in restore mode deletes nothing", 3, true, true, kPalmLog, false, kRestored,
       {kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1)}},
      {"an action without a download still restores after a reset", 4, true, true, kPalmLog, false, kRestored,
       {kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1)}},
      {"a waiting download file: the last upload is restored first, then the file is loaded", 0, true, true,
       kPalmLog, true,
       {kNewOnHandheld, Entry(1, Packed(2002, 5, 18), "05/18/02  R\tuploaded"),
        Entry(1, Packed(2002, 5, 19), "05/19/02  R\tdownloaded")},
       {kResetSkip, kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1), Downloaded(1)}},
      {"a full download would purge an entry made since the reset and never uploaded: refused after the restore",
       3, true, true, kPalmLog, true, kRestored, {kRestoring, kUpdated, kRoutesLeftOut, Downloaded(1), kNotUploaded},
       true},
      {"neither file: the pass says nothing", 0, true, false, "", false, {kNewOnHandheld}, {kResetSkip}},
      {"neither file nor database: only the creation is reported", 4, false, false, "", false, {}, {kCreated}},
      {"an empty PalmLog.dat: nothing of the log came back", 0, true, true, "", false, {kNewOnHandheld},
       {kResetSkip, kRestoring, kEmpty, kOnlyLastUpload}},
      {"an incremental PalmLog.dat (no header): its entries, and the user is told", 0, true, true,
       CrLfLines({"05/18/02  R\tuploaded"}), false,
       {kNewOnHandheld, Entry(0, Packed(2002, 5, 18), "05/18/02  R\tuploaded")},
       {kResetSkip, kRestoring, Downloaded(1), kOnlyLastUpload}},
  };
  for (const Case& c : cases) {
    SessionHome home;
    // haveLog stands for the application having made a new KRVLog after the reset: it holds only
    // the record made since, so the restore adds to it and purges nothing.
    if (c.haveLog) home.SeedLog("", {Seeded(kNewOnHandheld, 0x40)});
    if (c.havePalmLog) krvtest::WriteFileBytes(home.UserFile("PalmLog.dat"), c.palmLog);
    if (c.download) krvtest::WriteFileBytes(home.UserFile("Download.dat"), kDownload);

    EXPECT_EQ(0, home.Sync(c.syncType, 2)) << c.why;
    // Reading the handheld back starts a new journal: take this one first.
    std::vector<std::string> operations = Operations(home);

    std::vector<HandheldRecord> records = home.ReadLog();
    EXPECT_EQ(c.records, ShapeOf(records)) << c.why;
    // The record made since the reset is still marked, for the next upload.
    if (!records.empty() && records[0].data == kNewOnHandheld.second) {
      EXPECT_EQ(0x40, records[0].attributes & 0x40) << c.why;
    }
    EXPECT_EQ(c.lines, home.LogTexts()) << c.why;
    // The file restored from survives unchanged, and no upload pushed it aside.
    EXPECT_EQ(c.havePalmLog, krvtest::FileExists(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_EQ(c.palmLog, krvtest::ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.bak"))) << c.why;
    // The download file, where one is given, is retired unless the full download was refused, in
    // which case it keeps its name.
    EXPECT_EQ(c.download && !c.downloadKept, krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;
    EXPECT_EQ(c.downloadKept, krvtest::FileExists(home.UserFile("Download.dat"))) << c.why;
    // No case's log begins with kPurged, so every case expects zero DeleteAllRecords: a restore
    // never purges, and the refused full download purges nothing either.
    EXPECT_EQ(!c.lines.empty() && c.lines.front() == kPurged ? 1u : 0u, CountOf(operations, "DeleteAllRecords")) << c.why;
    // The pass ends with FinishPass and SyncCloseDBEx and then one last call, even when the
    // database had to be created first.
    ASSERT_GE(operations.size(), 3u) << c.why;
    EXPECT_EQ("FinishPass", operations[operations.size() - 3]) << c.why;
    EXPECT_EQ("SyncCloseDBEx", operations[operations.size() - 2]) << c.why;
  }
}

// The header of PalmLog.dat becomes the block of a reset handheld whose database holds no records,
// with no download file.
TEST(DownloadPass, RestoredBlockComesFromPalmLog) {
  SessionHome home;
  home.SeedLog("", {});
  krvtest::WriteFileBytes(home.UserFile("PalmLog.dat"),
                          CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  2  1  1", "Routes:  0",
                                "Keywords:  1", "2\tRace\tRace day"}));
  EXPECT_EQ(0, home.Sync(0, 2));
  EXPECT_EQ(AppInfoBlock({"Run\tRMmpm"}, 1, {"2\tRace\tRace day"}), home.ReadLogAppInfo());
}

// A session with no KRVLog on the handheld creates it before loading, and the journal shows
// CreateDatabase exactly once, with the name, creator, type, flags and version given below.
TEST(DownloadPass, MissingDatabaseIsCreatedBeforeLoading) {
  DateOrder order("0");
  SessionHome home;
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines({"05/18/02  R\t5.0"}));
  ASSERT_FALSE(home.HasLog());

  EXPECT_EQ(0, home.Sync(0));
  std::vector<std::string> operations = Operations(home);
  std::vector<std::string> journal = home.Journal();

  // kCreated comes before the count of entries: the database must exist before anything is loaded.
  EXPECT_EQ(std::vector<std::string>({kCreated, Downloaded(1)}), LastLines(home, 2));
  for (const std::string& line : home.LogTexts()) {
    EXPECT_EQ(std::string::npos, line.find("automerge")) << line;
  }
  EXPECT_TRUE(home.HasLog());
  // Category 0: the line's R matches no sport in the created database.
  EXPECT_EQ(Shape({Entry(0, Packed(2002, 5, 18), "05/18/02  R\t5.0")}), ShapeOf(home.ReadLog()));
  ASSERT_GE(operations.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(operations.end() - 3, operations.end()),
            std::vector<std::string>({"FinishPass", "SyncCloseDBEx", "DisconnectConduit"}));
  EXPECT_EQ(1u, CountOf(operations, "CreateDatabase"));
  bool described = false;
  for (const std::string& call : journal) {
    // The description must begin the journal line, which is why the find result is compared with 0
    // and not just with npos.
    described = described ||
                call.find("CreateDatabase(KRVLog, card 0, creator KRVd, type DATA, flags 0x8, version 1) = 0") == 0;
  }
  EXPECT_TRUE(described);
}

// When CreateDatabase fails there is no database to open or close: the calls end with
// DisconnectConduit, the log has one line, and the download file waits unchanged.
TEST(DownloadPass, DatabaseThatCannotBeCreatedEndsThePass) {
  SessionHome home;
  const std::string download = CrLfLines({"05/18/02  R\t5.0"});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
  ASSERT_EQ(0, VirtualHandheldFailCall("CreateDatabase", 3, 1));

  // The session still returns 0: the failure is reported in the log, not by the result.
  EXPECT_EQ(0, home.Sync(3));

  EXPECT_EQ(std::vector<std::string>({"Korvalo - Problem creating database on handheld unit"}), home.LogTexts());
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "CreateDatabase", "DisconnectConduit"}),
            Operations(home));
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat")));
  EXPECT_FALSE(home.HasLog());
  VirtualHandheldClearFaults();
}

// The entry test looks at the line's shape. "05/17/02  R", 11 characters, passes while "05/17/02
// ", 10, does not; a dash in place of the slash at index 2, a space in place of the slash at index
// 5, or an empty line fails it.
TEST(DownloadPass, EntryTest) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {});
  // The last line has no line end: it is loaded all the same, and not lost
  // when the file becomes the backup.
  krvtest::WriteFileBytes(home.UserFile("Download.dat"),
                          CrLfLines({"05/17/02  R", "05/17/02  ", "05-17/02  R\tdash at 2", "05/17 02  R\tspace at 5",
                                "", "05/17/02  B\t\tempty field\t"}) +
                              "05/20/02  S\tno line end");

  EXPECT_EQ(0, home.Sync(0));

  std::vector<HandheldRecord> records = home.ReadLog();
  // Letters B and S map to slots 2 and 3 of kSports, and 0xC4B1 is Packed(2002, 5, 17); empty
  // fields and a trailing TAB are kept in the record's bytes.
  EXPECT_EQ(Shape({Entry(1, 0xC4B1, "05/17/02  R"), Entry(2, 0xC4B1, "05/17/02  B\t\tempty field\t"),
                   Entry(3, Packed(2002, 5, 20), "05/20/02  S\tno line end")}),
            ShapeOf(records));
  ASSERT_EQ(3u, records.size());
  EXPECT_EQ(14u, records[0].data.size());  // 11 characters + 3
  // Three lines passed; the four that failed are neither loaded nor counted.
  EXPECT_EQ(std::vector<std::string>({Downloaded(3)}), LastLines(home, 1));
}

// Slots are numbered from 1 in the order of the sport lines, and a line's letter is its character
// at index 10, after the date and two more characters.
TEST(DownloadPass, SportCategories) {
  DateOrder order("0");
  // Ride repeats Run's letter R, and Ecole has the byte 0xE9 as its letter.
  std::vector<std::string> fifteen = {"Run\tR", "Ride\tR", "Ecole\t\xE9"};
  // Sa to Sk fill slots 4 to 14: the list starts with 3 names, and 11 more bring it to 14.
  for (char letter = 'a'; fifteen.size() < 14; ++letter) fifteen.push_back(std::string("S") + letter + "\t" + letter);
  // Last takes slot 15, with the letter Z.
  fifteen.push_back("Last\tZ");
  struct Case {
    const char* why;
    std::vector<std::string> sports;
    std::string line;
    int category;
  } cases[] = {
      {"two slots with one letter: the lower slot wins", fifteen, "05/17/02  R\tx", 1},
      {"slot 15 is the routes' category too", fifteen, "05/17/02  Z\tx", 15},
      {"a letter of 0x80 or above matches like any other", fifteen, "05/17/02  \xE9\tx", 3},
      {"an unlisted letter: no sport", fifteen, "05/17/02  X\tx", 0},
      {"a TAB as the letter: no sport", fifteen, "05/17/02 \t\tx", 0},
      {"a slot above a gap takes no part", {"Run\tR", "", "Swim\tS"}, "05/17/02  S\tx", 0},
      {"below the gap still counts", {"Run\tR", "", "Swim\tS"}, "05/17/02  R\tx", 1},
  };
  for (const Case& c : cases) {
    SessionHome home;
    // Each case seeds only its own sports and no records, so the single record read back is the
    // line's entry.
    home.SeedLog(AppInfoBlock(c.sports, 0, {}), {});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines({c.line}));
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    // The date word is 0xC4B1 in every case, since every line is dated 05/17/02 and the order is
    // month first.
    EXPECT_EQ(Shape({Entry(c.category, 0xC4B1, c.line)}), ShapeOf(home.ReadLog())) << c.why;
  }
}

// 03/04/02 is read under each locale order. Month first packs to 0xC400 | 3 << 5 | 4, 0xC464; day
// first packs to 0xC400 | 4 << 5 | 3, 0xC483; the first two record bytes hold the word high byte
// first.
TEST(DownloadPass, DatesFollowTheLocaleOrder) {
  struct Case {
    const char* why;
    const char* order;
    bool localeFails;
    std::string firstBytes;
  } cases[] = {
      {"month first: 4 March 2002", "0", false, "\xC4\x64"},
      {"day first: 3 April 2002", "1", false, "\xC4\x83"},
      {"year first reads day first", "2", false, "\xC4\x83"},
      {"a locale that cannot be read counts as month first", "1", true, "\xC4\x64"},
  };
  for (const Case& c : cases) {
    DateOrder order(c.order);
    SessionHome home;
    home.SeedLog(StandardBlock(), {});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines({"03/04/02  R\tx"}));
    FaultyDesktop faults;
    // A failed locale read falls back to month first whatever the variable says; the case sets day
    // first to prove it.
    if (c.localeFails) faults.Add(DesktopFault{DesktopOp::ReadLocaleDateOrder, 1, DesktopStatus::IoError, true, ""});
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    std::vector<HandheldRecord> records = home.ReadLog();
    ASSERT_EQ(1u, records.size()) << c.why;
    EXPECT_EQ(c.firstBytes, records[0].data.substr(0, 2)) << c.why;
    // The locale is read once per session, not once per line.
    EXPECT_EQ(1u, faults.Calls(DesktopOp::ReadLocaleDateOrder)) << c.why;
  }
}

// 12/31/31 packs to 127 << 9 | 12 << 5 | 31, 0xFF9F, the last date the word holds; 2032 and 2049
// need a year field beyond 127 and are stored with 0xFFFF. Two-digit years from 50 up mean the
// 1900s: 01/01/50 is 46 << 9 | 1 << 5 | 1, 0x5C21.
TEST(DownloadPass, DatesAfter2031AreStoredWithoutAHandheldDateAndCounted) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"),
                          CrLfLines({"12/31/31  R\tlast packable year", "01/01/32  R\tfirst year beyond",
                                "06/15/49  Z\tlast two-digit year of the 2000s", "01/01/50  R\t1950"}));
  EXPECT_EQ(0, home.Sync(0));
  EXPECT_EQ(Shape({Entry(1, 0xFF9F, "12/31/31  R\tlast packable year"),
                   Entry(1, 0xFFFF, "01/01/32  R\tfirst year beyond"),
                   Entry(0, 0xFFFF, "06/15/49  Z\tlast two-digit year of the 2000s"),
                   Entry(1, 0x5C21, "01/01/50  R\t1950")}),
            ShapeOf(home.ReadLog()));
  // Only the two dates beyond 2031 are counted; 1950 packs like any other date.
  EXPECT_EQ(std::vector<std::string>(
                {Downloaded(4), "Korvalo - 2 entries dated after 2031 stored without a handheld date"}),
            LastLines(home, 2));
}

// A failed write stops the load: the entries from the failed one on wait in
// the file, in order, and the next session loads them and only them.
TEST(DownloadPass, FailedRecordWriteLeavesTheRestForTheNextSession) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {Seeded(kOldEntry)});
  const std::string download =
      CrLfLines({"05/17/02  R\tone", "05/17/02  R\ttwo", "05/17/02  R\tthree", "05/17/02  R\tfour"});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
  // The third WriteRecord of the session fails with error 7: entries one and two are written, and
  // the log names the failed write as record 2.
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 7, 3));
  EXPECT_EQ(0, home.Sync(0));
  // Cleared before the second session, which must write all the rest.
  VirtualHandheldClearFaults();
  EXPECT_EQ(std::vector<std::string>({"Error 7 writing record 2", Downloaded(2), Waiting(2)}), LastLines(home, 3));
  EXPECT_EQ(Shape({kOldEntry, Entry(1, 0xC4B1, "05/17/02  R\tone"), Entry(1, 0xC4B1, "05/17/02  R\ttwo")}),
            ShapeOf(home.ReadLog()));
  // The file keeps its name and bytes, and Download.pos records how far the load got.
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat")));
  EXPECT_TRUE(krvtest::FileExists(home.UserFile("Download.pos")));

  EXPECT_EQ(0, home.Sync(0));
  // The second session skips the two entries already written and loads only three and four.
  EXPECT_EQ(std::vector<std::string>({LoadedEarlier(2), Downloaded(2)}), LastLines(home, 2));
  EXPECT_EQ(Shape({kOldEntry, Entry(1, 0xC4B1, "05/17/02  R\tone"), Entry(1, 0xC4B1, "05/17/02  R\ttwo"),
                   Entry(1, 0xC4B1, "05/17/02  R\tthree"), Entry(1, 0xC4B1, "05/17/02  R\tfour")}),
            ShapeOf(home.ReadLog()));
  // Only now is the file retired, with its progress file and the progress file's temporary copy
  // removed.
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.bak")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.dat")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos.tmp")));
}

// The failing call is the first of its kind in each session, with error 9, which shows up in the
// log where the pass reports the error.
TEST(DownloadPass, FailuresOnTheHandheld) {
  DateOrder order("0");
  const std::string kHeaderFile = CrLfLines({"Sports List: 1", "Row\tWm   ", "Preferences: 1  1  1  1  1  1", "Routes:  0",
                                        "Keywords:  0", "05/17/02  W\trow", "05/17/02  R\trun"});
  // syncType 4 after a hard reset is an ordinary download with no upload
  // before it, so the failing call is the download's own.
  struct Case {
    const char* why;
    const char* operation;
    int32_t syncType;
    uint32_t resetState;
    Shape records;
    std::vector<std::string> lines;
    bool fileKept;  // Download.dat keeps its name
  } cases[] = {
      {"a failed block write stops the load before any entry; the file waits", "WriteAppInfoBlock", 3, 0, {},
       {kPurged, "Korvalo - Problem updating sports & keywords on handheld",
        "Korvalo - Download.dat was not loaded; use \"Download desktop log to handheld\" again"},
       true},
      {"a failed purge is reported; nothing is written and the file stays", "DeleteAllRecords", 3, 0,
       {kOldRoute, kOldEntry}, {"Korvalo - Problem purging entries on handheld unit"}, true},
      // Without the sports every entry would be stored without its sport.
      {"a failed block read writes no entry; the file waits", "ReadAppInfoBlock", 4, 2, {kOldRoute, kOldEntry},
       {"Korvalo - Problem reading sports on handheld unit; Download.dat was not loaded and waits for the next "
        "HotSync"},
       true},
      {"a failed record count writes nothing; the file waits", "SyncGetDBRecordCount", 4, 2, {kOldRoute, kOldEntry},
       {"Korvalo - Problem reading records on handheld unit (error 9); Download.dat was not loaded and waits for "
        "the next HotSync"},
       true},
  };
  for (const Case& c : cases) {
    SessionHome home;
    SeedStandard(home);
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), kHeaderFile);
    ASSERT_EQ(0, VirtualHandheldFailCall(c.operation, 9, 1)) << c.why;
    EXPECT_EQ(0, home.Sync(c.syncType, c.resetState)) << c.why;
    VirtualHandheldClearFaults();
    std::vector<std::string> operations = Operations(home);
    EXPECT_EQ(c.records, ShapeOf(home.ReadLog())) << c.why;
    EXPECT_EQ(c.lines, home.LogTexts()) << c.why;
    EXPECT_EQ(c.fileKept, krvtest::FileExists(home.UserFile("Download.dat"))) << c.why;
    EXPECT_EQ(!c.fileKept, krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;
    // The block survives every case, even the failed block write that came after the purge.
    EXPECT_EQ(StandardBlock(), home.ReadLogAppInfo()) << c.why;
    ASSERT_GE(operations.size(), 3u) << c.why;
    // Even after a failure the pass finishes and closes its database before the session
    // disconnects.
    EXPECT_EQ("FinishPass", operations[operations.size() - 3]) << c.why;
    EXPECT_EQ("SyncCloseDBEx", operations[operations.size() - 2]) << c.why;
  }
}

// An empty Download.dat is reported before the database is read or purged: the calls show only the
// open and close around the pass, the records stay, and the file keeps its name without a backup.
TEST(DownloadPass, EmptyDownloadFileIsReportedAndKept) {
  SessionHome home;
  SeedStandard(home);
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), "");
  EXPECT_EQ(0, home.Sync(3));
  std::vector<std::string> operations = Operations(home);
  EXPECT_EQ(std::vector<std::string>({kEmpty}), home.LogTexts());
  EXPECT_TRUE(krvtest::FileExists(home.UserFile("Download.dat")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.bak")));
  EXPECT_EQ(Shape({kOldRoute, kOldEntry}), ShapeOf(home.ReadLog()));
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "FinishPass", "SyncCloseDBEx",
                                      "DisconnectConduit"}),
            operations);
}

// The entries reach the handheld but the file cannot become Download.bak: either the move fails,
// or a failed delete of the older backup leaves it in the move's way.
TEST(DownloadPass, FileThatCannotBeKeptIsReported) {
  DateOrder order("0");
  const std::string kOldBackup = CrLfLines({"05/01/02  R\told backup"});
  struct Case {
    const char* why;
    DesktopFault fault;
    bool oldBackup;
  } cases[] = {
      {"the move fails", DesktopFault{DesktopOp::MoveFile, 1, DesktopStatus::Sharing, true, "Download.dat"}, false},
      {"the older backup cannot be deleted, so the move finds it in the way",
       DesktopFault{DesktopOp::DeleteFile, 1, DesktopStatus::Sharing, true, "Download.bak"}, true},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog(StandardBlock(), {});
    const std::string download = CrLfLines({"05/17/02  R\tone"});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
    if (c.oldBackup) krvtest::WriteFileBytes(home.UserFile("Download.bak"), kOldBackup);
    FaultyDesktop faults;
    faults.Add(c.fault);
    EXPECT_EQ(0, home.Sync(3)) << c.why;
    // The purge and the load come before the rename, so both lines precede the rename problem.
    EXPECT_EQ(std::vector<std::string>({kPurged, Downloaded(1),
                                        "Korvalo - Problem renaming download file; its entries are on the handheld "
                                        "and will not be loaded again"}),
              home.LogTexts())
        << c.why;
    EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat"))) << c.why;
    EXPECT_EQ(c.oldBackup, krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;

    // The next session finds the entry on the handheld and only retires the
    // file.
    UseDesktopServices(nullptr);
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    // The entry is recognised as already loaded, so the count is 0, and the file now becomes
    // Download.bak, replacing the older backup in the second case.
    EXPECT_EQ(std::vector<std::string>({LoadedEarlier(1), Downloaded(0)}), LastLines(home, 2)) << c.why;
    // One record, not two: the entry is not written again.
    EXPECT_EQ(Shape({Entry(1, 0xC4B1, "05/17/02  R\tone")}), ShapeOf(home.ReadLog())) << c.why;
    EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.bak"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos"))) << c.why;
  }
}

// A database holds at most 65,535 records: the load stops there with one
// line that says so, and the entries beyond wait in the file.
TEST(DownloadPass, AFullHandheldStopsTheLoadWithOneLine) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {});
  std::string download;
  // 65537 lines, two more than a database holds, each made distinct by its number after the TAB.
  for (int i = 0; i < 65537; ++i) download += "05/17/02  R\t" + std::to_string(i) + "\r\n";
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);

  EXPECT_EQ(0, home.Sync(3));

  // The whole log: the purge, 65535 entries, then a single line counting the 2 left, not one line
  // per entry that failed.
  EXPECT_EQ(std::vector<std::string>({kPurged, Downloaded(65535),
                                      "Korvalo - The handheld is full: 2 entries were not loaded and wait in "
                                      "Download.dat; delete old entries on the handheld, then synchronize again"}),
            home.LogTexts());
  // The file keeps its name and bytes for the next session, and no backup is made.
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.bak")));
}

// A line longer than a record holds is loaded cut to fit and counted, and
// its rest does not become a line of its own.
TEST(DownloadPass, LinesTooLongForARecordAreShortenedAndCounted) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {});
  // 12 characters of date, letter and TAB plus 3000 x's; only the first 2045 characters reach the
  // record, the same room the line reader's tests use.
  const std::string longLine = "05/17/02  R\t" + std::string(3000, 'x');
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines({longLine, "05/18/02  R\tnext"}));

  EXPECT_EQ(0, home.Sync(0));

  // The next line loads normally: the cut part did not become a line of its own.
  EXPECT_EQ(Shape({Entry(1, 0xC4B1, longLine.substr(0, 2045)), Entry(1, Packed(2002, 5, 18), "05/18/02  R\tnext")}),
            ShapeOf(home.ReadLog()));
  EXPECT_EQ(std::vector<std::string>(
                {Downloaded(2), "Korvalo - 1 lines too long for the handheld were shortened to fit"}),
            LastLines(home, 2));
}

// A read that fails in the middle of the file: the line it cut is no entry,
// the user is told, and the next session loads the rest exactly once.  The
// lines are read from a buffer, so a read fails inside a line only where
// the line crosses the buffer's end: every read of the file is failed in
// turn, and one of them must have cut a line.
TEST(DownloadPass, AReadErrorInTheFileLeavesTheRestForTheNextSession) {
  DateOrder order("0");
  std::vector<std::string> lines;
  // Each line is 12 + 1988 = 2000 characters, 2002 bytes with CR LF, so the file is 20020 bytes.
  // With the 16 KB buffer named in the line reader's tests, the refill at byte 16384 falls inside
  // the ninth line, bytes 16016 to 18017.
  for (int i = 0; i < 10; ++i) lines.push_back("05/17/02  R\t" + std::string(1988, static_cast<char>('a' + i)));
  const std::string download = CrLfLines(lines);
  Shape whole;
  for (const std::string& line : lines) whole.push_back(Entry(1, 0xC4B1, line));
  const std::string problem =
      "Korvalo - Problem reading Download.dat; the entries not yet on the handheld wait for the next HotSync";
  bool cutInsideALine = false;
  // Each session fails a different read of Download.dat, one through forty, so every read the load
  // makes is failed in some session.
  for (uint32_t nth = 1; nth <= 40; ++nth) {
    SessionHome home;
    home.SeedLog(StandardBlock(), {});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
    {
      FaultyDesktop faults;
      faults.Add(DesktopFault{DesktopOp::ReadFile, nth, DesktopStatus::IoError, false, "Download.dat"});
      EXPECT_EQ(0, home.Sync(0));
    }
    Shape loaded = ShapeOf(home.ReadLog());
    // Only whole entries, in the file's order.
    ASSERT_LE(loaded.size(), whole.size()) << "read " << nth;
    EXPECT_EQ(Shape(whole.begin(), whole.begin() + loaded.size()), loaded) << "read " << nth;
    std::vector<std::string> texts = home.LogTexts();
    // A session whose failed read is reported leaves Download.dat unchanged for the next one.
    bool told = std::find(texts.begin(), texts.end(), problem) != texts.end();
    if (told) {
      EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat"))) << "read " << nth;
      // The line whose read failed was begun: the buffer ended inside it.
      if (loaded.size() > 0 && loaded.size() < whole.size()) cutInsideALine = true;
    }

    // Whatever the first session loaded, the second brings the handheld to every entry exactly
    // once and retires the file, leaving no progress file.
    EXPECT_EQ(0, home.Sync(0));
    EXPECT_EQ(whole, ShapeOf(home.ReadLog())) << "read " << nth;
    EXPECT_TRUE(krvtest::FileExists(home.UserFile("Download.bak"))) << "read " << nth;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.dat"))) << "read " << nth;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos"))) << "read " << nth;
  }
  EXPECT_TRUE(cutInsideALine) << "no failed read fell inside a line";
}

// A full download of a file it cannot use changes nothing on the handheld:
// the file is looked over before the purge.
TEST(DownloadPass, AFullDownloadOfAnUnusableFileChangesNothing) {
  DateOrder order("0");
  struct Case {
    const char* why;
    std::string bytes;
  } cases[] = {
      {"binary junk", std::string("\x01\x02\xff\xfe junk\r\n\0\0garbage\x7f\x80", 22)},
      {"another format", CrLfLines({"date,sport,distance", "2002-05-17,R,5.0", "2002-05-18,B,20.0"})},
      {"a wrong date format throughout", CrLfLines({"05-17-02  R\t5.0", "05.18.02  B\t20.0"})},
      {"a routes count that runs past its section into the keywords",
       CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1", "Routes: 99999", "Loop\t1.0",
                  "Keywords:  1", "1\tEasy\tEasy day", "05/17/02  R\tone"})},
      {"a routes count that runs past the end of the file",
       CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1", "Routes: 99999", "Loop\t1.0",
                  "05/17/02  R\tone"})},
      {"a keywords count that runs into the entries",
       CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1", "Routes:  0", "Keywords:  3",
                  "1\tEasy\tEasy day", "05/17/02  R\tone"})},
  };
  // Each case seeds the standard handheld and runs a full download: the only log line is
  // kUnusable, no DeleteAllRecords is called, and the file keeps its name and bytes.
  for (const Case& c : cases) {
    SessionHome home;
    SeedStandard(home);
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), c.bytes);

    EXPECT_EQ(0, home.Sync(3)) << c.why;

    std::vector<std::string> operations = Operations(home);
    EXPECT_EQ(std::vector<std::string>({kUnusable}), home.LogTexts()) << c.why;
    EXPECT_EQ(0u, CountOf(operations, "DeleteAllRecords")) << c.why;
    EXPECT_EQ(Shape({kOldRoute, kOldEntry}), ShapeOf(home.ReadLog())) << c.why;
    EXPECT_EQ(StandardBlock(), home.ReadLogAppInfo()) << c.why;
    EXPECT_EQ(c.bytes, krvtest::ReadFileBytes(home.UserFile("Download.dat"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;
  }
}

// Entries changed on the handheld and never uploaded exist nowhere on the
// desktop: a full download does not purge them.
TEST(DownloadPass, AFullDownloadDoesNotPurgeEntriesNotYetUploaded) {
  DateOrder order("0");
  SessionHome home;
  // The route plus two marked entries: the count in the log is 2, the marked records only.
  home.SeedLog(StandardBlock(), {Seeded(kOldRoute), Seeded(kOldEntry, 0x40), Seeded(kOldEntry, 0x40)});
  const std::string download = CrLfLines({"05/17/02  R\tone"});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);

  EXPECT_EQ(0, home.Sync(3));

  EXPECT_EQ(std::vector<std::string>({"Korvalo - 2 entries changed on the handheld have not been uploaded; nothing "
                                      "was purged: synchronize first, then download the desktop log to the "
                                      "handheld again"}),
            home.LogTexts());
  // All three records stay, the route among them.
  EXPECT_EQ(3u, home.ReadLog().size());
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat")));
}

// A failed route write stops the full download before the block and the
// entries; the file waits.
TEST(DownloadPass, AFailedRouteWriteIsReportedAndStopsTheDownload) {
  DateOrder order("0");
  SessionHome home;
  SeedStandard(home);
  const std::string download = CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1",
                                          "Routes:  1", "Loop\t1.0", "Keywords:  0", "05/18/02  R\t5.0"});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"), download);
  // The first WriteRecord of this session is the route's, since routes go before the block and the
  // entries; it fails with error 9.
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 9, 1));
  EXPECT_EQ(0, home.Sync(3));
  VirtualHandheldClearFaults();
  // The purge had already run, so kPurged comes first, followed by the route problem with its
  // error number.
  EXPECT_EQ(std::vector<std::string>({kPurged, "Korvalo - Problem writing routes on handheld unit (error 9); use "
                                               "\"Download desktop log to handheld\" again"}),
            home.LogTexts());
  EXPECT_EQ(download, krvtest::ReadFileBytes(home.UserFile("Download.dat")));
  // The block was never written: the stop comes before it.
  EXPECT_EQ(StandardBlock(), home.ReadLogAppInfo());
}

// A download file that is no regular file, or cannot be opened, is
// reported, and nothing else is loaded in its place.
TEST(DownloadPass, ADownloadFileThatCannotBeOpenedIsReported) {
  struct Case {
    const char* why;
    DesktopStatus status;
    std::string line;
  } cases[] = {
      {"a folder, FIFO or device", DesktopStatus::NotRegular,
       "Korvalo - Download.dat is not a regular file and cannot be loaded; put the desktop program's file in its "
       "place"},
      {"held by another program", DesktopStatus::Sharing,
       "Korvalo - Problem opening Download.dat; close any program that uses it, then synchronize again"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    SeedStandard(home);
    // Download.dat.dat is the only file written; the checks below show it is neither loaded nor
    // moved while the open problem is reported.
    krvtest::WriteFileBytes(home.UserFile("Download.dat.dat"), CrLfLines({"05/17/02  R\tone"}));
    FaultyDesktop faults;
    faults.Add(DesktopFault{DesktopOp::OpenFile, 1, c.status, true, "/Download.dat"});
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    // The open problem is the session's last log line, and no record is added.
    EXPECT_EQ(std::vector<std::string>({c.line}), LastLines(home, 1)) << c.why;
    EXPECT_EQ(Shape({kOldRoute, kOldEntry}), ShapeOf(home.ReadLog())) << c.why;
    EXPECT_TRUE(krvtest::FileExists(home.UserFile("Download.dat.dat"))) << c.why;
  }
}

// A progress file that describes another file, or holds no whole progress
// line (a write cut short, which happens only before any entry is written),
// is out of date; one that cannot be read keeps the download waiting rather
// than risk loading an entry twice.
TEST(DownloadPass, TheProgressFileIsTrustedOnlyForItsOwnFile) {
  DateOrder order("0");
  const Shape kLoaded = {kOldRoute, kOldEntry, Entry(1, 0xC4B1, "05/17/02  R\tone")};
  struct Case {
    const char* why;
    std::string progress;
    bool unreadable;
    Shape records;
    std::vector<std::string> lines;
    bool retired;
  } cases[] = {
      {"another content: the whole file is loaded",
       "KRVConduit download progress 1 Download.dat 5 0000abcd 0 1 0 0\r\n", false, kLoaded, {Downloaded(1)}, true},
      {"another file: the whole file is loaded",
       "KRVConduit download progress 1 Download.dat.dat 18 0000abcd 0 1 0 0\r\n", false, kLoaded, {Downloaded(1)},
       true},
      {"a line cut short: the whole file is loaded", "KRVConduit download progress 1 Downl", false, kLoaded,
       {Downloaded(1)}, true},
      {"a progress file that cannot be read: nothing is loaded",
       "KRVConduit download progress 1 Download.dat 18 0000abcd 0 1 0 0\r\n", true, {kOldRoute, kOldEntry},
       {"Korvalo - Problem reading Download.pos in the HotSync folder; Download.dat waits for the next HotSync"},
       false},
  };
  for (const Case& c : cases) {
    SessionHome home;
    SeedStandard(home);
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), CrLfLines({"05/17/02  R\tone"}));
    krvtest::WriteFileBytes(home.UserFile("Download.pos"), c.progress);
    FaultyDesktop faults;
    // Only the first open of a path matching Download.pos fails, with an I/O error.
    if (c.unreadable) faults.Add(DesktopFault{DesktopOp::OpenFile, 1, DesktopStatus::IoError, true, "Download.pos"});
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    EXPECT_EQ(c.records, ShapeOf(home.ReadLog())) << c.why;
    EXPECT_EQ(c.lines, LastLines(home, c.lines.size())) << c.why;
    // A progress file that was used or set aside ends with the load, so the file is retired and
    // Download.pos removed; an unreadable one stays with the waiting download.
    EXPECT_EQ(c.retired, krvtest::FileExists(home.UserFile("Download.bak"))) << c.why;
    EXPECT_EQ(!c.retired, krvtest::FileExists(home.UserFile("Download.pos"))) << c.why;
  }
}

// A session that ended between retiring its file and deleting the progress
// file leaves a progress file that describes nothing: the next session
// removes it, with its temporary copy.
TEST(DownloadPass, ALeftoverProgressFileIsRemoved) {
  SessionHome home;
  SeedStandard(home);
  krvtest::WriteFileBytes(home.UserFile("Download.pos"),
                          "KRVConduit download progress 1 Download.dat 18 0000abcd 0 1 0 0\r\n");
  // A cut temporary copy is removed along with the progress file.
  krvtest::WriteFileBytes(home.UserFile("Download.pos.tmp"), "KRVConduit");
  EXPECT_EQ(0, home.Sync(0));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.pos.tmp")));
  // There is no Download.dat, so the records do not change.
  EXPECT_EQ(Shape({kOldRoute, kOldEntry}), ShapeOf(home.ReadLog()));
}

// A restore can be repeated without writing any record twice.
TEST(DownloadPass, ARestoreIsSafeToRepeat) {
  DateOrder order("0");
  const std::string kPalmLog = CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1",
                                          "Routes:  1", "Loop\t1.0", "Keywords:  0", "05/17/02  R\tone",
                                          "05/18/02  R\ttwo", "05/19/02  R\tthree"});
  const Shape kWhole = {Route("Loop\t1.0"), Entry(1, Packed(2002, 5, 17), "05/17/02  R\tone"),
                        Entry(1, Packed(2002, 5, 18), "05/18/02  R\ttwo"),
                        Entry(1, Packed(2002, 5, 19), "05/19/02  R\tthree")};
  {
    SessionHome home;
    home.SeedLog("", {});
    krvtest::WriteFileBytes(home.UserFile("PalmLog.dat"), kPalmLog);
    // Reset state 2 on an empty new database: the route, the three entries and the header are
    // restored.
    EXPECT_EQ(0, home.Sync(0, 2));
    EXPECT_EQ(kWhole, ShapeOf(home.ReadLog()));
    // The second restore runs on the same handheld, which now holds all four records.
    EXPECT_EQ(0, home.Sync(0, 2));
    EXPECT_EQ(kWhole, ShapeOf(home.ReadLog())) << "a second restore writes nothing again";
    // The block is written again (kUpdated), the three entries are found already present, and none
    // is counted as new.
    EXPECT_EQ(std::vector<std::string>({kUpdated,
                                        "Korvalo - 3 entries of PalmLog.dat were already on the handheld and were "
                                        "not loaded again",
                                        Downloaded(0)}),
              LastLines(home, 3));
  }
}

// A restore cut short is finished first by the next session, whatever its
// action, and only then is the download file that waited since the hard
// reset loaded: every entry once.  Until then the last upload waits as
// "Restore.dat", which no upload replaces.
TEST(DownloadPass, ARestoreCutShortIsFinishedFirstByTheNextSession) {
  DateOrder order("0");
  const std::string kPalmLog = CrLfLines({"Sports List: 1", "Run\tRMmpm", "Preferences: 1  1  1  1  1  1",
                                          "Routes:  1", "Loop\t1.0", "Keywords:  0", "05/17/02  R\tone",
                                          "05/18/02  R\ttwo", "05/19/02  R\tthree"});
  const std::string kDownload = CrLfLines({"05/20/02  R\tdownloaded"});
  // The restored log followed by the downloaded entry, the order the finished sessions must leave.
  const Shape kWhole = {Route("Loop\t1.0"), Entry(1, Packed(2002, 5, 17), "05/17/02  R\tone"),
                        Entry(1, Packed(2002, 5, 18), "05/18/02  R\ttwo"),
                        Entry(1, Packed(2002, 5, 19), "05/19/02  R\tthree"),
                        Entry(1, Packed(2002, 5, 20), "05/20/02  R\tdownloaded")};
  const std::string kWaits = "Korvalo - Download.dat waits until the handheld is restored";
  const std::string kUnfinished =
      "Korvalo - The handheld was not fully restored; the rest of PalmLog.dat waits in Restore.dat and is restored at "
      "the next HotSync";
  const std::string kNotYet = "Korvalo - The handheld is not fully restored yet; upload skipped to keep the desktop copy";
  struct Case {
    const char* why;
    const char* handheldCall;  // a Sync Manager call that fails, or null
    uint32_t nth;
    DesktopFault desktop;      // DesktopOp::Count: none
    std::string problem;       // the line that says the restore stopped
    size_t restoredFirst;      // records the cut session left
    int32_t nextSyncType;      // the next session's action, without a reset
  } cases[] = {
      {"a failed WriteRecord, then a synchronize session", "WriteRecord", 3, {DesktopOp::Count, 1, DesktopStatus::IoError, false, ""}, kUnfinished, 2, 0},
      {"a read error in the file, then an upload-all session", nullptr, 0,
       {DesktopOp::ReadFile, 1, DesktopStatus::IoError, true, "Restore.dat"},
       "Korvalo - Problem reading Restore.dat; the handheld was not fully restored; the rest of PalmLog.dat waits in "
       "Restore.dat and is restored at the next HotSync",
       0, 2},
      {"the handheld's sports cannot be read, then an action without a download", "ReadAppInfoBlock", 1,
       {DesktopOp::Count, 1, DesktopStatus::IoError, false, ""},
       "Korvalo - Problem reading sports on handheld unit; the handheld was not fully restored; the rest of "
       "PalmLog.dat waits in Restore.dat and is restored at the next HotSync",
       1, 4},
  };
  // A failure on the third WriteRecord leaves 2 records (the route, then one; the third write, for
  // two, fails). A failed first ReadAppInfoBlock leaves only the route, written before the block
  // was read, and a failed first read of Restore.dat leaves none.
  for (const Case& c : cases) {
    SessionHome home;
    // No KRVLog is seeded, so the first session starts from a handheld without the database.
    krvtest::WriteFileBytes(home.UserFile("PalmLog.dat"), kPalmLog);
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), kDownload);
    {
      FaultyDesktop desktop;
      if (c.desktop.operation != DesktopOp::Count) desktop.Add(c.desktop);
      if (c.handheldCall != nullptr) {
        ASSERT_EQ(0, VirtualHandheldFailCall(c.handheldCall, 9, c.nth));
      }
      // Reset state 2, so the cut restore happens in a session after a hard reset.
      EXPECT_EQ(0, home.Sync(0, 2)) << c.why;
      VirtualHandheldClearFaults();
    }
    std::vector<std::string> lines = home.LogTexts();
    ASSERT_FALSE(lines.empty()) << c.why;
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), c.problem)) << c.why;
    // Download.dat is not loaded while the restore is unfinished, and the log says so last.
    EXPECT_EQ(kWaits, lines.back()) << c.why;
    EXPECT_EQ(Shape(kWhole.begin(), kWhole.begin() + static_cast<long>(c.restoredFirst)), ShapeOf(home.ReadLog()))
        << c.why;
    // PalmLog.dat was moved to Restore.dat with its bytes intact.
    EXPECT_EQ(kPalmLog, krvtest::ReadFileBytes(home.UserFile("Restore.dat"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_EQ(kDownload, krvtest::ReadFileBytes(home.UserFile("Download.dat"))) << c.why;

    // An ordinary session, no reset: the restore first, then the download
    // file; nothing goes up meanwhile.
    EXPECT_EQ(0, home.Sync(c.nextSyncType)) << c.why;
    lines = home.LogTexts();
    ASSERT_FALSE(lines.empty()) << c.why;
    // Action 4 has no upload to skip, so only the other actions begin with kNotYet.
    if (c.nextSyncType != 4) {
      EXPECT_EQ(kNotYet, lines.front()) << c.why;
    }
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), kRestoring)) << c.why;
    // The download file comes last, after the restore is complete.
    EXPECT_EQ(Downloaded(1), lines.back()) << c.why;
    EXPECT_EQ(kWhole, ShapeOf(home.ReadLog())) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Restore.dat"))) << c.why;
    // Restore.dat goes back to the name PalmLog.dat once the restore is done, and the download
    // file is retired as Download.bak.
    EXPECT_EQ(kPalmLog, krvtest::ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_EQ(kDownload, krvtest::ReadFileBytes(home.UserFile("Download.bak"))) << c.why;

    // Done once: a later session restores nothing again.
    EXPECT_EQ(0, home.Sync(0)) << c.why;
    EXPECT_EQ(kWhole, ShapeOf(home.ReadLog())) << c.why;
    for (const std::string& line : home.LogTexts()) EXPECT_NE(kRestoring, line) << c.why;
  }
}

// An entry line whose date names no day is not loaded (packed, it would be
// stored as another day): one line per session counts them and quotes the
// first, and the file keeps them when it becomes "Download.bak".  A file
// without a single entry line says so.
TEST(DownloadPass, EntryLinesWhoseDateNamesNoDayAreNotLoaded) {
  // Month first, 13/45/26, -1/-1/-1, the blanks and 02/29/25 name no day, 4 in all, while 02/29/24
  // is a leap day and loads; day first, 13/05/26 is 13 May and 05/13/26 has no month 13.
  struct Case {
    const char* why;
    const char* order;
    std::string file;
    Shape records;
    std::vector<std::string> lines;
  } cases[] = {
      {"impossible month-first dates among good ones", "0",
       CrLfLines({"11/20/26  R\tgood", "13/45/26  R\t5.0\tmonth 13", "-1/-1/-1  R\tsigns", "  /  /    R\tblank",
                  "02/29/25  R\tno leap day", "02/29/24  R\tleap day"}),
       {Entry(1, Packed(2026, 11, 20), "11/20/26  R\tgood"), Entry(1, Packed(2024, 2, 29), "02/29/24  R\tleap day")},
       {Downloaded(2),
        "Korvalo - 4 entry lines of Download.dat have a date that names no day and were not loaded; the first: "
        "\"13/45/26  R\\x095.0\\x09month 13\""}},
      {"day first, 13/05 is a day and 05/13 is not", "1", CrLfLines({"13/05/26  R\tyes", "05/13/26  R\tno"}),
       {Entry(1, Packed(2026, 5, 13), "13/05/26  R\tyes")},
       {Downloaded(1),
        "Korvalo - 1 entry lines of Download.dat have a date that names no day and were not loaded; the first: "
        "\"05/13/26  R\\x09no\""}},
      {"binary junk: no entry line at all", "0", std::string("\x7f" "ELF\x01\x02\x03\r\n\xff\xfe\x00\x01junk\r\n", 17),
       {}, {"Korvalo - Download.dat holds no entry line; nothing was loaded"}},
  };
  for (const Case& c : cases) {
    DateOrder order(c.order);
    SessionHome home;
    home.SeedLog(StandardBlock(), {});
    krvtest::WriteFileBytes(home.UserFile("Download.dat"), c.file);

    EXPECT_EQ(0, home.Sync(0)) << c.why;

    EXPECT_EQ(c.records, ShapeOf(home.ReadLog())) << c.why;
    // The count line follows Downloaded and quotes the first bad line, with its TABs written as
    // \x09.
    EXPECT_EQ(c.lines, LastLines(home, c.lines.size())) << c.why;
    // Even a file without any entry line becomes Download.bak in an ordinary session, unlike a
    // full download's refusal, which keeps the file's name.
    EXPECT_EQ(c.file, krvtest::ReadFileBytes(home.UserFile("Download.bak"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("Download.dat"))) << c.why;
  }
}

// A load cut short goes on after the entries on the handheld; the lines
// whose date names no day are passed over alike in both sessions, so the
// rest loads once.
TEST(DownloadPass, ALoadResumedPastAnUndatableLineLoadsEveryEntryOnce) {
  DateOrder order("0");
  SessionHome home;
  home.SeedLog(StandardBlock(), {});
  krvtest::WriteFileBytes(home.UserFile("Download.dat"),
                          CrLfLines({"11/01/26  R\tone", "11/99/26  R\tbad", "11/02/26  R\ttwo", "11/03/26  R\tthree"}));
  // The second WriteRecord fails: one is written, bad is passed over without a write, and two
  // fails, so two and three wait.
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 9, 2));
  EXPECT_EQ(0, home.Sync(0));
  VirtualHandheldClearFaults();
  // Waiting(2) counts two and three, not the undatable line.
  EXPECT_EQ(Waiting(2), LastLines(home, 1)[0]);
  EXPECT_EQ(0, home.Sync(0));
  EXPECT_EQ(Shape({Entry(1, Packed(2026, 11, 1), "11/01/26  R\tone"), Entry(1, Packed(2026, 11, 2), "11/02/26  R\ttwo"),
                   Entry(1, Packed(2026, 11, 3), "11/03/26  R\tthree")}),
            ShapeOf(home.ReadLog()));
  std::vector<std::string> lines = home.LogTexts();
  // The resumed session skips one, the single entry the handheld holds, and passes over bad again,
  // so nothing is written twice.
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), LoadedEarlier(1)));
  ASSERT_GE(lines.size(), 2u);
  // Downloaded(2) is second to last because the undatable line's report follows it, as in the
  // previous test.
  EXPECT_EQ(Downloaded(2), lines[lines.size() - 2]);
}

}  // namespace
