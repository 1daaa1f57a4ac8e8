// The virtual handheld's state shared by the Sync Manager operations and the
// host's control API: the handheld folder, the connection, the loaded
// databases and their handles, the images the folder check kept for the
// next connection, the journal, the fault plan and the last error.
// Internal to libsync20.  Not guarded by a lock: the host makes one call at
// a time, from one thread, as the HotSync Manager does.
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

#include <memory>
#include <string>
#include <vector>

#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_file_system.h"
#include "host/sync_manager/device_link.h"
#include "host/sync_manager/journal.h"

struct LoadedDatabase {
  std::string name;          // as opened, e.g. "KRVLog"
  std::string path;          // folder + "/" + name + ".pdb"
  PdbDatabase db;            // the header fields and blocks; db.records stays empty
  // The records, in order, each a span of the store: the file's image as
  // read, then the bytes of records written since, in chunks that are never
  // moved (a record replaced leaves its old bytes there unused until the
  // database is forgotten).  A span's offset runs over the image and then
  // over the chunks, kStoreChunk bytes each (the last part of a chunk may go
  // unused).
  std::vector<PdbRecordSpan> records;
  std::vector<uint8_t> image;
  std::vector<std::vector<uint8_t>> chunks;
  std::vector<size_t> live;  // indexes into records of the records not deleted
  bool changed = false;      // holds changes the file lacks (they are in the change log)
  uint32_t nextUniqueId = 0; // the id the next appended record gets; 0 until first needed
  int handles = 0;           // open handles on it
  // The file as last read or written, which the change log applies to.
  uint32_t baseSize = 0;
  uint32_t baseChecksum = 0;
  // The change log (see change_log.h).
  AppendFile log;              // open from the first change; log.length: bytes of sound entries
  uint64_t logLength = 0;      // bytes of sound entries in a log not yet open
  bool logOnDisk = false;      // a log with its base entry lies beside the file
  bool logUnflushed = false;   // entries written since the last flush
  bool logFolderFlushed = false;  // the log's creation has been flushed to the disk
  bool logBroken = false;      // may end in part of an entry: no further change is taken

  LoadedDatabase() = default;
  LoadedDatabase(const LoadedDatabase&) = delete;
  LoadedDatabase& operator=(const LoadedDatabase&) = delete;
  ~LoadedDatabase();
};

// A database's file as the folder check read and found it sound, kept for
// the first open of the database in the next connection (kept_images.h).
struct KeptImage {
  std::string name;                          // the database, e.g. "KRVLog"
  FileIdentity identity;                     // of the file the image was read from
  std::shared_ptr<LoadedDatabase> database;  // read and decoded; no change log replayed
};

struct OpenHandle {
  bool open = false;
  bool writable = false;
  std::shared_ptr<LoadedDatabase> database;
  size_t modifiedCursor = 0;  // the next record index ReadNextModifiedRecord looks at
};

struct PlannedFault {
  int operation;  // index in kJournalOperations
  int32_t code;
  uint32_t remaining;  // calls of `operation` still to pass before this one fails
  bool afterWork;      // the call does its work, then answers `code`
  bool throws = false; // the call throws std::bad_alloc at its start instead
};

struct PlannedExit {
  int operation;          // index in kJournalOperations; -1: any operation
  uint32_t remaining;     // calls still to pass before the process ends at one
  bool afterWork;         // ends after the call did its work, before it answers
};

// What the fault plan holds for the call under way.
struct CallPlan {
  bool failAfterWork = false;
  int32_t failCode = 0;
  bool exitAfterWork = false;
};

// The operations the fault plan and the call counts know: every operation
// that returns a status, the first kOperationCount of kJournalOperations
// (SyncHostToHHWord returns a value and cannot fail).
const size_t kOperationCount = 14;

