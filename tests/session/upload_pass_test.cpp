// The upload pass on the virtual handheld: what "PalmLog.dat" and
// "PalmLog.bak" hold afterwards, byte for byte, the log lines, the Sync
// Manager calls and the change marks the handheld keeps.
//
// The sessions run the real upload between stand-ins for the automerge
// (which records what it was given) and the download (which does nothing),
// so that every line and call seen here is the upload's or the driver's.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "conduit/session_driver.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/automerge.h"
#include "passes/download_pass.h"
#include "passes/upload_pass.h"
#include "tests/support/faulty_desktop.h"
#include "tests/support/session_home.h"

namespace {

using krvtest::DesktopFault;
using krvtest::DesktopOp;
using krvtest::FaultyDesktop;
using krvtest::HandheldRecord;
using krvtest::LogLine;
using krvtest::ReadFileBytes;
using krvtest::RecordBytes;
using krvtest::SessionHome;
using krvtest::CrLfLines;
using krvtest::WriteFileBytes;

// The bit the tests treat as a record's change mark: `Record` sets it by default, and `DirtyMarks`
// reads it back after a session to see which marks the upload cleared.
const uint8_t kDirty = 0x40;

// What the upload returned and left, and what the automerge was given.
struct Seen {
  UploadOutcome outcome = UploadOutcome::DatabaseNotOpened;
  bool automergeRan = false;
  uint32_t mergedCount = 0;
  uint8_t mergedDayFirst = 0xFF;
};
Seen seen;

// Runs the real upload unchanged and keeps its outcome for the checks, so the driver still
// receives what the upload returned.
UploadOutcome UploadAndNote(SyncSession* session) {
  seen.outcome = RunUploadPass(session);
  return seen.outcome;
}

AutomergeOutcome NoteAutomerge(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder) {
  seen.automergeRan = true;
  seen.mergedCount = uploadedCount;
  seen.mergedDayFirst = dayFirstDates;
  return AutomergeOutcome::Done;
}

DownloadOutcome NoDownload(SyncSession* session) { return DownloadOutcome::NotRun; }

// Aggregate order follows `SessionPasses`: upload, then automerge, then download.
const SessionPasses kUploadOnly = {UploadAndNote, NoteAutomerge, NoDownload};

// Runs one session of `syncType` with the real upload; `folder` replaces the
// home's user folder when given.
int32_t Upload(const SessionHome& home, int32_t syncType, const std::string& folder = "") {
  // Clearing the shared note, the HotSync log and the handheld journal first lets each check see
  // only this session, including the second `Upload` that several tests run on the same home.
  seen = Seen();
  HotSyncLogClear();
  VirtualHandheldClearJournal();
  SyncProperties properties;
  // Zeroing the whole struct leaves every property the tests do not set at zero, and leaves
  // `userFolder` NUL-filled past the copied path.
  memset(&properties, 0, sizeof properties);
  properties.syncType = syncType;
  std::string path = folder.empty() ? home.user() : folder;
  // Copies the path with its NUL when it fits; otherwise it copies as many bytes as the buffer
  // holds.
  memcpy(properties.userFolder, path.c_str(), std::min(path.size() + 1, sizeof properties.userFolder));
  int32_t result = RunSyncSession(&kUploadOnly, &properties);
  // Faults armed with `VirtualHandheldFailCall` but never reached are dropped here, so they cannot
  // fire in the next session on the same home.
  VirtualHandheldClearFaults();
  return result;
}

// Builds one handheld record from a packed date and its text. It is marked as changed unless
// `attributes` says otherwise, which is how a test seeds entries for the incremental upload.
HandheldRecord Record(int category, uint16_t packedDate, const std::string& line, uint8_t attributes = kDirty) {
  HandheldRecord record;
  record.category = category;
  record.attributes = attributes;
  record.data = RecordBytes(packedDate, line);
  return record;
}
// A route is a category-15 record with a zero date and, by default, no change mark. Entries of
// sport slot 15 share the category but carry a date, as `kSwim1` does below.
HandheldRecord Route(const std::string& line, uint8_t attributes = 0) {
  return Record(15, 0, line, attributes);
}

// The log line expected after a completed upload: the count of entries written and the full path
// of `PalmLog.dat` in double quotes.
std::string Uploaded(const SessionHome& home, int count) {
  return "Korvalo - Uploaded " + std::to_string(count) + " new entries to \"" +
         home.UserFile("PalmLog.dat") + "\"";
}

size_t Count(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::count(names.begin(), names.end(), name));
}

// One flag per record, in the handheld's record order, true where the change bit is still set.
std::vector<bool> DirtyMarks(const SessionHome& home) {
  std::vector<bool> marks;
  for (const HandheldRecord& record : home.ReadLog()) marks.push_back((record.attributes & kDirty) != 0);
  return marks;
}

