// The Sync Manager operations over the virtual handheld's databases.
//
// Map: helpers (names, handles, journal texts); connection; open, create and
// close; record and application info reads; writes and deletion; the ends of
// a pass; byte order.
//
// Every operation journals itself as "Name(key arguments) = result", with
// what it filled in brackets on success, and checks the fault plan before
// doing any work: a planned fault returns its code and changes nothing.
// Every operation's body runs guarded: no C++ exception (no memory for the
// journal or a record) leaves it; the operation answers
// VirtualHandheldHostFailure instead.  A
// change is put in the database's change log before it is applied in
// memory, so that a change that could not be logged is not made at all.
#include <stdio.h>
#include <string.h>

#include <string>

#include "host/sync_manager/change_log.h"
#include "host/sync_manager/handheld_state.h"
#include "host/sync_manager/virtual_handheld.h"
#include "platform/sync_manager.h"

namespace {

const uint32_t kFirstUniqueId = 0x800001;
const uint8_t kWriteMode = 0x40;

// The operations' indexes in kJournalOperations.
enum Operation : uint8_t {
  OpConnect, OpDisconnect, OpOpen, OpCreate, OpRecordCount, OpReadAppInfo, OpWriteAppInfo, OpReadByIndex,
  OpReadNextModified, OpWriteRecord, OpDeleteAll, OpFinishUpload, OpFinishPass, OpClose,
};

JournalCall NewCall(Operation operation, JournalForm arguments, JournalForm filled = JournalNone) {
  JournalCall call;
  call.operation = operation;
  call.arguments = arguments;
  call.filled = filled;
  return call;
}

// A database name that can become a file name in the handheld folder:
// 1 to 31 printable characters, no path separators, not "." or "..".
bool UsableName(const std::string& name) {
  if (name.empty() || name.size() >= kPdbNameSize || name == "." || name == "..") return false;
  for (char c : name) {
    unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || c == '/' || c == '\\' || c == ':' || u == 0x7F) return false;
  }
  return true;
}

// A bounded copy of a name that may lack its NUL.
std::string NameOf(const char* name, size_t size) {
  if (name == nullptr) return "(null)";
  size_t length = 0;
  while (length < size && name[length] != '\0') ++length;
  return std::string(name, length);
}

std::string PathOf(const std::string& name) { return Handheld().folder + "/" + name + ".pdb"; }

