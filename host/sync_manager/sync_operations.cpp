// The Sync Manager operations over the virtual handheld's databases.
//
// Map: helpers (names, handles, journal texts); connection; open, create and
// close; record and application info reads; writes and deletion; the ends of
// a pass; byte order.
//
// Every operation journals itself as "Name(key arguments) = result", with
// what it filled in brackets on success, and checks the fault plan before
// doing any work: a planned fault returns its code and changes nothing.  A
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
const uint8_t kReadMode = 0x80;
const uint8_t kWriteMode = 0x40;

std::string Hex(uint32_t value) {
  char text[16];
  snprintf(text, sizeof text, "0x%X", value);
  return text;
}

std::string FourChars(uint32_t value) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((value >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

// A bounded copy of a name that may lack its NUL.
std::string NameOf(const char* name, size_t size) {
  if (name == nullptr) return "(null)";
  size_t length = 0;
  while (length < size && name[length] != '\0') ++length;
  return std::string(name, length);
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

std::string PathOf(const std::string& name) { return Handheld().folder + "/" + name + ".pdb"; }

bool FileExists(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  fclose(file);
  return true;
}

// Finishes an operation whose work is done: journals it and gives back its
// result, or the code of a planned lost answer; or ends the process there
// when the plan says so.
int32_t Done(const char* operation, const std::string& arguments, int32_t result,
             const std::string& filled = std::string()) {
  ExitIfPlannedAfterWork();
  const CallPlan& plan = Handheld().call;
  std::string text = std::string(operation) + "(" + arguments + ") = ";
  if (result == 0 && plan.failAfterWork) {
    result = plan.failCode;
    text += std::to_string(result) + " [answer lost]";
  } else {
    text += std::to_string(result);
    if (result == 0 && !filled.empty()) text += " [" + filled + "]";
  }
  JournalAdd(operation, text);
  return result;
}

int32_t Fault(const char* operation, const std::string& arguments, int32_t code) {
  ExitIfPlannedAfterWork();
  JournalAdd(operation, std::string(operation) + "(" + arguments + ") = " + std::to_string(code) +
                            " [planned fault]");
  return code;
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
  const PdbRecord& record = database.db.records[index];
  descriptor->recordId = record.uniqueId;
  descriptor->attributes = record.attributes;
  descriptor->category = record.category;
  descriptor->recordSize = static_cast<uint32_t>(record.data.size());
  size_t copied = record.data.size() < descriptor->bufferSize ? record.data.size() : descriptor->bufferSize;
  if (copied > 0) memcpy(descriptor->buffer, record.data.data(), copied);
}

std::string ReadResult(const RecordDescriptor* descriptor) {
  return "index " + std::to_string(descriptor->recordIndex) + ", id " + std::to_string(descriptor->recordId) +
         ", category " + std::to_string(descriptor->category) + ", size " +
         std::to_string(descriptor->recordSize) + ", attributes " + Hex(descriptor->attributes);
}

// The unique id the next appended record gets: above every id in use and
// the header's seed, from 0x800001 up.  Found by one scan on the first
// append, then counted on by ApplyChange, so appending n records costs time
// linear in n.
bool NextUniqueId(LoadedDatabase* database, uint32_t* id) {
  PdbDatabase* db = &database->db;
  if (database->nextUniqueId == 0) {
    uint32_t next = db->uniqueIdSeed > kFirstUniqueId ? db->uniqueIdSeed : kFirstUniqueId;
    for (const PdbRecord& record : db->records) {
      if (record.uniqueId >= next) next = record.uniqueId + 1;
    }
    database->nextUniqueId = next;
  }
  if (database->nextUniqueId > kPdbMaxUniqueId) return false;
  *id = database->nextUniqueId;
  return true;
}

// The device behind the operations, or null for the virtual handheld.
const SyncDeviceLink* Device() {
  HandheldState& state = Handheld();
  return state.hasDevice ? &state.device : nullptr;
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
  const char* op = "ConnectConduit";
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, "", code);
  if (connection == nullptr) return Done(op, "", VirtualHandheldBadArgument);
  HandheldState& state = Handheld();
  // A connection left open by a session that ended without disconnecting is
  // abandoned, as when a cradle is unplugged; what it answered stays in the
  // change logs.
  DropConnection();
  RemoveLeftoverTemporaries();
  state.connected = true;
  state.connection = ++state.lastConnection;
  *connection = state.connection;
  return Done(op, "", 0, "connection " + std::to_string(state.connection));
}

int32_t DisconnectConduit(uint32_t connection) {
  const char* op = "DisconnectConduit";
  std::string args = "connection " + std::to_string(connection);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  HandheldState& state = Handheld();
  if (!state.connected || connection != state.connection) return Done(op, args, VirtualHandheldNotConnected);
  if (Device() != nullptr) {
    DropConnection();
    return Done(op, args, 0);
  }
  // Databases still open are written back too.
  int32_t result = 0;
  for (const std::shared_ptr<LoadedDatabase>& database : state.databases) {
    int32_t written = WriteBack(database.get());
    if (written != 0) result = written;
  }
  DropConnection();
  return Done(op, args, result);
}

// ---- Open, create, close ---------------------------------------------------

int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  const char* op = "OpenDatabase";
  std::string shown = NameOf(name, kPdbNameSize);
  std::string args = shown + ", card " + std::to_string(cardNo) + ", mode " + Hex(static_cast<uint32_t>(mode));
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->openDatabase(device->context, name, cardNo, dbHandle, mode);
    return Done(op, args, result, result == 0 ? "handle " + std::to_string(*dbHandle) : std::string());
  }
  HandheldState& state = Handheld();
  if (!state.connected) return Done(op, args, VirtualHandheldNotConnected);
  if (name == nullptr || dbHandle == nullptr || !UsableName(shown)) return Done(op, args, VirtualHandheldBadArgument);
  if (cardNo != 0) return Done(op, args, VirtualHandheldNotFound);
  if (state.folder.empty()) return Done(op, args, VirtualHandheldNoFolder);

  std::shared_ptr<LoadedDatabase> database = LoadedByName(shown);
  bool loadedNow = false;
  if (!database) {
    int32_t status = LoadDatabase(shown, PathOf(shown), &database);
    if (status != 0) return Done(op, args, status);
    loadedNow = true;
  }
  uint8_t handle = GiveHandle(database, (mode & kWriteMode) != 0);
  if (handle == 0) return Done(op, args, VirtualHandheldTooManyOpen);
  if (loadedNow) state.databases.push_back(database);
  *dbHandle = handle;
  return Done(op, args, 0, "handle " + std::to_string(handle));
}

