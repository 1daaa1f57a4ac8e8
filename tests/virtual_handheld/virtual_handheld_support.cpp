/*
 * Wraps the Sync Manager record calls so tests can read and write records of an open database as
 * plain strings and get the result codes back. It also has helpers to count records, load the
 * log's .pdb from a session home, run code in a forked child and list a folder. Each record helper
 * zeroes a RecordDescriptor, fills in the fields it needs, makes the platform call, then copies
 * the descriptor's fields into a Read or returns the code. AllModified calls ReadModified until
 * the result is nonzero, so it relies on where the opened handle has got to.
 */
#include "tests/virtual_handheld/virtual_handheld_support.h"

#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "host/pdb/pdb_reader.h"

namespace krvtest {

// Record bytes land in a 2048-byte stack buffer. They are copied out only when the call returns 0,
// so after a failure data stays empty while the other fields hold whatever the descriptor has
// after the call.
Read ReadByIndex(uint8_t handle, uint16_t index) {
  uint8_t buffer[2048];
  RecordDescriptor d;
  // Zeroing first means every descriptor field not set below reaches ReadRecordByIndex as 0.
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

// Unlike ReadByIndex, attributes and size are not copied and keep their Read defaults.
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

std::vector<std::string> AllModified(uint8_t handle) {
  std::vector<std::string> texts;
  // Stops at the first nonzero result, so an error ends the list just as the end of the modified
  // records does.
  for (Read r = ReadModified(handle); r.result == 0; r = ReadModified(handle)) texts.push_back(r.data);
  return texts;
}

int32_t Write(uint8_t handle, const std::string& data, int category, uint32_t id, uint8_t attributes,
              uint32_t* newId) {
  // A local copy gives the descriptor writable bytes to point at without touching the caller's
  // string.
  std::string bytes = data;
  RecordDescriptor d;
  memset(&d, 0, sizeof d);
  d.dbHandle = handle;
  d.recordId = id;
  d.attributes = attributes;
  d.category = static_cast<int16_t>(category);
  d.recordSize = static_cast<uint32_t>(bytes.size());
  d.bufferSize = static_cast<uint16_t>(bytes.size());
  // An empty string is passed as a null buffer with both sizes 0.
  d.buffer = bytes.empty() ? nullptr : reinterpret_cast<uint8_t*>(&bytes[0]);
  int32_t result = WriteRecord(&d);
  // newId gets the descriptor's recordId after the call, whether or not the write succeeded.
  if (newId) *newId = d.recordId;
  return result;
}

uint16_t Count(uint8_t handle) {
  // 0xFFFF is what comes back if the call fails without setting count; the EXPECT_EQ marks the
  // test failed in that case.
  uint16_t count = 0xFFFF;
  EXPECT_EQ(0, SyncGetDBRecordCount(handle, &count));
  return count;
}

std::vector<std::string> Texts(const std::vector<HandheldRecord>& records) {
  std::vector<std::string> texts;
  for (const HandheldRecord& r : records) texts.push_back(r.data);
  return texts;
}

PdbDatabase LoadLog(const SessionHome& home) {
  PdbDatabase db;
  std::string error;
  // The log is looked for as KRVLog.pdb under the home's handheld folder. On a load failure the
  // test is marked failed, the error text is shown, and db is returned as LoadPdbFile left it.
  EXPECT_EQ(PdbOk, LoadPdbFile(home.handheld() + "/KRVLog.pdb", &db, &error)) << error;
  return db;
}

const std::vector<HandheldRecord> kThreeRecords = {
    {15, 0, "route"}, {1, 0x40, "changed 1"}, {2, 0, "unchanged"}, {3, 0x40, "changed 2"}};

int RunChild(const std::function<void()>& body) {
  // Flushes every stdio stream before fork, so output still buffered is not written twice, once by
  // each process.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    body();
    // _exit skips exit handlers and stdio flushing, so the child does not run the parent's
    // cleanup.
    _exit(0);
  }
  int status = 0;
  // A failed fork, a failed wait, or a child that did not exit normally (for example, one killed
  // by a signal) all give -1.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  // directory_iterator throws if the folder cannot be opened, and its order is unspecified, hence
  // the sort below.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace krvtest