// A training log: Run (R, miles, min/mile), Bike (B, km, km/h), day-first
// dates, two keywords.
std::string StandardAppInfo() {
  // The 1 asks for day-first dates. It is why the fourth figure of `kSportsSection`'s Preferences
  // line is 2.
  return krvtest::AppInfoBlock({"Run\tRMmpm", "Bike\tBKkph"}, 1, {"1\tShoe\tPegasus", "2\tWeather\tSunny"});
}
// The header section a full upload writes for `StandardAppInfo`: the sport count, one "name TAB
// unit code" line per sport, and then the Preferences line.
const char kSportsSection[] =
    "Sports List: 2\r\n"
    "Run\tRMmpm\r\n"
    "Bike\tBKkph\r\n"
    "Preferences: 1  1  1  2  1  1\r\n";
// The keyword count is preceded by two spaces, and each keyword line is "number TAB name TAB
// text".
const char kKeywordsSection[] =
    "Keywords:  2\r\n"
    "1\tShoe\tPegasus\r\n"
    "2\tWeather\tSunny\r\n";

// Entry lines as the handheld stores them: date, an empty field, the sport letter, the distance
// and the time, with an optional note.
const char kRun1[] = "17/05/02\t\tR\t5.2\t41:10\tEasy";
const char kRun2[] = "18/05/02\t\tR\t8.0\t1:05:00";
const char kBike1[] = "19/05/02\t\tB\t40\t1:20:00\tWindy";
// Stored in category 15 like the routes, but dated, so the upload must treat it as an entry and
// not as a route.
const char kSwim1[] = "20/05/02\t\tS\t1.5\t30:00";  // sport slot 15
// Route lines are a name followed by TAB-separated fields.
const char kLoop[] = "Park loop\t5.2\tflat";
const char kHill[] = "Hill route\t8.0";

// ---------------------------------------------------------------------------
// Incremental upload

TEST(UploadPass, IncrementalWritesTheChangedEntriesAndClearsTheirMarks) {
  SessionHome home;
  // Only the marked entries (`kRun1`, `kBike1`, `kSwim1`) should reach the file. `kRun2` is
  // unmarked, and the changed route `kHill` is not an entry, so an incremental upload leaves it
  // out even though it is marked.
  home.SeedLog(StandardAppInfo(), {
                                      Route(kLoop),
                                      Record(1, 0xC4B1, kRun1),
                                      Record(1, 0xC4B2, kRun2, 0),
                                      Route(kHill, kDirty),  // a changed route
                                      Record(2, 0xC4B3, kBike1),
                                      Record(15, 0xC4B4, kSwim1),  // an entry of sport slot 15
                                  });
  WriteFileBytes(home.UserFile("PalmLog.dat"), "previous upload\r\n");

  // The tests run sync types 0 and 1 as incremental uploads and 2 as a full one.
  EXPECT_EQ(0, Upload(home, 0));

  EXPECT_EQ(UploadOutcome::Completed, seen.outcome);
  EXPECT_EQ(CrLfLines({kRun1, kBike1, kSwim1}), ReadFileBytes(home.UserFile("PalmLog.dat")));
  // The file from the previous session is copied to `PalmLog.bak` before the new one takes its
  // place.
  EXPECT_EQ("previous upload\r\n", ReadFileBytes(home.UserFile("PalmLog.bak")));
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 3), 19}}), home.LogLines());
  EXPECT_TRUE(seen.automergeRan);
  // Routes are not counted: the three entries written are what the automerge is handed.
  EXPECT_EQ(3u, seen.mergedCount);
  EXPECT_EQ(1, seen.mergedDayFirst);
  std::vector<std::string> calls = home.JournalOperations();
  // Four marked records: three entries and the changed route. The fifth call is the one that
  // reports none left, so the incremental path never reads by index.
  EXPECT_EQ(5u, Count(calls, "ReadNextModifiedRecord"));  // four changed records, then "none left"
  EXPECT_EQ(0u, Count(calls, "ReadRecordByIndex"));
  // Every mark is cleared, including the route's, although the route itself was not written.
  EXPECT_EQ(std::vector<bool>(6, false), DirtyMarks(home));
}

TEST(UploadPass, IncrementalWithNothingChangedLeavesAnEmptyFile) {
  SessionHome home;
  home.SeedLog(StandardAppInfo(), {Record(1, 0xC4B1, kRun1, 0), Record(1, 0xC4B2, kRun2, 0)});
  // The previous file holds both entries, so the backup check below can tell what was copied.
  WriteFileBytes(home.UserFile("PalmLog.dat"), CrLfLines({kRun1, kRun2}));

  Upload(home, 1);

  EXPECT_EQ(UploadOutcome::Completed, seen.outcome);
  EXPECT_TRUE(krvtest::FileExists(home.UserFile("PalmLog.dat")));
  // With no marked record, the new file still replaces the old one, so it exists but holds
  // nothing.
  EXPECT_EQ("", ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_EQ(CrLfLines({kRun1, kRun2}), ReadFileBytes(home.UserFile("PalmLog.bak")));
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 0), 19}}), home.LogLines());
  EXPECT_TRUE(seen.automergeRan);
  // The automerge still runs when nothing was uploaded, and it is handed zero.
  EXPECT_EQ(0u, seen.mergedCount);
}