int32_t CreateDatabase(CreateDbDescriptor* descriptor) {
  const char* op = "CreateDatabase";
  std::string args = "(null)";
  if (descriptor != nullptr) {
    args = NameOf(descriptor->dbName, sizeof descriptor->dbName) + ", card " +
           std::to_string(descriptor->cardNo) + ", creator " + FourChars(descriptor->creator) + ", type " +
           FourChars(descriptor->dbType) + ", flags " + Hex(descriptor->flags) + ", version " +
           std::to_string(descriptor->version);
  }
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->createDatabase(device->context, descriptor);
    return Done(op, args, result, result == 0 ? "handle " + std::to_string(descriptor->dbHandle) : std::string());
  }
  HandheldState& state = Handheld();
  if (!state.connected) return Done(op, args, VirtualHandheldNotConnected);
  if (descriptor == nullptr) return Done(op, args, VirtualHandheldBadArgument);
  std::string name = NameOf(descriptor->dbName, sizeof descriptor->dbName);
  if (!UsableName(name) || descriptor->flags > 0xFFFF) return Done(op, args, VirtualHandheldBadArgument);
  if (descriptor->cardNo != 0) return Done(op, args, VirtualHandheldNotFound);
  if (state.folder.empty()) return Done(op, args, VirtualHandheldNoFolder);
  std::string path = PathOf(name);
  if (LoadedByName(name) || FileExists(path)) return Done(op, args, VirtualHandheldExists);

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
  if (handle == 0) return Done(op, args, VirtualHandheldTooManyOpen);
  // The new database is on file before the call answers.
  int32_t written = WriteNewDatabase(database.get());
  if (written != 0) {
    state.handles[handle] = OpenHandle();
    return Done(op, args, written);
  }
  state.databases.push_back(database);
  descriptor->dbHandle = handle;
  return Done(op, args, 0, "handle " + std::to_string(handle));
}

