/*
 * Builds and drives the handheld side of the upload benchmarks. The UploadHome constructor makes a
 * temporary root with handheld and user folders, points the virtual handheld at the handheld
 * folder and seeds KRVLog through SeedChangedLog, which uses LogHeaderBlock and numbered route and
 * entry lines. RunUpload and ReadAllRecords each connect and do their work. They then re-point the
 * virtual handheld at the same folder and clear its journal, so the seeded change marks survive
 * for the next run.
 */
#include "bench/support/upload_fixture.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "host/handheld_access/handheld_access.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/sync_manager/virtual_handheld.h"
#include "passes/session.h"
#include "passes/upload_pass.h"
#include "platform/host_records.h"
#include "platform/sync_manager.h"

namespace krvbench {
namespace {

const char kLogName[] = "KRVLog";
const uint8_t kChanged = 0x40;

// Any nonzero result throws, with the call's name, the code and the virtual handheld's last error
// text.
void Check(int32_t result, const char* what) {
  if (result != 0) {
    throw std::runtime_error(std::string(what) + " failed with " + std::to_string(result) + ": " +
                             VirtualHandheldLastError());
  }
}

}  // namespace

// A block with two sports, day-first dates and two keywords.
std::string LogHeaderBlock() {
  std::string block(1626, '\0');
  memcpy(&block[2], "None", 4);
  block[278] = ' ';
  block[294] = ' ';
  memcpy(&block[2 + 16 * 1], "Run", 3);
  block[278 + 1] = 'R';
  block[294 + 1] = 1;
  block[310 + 1] = 1;
  memcpy(&block[2 + 16 * 2], "Bike", 4);
  block[278 + 2] = 'B';
  block[294 + 2] = 2;
  block[310 + 2] = 4;
  block[275] = 1;
  memcpy(&block[326], "Shoe", 4);
  memcpy(&block[966], "Pegasus", 7);
  memcpy(&block[326 + 32], "Weather", 7);
  memcpy(&block[966 + 32], "Sunny", 5);
  block[1606 + 1] = 1;
  return block;
}

void SeedChangedLog(uint32_t entries, uint32_t routes) {
  std::vector<HandheldRecordView> records;
  records.reserve(routes + entries);
  // One record is reused for every push; push_back copies it, so later changes to its category or
  // data leave earlier records alone.
  HandheldRecordView record;
  record.attributes = kChanged;
  record.category = 15;
  for (uint32_t i = 0; i < routes; ++i) {
    record.data = TrainingLogRecord(0, "Route " + std::to_string(i) + "\t5.2\trolling hills");
    records.push_back(record);
  }
  record.category = 1;
  char line[96];
  for (uint32_t i = 0; i < entries; ++i) {
    // Day runs 1 to 28, month steps every 28 entries and year every 336, cycling over 30 years: i
    // = 0 gives 01/01/00, i = 28 gives 01/02/00, i = 336 gives 01/01/01.
    unsigned day = 1 + i % 28, month = 1 + (i / 28) % 12, year = (i / 336) % 30;
    snprintf(line, sizeof line, "%02u/%02u/%02u\t\tR\t%u.%u\t41:10\tEasy run along the river", day, month,
             year, 3 + i % 10, i % 10);
    // For i = 0, (96 << 9) | (1 << 5) | 1 = 49185; the largest year, 29, gives at most 64412, so
    // the value fits 16 bits.
    uint16_t packed = static_cast<uint16_t>(((year + 96) << 9) | (month << 5) | day);
    record.data = TrainingLogRecord(packed, line);
    records.push_back(record);
  }
  std::string error;
  if (!CreateTrainingLog(LogHeaderBlock(), records, &error)) throw std::runtime_error(error);
  VirtualHandheldClearJournal();
}

UploadHome::UploadHome(uint32_t entries, uint32_t routes) {
  char pattern[] = "/tmp/krv-upload-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  handheld_ = root_ + "/handheld";
  // The trailing slash lets UploadFile append the file name directly.
  user_ = root_ + "/user/";
  std::filesystem::create_directories(handheld_);
  std::filesystem::create_directories(user_);
  // This must come before seeding, because SeedChangedLog makes KRVLog in the folder in use.
  Check(VirtualHandheldSetFolder(handheld_.c_str()), "VirtualHandheldSetFolder");
  SeedChangedLog(entries, routes);
}

UploadHome::~UploadHome() {
  std::error_code ignored;
  // Removal errors go to `ignored` instead of throwing out of the destructor.
  std::filesystem::remove_all(root_, ignored);
}

UploadOutcome UploadHome::RunUpload(int32_t syncType, uint32_t* uploadedCount) {
  SyncProperties properties;
  memset(&properties, 0, sizeof properties);
  properties.syncType = syncType;
  memcpy(properties.userFolder, user_.c_str(), user_.size() + 1);

  uint32_t connection = 0;
  Check(ConnectConduit(&connection), "ConnectConduit");
  SyncSession session;
  BeginSyncSession(&session, &properties);
  UploadOutcome outcome = RunUploadPass(&session);
  *uploadedCount = session.uploadedCount;
  // Forget the open database without writing it back, and the change log
  // that kept what the pass answered (the full upload's cleared marks): the
  // next upload finds every mark again.
  Check(VirtualHandheldSetFolder(handheld_.c_str()), "VirtualHandheldSetFolder");
  std::error_code ignored;
  std::filesystem::remove(handheld_ + "/" + kLogName + ".pdb.wal", ignored);
  DisconnectConduit(connection);
  VirtualHandheldClearJournal();
  HotSyncLogClear();
  return outcome;
}

uint32_t UploadHome::ReadAllRecords() {
  uint32_t connection = 0;
  Check(ConnectConduit(&connection), "ConnectConduit");
  uint8_t handle = 0;
  Check(OpenDatabase(kLogName, 0, &handle, 0xC0), "OpenDatabase");
  uint16_t count = 0;
  Check(SyncGetDBRecordCount(handle, &count), "SyncGetDBRecordCount");
  uint8_t buffer[2048];
  RecordDescriptor read;
  memset(&read, 0, sizeof read);
  read.dbHandle = handle;
  read.buffer = buffer;
  read.bufferSize = sizeof buffer;
  uint32_t done = 0;
  // Only reads that return 0 are counted, so a failed read lowers the result instead of stopping
  // the loop.
  for (uint32_t index = 0; index < count; ++index) {
    read.recordIndex = static_cast<uint16_t>(index);
    if (ReadRecordByIndex(&read) == 0) ++done;
  }
  // Re-pointing the folder drops the open database before disconnecting, as RunUpload does.
  Check(VirtualHandheldSetFolder(handheld_.c_str()), "VirtualHandheldSetFolder");
  DisconnectConduit(connection);
  VirtualHandheldClearJournal();
  return done;
}

}  // namespace krvbench
