// The handheld's side of the Desktop Link Protocol over .pdb files.
//
// Map: date conversion; helpers over a database's visible records; the
// device's answers (system and user, database list and search, open and
// create, records, blocks); the session loop.
#include "host/netsync/device/dlp_device.h"

#include <time.h>

#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <type_traits>

#include "host/pdb/pdb_file_system.h"
#include "host/pdb/pdb_reader.h"
#include "host/pdb/pdb_writer.h"

namespace {

// The lowest id an appended record gets when the seed and every existing id are below it.
constexpr uint32_t kFirstNewRecordId = 0x800001;
// The most entries one ReadDBList answer carries when kDlpListMultiple is set; without it, one
// entry is returned.
constexpr size_t kDatabasesPerListAnswer = 20;
// The longest name ValidName accepts.
constexpr size_t kMaxDatabaseNameLength = 31;

// Whether a request names an open database by its handle.
template <class T, class = void>
struct HasHandle : std::false_type {};
// Chosen instead of the false_type primary template whenever T has a member named handle.
template <class T>
struct HasHandle<T, std::void_t<decltype(T::handle)>> : std::true_type {};

// The name becomes part of a file path through PathOf. Separators, "." and ".." are refused, so
// every database file stays directly inside folder_.
bool ValidName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxDatabaseNameLength && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name != "." && name != "..";
}

// Deleted records stay in `records` until a purge or delete removes them. Index reads, counts and
// id lookups all filter through this.
bool Visible(const PdbRecord& record) { return (record.attributes & kPdbRecordDeleted) == 0; }

// The record at `index` among the visible ones, or null.
PdbRecord* VisibleAt(PdbDatabase* database, uint16_t index, uint16_t* storedIndex) {
  // seen counts only visible records. For example, with records [A, B deleted, C], index 1 gives C
  // with *storedIndex 2.
  uint32_t seen = 0;
  for (size_t i = 0; i < database->records.size(); ++i) {
    if (!Visible(database->records[i])) continue;
    if (seen++ == index) {
      *storedIndex = static_cast<uint16_t>(i);
      return &database->records[i];
    }
  }
  return nullptr;
}

// The live count is truncated to 16 bits for the wire.
uint16_t VisibleCount(const PdbDatabase& database) { return static_cast<uint16_t>(PdbLiveRecordCount(database)); }

// The position of a record among the visible ones (what index reads use).
uint16_t VisibleIndexOf(const PdbDatabase& database, size_t storedIndex) {
  // Counts the visible records stored before storedIndex. For [A, B deleted, C], storedIndex 2
  // gives 1.
  return static_cast<uint16_t>(
      std::count_if(database.records.begin(), database.records.begin() + static_cast<ptrdiff_t>(storedIndex),
                    Visible));
}

// Deleted records are not matched, so read by id and delete by id answer "not found" for them.
PdbRecord* ById(PdbDatabase* database, uint32_t id, size_t* storedIndex) {
  for (size_t i = 0; i < database->records.size(); ++i) {
    if (database->records[i].uniqueId == id && Visible(database->records[i])) {
      *storedIndex = i;
      return &database->records[i];
    }
  }
  return nullptr;
}

std::string NameOf(const PdbDatabase& database) {
  size_t length = 0;
  while (length < kPdbNameSize && database.name[length] != 0) ++length;
  return std::string(database.name, length);
}

// index is the record's place in a list answer; FindDatabase passes 0xFFFF because it has no such
// place.
DlpDatabaseInfo InfoOf(const PdbDatabase& database, uint16_t index) {
  DlpDatabaseInfo info;
  info.miscFlags = 0x40;  // in RAM
  info.attributes = database.attributes;
  info.type = database.type;
  info.creator = database.creator;
  info.version = database.version;
  info.modificationNumber = database.modificationNumber;
  info.created = DlpDateFromPalmSeconds(database.creationDate);
  info.modified = DlpDateFromPalmSeconds(database.modificationDate);
  info.backedUp = DlpDateFromPalmSeconds(database.backupDate);
  info.index = index;
  info.name = NameOf(database);
  return info;
}

