// The virtual handheld's state shared by the Sync Manager operations and the
// host's control API: the handheld folder, the connection, the loaded
// databases and their handles, the journal, the fault plan and the last
// error.  Internal to libsync20.  Not guarded by a lock: the host makes one
// call at a time, from one thread, as the HotSync Manager does.
//
// A database is loaded once per connection, however many handles it has;
// every handle has its own cursor for ReadNextModifiedRecord.  Records whose
// delete flag (0x80) is set stay in the file but are hidden from the
// operations: the record count, index reads and modified-record reads see
// only the live records, so a record deleted on the handheld never comes
// back to the desktop as an entry.
#ifndef KRV_HOST_SYNC_MANAGER_HANDHELD_STATE_H
#define KRV_HOST_SYNC_MANAGER_HANDHELD_STATE_H

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"
#include "host/sync_manager/device_link.h"

struct LoadedDatabase {
  std::string name;          // as opened, e.g. "KRVLog"
  std::string path;          // folder + "/" + name + ".pdb"
  PdbDatabase db;
  std::vector<size_t> live;  // indexes into db.records of the records not deleted
  bool changed = false;      // to be written back
  uint32_t nextUniqueId = 0; // the id the next appended record gets; 0 until first needed
  int handles = 0;           // open handles on it
};

struct OpenHandle {
  bool open = false;
  bool writable = false;
  std::shared_ptr<LoadedDatabase> database;
  size_t modifiedCursor = 0;  // the next record index ReadNextModifiedRecord looks at
};

struct PlannedFault {
  std::string operation;
  int32_t code;
  uint32_t remaining;  // calls of `operation` still to pass before this one fails
};

struct HandheldState {
  std::string folder;
  bool connected = false;
  uint32_t connection = 0;
  uint32_t lastConnection = 0;
  OpenHandle handles[256];  // handle 0 is never given out
  std::vector<std::shared_ptr<LoadedDatabase>> databases;
  std::deque<std::string> journalTexts;
  std::deque<std::string> journalOperations;
  std::vector<PlannedFault> faults;
  std::string lastError;
  bool hasDevice = false;  // the operations go to `device` instead of the folder
  SyncDeviceLink device = {};
};

HandheldState& Handheld();

// Adds "text" to the journal under `operation`.
void JournalAdd(const char* operation, const std::string& text);
// Whether the fault plan makes this call of `operation` fail; counts the
// call against every plan for the operation and gives the code of the one
// that fires.
bool PlannedFailure(const char* operation, int32_t* code);
// Recomputes the live-record index list of a database.
void RebuildLive(LoadedDatabase* database);
// Writes the database back to its file if it changed; on failure records
// the reason as the last error.  Returns 0 or VirtualHandheldWriteFailed.
int32_t WriteBack(LoadedDatabase* database);
// Forgets the connection, every handle and every loaded database (without
// writing anything back).
void DropConnection();

#endif
