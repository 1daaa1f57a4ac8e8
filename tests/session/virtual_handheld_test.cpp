// The virtual handheld behind the Sync Manager operations: what the conduit
// relies on (modified records delivered once, appends in write order, a
// created database left open, a database opened twice in one session), the
// write-back to the .pdb files, the fault plan and the journal.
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

namespace {

using krvtest::HandheldRecord;
using krvtest::SessionHome;

// Tests of a virtual handheld that answers the Sync Manager calls (connect, open, read, write,
// close, disconnect) over .pdb files in a session folder. Small helpers fill the call descriptors
// and copy results back, and Connection ties a session to a scope. Changes answered by the
// handheld go first to a .wal change log beside the .pdb and are written back into it later; the
// durability tests fork children that are ended at a chosen call and then check what the next
// session sees. Further groups cover the folder check's kept images, the fault plan (planned
// errors, lost answers, exits, thrown exceptions), call counts and the text journal.
const char kLog[] = "KRVLog";

// One record read through a descriptor.
struct Read {
  int32_t result = -1;
  uint32_t id = 0;
  uint16_t index = 0;
  // ReadModified leaves attributes and size at these defaults; only ReadByIndex copies them out of
  // the descriptor.
  uint8_t attributes = 0;
  int category = -1;
  uint32_t size = 0;
  std::string data;
};

// Reads the record at `index` into a 2048-byte stack buffer and copies every descriptor field
// back. The text is kept only on success and is `recordSize` bytes long, the size the handheld
// reports.
Read ReadByIndex(uint8_t handle, uint16_t index) {
  uint8_t buffer[2048];
  RecordDescriptor d;
  // Zeroed first so fields the caller does not set, such as the id and category, reach the call as
  // 0 and not as stack contents.
  memset(&d, 0, sizeof d);
  d.dbHandle = handle;
  d.recordIndex = index;
  d.buffer = buffer;
  d.bufferSize = sizeof buffer;
  Read r;
  r.result = ReadRecordByIndex(&d);
  r.id = d.recordId;
  r.index = d.recordIndex;
  r.attributes = d.attributes;
  r.category = d.category;
  r.size = d.recordSize;
  if (r.result == 0) r.data.assign(reinterpret_cast<char*>(buffer), d.recordSize);
  return r;
}

// Each call moves the open's cursor to the next record marked modified (0x40). Past the last one
// the call answers SyncErrorNotFound, which ModifiedRecordsComeInIndexOrder checks.
Read ReadModified(uint8_t handle) {
  uint8_t buffer[2048];
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = handle;
  d.buffer = buffer;
  d.bufferSize = sizeof buffer;
  Read r;
  r.result = ReadNextModifiedRecord(&d);
  r.id = d.recordId;
  r.index = d.recordIndex;
  r.category = d.category;
  if (r.result == 0) r.data.assign(reinterpret_cast<char*>(buffer), d.recordSize);
  return r;
}

// The texts of every modified record one open delivers.
std::vector<std::string> AllModified(uint8_t handle) {
  std::vector<std::string> texts;
  for (Read r = ReadModified(handle); r.result == 0; r = ReadModified(handle)) texts.push_back(r.data);
  return texts;
}

// An `id` of 0 appends under a fresh id; a nonzero id replaces the record with that id, or answers
// VirtualHandheldNotFound when there is none.
int32_t Write(uint8_t handle, const std::string& data, int category, uint32_t id = 0, uint8_t attributes = 0,
              uint32_t* newId = nullptr) {
  // Copied so the descriptor can point at a writable buffer; an empty text gives a null buffer and
  // size 0.
  std::string bytes = data;
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = handle;
  d.recordId = id;
  d.attributes = attributes;
  d.category = static_cast<int16_t>(category);
  d.recordSize = static_cast<uint32_t>(bytes.size());
  // Both sizes are the text's length. The handheld refuses a record size larger than the buffer
  // size (RefusesWhatItCannotDo), and the 16-bit buffer size makes that the case for a text over
  // 65535 bytes.
  d.bufferSize = static_cast<uint16_t>(bytes.size());
  d.buffer = bytes.empty() ? nullptr : reinterpret_cast<uint8_t*>(&bytes[0]);
  int32_t result = WriteRecord(&d);
  // For an append this is the id the handheld assigned; the caller gets it even when the write
  // failed.
  if (newId) *newId = d.recordId;
  return result;
}

uint16_t Count(uint8_t handle) {
  // Starts at 0xFFFF so a call that answers 0 without setting the count shows up as 65535 in the
  // check.
  uint16_t count = 0xFFFF;
  EXPECT_EQ(0, SyncGetDBRecordCount(handle, &count));
  return count;
}

// Drops ids, categories and attributes so record lists can be compared by text alone.
std::vector<std::string> Texts(const std::vector<HandheldRecord>& records) {
  std::vector<std::string> texts;
  for (const HandheldRecord& r : records) texts.push_back(r.data);
  return texts;
}

// A session on the handheld of `home`: connects on construction,
// disconnects on destruction unless told otherwise.
class Connection {
 public:
  // Keeps the connection id; the destructor, Disconnect and the journal's `[connection N]` entry
  // all refer to it.
  Connection() { EXPECT_EQ(0, ConnectConduit(&id_)); }
  // Disconnects only while `open_` is still set, so a session ended by Disconnect or left by
  // Abandon is not ended a second time.
  ~Connection() {
    if (open_) DisconnectConduit(id_);
  }
  // Ends the session at a chosen point, so the test can check the file after the disconnect wrote
  // it back.
  int32_t Disconnect() {
    open_ = false;
    return DisconnectConduit(id_);
  }
  // Leaves the session unended, as a process that stopped would; the next ConnectConduit ends it
  // (AnAbandonedConnectionKeepsWhatItAnswered).
  void Abandon() { open_ = false; }
  // Opens KRVLog on card 0; the default UploadOpenMode shows in the journal as mode 0xC0. A handle
  // of 0 counts as no handle.
  uint8_t Open(uint8_t mode = UploadOpenMode) {
    uint8_t handle = 0;
    EXPECT_EQ(0, OpenDatabase(kLog, 0, &handle, mode));
    EXPECT_NE(0, handle);
    return handle;
  }

 private:
  uint32_t id_ = 0;
  bool open_ = true;
};

// Reads the .pdb directly with the PDB reader, not through the handheld, so it shows only what was
// written back and ignores an unapplied change log.
PdbDatabase LoadLog(const SessionHome& home) {
  PdbDatabase db;
  std::string error;
  EXPECT_EQ(PdbOk, LoadPdbFile(home.handheld() + "/KRVLog.pdb", &db, &error)) << error;
  return db;
}

// Entries are {category, attributes, text}. The records with attribute 0x40 are the modified ones
// an upload is to deliver; the other two are unmarked.
const std::vector<HandheldRecord> kThreeRecords = {
    {15, 0, "route"}, {1, 0x40, "changed 1"}, {2, 0, "unchanged"}, {3, 0x40, "changed 2"}};

// The first modified read gives index 1 in category 1 and the rest gives "changed 2". A reopen
// delivers both again because nothing was marked uploaded. FinishUpload then clears the marks, so
// the next connection gets none while still holding all four records, and the file shows
// attributes 0.
TEST(VirtualHandheld, ModifiedRecordsComeInIndexOrderOncePerOpenUntilFinishUpload) {
  SessionHome home;
  home.SeedLog("", kThreeRecords);
  const std::vector<std::string> changed = {"changed 1", "changed 2"};
  {
    Connection c;
    uint8_t h = c.Open();
    Read first = ReadModified(h);
    EXPECT_EQ(1, first.index);
    EXPECT_EQ(1, first.category);
    EXPECT_EQ(std::vector<std::string>({"changed 2"}), AllModified(h));
    EXPECT_EQ(SyncErrorNotFound, ReadModified(h).result);
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
    // A new open starts over: nothing has been marked as uploaded yet.
    h = c.Open();
    EXPECT_EQ(changed, AllModified(h));
    // Clears the 0x40 marks of this database; without it the next session would deliver both
    // records again.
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

// Three appends in categories 0, 1 and 2, the last with attribute 0x40. They follow the seeded
// record in write order, each id above the one before it.
TEST(VirtualHandheld, AppendsKeepWriteOrderWithFreshIdsAndGivenAttributes) {
  SessionHome home;
  home.SeedLog("", {{15, 0, "existing"}});
  std::vector<uint32_t> ids;
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    for (int i = 0; i < 3; ++i) {
      uint32_t id = 0;
      ASSERT_EQ(0, Write(h, "new " + std::to_string(i), i, 0, i == 2 ? 0x40 : 0, &id));
      ids.push_back(id);
    }
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"existing", "new 0", "new 1", "new 2"}), Texts(records));
  // The seed goes through a handheld session, so its record takes the first fresh id, 0x800001.
  EXPECT_EQ(0x800001u, records[0].uniqueId);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ids[i], records[i + 1].uniqueId);
    EXPECT_EQ(static_cast<int>(i), records[i + 1].category);
    EXPECT_GT(records[i + 1].uniqueId, records[i].uniqueId);
  }
  EXPECT_EQ(0, records[1].attributes);
  EXPECT_EQ(0x40, records[3].attributes);
}

