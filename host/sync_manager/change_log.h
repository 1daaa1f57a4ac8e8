// The change log of a loaded database: every change an operation makes is
// appended to "NAME.pdb.wal" beside the database's file (an AppendFile: in
// the operating system's cache when the append returns) before the
// operation answers, so that a process killed before the database is
// written back loses nothing it answered.  A write-back folds
// the changes into the .pdb file (atomically) and removes the log; loading
// a database replays a log left behind.
//
// The log is a sequence of entries, each (numbers big-endian):
//   u32 payload length, u32 CRC-32 of the payload, the payload
// and a payload starts with its kind:
//   ChangeBase       u32 size and u32 FileChecksum of the .pdb file the
//                    log applies to; always the first entry, and only there
//   ChangeAppend     u32 unique id, u8 attributes, u8 category, the bytes
//   ChangeReplace    the same; replaces the record with that unique id
//   ChangeDeleteAll  nothing more
//   ChangeAppInfo    the application info block's bytes
//   ChangeClearMarks nothing more: clears every record's dirty mark
// Replay applies the entries in order and stops at the first one that is
// incomplete, fails its checksum or does not apply: the torn tail of a write
// cut short by a kill.  A log whose base entry does not match the .pdb file
// was left by a write-back that had already put its changes in place (the
// process ended between the rename and the removal) and is ignored.
#ifndef KRV_HOST_SYNC_MANAGER_CHANGE_LOG_H
#define KRV_HOST_SYNC_MANAGER_CHANGE_LOG_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "host/sync_manager/handheld_state.h"

enum ChangeKind {
  ChangeBase = 0,
  ChangeAppend = 1,
  ChangeReplace = 2,
  ChangeDeleteAll = 3,
  ChangeAppInfo = 4,
  ChangeClearMarks = 5,
};

// One change to a database, as an operation makes it and the log holds it.
struct Change {
  ChangeKind kind = ChangeDeleteAll;
  uint32_t id = 0;           // Append, Replace
  uint8_t attributes = 0;    // Append, Replace: flags only
  uint8_t category = 0;      // Append, Replace
  const uint8_t* data = nullptr;  // Append, Replace, AppInfo
  size_t size = 0;
};

// The log file of the database file at `pdbPath`.
std::string ChangeLogPath(const std::string& pdbPath);

// The CRC-32 (IEEE 802.3) of `size` bytes.
uint32_t Crc32(const uint8_t* bytes, size_t size);

// The checksum that, with its size, tells one .pdb file from another: the
// CRC-32 of its header and record list (which hold the modification number,
// counted up at every write-back, and every record's offset, id and
// attributes), so that it costs little for a large file.
uint32_t FileChecksum(const uint8_t* bytes, size_t size);

// Applies `change` to the loaded database: records, live list, unique id
// seed, block or marks.  Both the operations and the replay apply changes
// through it.  Returns false, changing nothing, for a replace of a unique id
// the database does not hold.
bool ApplyChange(LoadedDatabase* database, const Change& change);

// Appends `change` to the database's log (opening the log, and starting it
// with its base entry, on the first change).  Returns 0, or
// VirtualHandheldWriteFailed with the last error set and the log as it was.
int32_t LogChange(LoadedDatabase* database, const Change& change);

// Flushes the entries written since the last flush to the disk.  Returns 0
// or VirtualHandheldWriteFailed with the last error set.
int32_t FlushChangeLog(LoadedDatabase* database);

// Closes and removes the database's log, once its changes are in the file.
void DiscardChangeLog(LoadedDatabase* database);

// Applies the sound entries of the log beside the database's file to the
// database just loaded (its baseChecksum and baseSize set).  A log that does
// not apply to the file, or holds no change, is removed.  After a replay
// that applied changes the database is marked changed and its log is cut
// back to its sound entries (so later entries follow them), ready for
// further changes.  Returns the number of changes applied.
size_t ReplayChangeLog(LoadedDatabase* database);

#endif