TEST(UploadPass, IncrementalOfADatabaseWithoutRecordsReadsNoRecord) {
  SessionHome home;
  // A database with no records is still opened and its block read: the file is created empty.
  home.SeedLog(StandardAppInfo(), {});

  Upload(home, 0);

  EXPECT_EQ(UploadOutcome::Completed, seen.outcome);
  EXPECT_EQ("", ReadFileBytes(home.UserFile("PalmLog.dat")));
  // There was no previous `PalmLog.dat`, so there is nothing to keep as a backup.
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.bak")));
  // The exact call order: with a record count of 0, no `ReadNextModifiedRecord` is made at all.
  // `FinishUpload` and `FinishPass` come before the database is closed.
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "SyncGetDBRecordCount",
                                      "ReadAppInfoBlock", "FinishUpload", "FinishPass", "SyncCloseDBEx",
                                      "DisconnectConduit"}),
            home.JournalOperations());
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 0), 19}}), home.LogLines());
}

TEST(UploadPass, IncrementalWithoutAnApplicationInfoBlockMergesMonthFirst) {
  SessionHome home;
  // An empty block gives no date-order flag, so the automerge is told 0 (month first), while the
  // entry itself is still written as stored.
  home.SeedLog("", {Record(1, 0xC4B1, "05/17/02\t\tR\t5.2")});

  Upload(home, 0);

  EXPECT_EQ(CrLfLines({"05/17/02\t\tR\t5.2"}), ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_TRUE(seen.automergeRan);
  EXPECT_EQ(0, seen.mergedDayFirst);
}

// ---------------------------------------------------------------------------
// Full upload

TEST(UploadPass, FullWritesTheHeaderAndEveryEntry) {
  SessionHome home;
  // The two keywords placed after sixteen positions are expected to be left out of the file,
  // whatever their text.
  std::string appInfo = krvtest::AppInfoBlock(
      {"Run\tRMmpm", "Bike\tBKkph"}, 1,
      {"1\tShoe\tPegasus", "2\tWeather\tSunny", "", "", "", "", "", "", "", "", "", "", "", "", "", "",
       "2\tSlot16\tnot written", "1\tSlot19\tnot written either"});
  // This list covers how a full upload sorts records. Only routes before the first entry are
  // written under Routes. A dated category-15 record counts as an entry only when its text is an
  // entry's. A record with a date and empty text is written as an empty line.
  home.SeedLog(appInfo, {
                            Route(kLoop),
                            Route(kHill),
                            Record(1, 0xC4B1, kRun1, 0),
                            Route("Late route\tnot a route line"),  // after the first entry
                            Record(15, 0xC4B4, kSwim1, 0),          // sport slot 15
                            Record(15, 0xC4B4, "Swim 20/05"),       // dated, but not an entry's text
                            Record(0, 0xC4B5, ""),                  // 3 bytes: an empty entry line
                            Record(2, 0xC4B3, kBike1),
                        });
  // A 5,000-byte previous file checks that the backup copy keeps every byte.
  WriteFileBytes(home.UserFile("PalmLog.dat"), std::string(5000, 'x'));

  EXPECT_EQ(0, Upload(home, 2));

  EXPECT_EQ(UploadOutcome::Completed, seen.outcome);
  EXPECT_EQ(std::string(kSportsSection) + "Routes:  2\r\n" + CrLfLines({kLoop, kHill}) + kKeywordsSection +
                CrLfLines({kRun1, kSwim1, "", kBike1}),
            ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_EQ(std::string(5000, 'x'), ReadFileBytes(home.UserFile("PalmLog.bak")));
  // Four lines are written after the header: `kRun1`, `kSwim1`, the empty line and `kBike1`.
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 4), 19}}), home.LogLines());
  // A full upload replaces the file outright, so no automerge runs.
  EXPECT_FALSE(seen.automergeRan);
  std::vector<std::string> calls = home.JournalOperations();
  EXPECT_EQ(0u, Count(calls, "ReadNextModifiedRecord"));
  // The block is read twice: once for the sports, Preferences and routes, and once more for the
  // keywords. The missing-block and failed-read tests fail each read separately.
  EXPECT_EQ(2u, Count(calls, "ReadAppInfoBlock"));
  // A full upload reads by index, yet it still clears every mark, the unmarked ones included.
  EXPECT_EQ(std::vector<bool>(8, false), DirtyMarks(home));
}

TEST(UploadPass, TheConduitRunsItForAnUploadSession) {
  SessionHome home;
  home.SeedLog(StandardAppInfo(), {Route(kLoop), Record(1, 0xC4B1, kRun1)});

  EXPECT_EQ(0, home.Sync(2));

  EXPECT_EQ(std::string(kSportsSection) + "Routes:  1\r\n" + kLoop + "\r\n" + kKeywordsSection + CrLfLines({kRun1}),
            ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 1), 19}}), home.LogLines());
  std::vector<std::string> calls = home.JournalOperations();
  ASSERT_LE(4u, calls.size());
  // The session must end by finishing the upload and the pass, then closing the database and
  // disconnecting, in that order.
  EXPECT_EQ(std::vector<std::string>({"FinishUpload", "FinishPass", "SyncCloseDBEx", "DisconnectConduit"}),
            std::vector<std::string>(calls.end() - 4, calls.end()));
  EXPECT_EQ(std::vector<bool>({false, false}), DirtyMarks(home));
}