struct HandheldState {
  std::string folder;
  bool connected = false;
  uint32_t connection = 0;
  uint32_t lastConnection = 0;
  OpenHandle handles[256];  // handle 0 is never given out
  std::vector<std::shared_ptr<LoadedDatabase>> databases;
  Journal journal;
  std::vector<PlannedFault> faults;
  std::vector<PlannedExit> exits;
  CallPlan call;                       // the plan for the call under way
  uint32_t callCounts[kOperationCount] = {};
  std::string lastError;
  // When set, the operations go to it instead of the folder.
  HandheldOperations* device = nullptr;
  // The images the folder check kept, and the folder (as `folder` spells
  // it) whose files they are.
  std::vector<KeptImage> kept;
  std::string keptFolder;
  uint32_t fileReads = 0;  // database files opened to be read whole, by checks and opens
};

// The one state of the library, made when the library is loaded (before
// any operation can be called).
extern HandheldState gHandheldState;
inline HandheldState& Handheld() { return gHandheldState; }

// A chunk of the store holds any record (at most 64 KB and a few bytes).
const size_t kStoreChunk = 256 * 1024;

// The bytes of `record` of `database`.
inline const uint8_t* RecordBytes(const LoadedDatabase& database, const PdbRecordSpan& record) {
  if (record.offset < database.image.size()) return database.image.data() + record.offset;
  size_t past = record.offset - database.image.size();
  return database.chunks[past / kStoreChunk].data() + past % kStoreChunk;
}
// Puts `size` bytes (at most kStoreChunk) in the store of `database`;
// returns their offset.
size_t StoreBytes(LoadedDatabase* database, const uint8_t* bytes, size_t size);
// Empties the store (every record gone), giving its memory back.
void ClearStore(LoadedDatabase* database);
// The index of `operation` among the first kOperationCount of
// kJournalOperations, or -1.
int OperationIndex(const char* operation);
// Starts a call of operation `index`: counts it, counts it against every
// plan for the operation, ends the process (status 77) when an exit before
// the work fires, and notes in Handheld().call what is planned for after
// the work.  Returns whether a fault before the work fires, with its code;
// throws std::bad_alloc when a planned throw fires.
bool BeginCall(int index, int32_t* code);
// Ends the process (status 77) when the plan says so for the call under way;
// called once the call's work is done, before it answers.
void ExitIfPlannedAfterWork();
// `folder` as the state keeps it: without trailing path separators.
std::string FolderInUse(const char* folder);
// Recomputes the live-record index list of a database.
void RebuildLive(LoadedDatabase* database);
// Reads the file at `path` whole and decodes it as the database `name`, its
// records left where they lie in the image, and takes the file's base for
// its change log; *identity, when given, gets the file's identity.  Replays
// no change log and changes no file.  Returns 0 with *out set,
// VirtualHandheldNotFound (no file), VirtualHandheldReadFailed or
// VirtualHandheldCorrupt, with *reason "PATH: what is wrong" on failure.
int32_t ReadDatabaseFile(const std::string& name, const std::string& path, std::shared_ptr<LoadedDatabase>* out,
                         FileIdentity* identity, std::string* reason);
// Loads the database `name` from `path` (from the image the folder check
// kept when the file is still the one it read, else from the file) and
// replays its change log, writing the replayed changes back at once.
// Returns 0 with *out set, VirtualHandheldNotFound (no file),
// VirtualHandheldReadFailed or VirtualHandheldCorrupt (the last error set).
int32_t LoadDatabase(const std::string& name, const std::string& path, std::shared_ptr<LoadedDatabase>* out);
// Writes a database just created to its file atomically and makes that file
// the base of its change log (removing any log left beside it).
// Returns 0 or VirtualHandheldWriteFailed (the last error set).
int32_t WriteNewDatabase(LoadedDatabase* database);
// Folds the database's changes into its file (atomically: temporary file,
// flush, rename) and removes the change log.  When the file cannot be
// written the changes stay in the flushed log for the next load, and the
// reason is recorded as the last error.  Returns 0 when every change is in
// the file or durably in the log, else VirtualHandheldWriteFailed.
int32_t WriteBack(LoadedDatabase* database);
// Removes the temporary files a write-back cut short left in the folder.
void RemoveLeftoverTemporaries();
// Forgets the connection, every handle and every loaded database (without
// writing anything back: their changes wait in their change logs).  When a
// connection was open, the images the folder check kept for it go too.
void DropConnection();

#endif
