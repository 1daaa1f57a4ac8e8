// The virtual handheld's durability: every answered change survives a killed
// process, once, through the change log.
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

// ---- Durability: every answered change survives a killed process ---------


enum StepKind { kAppend, kReplace, kDeleteAll, kAppInfo, kFinishUpload, kFinishPass };

struct Step {
  StepKind kind;
  std::string text;        // the record's or block's bytes
  uint8_t attributes = 0;  // of an appended or replacing record
  size_t seeded = 0;       // kReplace: the index of the seeded record replaced
};

// What the handheld holds: records as (text, attributes), and the block.
struct Holding {
  std::vector<std::pair<std::string, uint8_t>> records;
  std::string appInfo;
  bool operator==(const Holding& other) const { return records == other.records && appInfo == other.appInfo; }
};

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

Holding ReadHolding(const SessionHome& home) {
  Holding holding;
  for (const HandheldRecord& record : home.ReadLog()) holding.records.push_back({record.data, record.attributes});
  holding.appInfo = home.ReadLogAppInfo();
  while (!holding.appInfo.empty() && holding.appInfo.back() == '\0') holding.appInfo.pop_back();
  return holding;
}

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
    for (uint32_t kill = 1; kill <= calls; ++kill) {
      for (int32_t when : {VirtualHandheldExitBeforeWork, VirtualHandheldExitAfterWork}) {
        SessionHome home;
        home.SeedLog("", c.seed);
        std::vector<HandheldRecord> seeded = home.ReadLog();
        int status = RunChild([&] {
          VirtualHandheldExitAtCall("*", kill, when);
          uint32_t connection = 0;
          uint8_t h = 0;
          ConnectConduit(&connection);
          OpenDatabase(kLog, 0, &h, UploadOpenMode);
          for (const Step& step : c.steps) {
            if (DoStep(h, step, seeded) != 0) _exit(3);
          }
          SyncCloseDBEx(h, CloseDbFlags);
          DisconnectConduit(connection);
        });
        std::string at = std::string(c.why) + ": killed at call " + std::to_string(kill) +
                         (when == VirtualHandheldExitBeforeWork ? " before" : " after") + " its work";
        ASSERT_EQ(kVirtualHandheldExitStatus, status) << at;

        Holding expected;
        for (const HandheldRecord& record : seeded) expected.records.push_back({record.data, record.attributes});
        for (size_t i = 0; i < c.steps.size(); ++i) {
          uint32_t call = static_cast<uint32_t>(i) + 3;
          if (call < kill || (call == kill && when == VirtualHandheldExitAfterWork)) {
            ModelStep(&expected, c.steps[i], seeded);
          }
        }
        EXPECT_EQ(expected, ReadHolding(home)) << at;
        // The next session folded the log in and nothing is left over.
        EXPECT_EQ(std::vector<std::string>({"KRVLog.pdb"}), FilesIn(home.handheld())) << at;
        EXPECT_EQ(expected.records.size(), LoadLog(home).records.size()) << at;
      }
    }
  }
}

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
  for (size_t cut = lastEntry; cut < log.size(); ++cut) {
    cases.push_back({"the last entry cut at byte " + std::to_string(cut - lastEntry), log.substr(0, cut),
                     withoutLast});
  }
  std::string flipped = log;
  flipped[log.size() - 1] ^= 0x01;
  cases.push_back({"the last entry's bytes altered", flipped, withoutLast});
  std::string badLength = log;
  badLength[lastEntry] = '\x7F';
  cases.push_back({"the last entry's length altered", badLength, withoutLast});
  std::string otherBase = log;
  otherBase[8 + 1] ^= 0x01;  // the size in the base entry, its checksum kept
  cases.push_back({"a base entry that fails its checksum", otherBase, {"seeded"}});
  cases.push_back({"an empty log", "", {"seeded"}});

  for (const Case& c : cases) {
    krvtest::WriteFileBytes(path, pdb);
    krvtest::WriteFileBytes(path + ".wal", c.log);
    EXPECT_EQ(c.expected, Texts(home.ReadLog())) << c.why;
    EXPECT_FALSE(krvtest::FileExists(path + ".wal")) << c.why;
  }

  // A log left by a write-back that put its changes in place (ended before
  // removing the log) belongs to the old file and is not applied again.
  krvtest::WriteFileBytes(path, pdb);
  krvtest::WriteFileBytes(path + ".wal", log);
  EXPECT_EQ(all, Texts(home.ReadLog()));
  krvtest::WriteFileBytes(path + ".wal", log);
  EXPECT_EQ(all, Texts(home.ReadLog()));
}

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
  krvtest::WriteFileBytes(path + ".wal", log.substr(0, log.size() - 3));
  krvtest::MakeDirs(path + ".tmp");
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    EXPECT_EQ(2, Count(h));
    EXPECT_EQ(0, Write(h, "d", 1));
    EXPECT_EQ(0, SyncCloseDBEx(h, CloseDbFlags));
  }
  std::filesystem::remove(path + ".tmp");
  EXPECT_EQ(std::vector<std::string>({"seeded", "a", "d"}), Texts(home.ReadLog()));
}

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
    if (std::string(c.name) != "KRVLog.pdb") krvtest::WriteFileBytes(home.handheld() + "/" + c.name, "half");
  }
  { Connection connection; }
  for (const Case& c : cases) EXPECT_EQ(c.kept, krvtest::FileExists(home.handheld() + "/" + c.name)) << c.name;
  EXPECT_EQ(std::vector<std::string>({"kept"}), Texts(home.ReadLog()));
}

}  // namespace
