/*
 * Keeps a loaded database and its change log in step. ApplyChange is where a Change alters the
 * records, the live list, the store, the unique id seed and the blocks, for operations and replay
 * alike. LogChange encodes a change and appends it, starting a new log with a base entry that
 * carries the size and checksum of the file it applies to; FlushChangeLog makes what was appended
 * durable, and DiscardChangeLog removes the log once its changes are in the file. ReplayChangeLog
 * applies a matching log after a load. The flags logOnDisk, logLength, logUnflushed,
 * logFolderFlushed and logBroken carry the log's state from one of these calls to the next.
 */
#include "host/sync_manager/change_log.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "host/pdb/pdb_file_system.h"
#include "host/sync_manager/virtual_handheld.h"

namespace {

// Records the reason under the log's path as the last error and gives the code every log failure
// returns.
int32_t LogFailure(LoadedDatabase* database, const std::string& reason) {
  Handheld().lastError = ChangeLogPath(database->path) + ": " + reason;
  return VirtualHandheldWriteFailed;
}

// Appends one encoded entry; the log keeps its length when the write fails.
int32_t AppendEntry(LoadedDatabase* database, const std::vector<uint8_t>& entry) {
  std::string reason;
  bool intact = true;
  // When the failed append could not leave the file at its old length, logBroken makes LogChange
  // refuse every later change.
  if (!AppendToFile(&database->log, entry.data(), entry.size(), &reason, &intact)) {
    if (!intact) database->logBroken = true;
    return LogFailure(database, reason);
  }
  // Tells FlushChangeLog there is something to flush.
  database->logUnflushed = true;
  return 0;
}

}  // namespace

bool ApplyChange(LoadedDatabase* database, const Change& change) {
  PdbDatabase& db = database->db;
  std::vector<PdbRecordSpan>& records = database->records;
  switch (change.kind) {
    case ChangeAppend:
    case ChangeReplace: {
      PdbRecordSpan record;
      // Masked so that attributes and category can share one byte when the file is written; the id
      // is range-checked below for an append, and a replace only matches an id already held.
      record.attributes = change.attributes & kPdbRecordFlagsMask;
      record.category = change.category & kPdbCategoryMask;
      record.uniqueId = change.id;
      record.size = static_cast<uint32_t>(change.size);
      PdbRecordSpan* replaced = nullptr;
      // A replace takes the first record holding the id; it is looked for before any byte is
      // stored, so a miss changes nothing.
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
      // The new bytes go to the store; a replaced record's old bytes stay there unused.
      record.offset = StoreBytes(database, change.data, change.size);
      if (replaced != nullptr) {
        *replaced = record;
        // A replace can set or clear the delete flag, so the live list is recomputed whole.
        RebuildLive(database);
        return true;
      }
      records.push_back(record);
      // An append only adds its own index to the live list, and only when the record is not
      // flagged deleted.
      if ((change.attributes & kPdbRecordDeleted) == 0) database->live.push_back(records.size() - 1);
      // Fresh ids climb above every id in use and the header's seed.
      if (change.id >= db.uniqueIdSeed) db.uniqueIdSeed = change.id + 1;
      // 0 means not yet worked out and is left alone; for a next id of 10, appending id 12 makes
      // it 13.
      if (database->nextUniqueId != 0 && change.id >= database->nextUniqueId) database->nextUniqueId = change.id + 1;
      return true;
    }
    case ChangeDeleteAll:
      // Every record and the whole store, file image included, go; the header fields and both
      // blocks stay.
      records.clear();
      ClearStore(database);
      database->live.clear();
      return true;
    case ChangeAppInfo:
      db.appInfo.assign(change.data, change.data + change.size);
      return true;
    case ChangeClearMarks:
      // Clears the dirty mark on every record, deleted ones included.
      for (PdbRecordSpan& record : records) record.attributes &= static_cast<uint8_t>(~kPdbRecordDirty);
      return true;
    case ChangeSortInfo:
      db.sortInfo.assign(change.data, change.data + change.size);
      return true;
    case ChangeDeleteRecord:
    case ChangeDeleteCategory:
    case ChangePurgeDeleted: {
      // The records removed leave their bytes in the store unused, as a
      // replaced record's do.
      size_t before = records.size();
      // remove_if keeps the order of the records left, but the indexes in the live list no longer
      // hold, so it is rebuilt at 263.
      records.erase(std::remove_if(records.begin(), records.end(),
                                   [&change](const PdbRecordSpan& record) {
                                     // One record by id, every record of the given category, or
                                     // every record flagged deleted.
                                     return change.kind == ChangeDeleteRecord     ? record.uniqueId == change.id
                                            : change.kind == ChangeDeleteCategory ? record.category == change.category
                                                                                  : (record.attributes & kPdbRecordDeleted) != 0;
                                   }),
                    records.end());
      // Only a record delete that removed nothing fails; deleting an empty category or purging
      // nothing still succeeds.
      if (change.kind == ChangeDeleteRecord && records.size() == before) return false;
      RebuildLive(database);
      return true;
    }
    // A base entry is not a change: met after the first entry, it stops a replay.
    case ChangeBase:
      return false;
  }
  return false;
}

