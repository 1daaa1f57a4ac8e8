// What the virtual handheld's tests share: records read and written
// through the Sync Manager calls, a session on the handheld, the training
// log's .pdb file, and a child process for the tests that kill one.
#ifndef KRV_TESTS_VIRTUAL_HANDHELD_SUPPORT_H
#define KRV_TESTS_VIRTUAL_HANDHELD_SUPPORT_H

#include <gtest/gtest.h>

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"
#include "platform/sync_manager.h"
#include "tests/support/session_home.h"

namespace krvtest {

inline constexpr char kLog[] = "KRVLog";

// One record read through a descriptor.
struct Read {
  int32_t result = -1;
  uint32_t id = 0;
  uint16_t index = 0;
  uint8_t attributes = 0;
  int category = -1;
  uint32_t size = 0;
  std::string data;
};

Read ReadByIndex(uint8_t handle, uint16_t index);
Read ReadModified(uint8_t handle);

// The texts of every modified record one open delivers.
std::vector<std::string> AllModified(uint8_t handle);

int32_t Write(uint8_t handle, const std::string& data, int category, uint32_t id = 0, uint8_t attributes = 0,
              uint32_t* newId = nullptr);

uint16_t Count(uint8_t handle);

std::vector<std::string> Texts(const std::vector<HandheldRecord>& records);

// A session on the handheld of `home`: connects on construction,
// disconnects on destruction unless told otherwise.
class Connection {
 public:
  Connection() { EXPECT_EQ(0, ConnectConduit(&id_)); }
  ~Connection() {
    if (open_) DisconnectConduit(id_);
  }
  int32_t Disconnect() {
    open_ = false;
    return DisconnectConduit(id_);
  }
  void Abandon() { open_ = false; }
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

PdbDatabase LoadLog(const SessionHome& home);

extern const std::vector<HandheldRecord> kThreeRecords;

// Runs `body` in a child process and gives its exit status (-1 when it did
// not exit normally).  The child ends with 0 when `body` returns.
int RunChild(const std::function<void()>& body);

// The names of the files in `folder`, sorted.
std::vector<std::string> FilesIn(const std::string& folder);

}  // namespace krvtest

#endif