bool FileExists(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// Finishes a call whose work is done: journals it and gives back its
// result, or the code of a planned lost answer; or ends the process there
// when the plan says so.  What the call filled in must be in `call` when
// `result` is 0.
int32_t Done(const JournalCall& call, int32_t result) {
  ExitIfPlannedAfterWork();
  const CallPlan& plan = Handheld().call;
  JournalOutcome outcome = JournalAnswered;
  if (result == 0 && plan.failAfterWork) {
    result = plan.failCode;
    outcome = JournalAnswerLost;
  }
  JournalRecord(&Handheld().journal, call, outcome, result);
  return result;
}

// The device behind the operations, or null for the virtual handheld.
HandheldOperations* Device() { return Handheld().device; }

// Counts the call and answers a planned fault: returns true with *answer
// set when one fires.
bool Planned(const JournalCall& call, int32_t* answer) {
  int32_t code = 0;
  if (!BeginCall(call.operation, &code)) return false;
  ExitIfPlannedAfterWork();
  JournalRecord(&Handheld().journal, call, JournalPlannedFault, code);
  *answer = code;
  return true;
}

// The start every operation but ConnectConduit shares: Planned; then, when
// a device stands behind the operations, answers with what
// `onDevice(device, call)` returns (it adds what it filled in to the call
// when it returns 0), or VirtualHandheldNotConnected without a connection.
// Returns true with *answer set when the call is answered so; false when the
// virtual handheld is to do the work.
template <typename OnDevice>
bool Answered(JournalCall* call, int32_t* answer, OnDevice onDevice) {
  if (Planned(*call, answer)) return true;
  HandheldOperations* device = Device();
  if (device == nullptr) return false;
  *answer = Done(*call, Handheld().connected ? onDevice(*device, call) : VirtualHandheldNotConnected);
  return true;
}

// Runs an operation's body so that no exception leaves it: one that escapes
// the body makes the operation answer VirtualHandheldHostFailure.
template <typename Body>
int32_t Guarded(Body body) {
  try {
    return body();
  } catch (...) {
    try {
      Handheld().lastError = "the host failed inside a Sync Manager operation (out of memory?)";
    } catch (...) {
    }
    return VirtualHandheldHostFailure;
  }
}

// The open handle `dbHandle`, or null.
OpenHandle* HandleOf(uint8_t dbHandle) {
  HandheldState& state = Handheld();
  if (!state.connected || dbHandle == 0 || !state.handles[dbHandle].open) return nullptr;
  return &state.handles[dbHandle];
}

// The status for an operation on `dbHandle` that cannot proceed, or 0.
int32_t HandleProblem(uint8_t dbHandle, bool needsWrite) {
  if (!Handheld().connected) return VirtualHandheldNotConnected;
  OpenHandle* handle = HandleOf(dbHandle);
  if (handle == nullptr) return VirtualHandheldBadHandle;
  if (needsWrite && !handle->writable) return VirtualHandheldReadOnly;
  return 0;
}

// The status for a record read into `descriptor` that cannot proceed (no
// descriptor, a handle it cannot use, no buffer for a nonzero size), or 0.
int32_t RecordReadProblem(const RecordDescriptor* descriptor) {
  if (descriptor == nullptr) return VirtualHandheldBadArgument;
  int32_t problem = HandleProblem(descriptor->dbHandle, false);
  if (problem != 0) return problem;
  if (descriptor->buffer == nullptr && descriptor->bufferSize > 0) return VirtualHandheldBadArgument;
  return 0;
}

// Gives the lowest free handle to `database`; 0 when all are taken.
uint8_t GiveHandle(const std::shared_ptr<LoadedDatabase>& database, bool writable) {
  HandheldState& state = Handheld();
  for (int i = 1; i < 256; ++i) {
    if (!state.handles[i].open) {
      OpenHandle& handle = state.handles[i];
      handle = OpenHandle();
      handle.open = true;
      handle.writable = writable;
      handle.database = database;
      database->handles += 1;
      return static_cast<uint8_t>(i);
    }
  }
  return 0;
}

std::shared_ptr<LoadedDatabase> LoadedByName(const std::string& name) {
  for (const std::shared_ptr<LoadedDatabase>& database : Handheld().databases) {
    if (database->name == name) return database;
  }
  return nullptr;
}

void ForgetDatabase(const std::shared_ptr<LoadedDatabase>& database) {
  std::vector<std::shared_ptr<LoadedDatabase>>& databases = Handheld().databases;
  for (size_t i = 0; i < databases.size(); ++i) {
    if (databases[i] == database) {
      databases.erase(databases.begin() + static_cast<long>(i));
      return;
    }
  }
}

// Fills a descriptor from record `index` of db.records.
void FillRead(const LoadedDatabase& database, size_t index, RecordDescriptor* descriptor) {
  const PdbRecordSpan& record = database.records[index];
  descriptor->recordId = record.uniqueId;
  descriptor->attributes = record.attributes;
  descriptor->category = record.category;
  descriptor->recordSize = record.size;
  size_t copied = record.size < descriptor->bufferSize ? record.size : descriptor->bufferSize;
  if (copied > 0) memcpy(descriptor->buffer, RecordBytes(database, record), copied);
}

// Adds what a record read filled in to `call`.
void AddReadResult(JournalCall* call, const RecordDescriptor* descriptor) {
  call->Add(descriptor->recordIndex);
  call->Add(descriptor->recordId);
  call->Add(static_cast<uint32_t>(static_cast<int32_t>(descriptor->category)));
  call->Add(descriptor->recordSize);
  call->Add(descriptor->attributes);
}

// The unique id the next appended record gets: above every id in use and
// the header's seed, from 0x800001 up.  Found by one scan on the first
// append, then counted on by ApplyChange, so appending n records costs time
// linear in n.
bool NextUniqueId(LoadedDatabase* database, uint32_t* id) {
  PdbDatabase* db = &database->db;
  if (database->nextUniqueId == 0) {
    uint32_t next = db->uniqueIdSeed > kFirstUniqueId ? db->uniqueIdSeed : kFirstUniqueId;
    for (const PdbRecordSpan& record : database->records) {
      if (record.uniqueId >= next) next = record.uniqueId + 1;
    }
    database->nextUniqueId = next;
  }
  if (database->nextUniqueId > kPdbMaxUniqueId) return false;
  *id = database->nextUniqueId;
  return true;
}

// Logs `change` and applies it.  Returns 0 or the log's failure (nothing
// changed then).
int32_t MakeChange(LoadedDatabase* database, const Change& change) {
  int32_t result = LogChange(database, change);
  if (result != 0) return result;
  ApplyChange(database, change);
  database->changed = true;
  return 0;
}

}  // namespace

