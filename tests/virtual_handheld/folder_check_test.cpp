// The virtual handheld's folder check: each database file read once, the
// damaged ones reported, and files changed after the check read afresh.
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

// ---- The folder check: each database file read once ------------------------

// A database the folder check reported damaged.
struct Damage {
  std::string name;
  std::string reason;
};

void CollectDamage(const char* name, const char* reason, void* context) {
  static_cast<std::vector<Damage>*>(context)->push_back(Damage{name, reason});
}

// Waits until the file at `path` was last changed long enough ago that the
// folder check keeps what it reads of it (the check keeps nothing of a file
// changed just before, whose later changes might not show in its times).
void WaitUntilSettled(const std::string& path) {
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
  SessionHome home;
  home.SeedLog("", {{1, 0x40, "kept"}});
  krvtest::WriteFileBytes(home.handheld() + "/Junk.pdb", std::string(40, 'x'));
  krvtest::WriteFileBytes(home.handheld() + "/notes.txt", "not a database");
  WaitUntilSettled(home.handheld() + "/KRVLog.pdb");
  const uint32_t reads = VirtualHandheldFileReads();
  std::vector<Damage> damaged;
  ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), CollectDamage, &damaged));
  EXPECT_EQ(reads + 2, VirtualHandheldFileReads()) << "KRVLog.pdb and Junk.pdb";
  ASSERT_EQ(1u, damaged.size());
  EXPECT_EQ("Junk", damaged[0].name);
  EXPECT_EQ(home.handheld() + "/Junk.pdb: truncated: 40 bytes, a database header needs 78", damaged[0].reason);

  // The host chooses the same folder (here spelled with a trailing slash).
  ASSERT_EQ(0, VirtualHandheldSetFolder((home.handheld() + "/").c_str()));
  {
    Connection c;
    uint8_t h = c.Open();
    EXPECT_EQ(std::vector<std::string>({"kept"}), AllModified(h));
    EXPECT_EQ(reads + 2, VirtualHandheldFileReads()) << "the open read the file again";
    uint8_t junk = 0;
    EXPECT_EQ(VirtualHandheldCorrupt, OpenDatabase("Junk", 0, &junk, UploadOpenMode));
    EXPECT_EQ(damaged[0].reason, VirtualHandheldLastError()) << "the open refuses it for the same reason";
  }
  // The image served its connection; the next one reads the file.
  {
    Connection c;
    c.Open();
    EXPECT_EQ(reads + 4, VirtualHandheldFileReads());
  }

  EXPECT_EQ(VirtualHandheldNoFolder, VirtualHandheldCheckFolder((home.home() + "/absent").c_str(), nullptr, nullptr));
  EXPECT_NE(std::string::npos, std::string(VirtualHandheldLastError()).find("absent"));
}

// Whatever happens to the file between the check and the open, the open
// reads what the file holds then, not the image the check kept.
TEST(VirtualHandheldFolderCheck, AFileChangedAfterTheCheckIsReadAfresh) {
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
    home.SeedLog("", {{1, 0, "old"}});
    WaitUntilSettled(path);
    ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
    c.change(path, changed);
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
  SessionHome home;
  home.SeedLog("", {{1, 0, "seeded"}});
  const std::string path = home.handheld() + "/KRVLog.pdb";
  {
    Connection c;
    uint8_t h = c.Open(DownloadOpenMode);
    ASSERT_EQ(0, Write(h, "answered", 1));
    c.Abandon();
  }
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
  EXPECT_EQ(reads + 1, VirtualHandheldFileReads()) << "the check's read only";
  EXPECT_EQ(std::vector<std::string>({"KRVLog.pdb"}), FilesIn(home.handheld()));
  EXPECT_EQ(std::vector<std::string>({"seeded", "answered"}), Texts(home.ReadLog()));
}

// What the check kept serves the next connection only: an image that
// connection does not open is let go, not kept for later ones.
TEST(VirtualHandheldFolderCheck, AnImageTheNextConnectionDoesNotOpenIsLetGo) {
  struct Case {
    const char* why;
    void (*between)(const SessionHome& home);
  } cases[] = {
      {"the next connection ended without opening it", [](const SessionHome&) { Connection c; }},
      {"another folder was chosen",
       [](const SessionHome& home) {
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
  std::vector<HandheldRecord> records(4400, HandheldRecord{1, 0, std::string(2000, 'r')});
  home.SeedLog("", records);
  WaitUntilSettled(home.handheld() + "/KRVLog.pdb");
  ASSERT_GT(std::filesystem::file_size(home.handheld() + "/KRVLog.pdb"), 8u << 20);
  ASSERT_EQ(0, VirtualHandheldCheckFolder(home.handheld().c_str(), nullptr, nullptr));
  const uint32_t reads = VirtualHandheldFileReads();
  ASSERT_EQ(0, VirtualHandheldSetFolder(home.handheld().c_str()));
  Connection c;
  c.Open();
  EXPECT_EQ(reads + 1, VirtualHandheldFileReads());
}

}  // namespace