// A fresh id is the highest id in use plus one, the header's seed if that is higher, and at least
// 0x800001. Example: existing 0x900000 with seed 0x800010 gives 0x900001; existing 0x800001 with
// seed 0xA00000 gives 0xA00000 itself; an id of 0xFFFFFF leaves none, so the write answers
// VirtualHandheldDatabaseFull.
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
    // A single record whose fourth field is its unique id, written with SavePdbFileAtomically
    // straight to the file, bypassing the handheld.
    db.records = {{{'x'}, 0, 1, c.existingId}};
    std::string error;
    ASSERT_EQ(PdbOk, SavePdbFileAtomically(home.handheld() + "/KRVLog.pdb", db, &error)) << error;
    Connection connection;
    uint8_t h = connection.Open();
    uint32_t id = 0;
    EXPECT_EQ(c.result, Write(h, "new", 1, 0, 0, &id)) << c.why;
    if (c.result == 0) {
      EXPECT_EQ(c.newId, id) << c.why;
      // The next append takes the id one above the one just given, so the handheld counts on from
      // its own last id.
      EXPECT_EQ(0, Write(h, "next", 1, 0, 0, &id)) << c.why;
      EXPECT_EQ(c.newId + 1, id) << c.why;
    }
  }
}

// A write with an existing id keeps that record's place and id but takes the new text and
// category. An unknown id answers VirtualHandheldNotFound and adds nothing.
TEST(VirtualHandheld, ARecordIdReplacesThatRecord) {
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "one"}, {2, 0, "two"}});
  uint32_t second = home.ReadLog()[1].uniqueId;
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "TWO", 5, second));
    EXPECT_EQ(VirtualHandheldNotFound, Write(h, "nobody", 5, 0x123456));
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"one", "TWO"}), Texts(records));
  EXPECT_EQ(second, records[1].uniqueId);
  EXPECT_EQ(5, records[1].category);
}

// CreateDatabase writes the empty database to file before it answers and hands back an open
// handle. Records written through it reach the file only at the close, and the header fields given
// to the create appear in the file.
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
  // Refused while the created database is still open.
  EXPECT_EQ(VirtualHandheldExists, CreateDatabase(&again));
  EXPECT_EQ(0, SyncCloseDBEx(create.dbHandle, CloseDbFlags));
  // Refused again after the close, now that the file exists.
  EXPECT_EQ(VirtualHandheldExists, CreateDatabase(&again));
  // Disconnected explicitly so the file below is read after the session has ended.
  c.Disconnect();

  PdbDatabase db = LoadLog(home);
  EXPECT_STREQ("KRVLog", db.name);
  EXPECT_EQ(0x4B525664u, db.creator);
  EXPECT_EQ(0x44415441u, db.type);
  EXPECT_EQ(8, db.attributes);
  EXPECT_EQ(1, db.version);
  // Set by the handheld at creation; the descriptor gave no date.
  EXPECT_NE(0u, db.creationDate);
  ASSERT_EQ(1u, db.records.size());
  EXPECT_EQ(15, db.records[0].category);
}

// The second open gets its own handle, yet a write through it is counted through the first handle.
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
    EXPECT_NE(upload, download);
    EXPECT_EQ(0, Write(download, "downloaded", 2));
    // Seeded record plus the download's append, seen through the upload's handle.
    EXPECT_EQ(2, Count(upload));
    EXPECT_EQ(0, FinishPass(download));
    EXPECT_EQ(0, SyncCloseDBEx(download, CloseDbFlags));
    // The upload's handle is still open and closed by the disconnect.
  }
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"changed", "downloaded"}), Texts(records));
  // Cleared by the FinishUpload made through the upload's handle.
  EXPECT_EQ(0, records[0].attributes);
}

// A session that only reads leaves the .pdb byte for byte as it was. A DeleteAllRecords is written
// back at the disconnect and raises the header's modification number by exactly one.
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
    // Nothing is marked modified, so there is nothing to clear and nothing to write.
    EXPECT_EQ(0, FinishUpload(h));  // no dirty marks: no change
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
  }
  EXPECT_EQ(before, krvtest::ReadFileBytes(path));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, DeleteAllRecords(h));
  }
  EXPECT_EQ(0u, LoadLog(home).records.size());
  EXPECT_EQ(number + 1, LoadLog(home).modificationNumber);
}

TEST(VirtualHandheld, AFailedWriteBackLeavesTheOldFileWholeAndKeepsTheChangesInTheLog) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "old"}});
  std::string path = home.handheld() + "/KRVLog.pdb";
  std::string before = krvtest::ReadFileBytes(path);
  krvtest::MakeDirs(path + ".tmp");  // the temporary file cannot be made
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "new", 1));
    // The answered write is kept (in the change log), so the close succeeds.
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
    EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find(path)) << VirtualHandheldLastError();
    // The old file is untouched; only the change log holds the new record.
    EXPECT_EQ(before, krvtest::ReadFileBytes(path));
    EXPECT_TRUE(krvtest::FileExists(path + ".wal"));
  }
  std::filesystem::remove(path + ".tmp");
  // With the directory gone, this read's open folds the change log into the file and removes the
  // log.
  EXPECT_EQ(std::vector<std::string>({"old", "new"}), Texts(home.ReadLog()));
  EXPECT_EQ(2u, LoadLog(home).records.size());  // folded in by that open
  EXPECT_FALSE(krvtest::FileExists(path + ".wal"));
}

// Changes answered before the session was abandoned survive: the next connection ends the old
// session and sees the deletion and the append.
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
    Connection c;  // ends the abandoned one
    uint8_t h = c.Open();
    EXPECT_EQ(1, Count(h));
    EXPECT_EQ("after", ReadByIndex(h, 0).data);
  }
}

// Record 2 carries the deleted and dirty flags. The handheld hides it from the count, the index
// reads and the modified reads, so "b" is index 1, yet the write-back keeps it in its place with
// its id.
TEST(VirtualHandheld, DeletedRecordsAreHiddenButKept) {
  SessionHome home;
  PdbDatabase db;
  strcpy(db.name, kLog);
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
    // The append takes visible index 2, after the hidden record.
    EXPECT_EQ("c", ReadByIndex(h, 2).data);
  }
  PdbDatabase back = LoadLog(home);
  ASSERT_EQ(4u, back.records.size());
  EXPECT_EQ(kPdbRecordDeleted | kPdbRecordDirty, back.records[1].attributes);
  EXPECT_EQ(2u, back.records[1].uniqueId);
}