extern "C" {

// ---- Connection ------------------------------------------------------------

int32_t ConnectConduit(uint32_t* connection) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpConnect, JournalNone, JournalConnection);
    int32_t answer = 0;
    if (Planned(call, &answer)) return answer;
    // With a device too, the connection is only opened here.
    if (connection == nullptr) return Done(call, VirtualHandheldBadArgument);
    HandheldState& state = Handheld();
    // A connection left open by a session that ended without disconnecting
    // is abandoned, as when a cradle is unplugged; what it answered stays in
    // the change logs.
    DropConnection();
    RemoveLeftoverTemporaries();
    state.connected = true;
    state.connection = ++state.lastConnection;
    *connection = state.connection;
    call.Add(state.connection);
    return Done(call, 0);
  });
}

int32_t DisconnectConduit(uint32_t connection) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpDisconnect, JournalConnection);
    call.Add(connection);
    HandheldState& state = Handheld();
    bool current = state.connected && connection == state.connection;
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations&, JournalCall*) -> int32_t {
          if (!current) return VirtualHandheldNotConnected;
          DropConnection();
          return 0;
        })) {
      return answer;
    }
    if (!current) return Done(call, VirtualHandheldNotConnected);
    // Databases still open are written back too.
    int32_t result = 0;
    for (const std::shared_ptr<LoadedDatabase>& database : state.databases) {
      int32_t written = WriteBack(database.get());
      if (written != 0) result = written;
    }
    DropConnection();
    return Done(call, result);
  });
}

// ---- Open, create, close ---------------------------------------------------

int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpOpen, JournalOpen, JournalHandle);
    std::string shown = NameOf(name, kPdbNameSize);
    JournalAddName(&Handheld().journal, &call, name, kPdbNameSize);
    call.Add(static_cast<uint32_t>(cardNo));
    call.Add(static_cast<uint32_t>(mode));
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.OpenDatabase(name, cardNo, dbHandle, mode);
          if (result == 0) done->Add(*dbHandle);
          return result;
        })) {
      return answer;
    }
    HandheldState& state = Handheld();
    if (!state.connected) return Done(call, VirtualHandheldNotConnected);
    if (name == nullptr || dbHandle == nullptr || !UsableName(shown)) return Done(call, VirtualHandheldBadArgument);
    if (cardNo != 0) return Done(call, VirtualHandheldNotFound);
    if (state.folder.empty()) return Done(call, VirtualHandheldNoFolder);

    std::shared_ptr<LoadedDatabase> database = LoadedByName(shown);
    bool loadedNow = false;
    if (!database) {
      int32_t status = LoadDatabase(shown, PathOf(shown), &database);
      if (status != 0) return Done(call, status);
      loadedNow = true;
    }
    uint8_t handle = GiveHandle(database, (mode & kWriteMode) != 0);
    if (handle == 0) return Done(call, VirtualHandheldTooManyOpen);
    if (loadedNow) state.databases.push_back(database);
    *dbHandle = handle;
    call.Add(handle);
    return Done(call, 0);
  });
}

