// The served handheld keeps what it answered: each change a DlpDevice
// answers is in the database's change log before the answer, so that a
// device process killed right after an answer loses nothing, and the
// virtual handheld's next load of the database replays the log to what a
// clean close would have written.  A log left beside a database keeps the
// device from opening it until the log is folded in.
#include <gtest/gtest.h>

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "host/handheld_access/handheld_access.h"
#include "host/netsync/device/dlp_device.h"
#include "host/pdb/change_log_format.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/virtual_handheld.h"
#include "tests/network/seeded_handheld.h"
#include "tests/support/test_support.h"

namespace {

using nettest::MakeRecord;
using nettest::SeedTrainingLog;

std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Answers `request` and returns its error code.
uint16_t Ask(DlpDevice* device, const DlpRequest& request) {
  DlpResponse response;
  device->Answer(request, &response);
  return response.errorCode;
}

DlpWriteRecordRequest Write(uint32_t id, uint8_t attributes, uint8_t category, const std::string& text) {
  DlpWriteRecordRequest write;
  write.handle = 1;
  write.recordId = id;
  write.attributes = attributes;
  write.category = category;
  write.data = Bytes(text);
  return write;
}

DlpDeleteRecordRequest Delete(uint8_t flags, uint32_t id) {
  DlpDeleteRecordRequest remove;
  remove.handle = 1;
  remove.flags = flags;
  remove.recordId = id;
  return remove;
}

// What a database holds, as text to compare (not its dates or
// modification number, which a write-back sets).
std::string Contents(const std::string& folder) {
  PdbDatabase database;
  std::string error;
  if (LoadPdbFile(folder + "/KRVLog.pdb", &database, &error) != PdbOk) return "unreadable: " + error;
  std::string text = "app " + std::string(database.appInfo.begin(), database.appInfo.end()) + "; sort " +
                     std::string(database.sortInfo.begin(), database.sortInfo.end()) + ";";
  for (const PdbRecord& record : database.records) {
    text += " [" + std::to_string(record.uniqueId) + " " + std::to_string(record.attributes) + " " +
            std::to_string(record.category) + " " + std::string(record.data.begin(), record.data.end()) + "]";
  }
  return text;
}

struct ChangeCase {
  const char* what;
  std::vector<DlpRequest> requests;
};

// Opens KRVLog for writing as handle 1, answers the requests (each must
// succeed), then closes everything (`close`) or ends the process at once,
// as a kill would (the answers have left).
void Serve(const std::string& folder, const std::vector<DlpRequest>& requests, bool close) {
  DlpUserInfo user;
  DlpDevice* device = new DlpDevice(folder, user);
  DlpOpenDbRequest open;
  open.mode = kDlpOpenRead | kDlpOpenWrite;
  open.name = "KRVLog";
  if (Ask(device, open) != DlpErrorNone) _exit(3);
  for (const DlpRequest& request : requests) {
    if (Ask(device, request) != DlpErrorNone) _exit(4);
  }
  if (!close) _exit(0);  // no destructor, nothing written back
  if (!device->CloseAll()) _exit(5);
  delete device;
  _exit(0);
}

int ServeInChild(const std::string& folder, const std::vector<DlpRequest>& requests, bool close) {
  fflush(nullptr);
  pid_t child = fork();
  if (child == 0) Serve(folder, requests, close);
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(DlpDeviceChanges, AKilledDeviceKeepsEveryChangeItAnswered) {
  DlpWriteSortBlockRequest sort;
  sort.handle = 1;
  sort.data = Bytes("by date");
  DlpWriteAppBlockRequest app;
  app.handle = 1;
  app.data = Bytes("sports");
  DlpResetSyncFlagsRequest reset;
  reset.handle = 1;
  DlpCleanUpDatabaseRequest cleanUp;
  cleanUp.handle = 1;
  const std::vector<ChangeCase> cases = {
      {"records appended", {Write(0, 0x40, 2, "new run"), Write(0, 0x40, 1, "new swim")}},
      {"a record replaced, one added with its own id", {Write(0x101, 0x40, 4, "swim 2km"), Write(0x900, 0, 2, "kept id")}},
      {"the blocks written", {app, sort}},
      {"a record deleted", {Delete(0, 0x103)}},
      {"a category deleted", {Delete(kDlpDeleteCategory, 1)}},
      {"every record deleted, then one written", {Delete(kDlpDeleteAll, 0), Write(0, 0x40, 1, "fresh")}},
      {"the marks cleared", {reset}},
      {"the deleted records purged", {cleanUp}},
  };
  for (const ChangeCase& c : cases) {
    krvtest::TempDir dir;
    std::string closed = dir / "closed";
    std::string killed = dir / "killed";
    krvtest::MakeDirs(closed);
    krvtest::MakeDirs(killed);
    SeedTrainingLog(closed);
    SeedTrainingLog(killed);
    const std::string before = Contents(killed);
    ASSERT_EQ(0, ServeInChild(closed, c.requests, true)) << c.what;
    ASSERT_EQ(0, ServeInChild(killed, c.requests, false)) << c.what;
    ASSERT_NE(before, Contents(closed)) << c.what << ": the case changes nothing";

    // The virtual handheld's load replays what the killed device logged.
    ASSERT_EQ(0, VirtualHandheldSetFolder(killed.c_str()));
    HandheldDatabaseView view;
    std::string error;
    ASSERT_TRUE(ReadHandheldDatabase("KRVLog", &view, &error)) << c.what << ": " << error;
    EXPECT_EQ(Contents(closed), Contents(killed)) << c.what;
    EXPECT_FALSE(krvtest::FileExists(killed + "/KRVLog.pdb.wal")) << c.what << ": the log was not folded in";
  }
}

TEST(DlpDeviceChanges, ADatabaseWithALogLeftIsNotOpenedUntilTheLogIsFoldedIn) {
  krvtest::TempDir dir;
  std::string folder = dir.path();
  SeedTrainingLog(folder);
  ASSERT_EQ(0, ServeInChild(folder, {Write(0, 0x40, 2, "new run")}, false));
  std::string log = krvtest::ReadFileBytes(folder + "/KRVLog.pdb.wal");
  ASSERT_FALSE(log.empty());

  DlpUserInfo user;
  DlpDevice device(folder, user);
  DlpOpenDbRequest open;
  open.mode = kDlpOpenRead | kDlpOpenWrite;
  open.name = "KRVLog";
  EXPECT_EQ(DlpErrorCannotOpen, Ask(&device, open));
  EXPECT_NE(std::string::npos, device.lastError().find("KRVLog.pdb.wal")) << device.lastError();
  EXPECT_EQ(log, krvtest::ReadFileBytes(folder + "/KRVLog.pdb.wal"));
}

}  // namespace