TEST(UploadPass, FullWritesEveryUsedSlotSoTheLinesMatchTheCounts) {
  SessionHome home;
  std::string appInfo = krvtest::AppInfoBlock({"Run\tRMmpm", "Bike\tBKkph", "Swim\tSYmph"}, 0,
                                              {"1\tShoe\tPegasus", "1\tNo text\t", "2\tWeather\tSunny"});
  // With slot 2 blank, Sports List counts 2, and Swim's line follows Run's directly. The keyword
  // with empty text, "1\tNo text\t", is also expected to be dropped, giving Keywords: 2.
  appInfo[2 + 16 * 2] = '\0';  // Bike's name: slot 2 is now empty, Swim stays in slot 3
  home.SeedLog(appInfo, {});

  Upload(home, 2);

  EXPECT_EQ("Sports List: 2\r\nRun\tRMmpm\r\nSwim\tSYmph\r\nPreferences: 1  1  1  1  1  1\r\n"
            "Routes:  0\r\nKeywords:  2\r\n1\tShoe\tPegasus\r\n2\tWeather\tSunny\r\n",
            ReadFileBytes(home.UserFile("PalmLog.dat")));
}

TEST(UploadPass, FullOfADatabaseWithoutRecordsWritesTheHeaderAlone) {
  struct Case {
    uint8_t dayFirstDates;
    char preferencesDigit;
    const char* why;
  };
  // Only bit 0 of the date-order byte is expected to matter: 2 writes like 0, and 3 writes like 1.
  const Case cases[] = {
      {0, '1', "month first"},
      {1, '2', "day first"},
      {2, '1', "only bit 0 counts: clear"},
      {3, '2', "only bit 0 counts: set"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog(krvtest::AppInfoBlock({"Run\tRMmpm"}, c.dayFirstDates, {"2\tWeather\tSunny"}), {});

    Upload(home, 2);

    std::string preferences = "Preferences: 1  1  1  1  1  1\r\n";
    // Index 22 is the fourth figure of "Preferences: 1  1  1  1  1  1", the one that carries the
    // date order.
    preferences[22] = c.preferencesDigit;
    EXPECT_EQ("Sports List: 1\r\nRun\tRMmpm\r\n" + preferences + "Routes:  0\r\nKeywords:  1\r\n2\tWeather\tSunny\r\n",
              ReadFileBytes(home.UserFile("PalmLog.dat")))
        << c.why;
    EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 0), 19}}), home.LogLines()) << c.why;
  }
}

TEST(UploadPass, FullWritesTheSportLineOfEveryUnitCode) {
  struct Case {
    uint8_t distanceCode;
    uint8_t paceCode;
    const char* field;
    const char* why;
  };
  // Read together with `StandardAppInfo`'s "RMmpm", these cases tie each code to its text:
  // distance 3 gives "Y" and 4 gives "m", while pace 1 gives "mpm" and 3 gives "mph". A code of 0
  // is expected to write blanks of the same width, and a code above 4 writes nothing.
  const Case cases[] = {
      {9, 1, "Rmpm", "a distance code above 4 adds nothing"},
      {0, 0, "R    ", "code 0: one space and three spaces"},
      {4, 9, "Rm", "a pace code above 4 adds nothing"},
      {3, 3, "RYmph", "yards, miles per hour"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    std::string appInfo = krvtest::AppInfoBlock({"Run\tR"}, 0, {});
    // Overwrites the distance and pace code bytes of the block's only sport with the case's
    // values.
    appInfo[294 + 1] = static_cast<char>(c.distanceCode);
    appInfo[310 + 1] = static_cast<char>(c.paceCode);
    home.SeedLog(appInfo, {});

    Upload(home, 2);

    EXPECT_EQ("Sports List: 1\r\nRun\t" + std::string(c.field) +
                  "\r\nPreferences: 1  1  1  1  1  1\r\nRoutes:  0\r\nKeywords:  0\r\n",
              ReadFileBytes(home.UserFile("PalmLog.dat")))
        << c.why;
  }
}

TEST(UploadPass, FullWhoseRecordsAreAllRoutesReadsNoEntry) {
  SessionHome home;
  // With no entry at all, the route count scan runs to the end of the records.
  home.SeedLog(StandardAppInfo(), {Route(kLoop), Route(kHill), Route("Track\t0.4")});

  Upload(home, 2);

  EXPECT_EQ(std::string(kSportsSection) + "Routes:  3\r\n" + CrLfLines({kLoop, kHill, "Track\t0.4"}) +
                kKeywordsSection,
            ReadFileBytes(home.UserFile("PalmLog.dat")));
  // Three reads to count the routes, three to write them, none for entries.
  EXPECT_EQ(6u, Count(home.JournalOperations(), "ReadRecordByIndex"));
  // Routes are not counted as uploaded entries, so the line reports 0.
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 0), 19}}), home.LogLines());
}