int32_t CreateDatabase(CreateDbDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpCreate, descriptor != nullptr ? JournalCreate : JournalNull, JournalHandle);
    if (descriptor != nullptr) {
      JournalAddName(&Handheld().journal, &call, descriptor->dbName, sizeof descriptor->dbName);
      call.Add(descriptor->cardNo);
      call.Add(descriptor->creator);
      call.Add(descriptor->dbType);
      call.Add(descriptor->flags);
      call.Add(descriptor->version);
    }
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.CreateDatabase(descriptor);
          if (result == 0) done->Add(descriptor->dbHandle);
          return result;
        })) {
      return answer;
    }
    HandheldState& state = Handheld();
    if (!state.connected) return Done(call, VirtualHandheldNotConnected);
    if (descriptor == nullptr) return Done(call, VirtualHandheldBadArgument);
    std::string name = NameOf(descriptor->dbName, sizeof descriptor->dbName);
    if (!UsableName(name) || descriptor->flags > 0xFFFF) return Done(call, VirtualHandheldBadArgument);
    if (descriptor->cardNo != 0) return Done(call, VirtualHandheldNotFound);
    if (state.folder.empty()) return Done(call, VirtualHandheldNoFolder);
    std::string path = PathOf(name);
    if (LoadedByName(name) || FileExists(path)) return Done(call, VirtualHandheldExists);

    std::shared_ptr<LoadedDatabase> database = std::make_shared<LoadedDatabase>();
    database->name = name;
    database->path = path;
    PdbDatabase& db = database->db;
    memcpy(db.name, name.c_str(), name.size());
    db.attributes = static_cast<uint16_t>(descriptor->flags);
    db.version = descriptor->version;
    db.creationDate = PdbTimeNow();
    db.modificationDate = db.creationDate;
    db.type = descriptor->dbType;
    db.creator = descriptor->creator;
    uint8_t handle = GiveHandle(database, true);
    if (handle == 0) return Done(call, VirtualHandheldTooManyOpen);
    // The new database is on file before the call answers.
    int32_t written = WriteNewDatabase(database.get());
    if (written != 0) {
      state.handles[handle] = OpenHandle();
      return Done(call, written);
    }
    state.databases.push_back(database);
    descriptor->dbHandle = handle;
    call.Add(handle);
    return Done(call, 0);
  });
}

int32_t SyncCloseDBEx(uint8_t dbHandle, uint8_t flags) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpClose, JournalHandleFlags);
    call.Add(dbHandle);
    call.Add(flags);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall*) {
          return device.CloseDatabase(dbHandle, flags);
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, false);
    if (problem != 0) return Done(call, problem);
    OpenHandle& handle = Handheld().handles[dbHandle];
    std::shared_ptr<LoadedDatabase> database = handle.database;
    handle = OpenHandle();
    database->handles -= 1;
    int32_t result = WriteBack(database.get());
    if (database->handles == 0) ForgetDatabase(database);
    return Done(call, result);
  });
}

// ---- Reads -----------------------------------------------------------------

int32_t SyncGetDBRecordCount(uint8_t dbHandle, uint16_t* count) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpRecordCount, JournalHandle, JournalCount);
    call.Add(dbHandle);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.GetRecordCount(dbHandle, count);
          if (result == 0) done->Add(*count);
          return result;
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, false);
    if (problem != 0) return Done(call, problem);
    if (count == nullptr) return Done(call, VirtualHandheldBadArgument);
    *count = static_cast<uint16_t>(Handheld().handles[dbHandle].database->live.size());
    call.Add(*count);
    return Done(call, 0);
  });
}

int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpReadAppInfo, descriptor != nullptr ? JournalReadAppInfo : JournalHandle, JournalSize);
    call.Add(dbHandle);
    if (descriptor != nullptr) {
      JournalAddName(&Handheld().journal, &call, descriptor->dbName, sizeof descriptor->dbName);
      call.Add(descriptor->bufferSize);
    }
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.ReadAppInfoBlock(dbHandle, descriptor);
          if (result == 0) done->Add(descriptor->dataSize);
          return result;
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, false);
    if (problem != 0) return Done(call, problem);
    if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
      return Done(call, VirtualHandheldBadArgument);
    }
    const std::vector<uint8_t>& block = Handheld().handles[dbHandle].database->db.appInfo;
    if (block.empty()) return Done(call, SyncErrorNotFound);
    size_t copied = block.size() < descriptor->bufferSize ? block.size() : descriptor->bufferSize;
    memcpy(descriptor->buffer, block.data(), copied);
    // dataSize tells the block's whole size, so a short buffer shows.
    descriptor->dataSize = static_cast<uint16_t>(block.size() > 0xFFFF ? 0xFFFF : block.size());
    call.Add(static_cast<uint32_t>(block.size()));
    return Done(call, 0);
  });
}