template <class Record>
void FillRecord(const PdbRecord& record, uint16_t index, uint16_t offset, uint16_t count, Record* answer) {
  answer->recordId = record.uniqueId;
  answer->index = index;
  // size reports the whole record, capped at 0xFFFF. The data is clamped to it: for a 10-byte
  // record, offset 4 and count 100 give bytes 4 to 9, and offset 20 gives no bytes.
  answer->size = static_cast<uint16_t>(std::min<size_t>(record.data.size(), 0xFFFF));
  answer->attributes = record.attributes;
  answer->category = record.category;
  size_t start = std::min<size_t>(offset, record.data.size());
  size_t length = std::min<size_t>(count, record.data.size() - start);
  answer->data.assign(record.data.begin() + static_cast<ptrdiff_t>(start),
                      record.data.begin() + static_cast<ptrdiff_t>(start + length));
}

// The id a new record gets: above every id in use and the header's seed,
// from 0x800001 up.
uint32_t NextRecordId(const PdbDatabase& database) {
  // For example, seed 5 with ids up to 0x800010 gives 0x800011.
  uint32_t next = std::max(database.uniqueIdSeed, kFirstNewRecordId);
  for (const PdbRecord& record : database.records) next = std::max(next, record.uniqueId + 1);
  return next;
}

}  // namespace

DlpDevice::DlpDevice(const std::string& folder, const DlpUserInfo& user) : folder_(folder), user_(user) {}

// Only the open change logs are closed here; no database is saved by the destructor.
DlpDevice::~DlpDevice() {
  for (auto& entry : open_) CloseLog(&entry.second);
}

std::string DlpDevice::PathOf(const std::string& name) const { return folder_ + "/" + name + ".pdb"; }

DlpDevice::OpenDatabase* DlpDevice::Find(uint8_t handle) {
  auto found = open_.find(handle);
  return found == open_.end() ? nullptr : &found->second;
}

void DlpDevice::CloseLog(OpenDatabase* open) { CloseAppendFile(&open->log); }

// Encodes the database and replaces its file in one step. On success the new size and checksum
// become the base that a later change log is anchored to, and the old log is dropped.
uint16_t DlpDevice::WriteFile(OpenDatabase* open) {
  std::string path = PathOf(open->name);
  std::vector<uint8_t> bytes;
  std::string reason;
  if (EncodePdb(open->database, &bytes, &reason) != PdbOk ||
      !ReplaceFileAtomically(path, bytes.data(), bytes.size(), &reason)) {
    lastError_ = path + ": " + reason;
    // The changes stay in the log, which must then outlive a power cut too.
    if (open->log.fd >= 0) FlushAppendFile(&open->log);
    return DlpErrorSystem;
  }
  // Keep writes baseSize and baseChecksum into the base entry of the next log it opens, so they
  // must describe the file just written.
  open->baseSize = static_cast<uint32_t>(bytes.size());
  open->baseChecksum = FileChecksum(bytes.data(), bytes.size());
  // The file holds every change now; a log left by a stop before this
  // removal no longer matches the file and is ignored by the next load.
  CloseLog(open);
  remove(ChangeLogPath(path).c_str());
  open->logBroken = false;
  return DlpErrorNone;
}

uint16_t DlpDevice::Save(OpenDatabase* open) {
  // An unchanged database is not written, and its modification date and number are not touched.
  if (!open->changed) return DlpErrorNone;
  open->database.modificationDate = PdbTimeNow();
  ++open->database.modificationNumber;
  uint16_t error = WriteFile(open);
  if (error == DlpErrorNone) open->changed = false;
  return error;
}

// Appends a change to the database's log before the caller applies it in memory; each caller
// applies the change only when this returns DlpErrorNone. A new log starts with a base entry
// naming the size and checksum of the file the changes apply to.
uint16_t DlpDevice::Keep(OpenDatabase* open, const Change& change) {
  std::string path = ChangeLogPath(PathOf(open->name));
  // Once an append may have left part of an entry in the log, every further change to this
  // database is refused.
  if (open->logBroken) {
    lastError_ = path + ": the change log may end in part of a change; no further change is taken";
    return DlpErrorSystem;
  }
  std::string reason;
  bool intact = true;
  if (open->log.fd < 0) {
    if (!OpenAppendFile(path, true, 0, &open->log, &reason)) {
      lastError_ = reason;
      return DlpErrorSystem;
    }
    Change base;
    base.kind = ChangeBase;
    // entry_ is a buffer reused for every encoded entry.
    EncodeChangeEntry(base, open->baseSize, open->baseChecksum, &entry_);
    if (!AppendToFile(&open->log, entry_.data(), entry_.size(), &reason, &intact)) {
      lastError_ = path + ": " + reason;
      CloseLog(open);
      // A log whose base entry could not be written is removed, rather than left without a base.
      remove(path.c_str());
      return DlpErrorSystem;
    }
  }
  EncodeChangeEntry(change, 0, 0, &entry_);
  if (!AppendToFile(&open->log, entry_.data(), entry_.size(), &reason, &intact)) {
    lastError_ = path + ": " + reason;
    // intact false means part of the entry may be in the file, so the log is marked broken; a
    // clean failure leaves it usable.
    if (!intact) open->logBroken = true;
    return DlpErrorSystem;
  }
  return DlpErrorNone;
}