int32_t SyncCloseDBEx(uint8_t dbHandle, uint8_t flags) {
  const char* op = "SyncCloseDBEx";
  std::string args = "handle " + std::to_string(dbHandle) + ", flags " + Hex(flags);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->closeDatabase(device->context, dbHandle, flags);
    return Done(op, args, result, result == 0 ? "" : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, false);
  if (problem != 0) return Done(op, args, problem);
  OpenHandle& handle = Handheld().handles[dbHandle];
  std::shared_ptr<LoadedDatabase> database = handle.database;
  handle = OpenHandle();
  database->handles -= 1;
  int32_t result = WriteBack(database.get());
  if (database->handles == 0) ForgetDatabase(database);
  return Done(op, args, result);
}

// ---- Reads -----------------------------------------------------------------

int32_t SyncGetDBRecordCount(uint8_t dbHandle, uint16_t* count) {
  const char* op = "SyncGetDBRecordCount";
  std::string args = "handle " + std::to_string(dbHandle);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->getRecordCount(device->context, dbHandle, count);
    return Done(op, args, result, result == 0 ? "count " + std::to_string(*count) : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, false);
  if (problem != 0) return Done(op, args, problem);
  if (count == nullptr) return Done(op, args, VirtualHandheldBadArgument);
  *count = static_cast<uint16_t>(Handheld().handles[dbHandle].database->live.size());
  return Done(op, args, 0, "count " + std::to_string(*count));
}

int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  const char* op = "ReadAppInfoBlock";
  std::string args = "handle " + std::to_string(dbHandle);
  if (descriptor != nullptr) {
    args += ", " + NameOf(descriptor->dbName, sizeof descriptor->dbName) + ", buffer " +
            std::to_string(descriptor->bufferSize);
  }
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->readAppInfoBlock(device->context, dbHandle, descriptor);
    return Done(op, args, result, result == 0 ? "size " + std::to_string(descriptor->dataSize) : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, false);
  if (problem != 0) return Done(op, args, problem);
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->bufferSize > 0)) {
    return Done(op, args, VirtualHandheldBadArgument);
  }
  const std::vector<uint8_t>& block = Handheld().handles[dbHandle].database->db.appInfo;
  if (block.empty()) return Done(op, args, SyncErrorNotFound);
  size_t copied = block.size() < descriptor->bufferSize ? block.size() : descriptor->bufferSize;
  memcpy(descriptor->buffer, block.data(), copied);
  // dataSize tells the block's whole size, so a short buffer shows.
  descriptor->dataSize = static_cast<uint16_t>(block.size() > 0xFFFF ? 0xFFFF : block.size());
  return Done(op, args, 0, "size " + std::to_string(block.size()));
}