int32_t ReadRecordByIndex(RecordDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call =
        NewCall(OpReadByIndex, descriptor != nullptr ? JournalHandleIndex : JournalNull, JournalReadResult);
    if (descriptor != nullptr) {
      call.Add(descriptor->dbHandle);
      call.Add(descriptor->recordIndex);
    }
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.ReadRecordByIndex(descriptor);
          if (result == 0) AddReadResult(done, descriptor);
          return result;
        })) {
      return answer;
    }
    int32_t problem = RecordReadProblem(descriptor);
    if (problem != 0) return Done(call, problem);
    const LoadedDatabase& database = *Handheld().handles[descriptor->dbHandle].database;
    if (descriptor->recordIndex >= database.live.size()) return Done(call, VirtualHandheldNotFound);
    FillRead(database, database.live[descriptor->recordIndex], descriptor);
    AddReadResult(&call, descriptor);
    return Done(call, 0);
  });
}

int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call =
        NewCall(OpReadNextModified, descriptor != nullptr ? JournalHandle : JournalNull, JournalReadResult);
    if (descriptor != nullptr) call.Add(descriptor->dbHandle);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.ReadNextModifiedRecord(descriptor);
          if (result == 0) AddReadResult(done, descriptor);
          return result;
        })) {
      return answer;
    }
    int32_t problem = RecordReadProblem(descriptor);
    if (problem != 0) return Done(call, problem);
    OpenHandle& handle = Handheld().handles[descriptor->dbHandle];
    const LoadedDatabase& database = *handle.database;
    // The cursor runs over the live records; each dirty one is delivered once.
    while (handle.modifiedCursor < database.live.size()) {
      size_t position = handle.modifiedCursor++;
      const PdbRecordSpan& record = database.records[database.live[position]];
      if (record.attributes & kPdbRecordDirty) {
        descriptor->recordIndex = static_cast<uint16_t>(position);
        FillRead(database, database.live[position], descriptor);
        AddReadResult(&call, descriptor);
        return Done(call, 0);
      }
    }
    return Done(call, VirtualHandheldNotFound);
  });
}

// ---- Writes and deletion ---------------------------------------------------

int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpWriteAppInfo, descriptor != nullptr ? JournalWriteAppInfo : JournalHandle);
    call.Add(dbHandle);
    if (descriptor != nullptr) {
      JournalAddName(&Handheld().journal, &call, descriptor->dbName, sizeof descriptor->dbName);
      call.Add(descriptor->dataSize);
    }
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall*) {
          return device.WriteAppInfoBlock(dbHandle, descriptor);
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, true);
    if (problem != 0) return Done(call, problem);
    if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->dataSize > 0)) {
      return Done(call, VirtualHandheldBadArgument);
    }
    Change change;
    change.kind = ChangeAppInfo;
    change.data = descriptor->buffer;
    change.size = descriptor->dataSize;
    return Done(call, MakeChange(Handheld().handles[dbHandle].database.get(), change));
  });
}

