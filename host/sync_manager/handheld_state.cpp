#include "host/sync_manager/handheld_state.h"

#include <stdlib.h>
#include <string.h>

#include <filesystem>

#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"
#include "host/sync_manager/change_log.h"
#include "host/sync_manager/virtual_handheld.h"

const char* const kOperations[kOperationCount] = {
    "ConnectConduit",       "DisconnectConduit", "OpenDatabase",      "CreateDatabase",
    "SyncGetDBRecordCount", "ReadAppInfoBlock",  "WriteAppInfoBlock", "ReadRecordByIndex",
    "ReadNextModifiedRecord", "WriteRecord",     "DeleteAllRecords",  "FinishUpload",
    "FinishPass",           "SyncCloseDBEx",
};

LoadedDatabase::~LoadedDatabase() { CloseAppendFile(&log); }

HandheldState& Handheld() {
  static HandheldState state;
  return state;
}

void JournalAdd(const char* operation, const std::string& text) {
  HandheldState& state = Handheld();
  state.journalOperations.push_back(operation);
  state.journalTexts.push_back(text);
}

int OperationIndex(const char* operation) {
  if (operation == nullptr) return -1;
  for (size_t i = 0; i < kOperationCount; ++i) {
    if (strcmp(kOperations[i], operation) == 0) return static_cast<int>(i);
  }
  return -1;
}

bool BeginCall(const char* operation, int32_t* code) {
  HandheldState& state = Handheld();
  int index = OperationIndex(operation);
  if (index >= 0) state.callCounts[index] += 1;
  state.call = CallPlan();
  for (size_t i = 0; i < state.exits.size();) {
    PlannedExit& exit = state.exits[i];
    if ((exit.operation != "*" && exit.operation != operation) || --exit.remaining != 0) {
      ++i;
      continue;
    }
    // A killed process: no destructor, no buffered output, no write-back.
    if (!exit.afterWork) _Exit(kVirtualHandheldExitStatus);
    state.call.exitAfterWork = true;
    state.exits.erase(state.exits.begin() + static_cast<long>(i));
  }
  bool fires = false;
  for (size_t i = 0; i < state.faults.size();) {
    PlannedFault& fault = state.faults[i];
    if (fault.operation != operation || --fault.remaining != 0) {
      ++i;
      continue;
    }
    if (fault.afterWork) {
      if (!state.call.failAfterWork) state.call.failCode = fault.code;
      state.call.failAfterWork = true;
    } else {
      if (!fires) *code = fault.code;
      fires = true;
    }
    state.faults.erase(state.faults.begin() + static_cast<long>(i));
  }
  return fires;
}

void ExitIfPlannedAfterWork() {
  if (Handheld().call.exitAfterWork) _Exit(kVirtualHandheldExitStatus);
}

void RebuildLive(LoadedDatabase* database) {
  database->live.clear();
  for (size_t i = 0; i < database->db.records.size(); ++i) {
    if ((database->db.records[i].attributes & kPdbRecordDeleted) == 0) database->live.push_back(i);
  }
}

int32_t LoadDatabase(const std::string& name, const std::string& path, std::shared_ptr<LoadedDatabase>* out) {
  std::vector<uint8_t> bytes;
  std::string reason;
  bool missing = false;
  if (!ReadWholeFile(path, &bytes, &reason, &missing)) {
    if (missing) return VirtualHandheldNotFound;
    Handheld().lastError = path + ": " + reason;
    return VirtualHandheldReadFailed;
  }
  std::shared_ptr<LoadedDatabase> database = std::make_shared<LoadedDatabase>();
  database->name = name;
  database->path = path;
  std::string error;
  if (ParsePdbBytes(bytes.data(), bytes.size(), path.c_str(), &database->db, &error) != PdbOk) {
    Handheld().lastError = error;
    return VirtualHandheldCorrupt;
  }
  database->baseSize = static_cast<uint32_t>(bytes.size());
  database->baseChecksum = FileChecksum(bytes.data(), bytes.size());
  RebuildLive(database.get());
  // Changes answered by a process that ended before writing them back.
  if (ReplayChangeLog(database.get()) > 0) WriteBack(database.get());
  *out = database;
  return 0;
}

namespace {

// Writes the database's file and makes it the base of an empty change log.
int32_t WriteFile(LoadedDatabase* database) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (EncodePdb(database->db, &bytes, &error) != PdbOk ||
      !ReplaceFileAtomically(database->path, bytes.data(), bytes.size(), &error)) {
    Handheld().lastError = database->path + ": " + error;
    return VirtualHandheldWriteFailed;
  }
  database->baseSize = static_cast<uint32_t>(bytes.size());
  database->baseChecksum = FileChecksum(bytes.data(), bytes.size());
  DiscardChangeLog(database);
  database->changed = false;
  return 0;
}

}  // namespace

int32_t WriteNewDatabase(LoadedDatabase* database) { return WriteFile(database); }

int32_t WriteBack(LoadedDatabase* database) {
  if (!database->changed) return 0;
  database->db.modificationDate = PdbTimeNow();
  database->db.modificationNumber += 1;
  if (WriteFile(database) == 0) return 0;
  // The changes wait in the log, folded in at the next load.
  if (database->logOnDisk && !database->logBroken && FlushChangeLog(database) == 0) return 0;
  return VirtualHandheldWriteFailed;
}

void RemoveLeftoverTemporaries() {
  HandheldState& state = Handheld();
  if (state.folder.empty()) return;
  std::error_code error;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(state.folder, error)) {
    std::string name = entry.path().filename().string();
    const std::string suffix = ".pdb.tmp";
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
        entry.is_regular_file(error)) {
      std::filesystem::remove(entry.path(), error);
    }
  }
}

void DropConnection() {
  HandheldState& state = Handheld();
  state.connected = false;
  state.connection = 0;
  for (OpenHandle& handle : state.handles) handle = OpenHandle();
  state.databases.clear();
}