// A read into a smaller buffer copies only what fits and leaves the rest of the buffer as it was,
// while the descriptor still reports the full size. Example: a 10-byte record into bufferSize 4
// copies "0123" and reports 10.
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
  d.bufferSize = 4;
  ASSERT_EQ(0, ReadRecordByIndex(&d));
  // Packed fields are copied out before the checks bind references to them.
  uint32_t size = d.recordSize;
  int category = d.category;
  int attributes = d.attributes;
  EXPECT_EQ(10u, size);
  EXPECT_EQ(4, category);
  EXPECT_EQ(0x40, attributes);
  // Buffer bytes 4..7 keep their '#' fill: only bufferSize bytes were copied.
  EXPECT_EQ(0, memcmp(buffer, "0123####", 8));

  uint8_t block[120];
  memset(block, '#', sizeof block);
  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  strcpy(info.dbName, kLog);
  info.buffer = block;
  info.bufferSize = 50;
  ASSERT_EQ(0, ReadAppInfoBlock(h, &info));
  // Copied out before the check for the same reason as the record fields above.
  int dataSize = info.dataSize;
  EXPECT_EQ(100, dataSize);
  // 50 of the 100 block bytes were copied; the other 70 bytes of the 120-byte array keep their
  // fill.
  EXPECT_EQ(std::string(50, 'i') + std::string(70, '#'), std::string(reinterpret_cast<char*>(block), 120));
}

// A database seeded with an empty block answers SyncErrorNotFound to the block read; the 8 bytes
// then written reach the file at the disconnect.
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
    EXPECT_EQ(SyncErrorNotFound, ReadAppInfoBlock(h, &info));
    memcpy(block, "abcdefgh", 8);
    info.dataSize = 8;
    EXPECT_EQ(0, WriteAppInfoBlock(h, &info));
  }
  std::vector<uint8_t> block = LoadLog(home).appInfo;
  EXPECT_EQ("abcdefgh", std::string(block.begin(), block.end()));
}

// Each call that cannot be done answers a code and changes nothing: an open without a connection,
// unknown names or cards, a path or empty name, changes through a read-only handle, categories
// outside 0..15, unknown handles, an index past the records and a record size beyond its buffer.
TEST(VirtualHandheld, RefusesWhatItCannotDo) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "r"}});
  uint8_t handle = 0;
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
  for (const Case& o : opens) EXPECT_EQ(o.expected, OpenDatabase(o.name, o.card, &handle, UploadOpenMode)) << o.why;

  // Mode 0x80 alone opens the database for reading only, so both changes through it are refused.
  uint8_t reading = c.Open(0x80);
  EXPECT_EQ(VirtualHandheldReadOnly, Write(reading, "x", 1));
  EXPECT_EQ(VirtualHandheldReadOnly, DeleteAllRecords(reading));
  uint8_t h = c.Open();
  // Categories 0 to 15 are accepted; 16 and -1 fall outside.
  EXPECT_EQ(VirtualHandheldBadArgument, Write(h, "x", 16));
  EXPECT_EQ(VirtualHandheldBadArgument, Write(h, "x", -1));
  EXPECT_EQ(VirtualHandheldBadHandle, Write(200, "x", 1));
  EXPECT_EQ(VirtualHandheldBadHandle, SyncCloseDBEx(200, CloseDbFlags));
  // Index 1 is past the single seeded record.
  EXPECT_EQ(SyncErrorNotFound, ReadByIndex(h, 1).result);
  // A record size beyond the buffer the caller gave is refused, not read.
  uint8_t small[4] = {1, 2, 3, 4};
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = h;
  d.buffer = small;
  d.bufferSize = sizeof small;
  d.recordSize = 5000;
  EXPECT_EQ(VirtualHandheldBadArgument, WriteRecord(&d));
  // The refused write added nothing.
  EXPECT_EQ(1, Count(h));
}

// A 40-byte file is too short for a database header. The open answers VirtualHandheldCorrupt,
// names the path and the reason in the last error, and leaves the file unchanged.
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
  EXPECT_EQ(std::string(40, 'x'), krvtest::ReadFileBytes(path));
}

// VirtualHandheldFailCall(operation, code, nth) makes the nth call of that operation answer `code`
// without doing its work. An unknown operation, a code of 0 and an nth of 0 are refused.
TEST(VirtualHandheld, PlannedFaultsFailTheNthCallWithoutDoingItsWork) {
  SessionHome home;
  home.SeedLog("", {});
  EXPECT_NE(0, VirtualHandheldFailCall("NoSuchOperation", 5, 1));
  EXPECT_NE(0, VirtualHandheldFailCall("WriteRecord", 0, 1));
  EXPECT_NE(0, VirtualHandheldFailCall("WriteRecord", 5, 0));
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 7, 2));
  ASSERT_EQ(0, VirtualHandheldFailCall("SyncGetDBRecordCount", 9, 1));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "one", 1));
    // The second WriteRecord answers the planned 7 and stores nothing.
    EXPECT_EQ(7, Write(h, "two", 1));
    EXPECT_EQ(0, Write(h, "three", 1));
    uint16_t count = 77;
    EXPECT_EQ(9, SyncGetDBRecordCount(h, &count));
    // The planned count call did no work, so the count keeps the value it had.
    EXPECT_EQ(77, count);
    // The second count call is not planned and sees the two stored records.
    EXPECT_EQ(2, Count(h));
  }
  std::vector<std::string> journal = home.Journal();
  bool found = false;
  for (const std::string& entry : journal) {
    // The failed call is journaled with its arguments, its answered code and the mark `[planned
    // fault]`.
    if (entry == "WriteRecord(handle 1, id 0, category 1, size 3) = 7 [planned fault]") found = true;
  }
  EXPECT_TRUE(found);
  EXPECT_EQ(std::vector<std::string>({"one", "three"}), Texts(home.ReadLog()));

  ASSERT_EQ(0, VirtualHandheldFailCall("ConnectConduit", 5, 1));
  // Clearing drops the ConnectConduit plan before it fires, so the connect below works.
  VirtualHandheldClearFaults();
  uint32_t connection = 0;
  EXPECT_EQ(0, ConnectConduit(&connection));
  EXPECT_EQ(0, DisconnectConduit(connection));
}

// Each call leaves one entry, "Operation(arguments) = result" with details in brackets. Ids appear
// in decimal: 8388609 is 0x800001 and 8388610 the next fresh id. The disconnect entry comes last,
// made by the Connection destructor.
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
    // SyncHostToHHWord swaps the two bytes of the word and is journaled with hexadecimal values.
    EXPECT_EQ(0x3412, SyncHostToHHWord(0x1234));
  }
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
  // Entry 0 is this session's connect.
  EXPECT_STREQ("ConnectConduit", VirtualHandheldJournalOperation(0));
  // An index one past the last entry gives null.
  EXPECT_EQ(nullptr, VirtualHandheldJournalText(static_cast<uint32_t>(expected.size())));
}

// A host that nobody traces turns the journal off: calls then leave no
// entry, the setting outlives a new folder, and turning it on again
// journals the next calls as before.
TEST(VirtualHandheld, AJournalTurnedOffRecordsNothingUntilTurnedOn) {
  // With the journal off, this session's connect, open, write, close and disconnect leave no
  // entries, yet the call counts still rise. After it is turned on again, the next session leaves
  // four entries: connect, open, close, disconnect.
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "ab"}});
  VirtualHandheldKeepJournal(0);
  // The journal setting outlives this new folder choice.
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  {
    Connection c;
    uint8_t h = c.Open();
    Write(h, "xyz", 15);
    SyncCloseDBEx(h, CloseDbFlags);
  }
  EXPECT_EQ(0u, VirtualHandheldJournalCount());
  EXPECT_EQ(nullptr, VirtualHandheldJournalText(0));
  EXPECT_EQ(1u, VirtualHandheldCallCount("WriteRecord")) << "the calls themselves still count";
  VirtualHandheldKeepJournal(1);
  {
    Connection c;
    uint8_t h = c.Open();
    SyncCloseDBEx(h, CloseDbFlags);
  }
  EXPECT_EQ(4u, VirtualHandheldJournalCount());
  // Entry 1 is the open; entry 0 is the connect.
  EXPECT_STREQ("OpenDatabase(KRVLog, card 0, mode 0xC0) = 0 [handle 1]", VirtualHandheldJournalText(1));
}