int32_t WriteRecord(RecordDescriptor* descriptor) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpWriteRecord, descriptor != nullptr ? JournalWriteRecord : JournalNull, JournalId);
    if (descriptor != nullptr) {
      call.Add(descriptor->dbHandle);
      call.Add(descriptor->recordId);
      call.Add(static_cast<uint32_t>(static_cast<int32_t>(descriptor->category)));
      call.Add(descriptor->recordSize);
    }
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall* done) {
          int32_t result = device.WriteRecord(descriptor);
          if (result == 0) done->Add(descriptor->recordId);
          return result;
        })) {
      return answer;
    }
    if (descriptor == nullptr) return Done(call, VirtualHandheldBadArgument);
    int32_t problem = HandleProblem(descriptor->dbHandle, true);
    if (problem != 0) return Done(call, problem);
    // The record's bytes are the buffer's first recordSize bytes, which must
    // lie within the bufferSize the caller gave.
    if (descriptor->category < 0 || descriptor->category > kPdbCategoryMask ||
        descriptor->recordSize > descriptor->bufferSize ||
        (descriptor->buffer == nullptr && descriptor->recordSize > 0)) {
      return Done(call, VirtualHandheldBadArgument);
    }
    LoadedDatabase& database = *Handheld().handles[descriptor->dbHandle].database;
    Change change;
    change.kind = descriptor->recordId == 0 ? ChangeAppend : ChangeReplace;
    change.id = descriptor->recordId;
    change.attributes = descriptor->attributes & kPdbRecordFlagsMask;
    change.category = static_cast<uint8_t>(descriptor->category);
    change.data = descriptor->buffer;
    change.size = descriptor->recordSize;
    if (change.kind == ChangeAppend) {
      if (database.records.size() >= kPdbMaxRecords) return Done(call, VirtualHandheldDatabaseFull);
      if (!NextUniqueId(&database, &change.id)) return Done(call, VirtualHandheldDatabaseFull);
    } else {
      bool found = false;
      for (const PdbRecordSpan& record : database.records) {
        if (record.uniqueId == change.id) {
          found = true;
          break;
        }
      }
      if (!found) return Done(call, VirtualHandheldNotFound);
    }
    int32_t result = MakeChange(&database, change);
    if (result != 0) return Done(call, result);
    descriptor->recordId = change.id;
    call.Add(change.id);
    return Done(call, 0);
  });
}

int32_t DeleteAllRecords(uint8_t dbHandle) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpDeleteAll, JournalHandle);
    call.Add(dbHandle);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall*) {
          return device.DeleteAllRecords(dbHandle);
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, true);
    if (problem != 0) return Done(call, problem);
    std::shared_ptr<LoadedDatabase> database = Handheld().handles[dbHandle].database;
    Change change;
    change.kind = ChangeDeleteAll;
    int32_t result = MakeChange(database.get(), change);
    if (result != 0) return Done(call, result);
    // Records written from now on are new to every handle's cursor.
    for (OpenHandle& handle : Handheld().handles) {
      if (handle.open && handle.database == database) handle.modifiedCursor = 0;
    }
    return Done(call, 0);
  });
}

// ---- The ends of a pass ----------------------------------------------------

int32_t FinishUpload(uint8_t dbHandle) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpFinishUpload, JournalHandle, JournalCleared);
    call.Add(dbHandle);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall*) {
          // A device tells no count: nothing is shown in brackets.
          return device.FinishUpload(dbHandle);
        })) {
      return answer;
    }
    int32_t problem = HandleProblem(dbHandle, true);
    if (problem != 0) return Done(call, problem);
    // Records changed on the handheld have now reached the desktop: they are
    // not delivered again unless they change again.
    LoadedDatabase& database = *Handheld().handles[dbHandle].database;
    size_t cleared = 0;
    for (const PdbRecordSpan& record : database.records) {
      if (record.attributes & kPdbRecordDirty) ++cleared;
    }
    if (cleared > 0) {
      Change change;
      change.kind = ChangeClearMarks;
      int32_t result = MakeChange(&database, change);
      if (result != 0) return Done(call, result);
    }
    call.Add(static_cast<uint32_t>(cleared));
    return Done(call, 0);
  });
}

int32_t FinishPass(uint8_t dbHandle) {
  return Guarded([&]() -> int32_t {
    JournalCall call = NewCall(OpFinishPass, JournalHandle);
    call.Add(dbHandle);
    int32_t answer = 0;
    if (Answered(&call, &answer, [&](HandheldOperations& device, JournalCall*) {
          return device.FinishPass(dbHandle);
        })) {
      return answer;
    }
    return Done(call, HandleProblem(dbHandle, false));
  });
}

// ---- Byte order ------------------------------------------------------------

uint16_t SyncHostToHHWord(uint16_t value) {
  // The handheld is big-endian: swap on a little-endian desktop.
  const uint16_t probe = 1;
  bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  uint16_t result = littleEndian ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
  // The swap cannot fail; a journal that cannot take the call goes without.
  try {
    JournalCall call;
    call.operation = kJournalHostToHHWord;
    call.arguments = JournalWord;
    call.Add(value);
    JournalRecord(&Handheld().journal, call, JournalWordResult, result);
  } catch (...) {
  }
  return result;
}

}  // extern "C"
