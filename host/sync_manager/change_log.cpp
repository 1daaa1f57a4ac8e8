#include "host/sync_manager/change_log.h"

#include <stdio.h>
#include <string.h>

#include "host/pdb/pdb_file_system.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

const size_t kEntryHeaderSize = 8;
// No payload is larger than a record or block (64 KB) and its fields.
const uint32_t kMaxPayload = 0x10000 + 16;

void Put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

uint32_t Get32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Encodes one entry (length, checksum, payload) into *out.
void EncodeEntry(const Change& change, uint32_t baseSize, uint32_t baseChecksum, std::vector<uint8_t>* out) {
  size_t fields = 0;
  size_t data = 0;
  switch (change.kind) {
    case ChangeBase:
      fields = 8;
      break;
    case ChangeAppend:
    case ChangeReplace:
      fields = 6;
      data = change.size;
      break;
    case ChangeAppInfo:
      data = change.size;
      break;
    case ChangeDeleteAll:
    case ChangeClearMarks:
      break;
  }
  uint32_t length = static_cast<uint32_t>(1 + fields + data);
  out->resize(kEntryHeaderSize + length);
  uint8_t* payload = out->data() + kEntryHeaderSize;
  payload[0] = static_cast<uint8_t>(change.kind);
  if (change.kind == ChangeBase) {
    Put32(payload + 1, baseSize);
    Put32(payload + 5, baseChecksum);
  } else if (fields == 6) {
    Put32(payload + 1, change.id);
    payload[5] = change.attributes;
    payload[6] = change.category;
  }
  if (data > 0) memcpy(payload + 1 + fields, change.data, data);
  Put32(out->data(), length);
  Put32(out->data() + 4, Crc32(payload, length));
}

// Decodes the entry at `offset` of the log into *change.  Returns the
// entry's size, or 0 when it is incomplete, fails its checksum or is not a
// well-formed entry.
size_t DecodeEntry(const std::vector<uint8_t>& log, size_t offset, Change* change, uint32_t* baseSize,
                   uint32_t* baseChecksum) {
  if (log.size() - offset < kEntryHeaderSize) return 0;
  uint32_t length = Get32(&log[offset]);
  uint32_t checksum = Get32(&log[offset + 4]);
  if (length == 0 || length > kMaxPayload || log.size() - offset - kEntryHeaderSize < length) return 0;
  const uint8_t* payload = &log[offset + kEntryHeaderSize];
  if (Crc32(payload, length) != checksum) return 0;
  *change = Change();
  change->kind = static_cast<ChangeKind>(payload[0]);
  switch (payload[0]) {
    case ChangeBase:
      if (length != 9) return 0;
      *baseSize = Get32(payload + 1);
      *baseChecksum = Get32(payload + 5);
      break;
    case ChangeAppend:
    case ChangeReplace:
      if (length < 7) return 0;
      change->id = Get32(payload + 1);
      change->attributes = payload[5];
      change->category = payload[6];
      change->data = payload + 7;
      change->size = length - 7;
      break;
    case ChangeAppInfo:
      change->data = payload + 1;
      change->size = length - 1;
      break;
    case ChangeDeleteAll:
    case ChangeClearMarks:
      if (length != 1) return 0;
      break;
    default:
      return 0;
  }
  return kEntryHeaderSize + length;
}

int32_t LogFailure(LoadedDatabase* database, const std::string& reason) {
  Handheld().lastError = ChangeLogPath(database->path) + ": " + reason;
  return VirtualHandheldWriteFailed;
}

// Appends one encoded entry; the log keeps its length when the write fails.
int32_t AppendEntry(LoadedDatabase* database, const std::vector<uint8_t>& entry) {
  std::string reason;
  bool intact = true;
  if (!AppendToFile(&database->log, entry.data(), entry.size(), &reason, &intact)) {
    if (!intact) database->logBroken = true;
    return LogFailure(database, reason);
  }
  database->logUnflushed = true;
  return 0;
}

}  // namespace

std::string ChangeLogPath(const std::string& pdbPath) { return pdbPath + ".wal"; }

