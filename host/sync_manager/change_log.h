// The change log of a loaded database: every change an operation makes is
// appended to "NAME.pdb.wal" beside the database's file (an AppendFile: in
// the operating system's cache when the append returns) before the
// operation answers, so that a process killed before the database is
// written back loses nothing it answered.  A write-back folds
// the changes into the .pdb file (atomically) and removes the log; loading
// a database replays a log left behind.
//
// The log's format is host/pdb/change_log_format.h.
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

#include "host/pdb/change_log_format.h"
#include "host/sync_manager/handheld_state.h"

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