// The error names the missing folder; the existing handheld folder is then accepted.
TEST(VirtualHandheld, SetFolderRefusesAMissingFolder) {
  SessionHome home;
  EXPECT_NE(0, VirtualHandheldSetFolder((home.home() + "/absent").c_str()));
  EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find("absent"));
  EXPECT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
}

// ---- Durability: every answered change survives a killed process ---------

// Runs `body` in a child process and gives its exit status (-1 when it did
// not exit normally).  The child ends with 0 when `body` returns.
int RunChild(const std::function<void()>& body) {
  // Flushes the stdio buffers before the fork so output still pending is not written twice, once
  // by each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips exit handlers and static destructors, so the child does not run the test
    // framework's teardown in its copy of the process.
    _exit(0);
  }
  int status = 0;
  // -1 when the fork or the wait failed, or when the child ended by a signal rather than by
  // exiting.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Sorted names of the folder's entries, used to show that no .wal or .tmp file is left.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

enum StepKind { kAppend, kReplace, kDeleteAll, kAppInfo, kFinishUpload, kFinishPass };

// One change a child makes to the handheld; DoStep does it and ModelStep applies it to the
// expected holding.
struct Step {
  StepKind kind;
  std::string text;        // the record's or block's bytes
  uint8_t attributes = 0;  // of an appended or replacing record
  size_t seeded = 0;       // kReplace: the index of the seeded record replaced
};

// What the handheld holds: records as (text, attributes), and the block.
struct Holding {
  // Records in file order as (text, attributes), compared by value with what the next session
  // reads.
  std::vector<std::pair<std::string, uint8_t>> records;
  std::string appInfo;
  bool operator==(const Holding& other) const { return records == other.records && appInfo == other.appInfo; }
};

// Lets the test framework print a Holding when the comparison fails.
std::ostream& operator<<(std::ostream& out, const Holding& holding) {
  out << "{";
  for (const auto& record : holding.records) out << "\"" << record.first << "\"/" << int(record.second) << " ";
  return out << "info \"" << holding.appInfo << "\"}";
}

// The step done on the handheld through handle `h`.
int32_t DoStep(uint8_t h, const Step& step, const std::vector<HandheldRecord>& seeded) {
  switch (step.kind) {
    case kAppend:
      return Write(h, step.text, 3, 0, step.attributes);
    case kReplace:
      return Write(h, step.text, 3, seeded[step.seeded].uniqueId, step.attributes);
    case kDeleteAll:
      return DeleteAllRecords(h);
    case kAppInfo: {
      std::string block = step.text;
      AppInfoDescriptor info;
      memset(&info, 0, sizeof info);
      strcpy(info.dbName, kLog);
      info.buffer = reinterpret_cast<uint8_t*>(&block[0]);
      info.bufferSize = static_cast<uint16_t>(block.size());
      info.dataSize = static_cast<uint16_t>(block.size());
      return WriteAppInfoBlock(h, &info);
    }
    case kFinishUpload:
      return FinishUpload(h);
    case kFinishPass:
      return FinishPass(h);
  }
  // Reached only for a value outside the enum's six kinds.
  return -1;
}

// The step applied to the expected holding.
void ModelStep(Holding* holding, const Step& step, const std::vector<HandheldRecord>& seeded) {
  switch (step.kind) {
    case kAppend:
      holding->records.push_back({step.text, step.attributes});
      break;
    case kReplace:
      for (auto& record : holding->records) {
        if (record.first == seeded[step.seeded].data) record = {step.text, step.attributes};
      }
      break;
    case kDeleteAll:
      holding->records.clear();
      break;
    case kAppInfo:
      holding->appInfo = step.text;
      break;
    case kFinishUpload:
      for (auto& record : holding->records) record.second &= static_cast<uint8_t>(~0x40);
      break;
    case kFinishPass:
      break;
  }
}

// Reads the records and block through a handheld session, which applies any change log left by the
// killed child.
Holding ReadHolding(const SessionHome& home) {
  Holding holding;
  for (const HandheldRecord& record : home.ReadLog()) holding.records.push_back({record.data, record.attributes});
  holding.appInfo = home.ReadLogAppInfo();
  while (!holding.appInfo.empty() && holding.appInfo.back() == '\0') holding.appInfo.pop_back();
  return holding;
}

// Each case runs 2 × (steps + 4) children, one per call and per side of its work. Step i is call i
// + 3, after the connect (1) and the open (2). Example: with four steps, killed at call 4 before
// its work, only step 0 (call 3) counts; after its work, step 1 counts too.
TEST(VirtualHandheldDurability, AKilledProcessKeepsEveryAnsweredChangeExactlyOnce) {
  // A child connects, opens the log, does the steps, closes and
  // disconnects, and is ended at each call in turn, before or after the
  // call's work.  The next session must see exactly the changes of the calls
  // that had done their work.
  std::vector<Step> manyAppends;
  for (int i = 0; i < 30; ++i) manyAppends.push_back({kAppend, "entry " + std::to_string(i), 0, 0});
  struct Case {
    const char* why;
    std::vector<HandheldRecord> seed;
    std::vector<Step> steps;
  } cases[] = {
      {"appends around the end of a pass",
       {{1, 0x40, "seeded"}},
       {{kAppend, "a", 0, 0}, {kAppend, "b", 0x40, 0}, {kFinishPass, "", 0, 0}, {kAppend, "c", 0, 0}}},
      {"every kind of change",
       {{1, 0x40, "s1"}, {2, 0, "s2"}},
       {{kAppend, "a", 0x40, 0},
        {kReplace, "S2", 0, 1},
        {kAppInfo, "info", 0, 0},
        {kFinishUpload, "", 0, 0},
        {kDeleteAll, "", 0, 0},
        {kAppend, "b", 0, 0},
        {kAppInfo, "info 2", 0, 0},
        {kFinishPass, "", 0, 0}}},
      {"a long download", {}, manyAppends},
  };
  for (const Case& c : cases) {
    // Connect, open, the steps, close, disconnect.
    const uint32_t calls = static_cast<uint32_t>(c.steps.size()) + 4;
    // Every kill number is at most the number of calls the child makes, so the plan always ends
    // the child.
    for (uint32_t kill = 1; kill <= calls; ++kill) {
      for (int32_t when : {VirtualHandheldExitBeforeWork, VirtualHandheldExitAfterWork}) {
        SessionHome home;
        home.SeedLog("", c.seed);
        // Read through the handheld so the replace steps know the ids the seeded records received.
        std::vector<HandheldRecord> seeded = home.ReadLog();
        int status = RunChild([&] {
          VirtualHandheldExitAtCall("*", kill, when);
          uint32_t connection = 0;
          uint8_t h = 0;
          ConnectConduit(&connection);
          OpenDatabase(kLog, 0, &h, UploadOpenMode);
          for (const Step& step : c.steps) {
            // A failing step exits with 3, which the status check below reports as not ended by
            // the plan.
            if (DoStep(h, step, seeded) != 0) _exit(3);
          }
          SyncCloseDBEx(h, CloseDbFlags);
          DisconnectConduit(connection);
        });
        std::string at = std::string(c.why) + ": killed at call " + std::to_string(kill) +
                         (when == VirtualHandheldExitBeforeWork ? " before" : " after") + " its work";
        // The plan's own exit status proves the child was ended at the planned call, not by
        // finishing or by a failed step.
        ASSERT_EQ(kVirtualHandheldExitStatus, status) << at;

        Holding expected;
        for (const HandheldRecord& record : seeded) expected.records.push_back({record.data, record.attributes});
        for (size_t i = 0; i < c.steps.size(); ++i) {
          uint32_t call = static_cast<uint32_t>(i) + 3;
          // A call before the kill point did its work; the call at it did only when ended after
          // its work.
          if (call < kill || (call == kill && when == VirtualHandheldExitAfterWork)) {
            ModelStep(&expected, c.steps[i], seeded);
          }
        }
        EXPECT_EQ(expected, ReadHolding(home)) << at;
        // The next session folded the log in and nothing is left over.
        EXPECT_EQ(std::vector<std::string>({"KRVLog.pdb"}), FilesIn(home.handheld())) << at;
        // LoadLog reads the .pdb directly, so this shows the next session wrote the changes into
        // the file, not only replayed them.
        EXPECT_EQ(expected.records.size(), LoadLog(home).records.size()) << at;
      }
    }
  }
}