int32_t LogChange(LoadedDatabase* database, const Change& change) {
  if (database->logBroken) return LogFailure(database, "the change log could not be cut back after a failed write");
  // One buffer shared by every call, so entries are encoded without a new allocation each time.
  static std::vector<uint8_t> entry;
  // Opened on the first change; an existing log is opened at its length of sound entries, a new
  // one with length 0.
  if (database->log.fd < 0) {
    std::string reason;
    uint64_t length = database->logOnDisk ? database->logLength : 0;
    if (!OpenAppendFile(ChangeLogPath(database->path), !database->logOnDisk, length, &database->log, &reason)) {
      return LogFailure(database, reason);
    }
  }
  // A fresh log starts with a base entry holding the size and checksum of the file as last read or
  // written, which replay compares against the file.
  if (!database->logOnDisk) {
    Change base;
    base.kind = ChangeBase;
    EncodeChangeEntry(base, database->baseSize, database->baseChecksum, &entry);
    int32_t result = AppendEntry(database, entry);
    // logOnDisk stays false on failure, so the next change tries the base entry again.
    if (result != 0) return result;
    database->logOnDisk = true;
    // The new log's entry in the folder is flushed along with its first flush.
    database->logFolderFlushed = false;
  }
  EncodeChangeEntry(change, 0, 0, &entry);
  return AppendEntry(database, entry);
}

int32_t FlushChangeLog(LoadedDatabase* database) {
  // Nothing to do without an open log or with nothing appended since the last flush.
  if (database->log.fd < 0 || !database->logUnflushed) return 0;
  if (!FlushAppendFile(&database->log)) return LogFailure(database, "cannot flush the change log to the disk");
  if (!database->logFolderFlushed) {
    // The folder is flushed once per log, so the log's creation survives a crash.
    FlushFolderOf(database->path);
    database->logFolderFlushed = true;
  }
  database->logUnflushed = false;
  return 0;
}

// Resetting logOnDisk makes the next LogChange start a new log with a fresh base entry.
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
  // With no log beside the file there is nothing to replay, and no error is recorded.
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
  // The first entry must be a base matching the file just loaded; a log that fails that, for
  // example one whose changes a write-back already put in the file, is removed.
  size_t offset = DecodeChangeEntry(log, 0, &change, &baseSize, &baseChecksum);
  if (offset == 0 || change.kind != ChangeBase || baseSize != database->baseSize ||
      baseChecksum != database->baseChecksum) {
    remove(logPath.c_str());
    return 0;
  }
  size_t applied = 0;
  // Stops at an undecodable entry, a second base or a change that does not apply; offset then
  // marks the end of the last sound entry.
  while (offset < log.size()) {
    size_t size = DecodeChangeEntry(log, offset, &change, &baseSize, &baseChecksum);
    if (size == 0 || change.kind == ChangeBase || !ApplyChange(database, change)) break;
    offset += size;
    ++applied;
  }
  if (applied == 0) {
    remove(logPath.c_str());
    return 0;
  }
  // Reset to 0 so the next appended id is worked out again from the replayed records.
  database->nextUniqueId = 0;
  // Marked changed so that WriteBack, which LoadDatabase calls next, folds the replayed changes
  // into the file.
  database->changed = true;
  database->logOnDisk = true;
  // The log is not open yet, so its sound length is kept here for LogChange to reopen it at; the
  // log already exists, so its folder needs no flush.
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
