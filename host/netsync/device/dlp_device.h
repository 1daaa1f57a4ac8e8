// A handheld as the Desktop Link Protocol sees it, made of the virtual
// handheld's .pdb files: answers every request a desktop sends during a
// sync, backup or install, as a Palm device would.
//
// The folder holds one NAME.pdb per database (as the virtual handheld keeps
// them).  A database is loaded when opened and written back atomically when
// closed (or at the end of the sync) if it changed; a database created is
// written at once.  Like the virtual handheld, the device keeps every change
// it answered for even when its process ends right after the answer: each
// change is appended to the database's change log NAME.pdb.wal (in the
// format of host/pdb/change_log_format.h, in the operating system's cache
// when the append returns) before the answer is made, and the log is
// removed once the write-back has put the changes in the file.  A change
// that cannot be logged is not made and gets DlpErrorSystem.  A log left by
// a stopped sync is replayed by the virtual handheld's next load of the
// database; until then the device refuses to open that database
// (DlpErrorCannotOpen, the reason in lastError()), so that nothing in it is
// overwritten.  The records behave as on the virtual handheld behind the Sync Manager
// operations:
// - records whose delete flag (0x80) is set stay in the file but are hidden
//   from the record count, index reads, id lists and modified-record reads;
// - ReadNextModifiedRec hands out the dirty (0x40) records in index order,
//   each once per opening (ResetRecordIndex starts over); ResetSyncFlags
//   clears the dirty marks;
// - WriteRecord with id 0 appends a record with a fresh id (0x800001 up),
//   with a nonzero id replaces that record, or appends one with that id
//   when there is none (as Palm OS does; the virtual handheld behind the
//   Sync Manager answers "not found" there, which the conduit never meets);
// - a database is open once at a time (a second OpenDB answers "open").
// Errors are the protocol's: DlpErrorNotFound for a missing database,
// record or block, DlpErrorNoneOpen for a bad handle, DlpErrorReadOnly for a
// change through a handle opened without kDlpOpenWrite, and so on.
#ifndef KRV_HOST_NETSYNC_DEVICE_DLP_DEVICE_H
#define KRV_HOST_NETSYNC_DEVICE_DLP_DEVICE_H

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "host/netsync/wire/dlp_commands.h"
#include "host/netsync/wire/net_sync_link.h"
#include "host/pdb/change_log_format.h"
#include "host/pdb/pdb_database.h"
#include "host/pdb/pdb_file_system.h"

class DlpDevice {
 public:
  // `folder` holds the databases.  The user information starts as given.
  DlpDevice(const std::string& folder, const DlpUserInfo& user);
  ~DlpDevice();
  DlpDevice(const DlpDevice&) = delete;
  DlpDevice& operator=(const DlpDevice&) = delete;

  // Answers one request (never fails: a request that cannot be served gets
  // the protocol's error code).
  void Answer(const DlpRequest& request, DlpResponse* response);

  // Closes every open database, writing back the changed ones.  Returns
  // true when every write-back succeeded.
  bool CloseAll();

  bool ended() const { return ended_; }
  const DlpUserInfo& user() const { return user_; }
  // The entries the desktop added to the handheld's HotSync log.
  const std::vector<std::string>& syncLog() const { return syncLog_; }
  // The description of the last failed write-back, "" when none.
  const std::string& lastError() const { return lastError_; }

 private:
  struct OpenDatabase {
    std::string name;
    PdbDatabase database;
    uint8_t mode = 0;
    bool changed = false;
    size_t modifiedCursor = 0;   // next stored record ReadNextModifiedRec looks at
    uint16_t visibleBefore = 0;  // visible records before modifiedCursor
    uint32_t nextRecordId = 0;   // the id the next appended record gets (0: not found yet)
    // The file the change log applies to, and the log (open from the first
    // change after the file was read or written).
    uint32_t baseSize = 0;
    uint32_t baseChecksum = 0;
    AppendFile log;
    bool logBroken = false;  // the log may end in part of a change: no further change is taken
  };

  std::string folder_;
  DlpUserInfo user_;
  std::map<uint8_t, OpenDatabase> open_;
  std::vector<std::string> syncLog_;
  std::string lastError_;
  bool ended_ = false;
  std::vector<uint8_t> entry_;  // a change log entry being encoded

  std::string PathOf(const std::string& name) const;
  OpenDatabase* Find(uint8_t handle);
  uint16_t Save(OpenDatabase* open);
  // Writes `database` to its file atomically and makes that file the base
  // of the open database's change log (removing the log).
  uint16_t WriteFile(OpenDatabase* open);
  // Appends `change` to the database's change log before it is made.
  uint16_t Keep(OpenDatabase* open, const Change& change);
  // Closes the database's change log, leaving it beside the file.
  static void CloseLog(OpenDatabase* open);
  uint16_t OpenOrCreate(const DlpRequest& request, DlpResponse* response);
  uint16_t ListDatabases(const DlpReadDbListRequest& request, DlpResponse* response);
  uint16_t FindDatabase(const DlpRequest& request, DlpResponse* response);
  uint16_t AnswerRecordRequest(const DlpRequest& request, DlpResponse* response);
};

// Serves one session as a handheld that starts a network HotSync: the
// handshake, then each request's answer, until the desktop ends the sync
// (the answer to EndOfSync sent) or the link fails.  A request that does
// not decode gets an answer with DlpErrorIllegalRequest (unknown function)
// or DlpErrorParameter (bad arguments).  Returns NetSyncOk after the end of
// sync, else the link's status.
int ServeDlpSession(NetSyncLink* link, DlpDevice* device);

#endif