// 3000 appends with no close or disconnect: the change log alone must bring every record back, in
// write order.
TEST(VirtualHandheldDurability, ALongDownloadKilledBeforeTheCloseKeepsEveryRecord) {
  // Enough records for the change log to grow several times.
  const int kRecords = 3000;
  SessionHome home;
  home.SeedLog("", {});
  int status = RunChild([&] {
    uint32_t connection = 0;
    uint8_t h = 0;
    ConnectConduit(&connection);
    OpenDatabase(kLog, 0, &h, DownloadOpenMode);
    for (int i = 0; i < kRecords; ++i) {
      if (Write(h, "11/01/26  R 5.20 0:44:05 River loop entry " + std::to_string(i), 1) != 0) _exit(3);
    }
    // _Exit ends the child at once, without the handheld's close or disconnect.
    _Exit(kVirtualHandheldExitStatus);
  });
  ASSERT_EQ(kVirtualHandheldExitStatus, status);
  std::vector<std::string> texts = Texts(home.ReadLog());
  ASSERT_EQ(static_cast<size_t>(kRecords), texts.size());
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_EQ("11/01/26  R 5.20 0:44:05 River loop entry " + std::to_string(i), texts[static_cast<size_t>(i)]);
  }
}

// The entries of a change log without the zero bytes of space reserved after
// them (its last entry here ends in a record's text).
std::string SoundLog(const std::string& path) {
  std::string log = krvtest::ReadFileBytes(path);
  while (!log.empty() && log.back() == '\0') log.pop_back();
  return log;
}

// The change log of three abandoned appends is replayed, whole or damaged, over the original .pdb.
// Only entries that are whole and pass their checks are applied, a damaged base entry drops the
// whole log, and each open removes the log.
TEST(VirtualHandheldDurability, TheChangeLogKeepsOnlyItsSoundEntriesOnce) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "seeded"}});
  const std::string path = home.handheld() + "/KRVLog.pdb";
  const std::string pdb = krvtest::ReadFileBytes(path);
  const std::string last = "the last record";
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    ASSERT_EQ(0, Write(h, "a", 1));
    ASSERT_EQ(0, Write(h, "b", 2));
    ASSERT_EQ(0, Write(h, last, 3));
    c.Abandon();
  }
  const std::string log = SoundLog(path + ".wal");
  // Length, checksum, kind, id, attributes, category, bytes.
  const size_t lastEntry = log.size() - (8 + 7 + last.size());
  const std::vector<std::string> all = {"seeded", "a", "b", last};
  const std::vector<std::string> withoutLast = {"seeded", "a", "b"};

  struct Case {
    std::string why;
    std::string log;
    std::vector<std::string> expected;
  };
  std::vector<Case> cases = {{"the whole log", log, all}};
  // One case for each length that keeps 0 to 29 bytes of the last entry; none of them restores it.
  for (size_t cut = lastEntry; cut < log.size(); ++cut) {
    cases.push_back({"the last entry cut at byte " + std::to_string(cut - lastEntry), log.substr(0, cut),
                     withoutLast});
  }
  std::string flipped = log;
  flipped[log.size() - 1] ^= 0x01;
  cases.push_back({"the last entry's bytes altered", flipped, withoutLast});
  std::string badLength = log;
  // The first byte of the last entry's length field is overwritten.
  badLength[lastEntry] = '\x7F';
  cases.push_back({"the last entry's length altered", badLength, withoutLast});
  std::string otherBase = log;
  // Byte 9 lies in the base entry's body, just past its 8-byte length and checksum.
  otherBase[8 + 1] ^= 0x01;  // the size in the base entry, its checksum kept
  cases.push_back({"a base entry that fails its checksum", otherBase, {"seeded"}});
  cases.push_back({"an empty log", "", {"seeded"}});

  for (const Case& c : cases) {
    // Each case restores the original .pdb, so the earlier case's fold-in does not carry over.
    krvtest::WriteFileBytes(path, pdb);
    krvtest::WriteFileBytes(path + ".wal", c.log);
    EXPECT_EQ(c.expected, Texts(home.ReadLog())) << c.why;
    EXPECT_FALSE(krvtest::FileExists(path + ".wal")) << c.why;
  }

  // A log left by a write-back that put its changes in place (ended before
  // removing the log) belongs to the old file and is not applied again.
  krvtest::WriteFileBytes(path, pdb);
  // The first read folds the log in and writes all four records into the file.
  krvtest::WriteFileBytes(path + ".wal", log);
  EXPECT_EQ(all, Texts(home.ReadLog()));
  // The same log again, now beside the updated file: its base no longer matches, so the records
  // are not added a second time.
  krvtest::WriteFileBytes(path + ".wal", log);
  EXPECT_EQ(all, Texts(home.ReadLog()));
}

// A torn log, with the last 3 bytes cut, beside a blocked write-back. The open keeps the two sound
// records, and the new write follows "a" in place of the torn "torn" entry.
TEST(VirtualHandheldDurability, ChangesAfterATornEndFollowTheSoundEntries) {
  // The log cannot be folded in at the open (the temporary file cannot be
  // made), so the torn end is cut off and later changes follow the sound
  // entries.
  SessionHome home;
  home.SeedLog("", {{1, 0, "seeded"}});
  const std::string path = home.handheld() + "/KRVLog.pdb";
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    ASSERT_EQ(0, Write(h, "a", 1));
    ASSERT_EQ(0, Write(h, "torn", 1));
    c.Abandon();
  }
  std::string log = SoundLog(path + ".wal");
  // Cuts into the "torn" entry, leaving it unsound.
  krvtest::WriteFileBytes(path + ".wal", log.substr(0, log.size() - 3));
  krvtest::MakeDirs(path + ".tmp");
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    // Seeded plus "a"; the torn entry is not applied.
    EXPECT_EQ(2, Count(h));
    EXPECT_EQ(0, Write(h, "d", 1));
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
  }
  std::filesystem::remove(path + ".tmp");
  EXPECT_EQ(std::vector<std::string>({"seeded", "a", "d"}), Texts(home.ReadLog()));
}

// With a directory where the .wal should be, each kind of change answers
// VirtualHandheldWriteFailed, names the log path, and is not made in memory either: the count, the
// modified record and later the file all show the old state.
TEST(VirtualHandheldDurability, AChangeThatCannotBeLoggedIsNotMade) {
  struct Case {
    const char* why;
    std::function<int32_t(uint8_t)> change;
  } cases[] = {
      {"an append", [](uint8_t h) { return Write(h, "new", 1); }},
      {"the records deleted", [](uint8_t h) { return DeleteAllRecords(h); }},
      {"the marks cleared", [](uint8_t h) { return FinishUpload(h); }},
      {"the block written",
       [](uint8_t h) {
         uint8_t block[4] = {'a', 'b', 'c', 'd'};
         AppInfoDescriptor info;
         memset(&info, 0, sizeof info);
         strcpy(info.dbName, kLog);
         info.buffer = block;
         info.bufferSize = info.dataSize = 4;
         return WriteAppInfoBlock(h, &info);
       }},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog("", {{1, 0x40, "old"}});
    const std::string log = home.handheld() + "/KRVLog.pdb.wal";
    krvtest::MakeDirs(log);  // the log cannot be opened
    {
      Connection connection;
      uint8_t h = connection.Open();
      EXPECT_EQ(VirtualHandheldWriteFailed, c.change(h)) << c.why;
      EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find(log)) << c.why;
      EXPECT_EQ(1, Count(h)) << c.why;
      // The 0x40 mark survives, so a refused FinishUpload cleared nothing.
      EXPECT_EQ(std::vector<std::string>({"old"}), AllModified(h)) << c.why;
    }
    std::filesystem::remove(log);
    std::vector<HandheldRecord> records = home.ReadLog();
    ASSERT_EQ(1u, records.size()) << c.why;
    EXPECT_EQ(0x40, records[0].attributes) << c.why;
    EXPECT_EQ("", home.ReadLogAppInfo()) << c.why;
  }
}

