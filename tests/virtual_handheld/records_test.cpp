// The virtual handheld behind the Sync Manager operations: what the conduit
// relies on (modified records delivered once, appends in write order, a
// created database left open, a database opened twice in one session), the
// write-back to the .pdb files, planned faults and the journal.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"
#include "tests/support/session_home.h"
#include "tests/virtual_handheld/virtual_handheld_support.h"

namespace {

using namespace krvtest;

TEST(VirtualHandheld, ModifiedRecordsComeInIndexOrderOncePerOpenUntilFinishUpload) {
  SessionHome home;
  home.SeedLog("", kThreeRecords);
  const std::vector<std::string> changed = {"changed 1", "changed 2"};
  {
    Connection c;
    uint8_t h = c.Open();
    // The first modified record is at index 1, with category 1.
    Read first = ReadModified(h);
    EXPECT_EQ(1, first.index);
    EXPECT_EQ(1, first.category);
    EXPECT_EQ(std::vector<std::string>({"changed 2"}), AllModified(h));
    // Once each modified record has been read in this open, the next read answers
    // SyncErrorNotFound.
    EXPECT_EQ(SyncErrorNotFound, ReadModified(h).result);
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
    // A new open starts over: nothing has been marked as uploaded yet.
    h = c.Open();
    EXPECT_EQ(changed, AllModified(h));
    // FinishUpload clears the modified marks, so the next connection reads no modified records and
    // every record in the file has attributes 0.
    EXPECT_EQ(0, FinishUpload(h));
    EXPECT_EQ(0, FinishPass(h));
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
  }
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_TRUE(AllModified(h).empty());
    EXPECT_EQ(4, Count(h));
  }
  for (const PdbRecord& record : LoadLog(home).records) EXPECT_EQ(0, record.attributes);
}

TEST(VirtualHandheld, AppendsKeepWriteOrderWithFreshIdsAndGivenAttributes) {
  SessionHome home;
  home.SeedLog("", {{15, 0, "existing"}});
  std::vector<uint32_t> ids;
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    for (int i = 0; i < 3; ++i) {
      uint32_t id = 0;
      // Id 0 appends a record with category i. Only the third write sets attributes 0x40, as the
      // checks on records[1] and records[3] expect.
      ASSERT_EQ(0, Write(h, "new " + std::to_string(i), i, 0, i == 2 ? 0x40 : 0, &id));
      ids.push_back(id);
    }
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"existing", "new 0", "new 1", "new 2"}), Texts(records));
  // The seeded record took the first fresh id 0x800001, and each append climbs above the one
  // before it.
  EXPECT_EQ(0x800001u, records[0].uniqueId);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], records[i + 1].uniqueId);
    EXPECT_EQ(static_cast<int>(i), records[i + 1].category);
    EXPECT_GT(records[i + 1].uniqueId, records[i].uniqueId);
  }
  EXPECT_EQ(0, records[1].attributes);
  EXPECT_EQ(0x40, records[3].attributes);
}

TEST(VirtualHandheld, FreshIdsClimbAboveEveryIdInUseAndTheSeed) {
  struct Case {
    const char* why;
    uint32_t existingId;
    uint32_t seed;
    int32_t result;
    uint32_t newId;
  } cases[] = {
      {"above the highest id", 0x900000, 0x800010, 0, 0x900001},
      {"the header's seed when it is higher", 0x800001, 0xA00000, 0, 0xA00000},
      {"ids start at 0x800001", 5, 0, 0, 0x800001},
      {"no id left", 0xFFFFFF, 0, VirtualHandheldDatabaseFull, 0},
  };
  for (const Case& c : cases) {
    SessionHome home;
    PdbDatabase db;
    strcpy(db.name, kLog);
    db.uniqueIdSeed = c.seed;
    // Record fields, in order: data "x", attributes 0, category 1, and the case's unique id.
    db.records = {{{'x'}, 0, 1, c.existingId}};
    std::string error;
    ASSERT_EQ(PdbOk, SavePdbFileAtomically(home.handheld() + "/KRVLog.pdb", db, &error)) << error;
    Connection connection;
    uint8_t h = connection.Open();
    uint32_t id = 0;
    EXPECT_EQ(c.result, Write(h, "new", 1, 0, 0, &id)) << c.why;
    if (c.result == 0) {
      EXPECT_EQ(c.newId, id) << c.why;
      // The next write takes the id one above, so the seed moves past each id handed out.
      EXPECT_EQ(0, Write(h, "next", 1, 0, 0, &id)) << c.why;
      EXPECT_EQ(c.newId + 1, id) << c.why;
    }
  }
}