uint32_t Crc32(const uint8_t* bytes, size_t size) {
  // Eight bytes a step through eight tables ("slicing by eight"): a change
  // log entry is checksummed for every record written.
  static uint32_t table[8][256];
  static bool made = false;
  if (!made) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[0][i] = c;
    }
    for (int t = 1; t < 8; ++t) {
      for (uint32_t i = 0; i < 256; ++i) table[t][i] = (table[t - 1][i] >> 8) ^ table[0][table[t - 1][i] & 0xFF];
    }
    made = true;
  }
  uint32_t crc = 0xFFFFFFFFu;
  const uint8_t* p = bytes;
  for (; size >= 8; size -= 8, p += 8) {
    uint32_t one = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
    uint32_t two = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    crc = table[7][one & 0xFF] ^ table[6][(one >> 8) & 0xFF] ^ table[5][(one >> 16) & 0xFF] ^ table[4][one >> 24] ^
          table[3][two & 0xFF] ^ table[2][(two >> 8) & 0xFF] ^ table[1][(two >> 16) & 0xFF] ^ table[0][two >> 24];
  }
  for (; size > 0; --size, ++p) crc = table[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

uint32_t FileChecksum(const uint8_t* bytes, size_t size) {
  size_t covered = size;
  if (size >= kPdbHeaderSize) {
    size_t count = (size_t(bytes[76]) << 8) | bytes[77];
    size_t list = kPdbHeaderSize + kPdbRecordEntrySize * count;
    if (list < covered) covered = list;
  }
  return Crc32(bytes, covered);
}

bool ApplyChange(LoadedDatabase* database, const Change& change) {
  PdbDatabase& db = database->db;
  std::vector<PdbRecordSpan>& records = database->records;
  switch (change.kind) {
    case ChangeAppend:
    case ChangeReplace: {
      PdbRecordSpan record;
      record.attributes = change.attributes & kPdbRecordFlagsMask;
      record.category = change.category & kPdbCategoryMask;
      record.uniqueId = change.id;
      record.size = static_cast<uint32_t>(change.size);
      PdbRecordSpan* replaced = nullptr;
      if (change.kind == ChangeReplace) {
        for (PdbRecordSpan& existing : records) {
          if (existing.uniqueId == change.id) {
            replaced = &existing;
            break;
          }
        }
        if (replaced == nullptr) return false;
      } else if (records.size() >= kPdbMaxRecords || change.id == 0 || change.id > kPdbMaxUniqueId) {
        return false;
      }
      record.offset = StoreBytes(database, change.data, change.size);
      if (replaced != nullptr) {
        *replaced = record;
        RebuildLive(database);
        return true;
      }
      records.push_back(record);
      if ((change.attributes & kPdbRecordDeleted) == 0) database->live.push_back(records.size() - 1);
      // Fresh ids climb above every id in use and the header's seed.
      if (change.id >= db.uniqueIdSeed) db.uniqueIdSeed = change.id + 1;
      if (database->nextUniqueId != 0 && change.id >= database->nextUniqueId) database->nextUniqueId = change.id + 1;
      return true;
    }
    case ChangeDeleteAll:
      records.clear();
      ClearStore(database);
      database->live.clear();
      return true;
    case ChangeAppInfo:
      db.appInfo.assign(change.data, change.data + change.size);
      return true;
    case ChangeClearMarks:
      for (PdbRecordSpan& record : records) record.attributes &= static_cast<uint8_t>(~kPdbRecordDirty);
      return true;
    case ChangeBase:
      return false;
  }
  return false;
}

int32_t LogChange(LoadedDatabase* database, const Change& change) {
  if (database->logBroken) return LogFailure(database, "the change log could not be cut back after a failed write");
  static std::vector<uint8_t> entry;
  if (database->log.fd < 0) {
    std::string reason;
    uint64_t length = database->logOnDisk ? database->logLength : 0;
    if (!OpenAppendFile(ChangeLogPath(database->path), !database->logOnDisk, length, &database->log, &reason)) {
      return LogFailure(database, reason);
    }
  }
  if (!database->logOnDisk) {
    Change base;
    base.kind = ChangeBase;
    EncodeEntry(base, database->baseSize, database->baseChecksum, &entry);
    int32_t result = AppendEntry(database, entry);
    if (result != 0) return result;
    database->logOnDisk = true;
    database->logFolderFlushed = false;
  }
  EncodeEntry(change, 0, 0, &entry);
  return AppendEntry(database, entry);
}

int32_t FlushChangeLog(LoadedDatabase* database) {
  if (database->log.fd < 0 || !database->logUnflushed) return 0;
  if (!FlushAppendFile(&database->log)) return LogFailure(database, "cannot flush the change log to the disk");
  if (!database->logFolderFlushed) {
    FlushFolderOf(database->path);
    database->logFolderFlushed = true;
  }
  database->logUnflushed = false;
  return 0;
}

void DiscardChangeLog(LoadedDatabase* database) {
  CloseAppendFile(&database->log);
  remove(ChangeLogPath(database->path).c_str());
  database->logLength = 0;
  database->logOnDisk = false;
  database->logUnflushed = false;
  database->logBroken = false;
}

size_t ReplayChangeLog(LoadedDatabase* database) {
  std::string logPath = ChangeLogPath(database->path);
  std::vector<uint8_t> log;
  std::string reason;
  bool missing = false;
  if (!ReadWholeFile(logPath, &log, &reason, &missing)) {
    // An unreadable log cannot be replayed; it is kept for a later load
    // rather than removed, and no change is taken until it is settled.
    if (!missing) {
      Handheld().lastError = logPath + ": " + reason;
      database->logBroken = true;
    }
    return 0;
  }
  Change change;
  uint32_t baseSize = 0;
  uint32_t baseChecksum = 0;
  size_t offset = DecodeEntry(log, 0, &change, &baseSize, &baseChecksum);
  if (offset == 0 || change.kind != ChangeBase || baseSize != database->baseSize ||
      baseChecksum != database->baseChecksum) {
    remove(logPath.c_str());
    return 0;
  }
  size_t applied = 0;
  while (offset < log.size()) {
    size_t size = DecodeEntry(log, offset, &change, &baseSize, &baseChecksum);
    if (size == 0 || change.kind == ChangeBase || !ApplyChange(database, change)) break;
    offset += size;
    ++applied;
  }
  if (applied == 0) {
    remove(logPath.c_str());
    return 0;
  }
  database->nextUniqueId = 0;
  database->changed = true;
  database->logOnDisk = true;
  database->logLength = offset;
  database->logFolderFlushed = true;
  if (offset < log.size()) {
    // Cut the torn tail off, so that entries written from now on follow the
    // sound ones.
    if (!TruncatePath(logPath, offset)) {
      Handheld().lastError = logPath + ": cannot cut off the torn end of the change log";
      database->logBroken = true;
    }
  }
  return applied;
}