// A database without an application info block (the Sync Manager answers
// "not found") is written without the sections the block gives.
TEST(UploadPass, FullLeavesOutTheApplicationInfoSectionsOfAMissingBlock) {
  struct Case {
    uint32_t failingRead;
    std::string header;
    const char* why;
  };
  // A "not found" answer on either block read is taken as a block that is absent, not as a
  // failure. On the first read, the route at index 0 is then not treated as a route and not
  // written as an entry either.
  const Case cases[] = {
      {1, kKeywordsSection, "first read: no sports, Preferences or routes; entries from index 0"},
      {2, std::string(kSportsSection) + "Routes:  1\r\n" + kLoop + "\r\n", "second read: no keywords"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog(StandardAppInfo(), {Route(kLoop), Record(1, 0xC4B1, kRun1), Record(15, 0xC4B4, kSwim1)});
    // The third argument picks which occurrence of the call fails: 1 is the first.
    ASSERT_EQ(0, VirtualHandheldFailCall("ReadAppInfoBlock", SyncErrorNotFound, c.failingRead));

    Upload(home, 2);

    EXPECT_EQ(UploadOutcome::Completed, seen.outcome) << c.why;
    EXPECT_EQ(c.header + CrLfLines({kRun1, kSwim1}), ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 2), 19}}), home.LogLines()) << c.why;
  }
}