TEST(VirtualHandheld, ARecordIdReplacesThatRecord) {
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "one"}, {2, 0, "two"}});
  uint32_t second = home.ReadLog()[1].uniqueId;
  {
    Connection c;
    uint8_t h = c.Open();
    // A nonzero id replaces that record in place: it keeps its id and takes the new data and
    // category 5.
    EXPECT_EQ(0, Write(h, "TWO", 5, second));
    // An id that no record has is refused with NotFound, and nothing is appended.
    EXPECT_EQ(VirtualHandheldNotFound, Write(h, "nobody", 5, 0x123456));
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"one", "TWO"}), Texts(records));
  EXPECT_EQ(second, records[1].uniqueId);
  EXPECT_EQ(5, records[1].category);
}

TEST(VirtualHandheld, CreateWritesTheDatabaseAtOnceAndLeavesItOpen) {
  SessionHome home;
  Connection c;
  CreateDbDescriptor create;
  memset(&create, 0, sizeof create);
  create.creator = 0x4B525664u;
  create.flags = 8;
  strcpy(create.dbName, kLog);
  create.dbType = 0x44415441u;
  create.version = 1;
  ASSERT_EQ(0, CreateDatabase(&create));
  ASSERT_NE(0, create.dbHandle);
  // The empty database is on file before the create answers; its records
  // reach the file at the close.
  EXPECT_TRUE(home.HasLog());
  EXPECT_EQ(0u, LoadLog(home).records.size());
  EXPECT_EQ(0, Write(create.dbHandle, "first", 15));
  // A second create of the same name fails, open or on file.
  CreateDbDescriptor again = create;
  // A second create of the same name is refused both while the first handle is open and after it
  // is closed.
  EXPECT_EQ(VirtualHandheldExists, CreateDatabase(&again));
  EXPECT_EQ(0, SyncCloseDBEx(create.dbHandle, CloseDbFlags));
  EXPECT_EQ(VirtualHandheldExists, CreateDatabase(&again));
  c.Disconnect();

  PdbDatabase db = LoadLog(home);
  EXPECT_STREQ("KRVLog", db.name);
  EXPECT_EQ(0x4B525664u, db.creator);
  EXPECT_EQ(0x44415441u, db.type);
  EXPECT_EQ(8, db.attributes);
  EXPECT_EQ(1, db.version);
  // The descriptor was zeroed, yet the file carries a nonzero creation date.
  EXPECT_NE(0u, db.creationDate);
  ASSERT_EQ(1u, db.records.size());
  EXPECT_EQ(15, db.records[0].category);
}

TEST(VirtualHandheld, OpeningAgainInOneSessionSharesTheDatabase) {
  // The download opens the database the upload opened, whether the upload's
  // handle was closed or not; both see the same records.
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "changed"}});
  {
    Connection c;
    uint8_t upload = c.Open(UploadOpenMode);
    EXPECT_EQ(1u, AllModified(upload).size());
    EXPECT_EQ(0, FinishUpload(upload));
    EXPECT_EQ(0, FinishPass(upload));
    uint8_t download = c.Open(DownloadOpenMode);
    // A second open in the same session gives a distinct handle onto the same records.
    EXPECT_NE(upload, download);
    EXPECT_EQ(0, Write(download, "downloaded", 2));
    // The upload handle counts the download's write: two records.
    EXPECT_EQ(2, Count(upload));
    EXPECT_EQ(0, FinishPass(download));
    EXPECT_EQ(0, SyncCloseDBEx(download, CloseDbFlags));
    // The upload's handle is still open and closed by the disconnect.
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"changed", "downloaded"}), Texts(records));
  // The upload's FinishUpload cleared the seeded record's 0x40 mark.
  EXPECT_EQ(0, records[0].attributes);
}