// Every open database is saved and its log closed even after a failed save. The result is false if
// any save failed, and the table is emptied either way.
bool DlpDevice::CloseAll() {
  bool whole = true;
  for (auto& entry : open_) {
    whole &= Save(&entry.second) == DlpErrorNone;
    CloseLog(&entry.second);
  }
  open_.clear();
  return whole;
}

// Serves both OpenDB and CreateDB. A request of any other kind makes std::get throw.
uint16_t DlpDevice::OpenOrCreate(const DlpRequest& request, DlpResponse* response) {
  std::string name;
  PdbDatabase database;
  uint8_t mode;
  bool created = false;
  uint32_t baseSize = 0;
  uint32_t baseChecksum = 0;
  if (const auto* open = std::get_if<DlpOpenDbRequest>(&request)) {
    name = open->name;
    mode = open->mode;
    if (!ValidName(name)) return DlpErrorParameter;
    if (!std::filesystem::exists(PathOf(name))) return DlpErrorNotFound;
    std::error_code ignored;
    // An existing change log means changes from a stopped session are waiting. The open is refused
    // so that they are not lost when a later save writes the file and removes the log.
    if (std::filesystem::exists(ChangeLogPath(PathOf(name)), ignored)) {
      lastError_ = ChangeLogPath(PathOf(name)) + ": changes of a stopped sync wait here to be replayed";
      return DlpErrorCannotOpen;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    bool missing = false;
    if (!ReadWholeFile(PathOf(name), &bytes, &error, &missing)) {
      lastError_ = PathOf(name) + ": " + error;
      return missing ? DlpErrorNotFound : DlpErrorCannotOpen;
    }
    if (ParsePdbBytes(bytes.data(), bytes.size(), PathOf(name).c_str(), &database, &error) != PdbOk) {
      lastError_ = error;
      return DlpErrorCannotOpen;
    }
    // The size and checksum of the bytes read become the base that Keep names in a new log.
    baseSize = static_cast<uint32_t>(bytes.size());
    baseChecksum = FileChecksum(bytes.data(), bytes.size());
  } else {
    const auto& create = std::get<DlpCreateDbRequest>(request);
    name = create.name;
    mode = kDlpOpenRead | kDlpOpenWrite;
    if (!ValidName(name)) return DlpErrorParameter;
    if (std::filesystem::exists(PathOf(name))) return DlpErrorAlreadyExists;
    std::copy(name.begin(), name.end(), database.name);
    database.attributes = create.attributes;
    database.version = create.version;
    database.type = create.type;
    database.creator = create.creator;
    database.creationDate = database.modificationDate = PdbTimeNow();
    created = true;
  }
  // A database already open under the same name is refused; for a create, the answer is "already
  // exists".
  for (const auto& entry : open_) {
    if (entry.second.name == name) return created ? DlpErrorAlreadyExists : DlpErrorDatabaseOpen;
  }
  // The lowest free handle from 1 is taken. For example, with 1 and 2 open, 3 is used. Handle 0 is
  // never given out, and after 255 open databases the request fails.
  uint8_t handle = 1;
  while (open_.count(handle) != 0) {
    if (handle == 0xFF) return DlpErrorTooManyOpen;
    ++handle;
  }
  OpenDatabase& open = open_[handle];
  open.name = name;
  open.database = std::move(database);
  open.mode = mode;
  // A new database is marked changed so that it is written again at its close.
  open.changed = created;
  open.baseSize = baseSize;
  open.baseChecksum = baseChecksum;
  if (created) {
    // Written now, so that the changes to come are logged against its file;
    // and written again at its close even if nothing is added.
    uint16_t error = WriteFile(&open);
    if (error != DlpErrorNone) {
      // A new database whose file could not be written is dropped from the table, so no handle to
      // it remains.
      open_.erase(handle);
      return error;
    }
    response->body = DlpCreateDbAnswer{handle};
  } else {
    response->body = DlpOpenDbAnswer{handle};
  }
  return DlpErrorNone;
}

uint16_t DlpDevice::ListDatabases(const DlpReadDbListRequest& request, DlpResponse* response) {
  // Only RAM on card 0 is listed; any other request is answered "not found".
  if ((request.flags & kDlpListRam) == 0 || request.cardNo != 0) return DlpErrorNotFound;
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
    std::string file = entry.path().filename().string();
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".pdb") == 0) names.push_back(file.substr(0, file.size() - 4));
  }
  // startIndex and each entry's index refer to this sorted list of names, so they stay stable only
  // while the folder's files do.
  std::sort(names.begin(), names.end());
  if (request.startIndex >= names.size()) return DlpErrorNotFound;
  size_t count = (request.flags & kDlpListMultiple) != 0 ? kDatabasesPerListAnswer : 1;
  DlpDatabaseList list;
  for (size_t i = request.startIndex; i < names.size() && list.databases.size() < count; ++i) {
    PdbDatabase database;
    std::string reason;
    if (LoadPdbFile(PathOf(names[i]), &database, &reason) != PdbOk) continue;  // not shown: cannot be opened
    list.databases.push_back(InfoOf(database, static_cast<uint16_t>(i)));
    list.lastIndex = static_cast<uint16_t>(i);
    // The more flag is set when the answer is full and names remain. With 45 names and
    // kDlpListMultiple, start 0 returns names 0 to 19 with the flag, and start 40 returns 40 to 44
    // without it.
    if (list.databases.size() == count && i + 1 < names.size()) list.flags = kDlpListMore;
  }
  if (list.databases.empty()) return DlpErrorNotFound;
  response->body = std::move(list);
  return DlpErrorNone;
}