int32_t ReadRecordByIndex(RecordDescriptor* descriptor) {
  const char* op = "ReadRecordByIndex";
  std::string args = "(null)";
  if (descriptor != nullptr) {
    args = "handle " + std::to_string(descriptor->dbHandle) + ", index " + std::to_string(descriptor->recordIndex);
  }
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->readRecordByIndex(device->context, descriptor);
    return Done(op, args, result, result == 0 ? ReadResult(descriptor) : std::string());
  }
  if (descriptor == nullptr) return Done(op, args, VirtualHandheldBadArgument);
  int32_t problem = HandleProblem(descriptor->dbHandle, false);
  if (problem != 0) return Done(op, args, problem);
  if (descriptor->buffer == nullptr && descriptor->bufferSize > 0) return Done(op, args, VirtualHandheldBadArgument);
  const LoadedDatabase& database = *Handheld().handles[descriptor->dbHandle].database;
  if (descriptor->recordIndex >= database.live.size()) return Done(op, args, VirtualHandheldNotFound);
  FillRead(database, database.live[descriptor->recordIndex], descriptor);
  return Done(op, args, 0, ReadResult(descriptor));
}

int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) {
  const char* op = "ReadNextModifiedRecord";
  std::string args = descriptor ? "handle " + std::to_string(descriptor->dbHandle) : "(null)";
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->readNextModifiedRecord(device->context, descriptor);
    return Done(op, args, result, result == 0 ? ReadResult(descriptor) : std::string());
  }
  if (descriptor == nullptr) return Done(op, args, VirtualHandheldBadArgument);
  int32_t problem = HandleProblem(descriptor->dbHandle, false);
  if (problem != 0) return Done(op, args, problem);
  if (descriptor->buffer == nullptr && descriptor->bufferSize > 0) return Done(op, args, VirtualHandheldBadArgument);
  OpenHandle& handle = Handheld().handles[descriptor->dbHandle];
  const LoadedDatabase& database = *handle.database;
  // The cursor runs over the live records; each dirty one is delivered once.
  while (handle.modifiedCursor < database.live.size()) {
    size_t position = handle.modifiedCursor++;
    const PdbRecord& record = database.db.records[database.live[position]];
    if (record.attributes & kPdbRecordDirty) {
      descriptor->recordIndex = static_cast<uint16_t>(position);
      FillRead(database, database.live[position], descriptor);
      return Done(op, args, 0, ReadResult(descriptor));
    }
  }
  return Done(op, args, VirtualHandheldNotFound);
}

// ---- Writes and deletion ---------------------------------------------------

int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  const char* op = "WriteAppInfoBlock";
  std::string args = "handle " + std::to_string(dbHandle);
  if (descriptor != nullptr) {
    args += ", " + NameOf(descriptor->dbName, sizeof descriptor->dbName) + ", size " +
            std::to_string(descriptor->dataSize);
  }
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->writeAppInfoBlock(device->context, dbHandle, descriptor);
    return Done(op, args, result, result == 0 ? "" : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, true);
  if (problem != 0) return Done(op, args, problem);
  if (descriptor == nullptr || (descriptor->buffer == nullptr && descriptor->dataSize > 0)) {
    return Done(op, args, VirtualHandheldBadArgument);
  }
  Change change;
  change.kind = ChangeAppInfo;
  change.data = descriptor->buffer;
  change.size = descriptor->dataSize;
  return Done(op, args, MakeChange(Handheld().handles[dbHandle].database.get(), change));
}

int32_t WriteRecord(RecordDescriptor* descriptor) {
  const char* op = "WriteRecord";
  std::string args = "(null)";
  if (descriptor != nullptr) {
    args = "handle " + std::to_string(descriptor->dbHandle) + ", id " + std::to_string(descriptor->recordId) +
           ", category " + std::to_string(descriptor->category) + ", size " +
           std::to_string(descriptor->recordSize);
  }
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->writeRecord(device->context, descriptor);
    return Done(op, args, result, result == 0 ? "id " + std::to_string(descriptor->recordId) : std::string());
  }
  if (descriptor == nullptr) return Done(op, args, VirtualHandheldBadArgument);
  int32_t problem = HandleProblem(descriptor->dbHandle, true);
  if (problem != 0) return Done(op, args, problem);
  // The record's bytes are the buffer's first recordSize bytes, which must
  // lie within the bufferSize the caller gave.
  if (descriptor->category < 0 || descriptor->category > kPdbCategoryMask ||
      descriptor->recordSize > descriptor->bufferSize ||
      (descriptor->buffer == nullptr && descriptor->recordSize > 0)) {
    return Done(op, args, VirtualHandheldBadArgument);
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
    if (database.db.records.size() >= kPdbMaxRecords) return Done(op, args, VirtualHandheldDatabaseFull);
    if (!NextUniqueId(&database, &change.id)) return Done(op, args, VirtualHandheldDatabaseFull);
  } else {
    bool found = false;
    for (const PdbRecord& record : database.db.records) {
      if (record.uniqueId == change.id) {
        found = true;
        break;
      }
    }
    if (!found) return Done(op, args, VirtualHandheldNotFound);
  }
  int32_t result = MakeChange(&database, change);
  if (result != 0) return Done(op, args, result);
  uint32_t id = change.id;
  descriptor->recordId = id;
  return Done(op, args, 0, "id " + std::to_string(id));
}