TEST(VirtualHandheld, WritesBackOnlyWhatChanged) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "kept"}});
  std::string path = home.handheld() + "/KRVLog.pdb";
  std::string before = krvtest::ReadFileBytes(path);
  uint32_t number = LoadLog(home).modificationNumber;
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(1, Count(h));
    EXPECT_EQ("kept", ReadByIndex(h, 0).data);
    EXPECT_TRUE(AllModified(h).empty());
    // With no modified records, FinishUpload has nothing to clear.
    EXPECT_EQ(0, FinishUpload(h));  // no dirty marks: no change
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
  }
  // A connection that only reads leaves the file byte for byte as it was.
  EXPECT_EQ(before, krvtest::ReadFileBytes(path));
  {
    Connection c;
    uint8_t h = c.Open();
    // The purge is written back when the connection ends, with no explicit close.
    EXPECT_EQ(0, DeleteAllRecords(h));
  }
  EXPECT_EQ(0u, LoadLog(home).records.size());
  // The write-back raises the modification number by exactly one.
  EXPECT_EQ(number + 1, LoadLog(home).modificationNumber);
}

TEST(VirtualHandheld, AFailedWriteBackLeavesTheOldFileWholeAndKeepsTheChangesInTheLog) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "old"}});
  std::string path = home.handheld() + "/KRVLog.pdb";
  std::string before = krvtest::ReadFileBytes(path);
  // A directory at the temporary file's path makes the write-back fail.
  krvtest::MakeDirs(path + ".tmp");  // the temporary file cannot be made
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "new", 1));
    // The answered write is kept (in the change log), so the close succeeds.
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
    // The close answers 0 but records an error naming the database path.
    EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find(path)) << VirtualHandheldLastError();
    EXPECT_EQ(before, krvtest::ReadFileBytes(path));
    // The old file is unchanged, and the answered write is held in the .wal file.
    EXPECT_TRUE(krvtest::FileExists(path + ".wal"));
  }
  // Once the directory is removed, the next open replays the .wal file into the database and
  // removes it.
  std::filesystem::remove(path + ".tmp");
  EXPECT_EQ(std::vector<std::string>({"old", "new"}), Texts(home.ReadLog()));
  EXPECT_EQ(2u, LoadLog(home).records.size());  // folded in by that open
  EXPECT_FALSE(krvtest::FileExists(path + ".wal"));
}

TEST(VirtualHandheld, AnAbandonedConnectionKeepsWhatItAnswered) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "old"}});
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, DeleteAllRecords(h));
    EXPECT_EQ(0, Write(h, "after", 2));
    c.Abandon();
  }
  {
    // Opening a new connection ends the abandoned one. Both its purge and its later write are
    // kept, leaving one record.
    Connection c;  // ends the abandoned one
    uint8_t h = c.Open();
    EXPECT_EQ(1, Count(h));
    EXPECT_EQ("after", ReadByIndex(h, 0).data);
  }
}