uint16_t DlpDevice::FindDatabase(const DlpRequest& request, DlpResponse* response) {
  DlpFindDbAnswer answer;
  uint8_t options;
  PdbDatabase loaded;
  const PdbDatabase* database;
  bool byHandle = false;
  if (const auto* byName = std::get_if<DlpFindDbByNameRequest>(&request)) {
    options = byName->options;
    // Only card 0 is searched; an invalid name or another card is simply "not found".
    if (!ValidName(byName->name) || byName->cardNo != 0) return DlpErrorNotFound;
    std::string reason;
    if (!std::filesystem::exists(PathOf(byName->name)) || LoadPdbFile(PathOf(byName->name), &loaded, &reason) != PdbOk) {
      return DlpErrorNotFound;
    }
    database = &loaded;
  } else if (const auto* handle = std::get_if<DlpFindDbByHandleRequest>(&request)) {
    options = handle->options;
    OpenDatabase* open = Find(handle->handle);
    if (open == nullptr) return DlpErrorNoneOpen;
    database = &open->database;
    byHandle = true;
  } else {
    return DlpErrorNotSupported;
  }
  if ((options & kDlpFindAttributes) != 0) {
    answer.hasInfo = true;
    // 0xFFFF stands in as the index because a find has no list position.
    answer.info = InfoOf(*database, 0xFFFF);
  }
  if ((options & (kDlpFindSizes | kDlpFindMaxRecordSize)) != 0) {
    answer.hasSizes = true;
    answer.recordCount = VisibleCount(*database);
    for (const PdbRecord& record : database->records) {
      answer.dataBytes += static_cast<uint32_t>(record.data.size());
      answer.maxRecordSize = std::max(answer.maxRecordSize, static_cast<uint32_t>(record.data.size()));
    }
    answer.appBlockSize = static_cast<uint32_t>(database->appInfo.size());
    answer.sortBlockSize = static_cast<uint32_t>(database->sortInfo.size());
    // totalBytes sums the header, gap, record entries, record data and both blocks, counting
    // deleted records as well.
    answer.totalBytes = static_cast<uint32_t>(kPdbHeaderSize + kPdbGapSize) +
                        static_cast<uint32_t>(database->records.size() * kPdbRecordEntrySize) + answer.dataBytes +
                        answer.appBlockSize + answer.sortBlockSize;
    answer.hasBlockSizes = byHandle;
    // For a find by name, the block sizes and largest record size are reported as 0 and
    // hasBlockSizes stays false.
    if (!byHandle) answer.appBlockSize = answer.sortBlockSize = answer.maxRecordSize = 0;
  }
  response->body = std::move(answer);
  return DlpErrorNone;
}