int32_t DeleteAllRecords(uint8_t dbHandle) {
  const char* op = "DeleteAllRecords";
  std::string args = "handle " + std::to_string(dbHandle);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->deleteAllRecords(device->context, dbHandle);
    return Done(op, args, result, result == 0 ? "" : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, true);
  if (problem != 0) return Done(op, args, problem);
  std::shared_ptr<LoadedDatabase> database = Handheld().handles[dbHandle].database;
  Change change;
  change.kind = ChangeDeleteAll;
  int32_t result = MakeChange(database.get(), change);
  if (result != 0) return Done(op, args, result);
  // Records written from now on are new to every handle's cursor.
  for (OpenHandle& handle : Handheld().handles) {
    if (handle.open && handle.database == database) handle.modifiedCursor = 0;
  }
  return Done(op, args, 0);
}

// ---- The ends of a pass ----------------------------------------------------

int32_t FinishUpload(uint8_t dbHandle) {
  const char* op = "FinishUpload";
  std::string args = "handle " + std::to_string(dbHandle);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->finishUpload(device->context, dbHandle);
    return Done(op, args, result, result == 0 ? "" : std::string());
  }
  int32_t problem = HandleProblem(dbHandle, true);
  if (problem != 0) return Done(op, args, problem);
  // Records changed on the handheld have now reached the desktop: they are
  // not delivered again unless they change again.
  LoadedDatabase& database = *Handheld().handles[dbHandle].database;
  size_t cleared = 0;
  for (const PdbRecord& record : database.db.records) {
    if (record.attributes & kPdbRecordDirty) ++cleared;
  }
  if (cleared > 0) {
    Change change;
    change.kind = ChangeClearMarks;
    int32_t result = MakeChange(&database, change);
    if (result != 0) return Done(op, args, result);
  }
  return Done(op, args, 0, "cleared " + std::to_string(cleared));
}

int32_t FinishPass(uint8_t dbHandle) {
  const char* op = "FinishPass";
  std::string args = "handle " + std::to_string(dbHandle);
  int32_t code = 0;
  if (BeginCall(op, &code)) return Fault(op, args, code);
  if (const SyncDeviceLink* device = Device()) {
    if (!Handheld().connected) return Done(op, args, VirtualHandheldNotConnected);
    int32_t result = device->finishPass(device->context, dbHandle);
    return Done(op, args, result, result == 0 ? "" : std::string());
  }
  return Done(op, args, HandleProblem(dbHandle, false));
}

// ---- Byte order ------------------------------------------------------------

uint16_t SyncHostToHHWord(uint16_t value) {
  // The handheld is big-endian: swap on a little-endian desktop.
  const uint16_t probe = 1;
  bool littleEndian = *reinterpret_cast<const uint8_t*>(&probe) == 1;
  uint16_t result = littleEndian ? static_cast<uint16_t>((value >> 8) | (value << 8)) : value;
  JournalAdd("SyncHostToHHWord", "SyncHostToHHWord(" + Hex(value) + ") = " + Hex(result));
  return result;
}

}  // extern "C"