TEST(VirtualHandheldDurability, ConnectRemovesLeftoverTemporaryFiles) {
  SessionHome home;
  home.SeedLog("", {{1, 0, "kept"}});
  struct Case {
    const char* name;
    bool kept;
  } cases[] = {
      {"KRVLog.pdb.tmp", false},
      {"Other.pdb.tmp", false},
      {"notes.tmp", true},
      {"KRVLog.pdb", true},
  };
  for (const Case& c : cases) {
    // The .pdb already exists from the seed, so only the other names get a file.
    if (std::string(c.name) != "KRVLog.pdb") krvtest::WriteFileBytes(home.handheld() + "/" + c.name, "half");
  }
  { Connection connection; }
  for (const Case& c : cases) EXPECT_EQ(c.kept, krvtest::FileExists(home.handheld() + "/" + c.name)) << c.name;
  EXPECT_EQ(std::vector<std::string>({"kept"}), Texts(home.ReadLog()));
}

// ---- The folder check: each database file read once ------------------------

// A database the folder check reported damaged.
struct Damage {
  std::string name;
  std::string reason;
};

// The folder check's callback; `context` is the vector passed to VirtualHandheldCheckFolder, and
// the texts are copied into it.
void CollectDamage(const char* name, const char* reason, void* context) {
  static_cast<std::vector<Damage>*>(context)->push_back(Damage{name, reason});
}

// Waits until the file at `path` was last changed long enough ago that the
// folder check keeps what it reads of it (the check keeps nothing of a file
// changed just before, whose later changes might not show in its times).
void WaitUntilSettled(const std::string& path) {
  // Polls every 10 ms, up to 400 times, about 4 seconds, before the failure is recorded.
  for (int i = 0; i < 400; ++i) {
    FileIdentity identity;
    if (FileIdentityOf(path, &identity) && IdentityShowsLaterChanges(identity, FileClockNow())) return;
    usleep(10000);
  }
  ADD_FAILURE() << path << " was changed too lately for its image to be kept";
}

// The check reports what the open would refuse, with the open's own reason,
// reads nothing else, and the session's first open takes the image it read.
TEST(VirtualHandheldFolderCheck, ReportsTheDamagedAndTheFirstOpenTakesTheImageItRead) {
  // Seeds a valid log, a 40-byte Junk.pdb and a text file that is not a database.
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "kept"}});
  krvtest::WriteFileBytes(home.handheld() + "/Junk.pdb", std::string(40, 'x'));
  krvtest::WriteFileBytes(home.handheld() + "/notes.txt", "not a database");
  WaitUntilSettled(home.handheld() + "/KRVLog.pdb");
  const uint32_t reads = VirtualHandheldFileReads();
  std::vector<Damage> damaged;
  ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), CollectDamage, &damaged));
  // One read each for the two .pdb files; notes.txt is not read.
  EXPECT_EQ(reads + 2, VirtualHandheldFileReads()) << "KRVLog.pdb and Junk.pdb";
  ASSERT_EQ(1u, damaged.size());
  EXPECT_EQ("Junk", damaged[0].name);
  // The reason the check reports is the one an open of that file gives: 40 bytes where a header
  // needs 78.
  EXPECT_EQ(home.handheld() + "/Junk.pdb: truncated: 40 bytes, a database header needs 78", damaged[0].reason);

  // The host chooses the same folder (here spelled with a trailing slash).
  ASSERT_EQ(0, VirtualHandheldSetFolder((home.handheld() + "/").c_str()));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(std::vector<std::string>({"kept"}), AllModified(h));
    // The first open of KRVLog used the kept image, so the read count has not moved.
    EXPECT_EQ(reads + 2, VirtualHandheldFileReads()) << "the open read the file again";
    uint8_t junk = 0;
    EXPECT_EQ(VirtualHandheldCorrupt, OpenDatabase("Junk", 0, &junk, UploadOpenMode));
    EXPECT_EQ(damaged[0].reason, VirtualHandheldLastError()) << "the open refuses it for the same reason";
  }
  // The image served its connection; the next one reads the file.
  {
    Connection c;
    c.Open();
    // Two more reads: the refused Junk open read its file, and this connection's open read KRVLog,
    // the image having served the previous connection.
    EXPECT_EQ(reads + 4, VirtualHandheldFileReads());
  }

  // A missing folder answers VirtualHandheldNoFolder, with no callback or context given.
  EXPECT_EQ(VirtualHandheldNoFolder, VirtualHandheldCheckFolder((home.home() + "/absent").c_str(), nullptr, nullptr));
  EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find("absent"));
}

// Whatever happens to the file between the check and the open, the open
// reads what the file holds then, not the image the check kept.
TEST(VirtualHandheldFolderCheck, AFileChangedAfterTheCheckIsReadAfresh) {
  // Each case takes the bytes of a file holding `text`, seeds "old" over it, runs the check and
  // then changes the file. The next open must read the changed file, or answer
  // VirtualHandheldNotFound when the file was removed.
  struct Case {
    const char* why;
    std::string text;  // the record the changed file holds; "" for no file
    void (*change)(const std::string& path, const std::string& bytes);
  } cases[] = {
      {"another file renamed into its place", "new",
       [](const std::string& path, const std::string& bytes) {
         krvtest::WriteFileBytes(path + ".other", bytes);
         std::filesystem::rename(path + ".other", path);
       }},
      {"rewritten in place to the same size, its modified time set back", "new",
       [](const std::string& path, const std::string& bytes) {
         // "new" and "old" are the same length, so the rewritten file keeps its size and, once its
         // time is set back, its modified time.
         ASSERT_EQ(bytes.size(), std::filesystem::file_size(path));
         std::filesystem::file_time_type modified = std::filesystem::last_write_time(path);
         FILE* file = fopen(path.c_str(), "r+b");
         ASSERT_NE(nullptr, file);
         EXPECT_EQ(bytes.size(), fwrite(bytes.data(), 1, bytes.size(), file));
         fclose(file);
         std::filesystem::last_write_time(path, modified);
       }},
      {"rewritten in place to another size", "newer",
       [](const std::string& path, const std::string& bytes) { krvtest::WriteFileBytes(path, bytes); }},
      {"removed", "", [](const std::string& path, const std::string&) { std::filesystem::remove(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SessionHome home;
    const std::string path = home.handheld() + "/KRVLog.pdb";
    home.SeedLog("", {{1, 0, c.text}});
    const std::string changed = krvtest::ReadFileBytes(path);
    // This seed is the state the check reads and keeps.
    home.SeedLog("", {{1, 0, "old"}});
    WaitUntilSettled(path);
    ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
    c.change(path, changed);
    // Chosen after the change, as the host would choose its folder before the session.
    ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
    Connection connection;
    uint8_t h = 0;
    if (c.text.empty()) {
      EXPECT_EQ(VirtualHandheldNotFound, OpenDatabase(kLog, 0, &h, UploadOpenMode));
      continue;
    }
    h = connection.Open();
    EXPECT_EQ(c.text, ReadByIndex(h, 0).data);
  }
}

// The check changes no file: a change log left by a killed process stays
// for the open, which replays it over the image the check kept.
TEST(VirtualHandheldFolderCheck, TheChangeLogIsLeftToTheOpen) {
  // An abandoned append leaves a .wal beside the .pdb. The check leaves both files as they were;
  // the next open replays the log over the kept image without reading the .pdb again, and the
  // write-back then removes the log.
  SessionHome home;
  home.SeedLog("", {{1, 0, "seeded"}});
  const std::string path = home.handheld() + "/KRVLog.pdb";
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    ASSERT_EQ(0, Write(h, "answered", 1));
    c.Abandon();
  }
  // Chosen again so the handheld state starts as in a new process, with the log still on disk.
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));  // as a new process would
  const std::vector<std::string> files = FilesIn(home.handheld());
  ASSERT_EQ(std::vector<std::string>({"KRVLog.pdb", "KRVLog.pdb.wal"}), files);
  const std::string pdb = krvtest::ReadFileBytes(path);
  const std::string log = krvtest::ReadFileBytes(path + ".wal");
  WaitUntilSettled(path);
  const uint32_t reads = VirtualHandheldFileReads();

  ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
  EXPECT_EQ(files, FilesIn(home.handheld()));
  EXPECT_EQ(pdb, krvtest::ReadFileBytes(path));
  EXPECT_EQ(log, krvtest::ReadFileBytes(path + ".wal"));

  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(2, Count(h));
    EXPECT_EQ("answered", ReadByIndex(h, 1).data);
  }
  // One read in all: the check's. The open took the kept image and replayed the log over it.
  EXPECT_EQ(reads + 1, VirtualHandheldFileReads()) << "the check's read only";
  EXPECT_EQ(std::vector<std::string>({"KRVLog.pdb"}), FilesIn(home.handheld()));
  EXPECT_EQ(std::vector<std::string>({"seeded", "answered"}), Texts(home.ReadLog()));
}