uint16_t DlpDevice::AnswerRecordRequest(const DlpRequest& request, DlpResponse* response) {
  // The handle is read from any request type that has one. A request without a handle yields 0,
  // which no open database uses, so it is answered DlpErrorNoneOpen.
  uint8_t handle = std::visit(
      [](const auto& value) -> uint8_t {
        if constexpr (HasHandle<std::decay_t<decltype(value)>>::value) {
          return value.handle;
        } else {
          return 0;
        }
      },
      request);
  OpenDatabase* open = Find(handle);
  if (open == nullptr) return DlpErrorNoneOpen;
  PdbDatabase& database = open->database;
  bool writable = (open->mode & kDlpOpenWrite) != 0;

  // Read requests come before the `writable` test; every request after that test needs the
  // database opened for writing.
  if (std::holds_alternative<DlpReadOpenDbInfoRequest>(request)) {
    response->body = DlpOpenDbInfo{VisibleCount(database)};
  } else if (const auto* read = std::get_if<DlpReadRecordByIndexRequest>(&request)) {
    uint16_t stored;
    PdbRecord* record = VisibleAt(&database, read->index, &stored);
    if (record == nullptr) return DlpErrorNotFound;
    DlpReadRecordAnswer answer;
    FillRecord(*record, read->index, read->offset, read->count, &answer);
    response->body = std::move(answer);
  } else if (const auto* read = std::get_if<DlpReadRecordByIdRequest>(&request)) {
    size_t stored;
    PdbRecord* record = ById(&database, read->recordId, &stored);
    if (record == nullptr) return DlpErrorNotFound;
    DlpReadRecordAnswer answer;
    FillRecord(*record, VisibleIndexOf(database, stored), read->offset, read->count, &answer);
    response->body = std::move(answer);
  } else if (std::holds_alternative<DlpReadNextModifiedRecRequest>(request)) {
    // modifiedCursor and visibleBefore live in OpenDatabase, so each call resumes where the last
    // one stopped. For [A dirty, B clean, C dirty], the first call gives A with index 0, the
    // second gives C with index 2, and the third gives "not found".
    while (open->modifiedCursor < database.records.size()) {
      const PdbRecord& record = database.records[open->modifiedCursor++];
      if (!Visible(record)) continue;
      uint16_t index = open->visibleBefore++;
      if ((record.attributes & kPdbRecordDirty) != 0) {
        DlpModifiedRecordAnswer answer;
        FillRecord(record, index, 0, kDlpWholeRecord, &answer);
        response->body = std::move(answer);
        return DlpErrorNone;
      }
    }
    return DlpErrorNotFound;
  } else if (std::holds_alternative<DlpResetRecordIndexRequest>(request)) {
    // Rewinds the modified-record cursor so the next ReadNextModifiedRec starts from the first
    // record again.
    open->modifiedCursor = 0;
    open->visibleBefore = 0;
  } else if (const auto* list = std::get_if<DlpReadRecordIdListRequest>(&request)) {
    DlpRecordIdList answer;
    uint32_t seen = 0;
    for (const PdbRecord& record : database.records) {
      if (!Visible(record)) continue;
      // The first startIndex visible records are skipped, and at most maxCount ids are returned.
      if (seen++ < list->startIndex) continue;
      if (answer.recordIds.size() >= list->maxCount) break;
      answer.recordIds.push_back(record.uniqueId);
    }
    response->body = std::move(answer);
  } else if (const auto* read = std::get_if<DlpReadAppBlockRequest>(&request)) {
    // An empty block is reported as "not found" rather than as a zero-length block.
    if (database.appInfo.empty()) return DlpErrorNotFound;
    DlpAppBlockAnswer answer;
    answer.blockSize = static_cast<uint16_t>(std::min<size_t>(database.appInfo.size(), 0xFFFF));
    size_t start = std::min<size_t>(read->offset, database.appInfo.size());
    size_t length = std::min<size_t>(read->count, database.appInfo.size() - start);
    answer.data.assign(database.appInfo.begin() + static_cast<ptrdiff_t>(start),
                       database.appInfo.begin() + static_cast<ptrdiff_t>(start + length));
    response->body = std::move(answer);
  } else if (const auto* read = std::get_if<DlpReadSortBlockRequest>(&request)) {
    if (database.sortInfo.empty()) return DlpErrorNotFound;
    DlpSortBlockAnswer answer;
    answer.blockSize = static_cast<uint16_t>(std::min<size_t>(database.sortInfo.size(), 0xFFFF));
    size_t start = std::min<size_t>(read->offset, database.sortInfo.size());
    size_t length = std::min<size_t>(read->count, database.sortInfo.size() - start);
    answer.data.assign(database.sortInfo.begin() + static_cast<ptrdiff_t>(start),
                       database.sortInfo.begin() + static_cast<ptrdiff_t>(start + length));
    response->body = std::move(answer);
  } else if (!writable) {
    return DlpErrorReadOnly;
  } else if (const auto* write = std::get_if<DlpWriteAppBlockRequest>(&request)) {
    Change change;
    change.kind = ChangeAppInfo;
    change.data = write->data.data();
    change.size = write->data.size();
    // The change is logged first; if logging fails, the in-memory database stays untouched.
    if (uint16_t error = Keep(open, change)) return error;
    database.appInfo = write->data;
    open->changed = true;
  } else if (const auto* write = std::get_if<DlpWriteSortBlockRequest>(&request)) {
    Change change;
    change.kind = ChangeSortInfo;
    change.data = write->data.data();
    change.size = write->data.size();
    if (uint16_t error = Keep(open, change)) return error;
    database.sortInfo = write->data;
    open->changed = true;
  } else if (const auto* write = std::get_if<DlpWriteRecordRequest>(&request)) {
    // The category must fit kPdbCategoryMask and the data must fit a 16-bit size.
    if (write->category > kPdbCategoryMask || write->data.size() > 0xFFFF) return DlpErrorParameter;
    uint32_t id = write->recordId;
    PdbRecord* record = nullptr;
    if (id == 0) {
      if (database.records.size() >= kPdbMaxRecords) return DlpErrorNotEnoughSpace;
      // The first append finds the next id; later ones count on from it.
      if (open->nextRecordId == 0) open->nextRecordId = NextRecordId(database);
      if (open->nextRecordId > kPdbMaxUniqueId) return DlpErrorNotEnoughSpace;
      id = open->nextRecordId;
    } else {
      // Replacing may bring back a record marked deleted, as on the virtual
      // handheld.
      for (PdbRecord& candidate : database.records) {
        if (candidate.uniqueId == id) {
          record = &candidate;
          break;
        }
      }
      // An id the database does not hold yet: the record is added with it,
      // as Palm OS does (so an install or restore keeps record ids).
      if (record == nullptr && (database.records.size() >= kPdbMaxRecords || id > kPdbMaxUniqueId)) {
        return DlpErrorNotEnoughSpace;
      }
    }
    Change change;
    change.kind = record != nullptr ? ChangeReplace : ChangeAppend;
    change.id = id;
    change.attributes = write->attributes & kPdbRecordFlagsMask;
    change.category = write->category;
    change.data = write->data.data();
    change.size = write->data.size();
    if (uint16_t error = Keep(open, change)) return error;
    if (record == nullptr) {
      database.records.emplace_back();
      record = &database.records.back();
      record->uniqueId = id;
      // The seed and the cached next id are moved past an explicit id so that later appends do not
      // reuse it. For example, with next id 0x800005, writing id 0x800009 moves it to 0x80000A.
      if (id >= database.uniqueIdSeed) database.uniqueIdSeed = id + 1;
      if (open->nextRecordId != 0 && id >= open->nextRecordId) open->nextRecordId = id + 1;
    }
    record->data = write->data;
    record->attributes = change.attributes;
    record->category = write->category;
    open->changed = true;
    response->body = DlpWriteRecordAnswer{id};
  } else if (const auto* remove = std::get_if<DlpDeleteRecordRequest>(&request)) {
    auto& records = database.records;
    Change change;
    size_t stored = 0;
    // Flags are checked in order: delete all, then delete by category (taken from the low byte of
    // recordId), then a single record by id.
    if ((remove->flags & kDlpDeleteAll) != 0) {
      change.kind = ChangeDeleteAll;
    } else if ((remove->flags & kDlpDeleteCategory) != 0) {
      change.kind = ChangeDeleteCategory;
      change.category = static_cast<uint8_t>(remove->recordId & 0xFF);
    } else {
      if (ById(&database, remove->recordId, &stored) == nullptr) return DlpErrorNotFound;
      change.kind = ChangeDeleteRecord;
      change.id = remove->recordId;
    }
    if (uint16_t error = Keep(open, change)) return error;
    if (change.kind == ChangeDeleteAll) {
      records.clear();
    } else if (change.kind == ChangeDeleteCategory) {
      uint8_t category = change.category;
      // Deleting a category also removes records in it that are already marked deleted.
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [category](const PdbRecord& r) { return r.category == category; }),
                    records.end());
    } else {
      records.erase(records.begin() + static_cast<ptrdiff_t>(stored));
    }
    // Erasing shifts stored positions, so the modified-record cursor is rewound.
    open->modifiedCursor = 0;
    open->visibleBefore = 0;
    open->changed = true;
  } else if (std::holds_alternative<DlpResetSyncFlagsRequest>(request)) {
    // A log entry and a later write happen only when some record carries the dirty mark; otherwise
    // the request changes nothing.
    bool marked = std::any_of(database.records.begin(), database.records.end(),
                              [](const PdbRecord& r) { return (r.attributes & kPdbRecordDirty) != 0; });
    if (marked) {
      Change change;
      change.kind = ChangeClearMarks;
      if (uint16_t error = Keep(open, change)) return error;
      for (PdbRecord& record : database.records) record.attributes &= static_cast<uint8_t>(~kPdbRecordDirty);
      open->changed = true;
    }
  } else if (std::holds_alternative<DlpCleanUpDatabaseRequest>(request)) {
    Change change;
    change.kind = ChangePurgeDeleted;
    if (uint16_t error = Keep(open, change)) return error;
    auto& records = database.records;
    // Purging shifts stored positions, so the cursors are rewound below.
    records.erase(std::remove_if(records.begin(), records.end(), [](const PdbRecord& r) { return !Visible(r); }),
                  records.end());
    open->modifiedCursor = 0;
    open->visibleBefore = 0;
    open->changed = true;
  } else {
    return DlpErrorNotSupported;
  }
  return DlpErrorNone;
}