TEST(VirtualHandheld, DeletedRecordsAreHiddenButKept) {
  SessionHome home;
  PdbDatabase db;
  strcpy(db.name, kLog);
  // The middle record is flagged deleted and dirty. It is hidden from the count, from index reads
  // and from modified reads, but it stays in the file.
  db.records = {{{'a'}, 0x40, 1, 1}, {{'d'}, kPdbRecordDeleted | kPdbRecordDirty, 1, 2}, {{'b'}, 0x40, 2, 3}};
  std::string error;
  ASSERT_EQ(PdbOk, SavePdbFileAtomically(home.handheld() + "/KRVLog.pdb", db, &error)) << error;
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(2, Count(h));
    EXPECT_EQ("a", ReadByIndex(h, 0).data);
    EXPECT_EQ("b", ReadByIndex(h, 1).data);
    EXPECT_EQ(SyncErrorNotFound, ReadByIndex(h, 2).result);
    EXPECT_EQ(std::vector<std::string>({"a", "b"}), AllModified(h));
    EXPECT_EQ(0, Write(h, "c", 3));
    // The new record takes visible index 2, past the hidden one.
    EXPECT_EQ("c", ReadByIndex(h, 2).data);
  }
  PdbDatabase back = LoadLog(home);
  // The file holds four records, with the deleted one still at position 1 and its id 2.
  ASSERT_EQ(4u, back.records.size());
  EXPECT_EQ(kPdbRecordDeleted | kPdbRecordDirty, back.records[1].attributes);
  EXPECT_EQ(2u, back.records[1].uniqueId);
}

TEST(VirtualHandheld, RecordAndBlockReadsHoldTheBufferBound) {
  SessionHome home;
  home.SeedLog(std::string(100, 'i'), {{4, 0x40, "0123456789"}});
  Connection c;
  uint8_t h = c.Open();

  uint8_t buffer[8];
  memset(buffer, '#', sizeof buffer);
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = h;
  d.buffer = buffer;
  // Only 4 of the 8 bytes are offered: "0123" is copied, the other bytes stay '#', and recordSize
  // still reports the full 10.
  d.bufferSize = 4;
  ASSERT_EQ(0, ReadRecordByIndex(&d));
  // Packed fields are copied out before the checks bind references to them.
  uint32_t size = d.recordSize;
  int category = d.category;
  int attributes = d.attributes;
  EXPECT_EQ(10u, size);
  EXPECT_EQ(4, category);
  EXPECT_EQ(0x40, attributes);
  EXPECT_EQ(0, memcmp(buffer, "0123####", 8));

  uint8_t block[120];
  memset(block, '#', sizeof block);
  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  strcpy(info.dbName, kLog);
  info.buffer = block;
  // Of the 100-byte block, 50 bytes are copied into the 120-byte buffer, the remaining 70 stay
  // '#', and dataSize reports 100.
  info.bufferSize = 50;
  ASSERT_EQ(0, ReadAppInfoBlock(h, &info));
  int dataSize = info.dataSize;
  EXPECT_EQ(100, dataSize);
  EXPECT_EQ(std::string(50, 'i') + std::string(70, '#'), std::string(reinterpret_cast<char*>(block), 120));
}

TEST(VirtualHandheld, AppInfoBlockIsWrittenAndMissingOneIsReported) {
  SessionHome home;
  home.SeedLog("", {});
  {
    Connection c;
    uint8_t h = c.Open();
    uint8_t block[16];
    AppInfoDescriptor info;
    memset(&info, 0, sizeof info);
    strcpy(info.dbName, kLog);
    info.buffer = block;
    info.bufferSize = sizeof block;
    // A database with no app info block answers SyncErrorNotFound.
    EXPECT_EQ(SyncErrorNotFound, ReadAppInfoBlock(h, &info));
    memcpy(block, "abcdefgh", 8);
    info.dataSize = 8;
    // The write takes dataSize (8), not bufferSize, as the block length.
    EXPECT_EQ(0, WriteAppInfoBlock(h, &info));
  }
  std::vector<uint8_t> block = LoadLog(home).appInfo;
  EXPECT_EQ("abcdefgh", std::string(block.begin(), block.end()));
}