// What the check kept serves the next connection only: an image that
// connection does not open is let go, not kept for later ones.
TEST(VirtualHandheldFolderCheck, AnImageTheNextConnectionDoesNotOpenIsLetGo) {
  // In both cases the image the check kept is dropped before the next open, so that open reads the
  // file: one more read.
  struct Case {
    const char* why;
    void (*between)(const SessionHome& home);
  } cases[] = {
      {"the next connection ended without opening it", [](const SessionHome&) { Connection c; }},
      {"another folder was chosen",
       [](const SessionHome& home) {
         // Choosing another folder and then choosing this one again drops the image.
         ASSERT_EQ(0, VirtualHandheldSetFolder(home.user().c_str()));
         ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    SessionHome home;
    home.SeedLog("", {{1, 0, "seeded"}});
    WaitUntilSettled(home.handheld() + "/KRVLog.pdb");
    ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
    c.between(home);
    const uint32_t reads = VirtualHandheldFileReads();
    Connection connection;
    connection.Open();
    EXPECT_EQ(reads + 1, VirtualHandheldFileReads());
  }
}

// The kept images hold at most 8 MB of files: a bigger file is read again at
// its open rather than kept in memory for the whole session.
TEST(VirtualHandheldFolderCheck, AFilePastTheBudgetIsReadAgainAtItsOpen) {
  SessionHome home;
  // 4400 records of 2000 bytes are 8,800,000 bytes of record data, above the 8,388,608-byte (8 <<
  // 20) budget.
  std::vector<HandheldRecord> records(4400, HandheldRecord{1, 0, std::string(2000, 'r')});
  home.SeedLog("", records);
  WaitUntilSettled(home.handheld() + "/KRVLog.pdb");
  ASSERT_GT(std::filesystem::file_size(home.handheld() + "/KRVLog.pdb"), 8u << 20);
  ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
  const uint32_t reads = VirtualHandheldFileReads();
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  Connection c;
  c.Open();
  // The open read the file itself; the check kept no image of it.
  EXPECT_EQ(reads + 1, VirtualHandheldFileReads());
}

// ---- The fault plan: lost answers, exits, call counts ---------------------

TEST(VirtualHandheldFaultPlan, ALostAnswerKeepsTheWork) {
  // VirtualHandheldFailCallAfterWork does the call's work and then answers the planned code. The
  // second write is stored and the marks are cleared despite their failed answers.
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "changed"}});
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("WriteRecord", 9, 2));
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("FinishUpload", 5, 1));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(0, Write(h, "one", 1));
    EXPECT_EQ(9, Write(h, "two", 1));
    EXPECT_EQ(0, Write(h, "three", 1));
    EXPECT_EQ(5, FinishUpload(h));
    c.Abandon();  // the kept work does not depend on a clean close
  }
  std::vector<std::string> journal = home.Journal();
  // Entry 3 is the second write, after the connect, the open and the first write.
  EXPECT_EQ("WriteRecord(handle 1, id 0, category 1, size 3) = 9 [answer lost]", journal.at(3));
  // Entry 5 follows the three writes.
  EXPECT_EQ("FinishUpload(handle 1) = 5 [answer lost]", journal.at(5));
  std::vector<HandheldRecord> records = home.ReadLog();
  EXPECT_EQ(std::vector<std::string>({"changed", "one", "two", "three"}), Texts(records));
  EXPECT_EQ(0, records[0].attributes);

  // A call whose own work fails answers its own code.
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("WriteRecord", 9, 1));
  Connection c;
  uint8_t h = c.Open();
  VirtualHandheldClearJournal();
  // 0x123456 names no record, so the write answers its own code rather than 9; the journal shows
  // the id as 1193046.
  EXPECT_EQ(VirtualHandheldNotFound, Write(h, "x", 1, 0x123456));
  ASSERT_EQ(0, VirtualHandheldFailCallAfterWork("SyncGetDBRecordCount", 4, 1));
  uint16_t count = 0;
  EXPECT_EQ(4, SyncGetDBRecordCount(h, &count));
  // The four records are counted; the planned code happens to be 4 too.
  EXPECT_EQ(4, count);  // the read was done; only its answer was lost
  EXPECT_EQ(std::vector<std::string>({"WriteRecord(handle 1, id 1193046, category 1, size 1) = " +
                                          std::to_string(VirtualHandheldNotFound),
                                      "SyncGetDBRecordCount(handle 1) = 4 [answer lost]"}),
            home.Journal());
}

// VirtualHandheldExitAtCall ends the process at the nth call of the named operation, or of any
// operation for "*", before or after its work. What was answered before then is read back in the
// next session.
TEST(VirtualHandheldFaultPlan, ExitsEndTheProcessAtTheNamedCall) {
  struct Case {
    const char* why;
    const char* operation;
    uint32_t nth;
    int32_t when;
    std::vector<std::string> kept;
  } cases[] = {
      {"before the second write", "WriteRecord", 2, VirtualHandheldExitBeforeWork, {"one"}},
      {"after the second write", "WriteRecord", 2, VirtualHandheldExitAfterWork, {"one", "two"}},
      {"before the close", "SyncCloseDBEx", 1, VirtualHandheldExitBeforeWork, {"one", "two", "three"}},
      {"at the fourth call of any operation", "*", 4, VirtualHandheldExitBeforeWork, {"one"}},
  };
  for (const Case& c : cases) {
    SessionHome home;
    home.SeedLog("", {});
    int status = RunChild([&] {
      VirtualHandheldExitAtCall(c.operation, c.nth, c.when);
      uint32_t connection = 0;
      uint8_t h = 0;
      ConnectConduit(&connection);
      OpenDatabase(kLog, 0, &h, DownloadOpenMode);
      for (const char* text : {"one", "two", "three"}) Write(h, text, 1);
      SyncCloseDBEx(h, CloseDbFlags);
      DisconnectConduit(connection);
    });
    EXPECT_EQ(kVirtualHandheldExitStatus, status) << c.why;
    EXPECT_EQ(c.kept, Texts(home.ReadLog())) << c.why;
  }
}