void DlpDevice::Answer(const DlpRequest& request, DlpResponse* response) {
  *response = DlpResponse();
  response->function = DlpRequestFunction(request);
  uint16_t error = DlpErrorNone;
  switch (response->function) {
    case DlpReadUserInfo:
      response->body = user_;
      break;
    case DlpWriteUserInfo: {
      const auto& write = std::get<DlpWriteUserInfoRequest>(request);
      // Each user field changes only when its bit in modifyFlags is set.
      if ((write.modifyFlags & kDlpUserIdField) != 0) user_.userId = write.userId;
      if ((write.modifyFlags & kDlpViewerIdField) != 0) user_.viewerId = write.viewerId;
      if ((write.modifyFlags & kDlpLastSyncPcField) != 0) user_.lastSyncPc = write.lastSyncPc;
      if ((write.modifyFlags & kDlpLastSyncDateField) != 0) user_.lastSyncDate = write.lastSyncDate;
      if ((write.modifyFlags & kDlpUserNameField) != 0) user_.userName = write.userName;
      break;
    }
    case DlpReadSysInfo: {
      DlpSysInfo info;
      info.romVersion = 0x05403017;  // Palm OS 5.4
      info.localizationId = 0x00010000;
      info.productId = {0x01, 0x00, 0x00, 0x00};
      info.hasVersions = true;
      info.dlpMajor = 1;
      info.dlpMinor = 2;
      info.compatibleMajor = 1;
      info.compatibleMinor = 0;
      info.maxRecordSize = 0xFFE1;
      response->body = info;
      break;
    }
    case DlpGetSysDateTime:
      response->body = DlpSysDateTime{DlpDateFromPalmSeconds(PdbTimeNow())};
      break;
    case DlpSetSysDateTime:
      break;  // the virtual handheld keeps the desktop's clock
    case DlpReadStorageInfo: {
      if (std::get<DlpReadStorageInfoRequest>(request).startCard != 0) {
        error = DlpErrorNotFound;
        break;
      }
      DlpStorageInfo storage;
      DlpCardInfo card;
      card.version = 1;
      // Fixed values reported for the single card: 16 MiB of RAM, 8 MiB of it free.
      card.ramSize = 16u << 20;
      card.freeRam = 8u << 20;
      card.name = "Virtual handheld";
      card.manufacturer = "KRVConduit";
      storage.cards.push_back(card);
      response->body = storage;
      break;
    }
    case DlpReadDBList:
      error = ListDatabases(std::get<DlpReadDbListRequest>(request), response);
      break;
    case DlpOpenDB:
    case DlpCreateDB:
      error = OpenOrCreate(request, response);
      break;
    case DlpCloseDB:
      if (std::holds_alternative<DlpCloseAllDbsRequest>(request)) {
        if (!CloseAll()) error = DlpErrorSystem;
      } else if (OpenDatabase* open = Find(std::get<DlpCloseDbRequest>(request).handle)) {
        // The database is closed and removed from the table even when its save fails; the save's
        // error is what gets answered.
        error = Save(open);
        CloseLog(open);
        open_.erase(std::get<DlpCloseDbRequest>(request).handle);
      } else {
        error = DlpErrorNoneOpen;
      }
      break;
    case DlpDeleteDB: {
      const auto& remove = std::get<DlpDeleteDbRequest>(request);
      if (!ValidName(remove.name)) {
        error = DlpErrorParameter;
        break;
      }
      bool isOpen = false;
      for (const auto& entry : open_) isOpen |= entry.second.name == remove.name;
      std::error_code failure;
      if (isOpen) {
        error = DlpErrorDatabaseOpen;
      } else if (!std::filesystem::remove(PathOf(remove.name), failure)) {
        // remove returns false with no error code when the file is missing, which is answered "not
        // found".
        error = failure ? DlpErrorSystem : DlpErrorNotFound;
      }
      break;
    }
    case DlpAddSyncLogEntry:
      // Log entries are kept in memory in syncLog_.
      syncLog_.push_back(std::get<DlpAddSyncLogEntryRequest>(request).text);
      break;
    case DlpOpenConduit:
      break;
    case DlpEndOfSync:
      // Everything is saved and closed, and ended_ stops ServeDlpSession once this answer has been
      // sent.
      if (!CloseAll()) error = DlpErrorSystem;
      ended_ = true;
      break;
    case DlpReadNetSyncInfo: {
      DlpNetSyncInfoAnswer answer;
      answer.info.lanSyncOn = 1;
      response->body = answer;
      break;
    }
    case DlpWriteNetSyncInfo:
      break;
    case DlpFindDB:
      error = FindDatabase(request, response);
      break;
    default:
      error = AnswerRecordRequest(request, response);
      break;
  }
  response->errorCode = error;
  // On any error the body is emptied, so only the function and error code go out.
  if (error != DlpErrorNone) response->body = std::monostate();
}