// A record read that fails (anything but "not found" at the end of the
// changed records) and a failed record count: the upload did not deliver
// what it should have, so "PalmLog.dat" keeps the previous upload, the marks
// stay, no automerge runs, the line says so, and the next session delivers
// the same entries.
TEST(UploadPass, AFailedReadLeavesPalmLogDatAndTheMarks) {
  // One line covers every failed read: nothing was replaced, and the marks stay for the next
  // session.
  const char kReadProblem[] =
      "Korvalo - Problem reading entries from handheld; \"PalmLog.dat\" was not changed and the entries stay "
      "marked for the next HotSync";
  const char* entries[] = {"01/05/02\t\tR\t1", "02/05/02\t\tR\t2", "03/05/02\t\tR\t3", "04/05/02\t\tR\t4",
                           "05/05/02\t\tR\t5", "06/05/02\t\tR\t6"};
  struct Case {
    int32_t syncType;
    const char* operation;
    int32_t code;
    uint32_t nth;
    const char* why;
  } cases[] = {
      {0, "ReadNextModifiedRecord", 5, 3, "incremental: the third changed record cannot be read"},
      {0, "ReadNextModifiedRecord", 5, 1, "incremental: the first read fails (not the end of the records)"},
      {0, "SyncGetDBRecordCount", 5, 1, "incremental: no record count"},
      // Reads by index: 4 to count the routes (the fourth meets the first
      // entry), 3 to write them, then one per entry.
      {2, "ReadRecordByIndex", 5, 12, "full: the fifth entry cannot be read"},
      {2, "ReadRecordByIndex", 5, 2, "full: a read while counting the routes"},
      {2, "ReadRecordByIndex", 5, 6, "full: a route cannot be read again"},
      {2, "SyncGetDBRecordCount", 5, 1, "full: no record count (not a header-only file)"},
      {2, "ReadAppInfoBlock", 5, 1, "full: the block cannot be read (not a file without its sports)"},
      {2, "ReadAppInfoBlock", 5, 2, "full: the second read fails (not a file without its keywords)"},
      {0, "ReadAppInfoBlock", 5, 1, "incremental: no block, so no date order for the automerge"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    std::vector<HandheldRecord> records = {Route(kLoop), Route(kHill), Route("Track\t0.4")};
    // Every entry is marked, while the routes are not, so the second session below should deliver
    // exactly the six entries.
    for (const char* entry : entries) records.push_back(Record(1, 0xC4A1, entry));
    home.SeedLog(StandardAppInfo(), records);
    const std::string older = CrLfLines({"30/04/02\t\tR\tlast session"});
    WriteFileBytes(home.UserFile("PalmLog.dat"), older);
    ASSERT_EQ(0, VirtualHandheldFailCall(c.operation, c.code, c.nth));

    Upload(home, c.syncType);

    EXPECT_EQ(UploadOutcome::Incomplete, seen.outcome) << c.why;
    EXPECT_FALSE(seen.automergeRan) << c.why;
    EXPECT_EQ(older, ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    // The backup holds the previous file and `PalmLog.new` is gone, so a failed read leaves no
    // half-written upload behind.
    EXPECT_EQ(older, ReadFileBytes(home.UserFile("PalmLog.bak"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.new"))) << c.why;
    EXPECT_EQ(std::vector<LogLine>({{kReadProblem, 19}}), home.LogLines()) << c.why;
    std::vector<std::string> calls = home.JournalOperations();
    // The upload is not finished on the handheld, but the pass is still closed once.
    EXPECT_EQ(0u, Count(calls, "FinishUpload")) << c.why;
    EXPECT_EQ(1u, Count(calls, "FinishPass")) << c.why;
    std::vector<bool> marked = DirtyMarks(home);
    // All six entries keep their marks, and the three routes stay unmarked.
    EXPECT_EQ(static_cast<long>(std::size(entries)), std::count(marked.begin(), marked.end(), true)) << c.why;

    // The faults were cleared when the first session ended, so this incremental session reads
    // everything and delivers the same six entries.
    Upload(home, 0);
    EXPECT_EQ(UploadOutcome::Completed, seen.outcome) << c.why;
    EXPECT_EQ(6u, seen.mergedCount) << c.why;
    EXPECT_EQ(CrLfLines({entries[0], entries[1], entries[2], entries[3], entries[4], entries[5]}),
              ReadFileBytes(home.UserFile("PalmLog.dat")))
        << c.why;
  }
}

TEST(UploadPass, RecordsOfUnusualSizesStayWithinTheBuffer) {
  SessionHome home;
  // A record of exactly two bytes holds a date and no text. It is not written and not counted.
  HandheldRecord twoBytes = Record(1, 0, "");
  twoBytes.data = std::string("\xC4\xB1", 2);
  // A record with no bytes at all must also be skipped without reading past its end.
  HandheldRecord empty = Record(1, 0, "");
  empty.data.clear();
  // The text runs past the line buffer, so it checks that the line is cut and not overrun.
  std::string longText = "21/05/02\t\tR\t" + std::string(3000, 'n');
  home.SeedLog(StandardAppInfo(), {twoBytes, Record(1, 0xC4B1, kRun1), empty, Record(1, 0xC4B6, longText)});

  Upload(home, 0);

  // A line, its CR LF and a NUL fill the 2,048-byte buffer from byte 2.
  EXPECT_EQ(CrLfLines({kRun1, longText.substr(0, 2043)}), ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 2), 19}}), home.LogLines());
}

// A CR or LF inside a record's text would end the line there when the file
// is read back, turning one entry into two: each becomes a space.
TEST(UploadPass, ALineEndInsideARecordDoesNotSplitItsLine) {
  SessionHome home;
  home.SeedLog(StandardAppInfo(), {Record(1, 0xC4B1, "21/05/02\t\tR\tup\rhill\nand down\r\n")});

  Upload(home, 0);

  // The trailing "\r\n" turns into two spaces, so the line keeps the record's length and ends with
  // the file's own CR LF.
  EXPECT_EQ(CrLfLines({"21/05/02\t\tR\tup hill and down  "}), ReadFileBytes(home.UserFile("PalmLog.dat")));
}

// ---------------------------------------------------------------------------
// Failures

TEST(UploadPass, WithoutTheDatabaseNothingIsTouched) {
  SessionHome home;
  WriteFileBytes(home.UserFile("PalmLog.dat"), "kept\r\n");

  // No database was seeded, so the open fails before anything on the desktop is touched.
  Upload(home, 0);

  EXPECT_EQ(UploadOutcome::DatabaseNotOpened, seen.outcome);
  EXPECT_FALSE(seen.automergeRan);
  EXPECT_EQ("kept\r\n", ReadFileBytes(home.UserFile("PalmLog.dat")));
  EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.bak")));
  EXPECT_EQ(std::vector<LogLine>({{"Korvalo - Problem opening database on handheld unit", 19}}), home.LogLines());
  // The database never opened, so it is never closed: the conduit disconnects directly.
  EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "DisconnectConduit"}),
            home.JournalOperations());
  // The open call's journal entry shows no zero result and records the open mode asked for.
  EXPECT_EQ(std::string::npos, home.Journal()[1].find("= 0"));
  EXPECT_NE(std::string::npos, home.Journal()[1].find("mode 0xC0"));
}

