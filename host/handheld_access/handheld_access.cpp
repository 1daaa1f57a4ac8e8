/*
 * Reads and writes the virtual handheld's databases through the same Sync Manager calls the
 * conduit uses. Each public operation opens its own conduit connection, opens or creates a
 * database, passes data through descriptor structs, then closes the database and disconnects, so
 * this file keeps no state of its own between calls. Failure turns a failed call into a one-line
 * reason and appends the virtual handheld's last error text. TrainingLogRecord builds the record
 * bytes that CreateTrainingLog and ChangeTrainingLog write.
 */
#include "host/handheld_access/handheld_access.h"

#include <string.h>

#include <algorithm>
#include <filesystem>

#include "formats/host_api.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"

namespace fs = std::filesystem;

namespace {

// Opens in read-only mode: showing a database must not change it.
const int32_t kReadOnlyMode = 0x80;
// Room for the largest record a Palm database can hold.
const uint32_t kRecordRoom = 65535;

// Builds e.g. "ConnectConduit failed with -3", followed by ": " and the virtual handheld's last
// error only when that text is non-empty.
std::string Failure(const char* what, int32_t code) {
  std::string reason = std::string(what) + " failed with " + std::to_string(code);
  const char* detail = VirtualHandheldLastError();
  if (detail != nullptr && detail[0] != '\0') reason += ": " + std::string(detail);
  return reason;
}

// Zero-fills first so the copy always ends in NUL; a name of size or more bytes is cut to size -
// 1. Needs size of at least 1.
void CopyName(char* out, size_t size, const std::string& name) {
  memset(out, 0, size);
  memcpy(out, name.data(), std::min(name.size(), size - 1));
}

// Writes `block` as KRVLog's application info block through `handle`.
// Returns false with the reason in *error when the write fails.
// Opens the conduit's connection and the database `name` in `mode`.  On
// failure *error says which call failed and nothing is left open.
bool ConnectAndOpen(const std::string& name, int32_t mode, uint32_t* connection, uint8_t* handle,
                    std::string* error) {
  int32_t result = ConnectConduit(connection);
  if (result != 0) {
    *error = Failure("ConnectConduit", result);
    return false;
  }
  // Only a failed open gets here with the connection up, so it is closed before returning; after a
  // failed connect there is nothing to close.
  result = OpenDatabase(name.c_str(), 0, handle, mode);
  if (result != 0) {
    *error = Failure(("OpenDatabase of " + name).c_str(), result);
    DisconnectConduit(*connection);
    return false;
  }
  return true;
}

bool WriteLogAppInfo(uint8_t handle, const std::string& block, std::string* error) {
  // The descriptor takes a writable pointer, so the const block is copied rather than cast.
  std::string copy = block;
  AppInfoDescriptor info;
  SetUpLogAppInfoDescriptor(&info, reinterpret_cast<uint8_t*>(&copy[0]), static_cast<uint16_t>(copy.size()));
  info.dataSize = static_cast<uint16_t>(copy.size());
  int32_t result = WriteAppInfoBlock(handle, &info);
  if (result == 0) return true;
  *error = Failure("WriteAppInfoBlock of KRVLog", result);
  return false;
}

}  // namespace

std::string TrainingLogRecord(uint16_t packedDate, const std::string& line) {
  // One byte more than the offset plus the line leaves room for the closing NUL, the size
  // RecordTextFromLine needs.
  std::vector<uint8_t> record(RecordTextOffset + line.size() + 1);
  memcpy(&record[RecordTextOffset], line.data(), line.size());
  // The word as it lies in memory in the handheld's byte order.
  uint8_t handheldOrder[2] = {static_cast<uint8_t>(packedDate >> 8), static_cast<uint8_t>(packedDate & 0xFF)};
  uint16_t packedDateHH = 0;
  memcpy(&packedDateHH, handheldOrder, sizeof packedDateHH);
  uint32_t size = RecordTextFromLine(record.data(), static_cast<uint32_t>(record.size()),
                                     static_cast<uint32_t>(line.size()), packedDateHH);
  return std::string(reinterpret_cast<const char*>(record.data()), size);
}