// Runs the handshake, then answers one request per packet in order until the device has ended or
// the link fails. The result is the NetSync status of the step that stopped the loop.
int ServeDlpSession(NetSyncLink* link, DlpDevice* device) {
  int status = StartNetSyncHandshake(link);
  if (status != NetSyncOk) return status;
  std::vector<uint8_t> payload;
  while (!device->ended()) {
    NetSyncPacket packet;
    status = link->Receive(&packet);
    if (status != NetSyncOk) return status;
    DlpRequest request;
    DlpResponse response;
    status = DecodeDlpRequest(packet.payload.data(), packet.payload.size(), &request);
    if (status == NetSyncOk) {
      device->Answer(request, &response);
    } else {
      // A request that cannot be decoded is still answered. Its function byte is taken from the
      // payload with the response flag cleared (0 for an empty payload), and the error is
      // DlpErrorIllegalRequest for an unsupported function or DlpErrorParameter otherwise.
      response.function = packet.payload.empty() ? 0 : static_cast<uint8_t>(packet.payload[0] & ~kDlpResponseFlag);
      response.errorCode = status == NetSyncUnsupported ? DlpErrorIllegalRequest : DlpErrorParameter;
    }
    status = EncodeDlpResponse(response, &payload);
    if (status != NetSyncOk) {
      // A result too large for the wire (never from sound databases).
      response.body = std::monostate();
      // The retry carries no body, only DlpErrorSystem, and its own encoding result is not
      // checked.
      response.errorCode = DlpErrorSystem;
      EncodeDlpResponse(response, &payload);
    }
    // The answer reuses the request's transaction id so the desktop can match the two.
    status = link->Send(packet.transactionId, payload);
    if (status != NetSyncOk) return status;
  }
  return NetSyncOk;
}