TEST(VirtualHandheld, RefusesWhatItCannotDo) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "r"}});
  uint8_t handle = 0;
  // Opening before any connection is refused.
  EXPECT_EQ(VirtualHandheldNotConnected, OpenDatabase(kLog, 0, &handle, UploadOpenMode));

  Connection c;
  struct Case {
    const char* why;
    const char* name;
    int32_t card;
    int32_t expected;
  } opens[] = {
      {"no such database", "Other", 0, SyncErrorNotFound},
      {"another card", kLog, 1, SyncErrorNotFound},
      {"a path, not a name", "../handheld/KRVLog", 0, VirtualHandheldBadArgument},
      {"an empty name", "", 0, VirtualHandheldBadArgument},
  };
  // A name on another card, or one naming a path, is refused before any file is read.
  for (const Case& o : opens) EXPECT_EQ(o.expected, OpenDatabase(o.name, o.card, &handle, UploadOpenMode)) << o.why;

  // Mode 0x80 opens the database read-only, so writes and purges are refused.
  uint8_t reading = c.Open(0x80);
  EXPECT_EQ(VirtualHandheldReadOnly, Write(reading, "x", 1));
  EXPECT_EQ(VirtualHandheldReadOnly, DeleteAllRecords(reading));
  uint8_t h = c.Open();
  // Categories 16 and -1 are refused; 15 is accepted elsewhere.
  EXPECT_EQ(VirtualHandheldBadArgument, Write(h, "x", 16));
  EXPECT_EQ(VirtualHandheldBadArgument, Write(h, "x", -1));
  // Handle 200 was never opened.
  EXPECT_EQ(VirtualHandheldBadHandle, Write(200, "x", 1));
  EXPECT_EQ(VirtualHandheldBadHandle, SyncCloseDBEx(200, CloseDbFlags));
  EXPECT_EQ(SyncErrorNotFound, ReadByIndex(h, 1).result);
  // A record size beyond the buffer the caller gave is refused, not read.
  uint8_t small[4] = {1, 2, 3, 4};
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = h;
  d.buffer = small;
  d.bufferSize = sizeof small;
  // A recordSize of 5000 with a 4-byte buffer is refused, and the record count stays 1.
  d.recordSize = 5000;
  EXPECT_EQ(VirtualHandheldBadArgument, WriteRecord(&d));
  EXPECT_EQ(1, Count(h));
}

TEST(VirtualHandheld, ACorruptFileIsRefusedAndNamed) {
  SessionHome home;
  std::string path = home.handheld() + "/KRVLog.pdb";
  krvtest::WriteFileBytes(path, std::string(40, 'x'));
  Connection c;
  uint8_t handle = 0;
  EXPECT_EQ(VirtualHandheldCorrupt, OpenDatabase(kLog, 0, &handle, UploadOpenMode));
  std::string error = VirtualHandheldLastError();
  EXPECT_NE(std::string::npos, error.find(path)) << error;
  EXPECT_NE(std::string::npos, error.find("truncated")) << error;
  // The corrupt file is left byte for byte as it was.
  EXPECT_EQ(std::string(40, 'x'), krvtest::ReadFileBytes(path));
}

TEST(VirtualHandheld, PlannedFaultsFailTheNthCallWithoutDoingItsWork) {
  SessionHome home;
  home.SeedLog("", {});
  // Plans are refused for an unknown operation, for code 0 and for nth 0.
  EXPECT_NE(0, VirtualHandheldFailCall("NoSuchOperation", 5, 1));
  EXPECT_NE(0, VirtualHandheldFailCall("WriteRecord", 0, 1));
  EXPECT_NE(0, VirtualHandheldFailCall("WriteRecord", 5, 0));
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 7, 2));
  ASSERT_EQ(0, VirtualHandheldFailCall("SyncGetDBRecordCount", 9, 1));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "one", 1));
    EXPECT_EQ(7, Write(h, "two", 1));
    EXPECT_EQ(0, Write(h, "three", 1));
    uint16_t count = 77;
    EXPECT_EQ(9, SyncGetDBRecordCount(h, &count));
    // Unlike a lost answer, a planned fault does no work, so count keeps 77.
    EXPECT_EQ(77, count);
    // The plan is spent, so a later count works and shows two records.
    EXPECT_EQ(2, Count(h));
  }
  std::vector<std::string> journal = home.Journal();
  bool found = false;
  for (const std::string& entry : journal) {
    if (entry == "WriteRecord(handle 1, id 0, category 1, size 3) = 7 [planned fault]") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(std::vector<std::string>({"one", "three"}), Texts(home.ReadLog()));

  ASSERT_EQ(0, VirtualHandheldFailCall("ConnectConduit", 5, 1));
  // Clearing the faults drops the pending connect plan before it is hit.
  VirtualHandheldClearFaults();
  uint32_t connection = 0;
  EXPECT_EQ(0, ConnectConduit(&connection));
  EXPECT_EQ(0, DisconnectConduit(connection));
}