TEST(VirtualHandheldFaultPlan, CountsEveryCallAndRefusesBadPlans) {
  SessionHome home;
  home.SeedLog("", {});
  // Choosing the folder starts the call counts from zero.
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  EXPECT_EQ(0u, VirtualHandheldCallCount("*"));
  ASSERT_EQ(0, VirtualHandheldFailCall("WriteRecord", 7, 2));
  {
    Connection c;
    uint8_t h = c.Open();
    Write(h, "one", 1);
    Write(h, "two", 1);  // fails by the plan, and counts
    SyncHostToHHWord(1);
  }
  EXPECT_EQ(2u, VirtualHandheldCallCount("WriteRecord"));
  EXPECT_EQ(1u, VirtualHandheldCallCount("ConnectConduit"));
  // SyncHostToHHWord is not counted, so "*" sums only the five handheld calls.
  EXPECT_EQ(5u, VirtualHandheldCallCount("*"));  // connect, open, two writes, disconnect
  EXPECT_EQ(0u, VirtualHandheldCallCount("SyncHostToHHWord"));
  EXPECT_EQ(0u, VirtualHandheldCallCount("NoSuchOperation"));
  VirtualHandheldClearCallCounts();
  EXPECT_EQ(0u, VirtualHandheldCallCount("*"));

  struct Case {
    const char* why;
    int32_t result;
  } refused[] = {
      {"lost answer: unknown operation", VirtualHandheldFailCallAfterWork("NoSuchOperation", 5, 1)},
      {"lost answer: any operation", VirtualHandheldFailCallAfterWork("*", 5, 1)},
      {"lost answer: code 0", VirtualHandheldFailCallAfterWork("WriteRecord", 0, 1)},
      {"lost answer: nth 0", VirtualHandheldFailCallAfterWork("WriteRecord", 5, 0)},
      {"exit: unknown operation", VirtualHandheldExitAtCall("NoSuchOperation", 1, VirtualHandheldExitBeforeWork)},
      {"exit: null operation", VirtualHandheldExitAtCall(nullptr, 1, VirtualHandheldExitBeforeWork)},
      {"exit: nth 0", VirtualHandheldExitAtCall("*", 0, VirtualHandheldExitBeforeWork)},
      {"exit: unknown time", VirtualHandheldExitAtCall("*", 1, 2)},
  };
  for (const Case& c : refused) EXPECT_NE(0, c.result) << c.why;
  // Nothing was planned by the refused calls.
  Connection c;
  uint8_t h = c.Open();
  // The write succeeds, so none of the refused calls left a plan behind.
  EXPECT_EQ(0, Write(h, "three", 1));
}

}  // namespace

namespace {

// A handheld session with KRVLog open for writing, for calling one
// operation at a time.
struct OpenLog {
  uint32_t connection = 0;
  uint8_t handle = 0;
};

}  // namespace

// An exception inside the host (here a failed allocation, planned) never
// reaches the conduit: the operation answers VirtualHandheldHostFailure,
// does none of its work and leaves no journal entry, and the same call made
// again works.
TEST(VirtualHandheldFaultPlan, AnExceptionInTheHostBecomesAnErrorCode) {
  // Each case plans a throw at the first call of one operation, checks the HostFailure answer and
  // the unchanged journal length, and repeats the call, which must answer 0. Each runs in a fresh
  // home with a connection and open handle, except the ConnectConduit case.
  struct Case {
    const char* operation;
    std::function<int32_t(OpenLog*)> call;
    const char* why;
  } cases[] = {
      {"ConnectConduit", [](OpenLog* s) { return ConnectConduit(&s->connection); }, "a new connection"},
      {"DisconnectConduit", [](OpenLog* s) { return DisconnectConduit(s->connection); }, "the end of a session"},
      {"OpenDatabase", [](OpenLog*) { uint8_t h = 0; return OpenDatabase(kLog, 0, &h, UploadOpenMode); },
       "a database loaded"},
      {"CreateDatabase",
       [](OpenLog*) {
         CreateDbDescriptor d;
         memset(&d, 0, sizeof d);
         strcpy(d.dbName, "Other");
         return CreateDatabase(&d);
       },
       "a database created: the second call finds no file left by the first"},
      {"SyncCloseDBEx", [](OpenLog* s) { return SyncCloseDBEx(s->handle, CloseDbFlags); }, "a close"},
      {"SyncGetDBRecordCount", [](OpenLog* s) { uint16_t n = 0; return SyncGetDBRecordCount(s->handle, &n); },
       "a count"},
      {"ReadRecordByIndex", [](OpenLog* s) { return ReadByIndex(s->handle, 0).result; }, "a read"},
      {"ReadNextModifiedRecord", [](OpenLog* s) { return ReadModified(s->handle).result; },
       "a modified read: the first call moved no cursor"},
      {"WriteRecord", [](OpenLog* s) { return Write(s->handle, "x", 1); }, "a record write"},
      {"WriteAppInfoBlock",
       [](OpenLog* s) {
         uint8_t block[4] = {1, 2, 3, 4};
         AppInfoDescriptor d;
         memset(&d, 0, sizeof d);
         d.buffer = block;
         d.dataSize = sizeof block;
         return WriteAppInfoBlock(s->handle, &d);
       },
       "a block write"},
      {"ReadAppInfoBlock",
       [](OpenLog* s) {
         uint8_t block[64];
         AppInfoDescriptor d;
         memset(&d, 0, sizeof d);
         d.buffer = block;
         d.bufferSize = sizeof block;
         return ReadAppInfoBlock(s->handle, &d);
       },
       "a block read"},
      {"DeleteAllRecords", [](OpenLog* s) { return DeleteAllRecords(s->handle); }, "a purge"},
      {"FinishUpload", [](OpenLog* s) { return FinishUpload(s->handle); }, "the marks cleared"},
      {"FinishPass", [](OpenLog* s) { return FinishPass(s->handle); }, "the end of a pass"},
  };
  for (const Case& c : cases) {
    SessionHome home;
    // Seeded with an app info block so the block read has one to return.
    home.SeedLog("app", {{1, 0x40, "changed"}});
    OpenLog session;
    if (strcmp(c.operation, "ConnectConduit") != 0) {
      ASSERT_EQ(0, ConnectConduit(&session.connection)) << c.why;
      ASSERT_EQ(0, OpenDatabase(kLog, 0, &session.handle, UploadOpenMode)) << c.why;
    }
    // Planned after the setup, so the connect and open above do not hit it.
    ASSERT_EQ(0, VirtualHandheldThrowAtCall(c.operation, 1)) << c.why;
    uint32_t journaled = VirtualHandheldJournalCount();
    EXPECT_EQ(VirtualHandheldHostFailure, c.call(&session)) << c.why;
    EXPECT_EQ(journaled, VirtualHandheldJournalCount()) << c.why;
    // The second CreateDatabase succeeds only because the first left no file; the second close
    // succeeds only because the first did not close the handle.
    EXPECT_EQ(0, c.call(&session)) << c.why;
    if (strcmp(c.operation, "DisconnectConduit") != 0 && strcmp(c.operation, "ConnectConduit") != 0) {
      // Ends the session the case opened; the disconnect case has already ended it.
      EXPECT_EQ(0, DisconnectConduit(session.connection)) << c.why;
    }
    if (strcmp(c.operation, "WriteRecord") == 0) {
      // Only the second write is on the handheld.
      EXPECT_EQ(std::vector<std::string>({"changed", "x"}), Texts(home.ReadLog())) << c.why;
    }
  }
  EXPECT_NE(0, VirtualHandheldThrowAtCall("NoSuchOperation", 1));
  // A throw plan for an unknown operation or an nth of 0 is refused.
  EXPECT_NE(0, VirtualHandheldThrowAtCall("WriteRecord", 0));
}