std::vector<std::string> ListHandheldDatabases(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // The error_code overloads make a missing or unreadable folder give an empty or partial list
  // instead of throwing.
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, error)) {
    fs::path path = entry.path();
    // The stem drops the extension: "KRVLog.pdb" lists as "KRVLog".
    if (path.extension() == ".pdb" && entry.is_regular_file(error)) names.push_back(path.stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadHandheldDatabase(const std::string& name, HandheldDatabaseView* out, std::string* error) {
  out->name = name;
  out->hasAppInfo = false;
  out->appInfo.clear();
  out->records.clear();
  uint32_t connection = 0;
  uint8_t handle = 0;
  if (!ConnectAndOpen(name, kReadOnlyMode, &connection, &handle, error)) return false;
  int32_t result = 0;
  std::vector<uint8_t> block(65535);
  AppInfoDescriptor info;
  memset(&info, 0, sizeof info);
  CopyName(info.dbName, sizeof info.dbName, name);
  info.bufferSize = static_cast<uint16_t>(block.size());
  info.buffer = block.data();
  // A failed app info read is not an error: the database simply has no block and hasAppInfo stays
  // false.
  if (ReadAppInfoBlock(handle, &info) == 0) {
    out->hasAppInfo = true;
    size_t size = info.dataSize;  // a copy: the descriptor is packed
    out->appInfo.assign(reinterpret_cast<const char*>(block.data()), std::min(size, block.size()));
  }
  uint16_t count = 0;
  // The count starts at 0, so if the call leaves it unset no record is read.
  SyncGetDBRecordCount(handle, &count);
  // One buffer serves every record; each record's bytes are copied out before the next read
  // overwrites them.
  std::vector<uint8_t> buffer(kRecordRoom);
  bool ok = true;
  for (uint32_t i = 0; i < count; ++i) {
    RecordDescriptor read;
    memset(&read, 0, sizeof read);
    read.dbHandle = handle;
    read.recordIndex = static_cast<uint16_t>(i);
    read.bufferSize = static_cast<uint16_t>(kRecordRoom);
    read.buffer = buffer.data();
    result = ReadRecordByIndex(&read);
    // The first failed read ends the loop, but the database is still closed and the connection
    // dropped below.
    if (result != 0) {
      *error = Failure(("ReadRecordByIndex of record " + std::to_string(i)).c_str(), result);
      ok = false;
      break;
    }
    HandheldRecordView record;
    record.uniqueId = read.recordId;
    record.attributes = read.attributes;
    record.category = read.category;
    uint32_t size = read.recordSize;  // a copy: the descriptor is packed
    // The reported size is clamped to the buffer, so a size larger than the buffer never reads
    // past it.
    record.data.assign(reinterpret_cast<const char*>(buffer.data()), std::min(size, kRecordRoom));
    out->records.push_back(record);
  }
  SyncCloseDBEx(handle, 0);
  DisconnectConduit(connection);
  return ok;
}

bool CreateTrainingLog(const std::string& appInfo, const std::vector<HandheldRecordView>& records,
                       std::string* error) {
  uint32_t connection = 0;
  int32_t result = ConnectConduit(&connection);
  if (result != 0) {
    *error = Failure("ConnectConduit", result);
    return false;
  }
  CreateDbDescriptor create;
  SetUpLogCreateDescriptor(&create);
  result = CreateDatabase(&create);
  if (result != 0) {
    *error = Failure("CreateDatabase of KRVLog", result);
    DisconnectConduit(connection);
    return false;
  }
  uint8_t handle = create.dbHandle;
  bool ok = true;
  // An empty block means the database gets no app info block at all.
  if (!appInfo.empty()) {
    ok = WriteLogAppInfo(handle, appInfo, error);
  }
  // Because ok is in the condition, the first failed write stops the loop and later records are
  // not tried.
  for (size_t i = 0; ok && i < records.size(); ++i) {
    std::string data = records[i].data;
    RecordDescriptor write;
    memset(&write, 0, sizeof write);
    write.dbHandle = handle;
    write.attributes = records[i].attributes;
    write.category = static_cast<int16_t>(records[i].category);
    write.recordSize = static_cast<uint32_t>(data.size());
    write.bufferSize = static_cast<uint16_t>(data.size());
    write.buffer = reinterpret_cast<uint8_t*>(&data[0]);
    result = WriteRecord(&write);
    if (result != 0) {
      *error = Failure(("WriteRecord of record " + std::to_string(i)).c_str(), result);
      ok = false;
    }
  }
  // The close always runs, but its failure is reported only when nothing failed before, so the
  // first reason is kept.
  result = SyncCloseDBEx(handle, 0);
  if (ok && result != 0) {
    *error = Failure("SyncCloseDBEx of KRVLog", result);
    ok = false;
  }
  DisconnectConduit(connection);
  return ok;
}

bool ChangeTrainingLog(const std::string* appInfo, bool replaceRecords,
                       const std::vector<HandheldRecordView>& records, std::string* error) {
  uint32_t connection = 0;
  uint8_t handle = 0;
  if (!ConnectAndOpen(LogDatabaseName, kReadOnlyMode | 0x40, &connection, &handle, error)) return false;
  int32_t result = 0;
  bool ok = true;
  if (appInfo != nullptr) {
    ok = WriteLogAppInfo(handle, *appInfo, error);
  }
  if (ok && replaceRecords) {
    // Runs only after the app info write succeeded; with replaceRecords every record below is
    // appended as new.
    result = DeleteAllRecords(handle);
    if (result != 0) {
      *error = Failure("DeleteAllRecords of KRVLog", result);
      ok = false;
    }
  }
  for (size_t i = 0; ok && i < records.size(); ++i) {
    std::string data = records[i].data;
    RecordDescriptor write;
    memset(&write, 0, sizeof write);
    write.dbHandle = handle;
    // After DeleteAllRecords no old id remains, so 0 appends each record as a new one.
    write.recordId = replaceRecords ? 0 : records[i].uniqueId;
    write.attributes = records[i].attributes;
    write.category = static_cast<int16_t>(records[i].category);
    write.recordSize = static_cast<uint32_t>(data.size());
    write.bufferSize = static_cast<uint16_t>(data.size());
    // An empty record passes a null buffer instead of a pointer into an empty string.
    write.buffer = data.empty() ? nullptr : reinterpret_cast<uint8_t*>(&data[0]);
    result = WriteRecord(&write);
    if (result != 0) {
      *error = Failure(("WriteRecord of record " + std::to_string(i)).c_str(), result);
      ok = false;
    }
  }
  if (!ok) {
    // Abandon the connection: nothing of the change reaches the file.
    ConnectConduit(&connection);
    DisconnectConduit(connection);
    return false;
  }
  // Only this close writes the change back; it is reached only when every write above succeeded.
  result = SyncCloseDBEx(handle, 0);
  if (result != 0) {
    *error = Failure("SyncCloseDBEx of KRVLog", result);
    DisconnectConduit(connection);
    return false;
  }
  DisconnectConduit(connection);
  return true;
}