TEST(VirtualHandheld, JournalsEveryCallWithItsArgumentsAndResult) {
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "ab"}});
  {
    Connection c;
    uint8_t h = c.Open();
    Count(h);
    ReadModified(h);
    Write(h, "xyz", 15);
    FinishUpload(h);
    FinishPass(h);
    SyncCloseDBEx(h, CloseDbFlags);
    // SyncHostToHHWord swaps the two bytes: 0x1234 becomes 0x3412.
    EXPECT_EQ(0x3412, SyncHostToHHWord(0x1234));
  }
  // Ids 8388609 and 8388610 are 0x800001 and 0x800002 in decimal.
  const std::vector<std::string> expected = {
      "ConnectConduit() = 0 [connection 2]",
      "OpenDatabase(KRVLog, card 0, mode 0xC0) = 0 [handle 1]",
      "SyncGetDBRecordCount(handle 1) = 0 [count 1]",
      "ReadNextModifiedRecord(handle 1) = 0 [index 0, id 8388609, category 1, size 2, attributes 0x40]",
      "WriteRecord(handle 1, id 0, category 15, size 3) = 0 [id 8388610]",
      "FinishUpload(handle 1) = 0 [cleared 1]",
      "FinishPass(handle 1) = 0",
      "SyncCloseDBEx(handle 1, flags 0x80) = 0",
      "SyncHostToHHWord(0x1234) = 0x3412",
      "DisconnectConduit(connection 2) = 0",
  };
  // Connection 1 seeded the database.
  EXPECT_EQ(expected, home.Journal());
  EXPECT_STREQ("ConnectConduit", VirtualHandheldJournalOperation(0));
  // An index past the last entry reads back as null.
  EXPECT_EQ(nullptr, VirtualHandheldJournalText(static_cast<uint32_t>(expected.size())));
}

// A host that nobody traces turns the journal off: calls then leave no
// entry, the setting outlives a new folder, and turning it on again
// journals the next calls as before.
TEST(VirtualHandheld, AJournalTurnedOffRecordsNothingUntilTurnedOn) {
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "ab"}});
  // Turned off before the folder is set, the journal stays off afterwards.
  VirtualHandheldKeepJournal(0);
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  {
    Connection c;
    uint8_t h = c.Open();
    Write(h, "xyz", 15);
    SyncCloseDBEx(h, CloseDbFlags);
  }
  EXPECT_EQ(0u, VirtualHandheldJournalCount());
  EXPECT_EQ(nullptr, VirtualHandheldJournalText(0));
  // Call counts keep running while the journal is off.
  EXPECT_EQ(1u, VirtualHandheldCallCount("WriteRecord")) << "the calls themselves still count";
  VirtualHandheldKeepJournal(1);
  {
    Connection c;
    uint8_t h = c.Open();
    SyncCloseDBEx(h, CloseDbFlags);
  }
  // Four entries: connect, open, close and disconnect.
  EXPECT_EQ(4u, VirtualHandheldJournalCount());
  EXPECT_STREQ("OpenDatabase(KRVLog, card 0, mode 0xC0) = 0 [handle 1]", VirtualHandheldJournalText(1));
}

TEST(VirtualHandheld, SetFolderRefusesAMissingFolder) {
  SessionHome home;
  // A missing folder is refused, and the last error names it.
  EXPECT_NE(0, VirtualHandheldSetFolder((home.home() + "/absent").c_str()));
  EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find("absent"));
  EXPECT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
}

}  // namespace