TEST(UploadPass, AnUploadFileThatCannotBeOpenedKeepsTheMarksAndTheDatabaseOpen) {
  const std::string kCreateProblem = "Korvalo - Problem creating file on desktop";
  const std::string kBackupProblem = "Korvalo - Problem keeping \"PalmLog.dat\" as \"PalmLog.bak\"";
  const std::string kStayMarked = "the entries stay marked on the handheld";
  const std::string kDiskFull = "the disk is full: make room on the disk and HotSync again";
  const std::string kReadOnly = "the disk is read-only: make it writable and HotSync again";
  const std::string kDenied = "permission refused: let this user write in the folder and HotSync again";
  struct Case {
    // The fields are the operation, which occurrence fails, the status returned, whether the fault
    // repeats, and the file it hits. `DesktopOp::Count` here means no fault is added.
    DesktopFault fault;  // DesktopOp::Count: none
    bool longFolder;
    const char* bak;
    std::string message;
    const char* why;
  };
  const Case cases[] = {
      {{DesktopOp::OpenFile, 1, DesktopStatus::Sharing, false, "PalmLog.new"}, false, "old\r\n", kCreateProblem,
       "the file cannot be created: the backup has already been made"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::ReadOnly, false, "PalmLog.new"}, false, "old\r\n",
       kCreateProblem + "; " + kReadOnly, "a read-only disk says so"},
      {{DesktopOp::OpenFile, 1, DesktopStatus::Denied, false, "PalmLog.new"}, false, "old\r\n", kCreateProblem + "; " + kDenied,
       "a refused permission says so"},
      {{DesktopOp::Count, 1, DesktopStatus::IoError, false, ""}, true, "", kCreateProblem, "the path would not fit in 260 bytes: nothing is copied"},
      {{DesktopOp::CopyFile, 1, DesktopStatus::NoSpace, false, "PalmLog.bak"}, false, "older backup\r\n",
       kBackupProblem + "; " + kDiskFull + "; " + kStayMarked,
       "disk full while keeping the previous upload: PalmLog.dat must not be replaced"},
      {{DesktopOp::CopyFile, 1, DesktopStatus::ReadOnly, false, "PalmLog.bak"}, false, "older backup\r\n",
       kBackupProblem + "; " + kReadOnly + "; " + kStayMarked, "a read-only home: not \"make room\""},
      {{DesktopOp::CopyFile, 1, DesktopStatus::Denied, false, "PalmLog.bak"}, false, "older backup\r\n",
       kBackupProblem + "; " + kDenied + "; " + kStayMarked, "permission refused: not \"make room\""},
      {{DesktopOp::CopyFile, 1, DesktopStatus::IoError, false, "PalmLog.bak"}, false, "older backup\r\n",
       kBackupProblem + "; " + kStayMarked, "the previous upload cannot be read: no disk advice"},
      {{DesktopOp::CopyFile, 1, DesktopStatus::Sharing, false, "PalmLog.bak"}, false, "older backup\r\n", kCreateProblem,
       "PalmLog.dat is held open by another program: not a matter of disk space"},
      {{DesktopOp::CopyFile, 1, DesktopStatus::NotRegular, false, "PalmLog.bak"}, false, "older backup\r\n", kCreateProblem,
       "PalmLog.dat is a folder: the plain line, as ever"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog(StandardAppInfo(), {Record(1, 0xC4B1, kRun1)});
    WriteFileBytes(home.UserFile("PalmLog.dat"), "old\r\n");
    if (!c.longFolder) WriteFileBytes(home.UserFile("PalmLog.bak"), "older backup\r\n");
    // The folder is padded to 250 characters plus a slash, so "PalmLog.new" (11 bytes) brings the
    // path to 262, past 260. `home.user()` must be shorter than 250.
    std::string folder = c.longFolder ? home.user() + std::string(250 - home.user().size(), 'd') + "/" : "";
    FaultyDesktop desktop;
    if (c.fault.operation != DesktopOp::Count) desktop.Add(c.fault);

    Upload(home, 0, folder);

    EXPECT_EQ(UploadOutcome::FileNotCreated, seen.outcome) << c.why;
    EXPECT_FALSE(seen.automergeRan) << c.why;
    EXPECT_EQ(std::vector<LogLine>({{c.message, 19}}), home.LogLines()) << c.why;
    // The database is closed without `FinishUpload` or `FinishPass`, so the handheld keeps its
    // marks.
    EXPECT_EQ(std::vector<std::string>({"ConnectConduit", "OpenDatabase", "SyncCloseDBEx", "DisconnectConduit"}),
              home.JournalOperations())
        << c.why;
    EXPECT_EQ("old\r\n", ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    // A failed backup leaves any earlier `PalmLog.bak` as it was.
    EXPECT_EQ(c.bak, ReadFileBytes(home.UserFile("PalmLog.bak"))) << c.why;
    EXPECT_EQ(std::vector<bool>({true}), DirtyMarks(home)) << c.why;
  }
}

// The new upload is written beside "PalmLog.dat" and takes its place only
// when whole on the disk: any failed write leaves the previous upload in
// "PalmLog.dat" (and its copy in "PalmLog.bak"), never a cut file.
TEST(UploadPass, AFailedWriteStopsTheUploadAndTheNextSessionDeliversTheEntriesAgain) {
  struct Case {
    int32_t syncType;
    DesktopFault fault;
    const char* why;
    // Cases giving only three values use this plain line; cases that expect disk advice give their
    // own.
    std::string message = "Korvalo - Problem writing file on desktop";
  };
  const std::string full =
      "Korvalo - Problem writing file on desktop; the disk is full: make room on the disk and HotSync again";
  const std::string previous = CrLfLines({"10/05/02\t\tR\t1", "11/05/02\t\tR\t2", "12/05/02\t\tR\t3", "13/05/02\t\tR\t4"});
  const Case cases[] = {
      {0, {DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, "PalmLog.new"}, "disk full at the first write", full},
      {0, {DesktopOp::WriteFile, 1, DesktopStatus::IoError, true, "PalmLog.new"}, "every write fails"},
      {0, {DesktopOp::FlushFile, 1, DesktopStatus::IoError, false, "PalmLog.new"}, "the lines cannot be forced to the disk"},
      {0, {DesktopOp::ReplaceFile, 1, DesktopStatus::IoError, false, "PalmLog.dat"}, "the new file cannot take the old one's place"},
      {0, {DesktopOp::ReplaceFile, 1, DesktopStatus::Denied, false, "PalmLog.dat"}, "the folder refuses the replace",
       "Korvalo - Problem writing file on desktop; permission refused: let this user write in the folder and "
       "HotSync again"},
      {2, {DesktopOp::WriteFile, 1, DesktopStatus::NoSpace, false, "PalmLog.new"}, "disk full while the header is written", full},
      {2, {DesktopOp::CloseFile, 1, DesktopStatus::IoError, false, "PalmLog.new"},
       "the close reports that the lines may not have reached the disk"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog(StandardAppInfo(), {Route(kLoop), Record(1, 0xC4B1, kRun1), Record(2, 0xC4B3, kBike1)});
    WriteFileBytes(home.UserFile("PalmLog.dat"), previous);
    {
      FaultyDesktop desktop;
      desktop.Add(c.fault);
      Upload(home, c.syncType);
    }

    EXPECT_EQ(UploadOutcome::FileNotCreated, seen.outcome) << c.why;
    EXPECT_FALSE(seen.automergeRan) << c.why;
    EXPECT_EQ(std::vector<LogLine>({{c.message, 19}}), home.LogLines()) << c.why;
    std::vector<std::string> calls = home.JournalOperations();
    EXPECT_EQ(0u, Count(calls, "FinishUpload")) << c.why;
    EXPECT_EQ(1u, Count(calls, "FinishPass")) << c.why;
    EXPECT_EQ(previous, ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    EXPECT_EQ(previous, ReadFileBytes(home.UserFile("PalmLog.bak"))) << c.why;
    EXPECT_FALSE(krvtest::FileExists(home.UserFile("PalmLog.new"))) << c.why;
    // The route was never marked, and both entries keep their marks because the write failed.
    EXPECT_EQ(std::vector<bool>({false, true, true}), DirtyMarks(home)) << c.why;

    // The next synchronize session finds both entries still marked.
    Upload(home, 0);
    EXPECT_EQ(UploadOutcome::Completed, seen.outcome) << c.why;
    EXPECT_EQ(CrLfLines({kRun1, kBike1}), ReadFileBytes(home.UserFile("PalmLog.dat"))) << c.why;
    // `PalmLog.dat` was left unchanged, so the new backup is again the previous upload.
    EXPECT_EQ(previous, ReadFileBytes(home.UserFile("PalmLog.bak"))) << c.why;
    EXPECT_EQ(2u, seen.mergedCount) << c.why;
    EXPECT_EQ(std::vector<bool>({false, false, false}), DirtyMarks(home)) << c.why;
  }
}

TEST(UploadPass, ADatabaseOfTheLargestRecordCountIsWrittenWhole) {
  // 65,535 records, the most a 16-bit record count can give: the last index
  // is read and the index never wraps back to the start.
  SessionHome home;
  // 65,533 entries plus the two routes inserted in front make 65,535 records. The last record
  // becomes `kBike1`, so the end of the file shows whether the last index was read.
  std::vector<HandheldRecord> records(65533, Record(1, 0xC4B1, kRun1));
  records.insert(records.begin(), {Route(kLoop), Route(kHill)});
  records.back() = Record(2, 0xC4B3, kBike1);
  home.SeedLog(StandardAppInfo(), records);
  // 65,532 copies of `kRun1` and one `kBike1`, each followed by CR LF.
  const size_t entryBytes = 65532 * (strlen(kRun1) + 2) + strlen(kBike1) + 2;

  // Every entry is marked and both routes are not, so the automerge count equals the entries.
  Upload(home, 0);  // every entry is marked
  EXPECT_EQ(UploadOutcome::Completed, seen.outcome);
  EXPECT_EQ(65533u, seen.mergedCount);
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 65533), 19}}), home.LogLines());
  std::string file = ReadFileBytes(home.UserFile("PalmLog.dat"));
  EXPECT_EQ(entryBytes, file.size());
  EXPECT_EQ(CrLfLines({kBike1}), file.substr(file.size() - strlen(kBike1) - 2));

  // The first session cleared every mark, so this shows a full upload reads everything by index
  // anyway.
  Upload(home, 2);  // by index, whatever the marks
  EXPECT_EQ(std::vector<LogLine>({{Uploaded(home, 65533), 19}}), home.LogLines());
  file = ReadFileBytes(home.UserFile("PalmLog.dat"));
  // The full file is this header followed by the same entry bytes the incremental upload wrote.
  const std::string header = std::string(kSportsSection) + "Routes:  2\r\n" + CrLfLines({kLoop, kHill}) + kKeywordsSection;
  EXPECT_EQ(header.size() + entryBytes, file.size());
  EXPECT_EQ(header, file.substr(0, header.size()));
  EXPECT_EQ(CrLfLines({kBike1}), file.substr(file.size() - strlen(kBike1) - 2));
  EXPECT_EQ(3u + 2u + 65533u, Count(home.JournalOperations(), "ReadRecordByIndex"))
      << "3 to count the routes, 2 to write them, 65,533 entries";
}

}  // namespace
