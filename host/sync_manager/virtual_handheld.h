// The host's control of the virtual handheld behind the Sync Manager
// operations (libsync20 / SYNC20.dll): which folder holds the handheld's
// databases, the journal of every Sync Manager call, and the fault plan that
// makes the n-th call of an operation fail.  Not used by the conduit.
//
// The handheld folder holds one NAME.pdb per database.  A database is loaded
// from its file when opened (or created) and written back atomically
// (temporary file, flush, rename) when it is closed with SyncCloseDBEx or
// when the connection ends; a database still open then is written back too.
// Only a database that changed is written back.
//
// What the operations do beyond their declarations in platform/sync_manager.h:
// - One connection at a time; ConnectConduit while one is open abandons it
//   and its unsaved changes (as an unplugged cradle would).
// - OpenDatabase takes a database name (1-31 characters, no path
//   separators) on card 0.  Opening a database already open in this
//   connection gives another handle on the same records.  A handle opened
//   without 0x40 in its mode cannot change the database.
// - Records whose delete flag (0x80) is set stay in the file but are hidden:
//   the record count, index reads and modified-record reads skip them.
// - ReadNextModifiedRecord delivers the dirty (0x40) records in index order,
//   each once per handle, then answers SyncErrorNotFound; FinishUpload
//   clears the dirty marks.  A read by index past the last record and an
//   OpenDatabase of a database that does not exist answer SyncErrorNotFound
//   too.
// - WriteRecord with recordId 0 appends a record with a fresh unique id
//   (from 0x800001 up) and the attributes and category given; with a
//   nonzero recordId it replaces that record.  recordSize bytes are taken
//   from the buffer, and may not exceed bufferSize.
// - Reads copy at most bufferSize bytes and report the whole size
//   (recordSize, or dataSize for the application info block).
// - SyncHostToHHWord is journaled too, but cannot be made to fail.
#ifndef KRV_HOST_SYNC_MANAGER_VIRTUAL_HANDHELD_H
#define KRV_HOST_SYNC_MANAGER_VIRTUAL_HANDHELD_H

#include <stdint.h>

#include "platform/sync_manager.h"

// The codes the operations return when they fail on their own (a planned
// fault returns the code it was given instead).
enum VirtualHandheldStatus {
  VirtualHandheldNotConnected = 101,   // no ConnectConduit, or a stale connection handle
  VirtualHandheldNoFolder = 102,       // no usable handheld folder chosen
  VirtualHandheldBadArgument = 103,    // a null pointer, a bad name, category or size
  VirtualHandheldBadHandle = 104,      // the database handle is not open
  // No such database (or card), record or application info block; a read by
  // index past the last record; ReadNextModifiedRecord with no changed
  // record left.  The Sync Manager's own "not found" code, so that a caller
  // can tell these ends from a failure (any other nonzero result).
  VirtualHandheldNotFound = SyncErrorNotFound,
  VirtualHandheldExists = 106,         // CreateDatabase of a database that exists
  VirtualHandheldCorrupt = 107,        // the database's file is not a sound .pdb
  VirtualHandheldReadOnly = 108,       // a change through a handle opened without mode 0x40
  VirtualHandheldDatabaseFull = 110,   // no room for another record or unique id
  VirtualHandheldWriteFailed = 111,    // the database could not be written back
  VirtualHandheldTooManyOpen = 112,    // every one-byte handle is in use
  VirtualHandheldReadFailed = 113,     // the database's file exists but could not be read
};

#ifdef __cplusplus
extern "C" {
#endif

// Chooses the handheld folder and forgets every open database (without
// writing it back), the journal and the fault plan.  Returns 0, or nonzero
// when the folder does not exist.
KRV_SYNC20_API int32_t VirtualHandheldSetFolder(const char* folder);

// Makes the `nth` call (1-based, counted from now) of the operation named
// `operation` (e.g. "WriteRecord", "ConnectConduit") return `code`, without
// doing its work.  Returns 0, or nonzero for an unknown operation name or a
// code of 0.
KRV_SYNC20_API int32_t VirtualHandheldFailCall(const char* operation, int32_t code, uint32_t nth);
// Forgets every planned fault.
KRV_SYNC20_API void VirtualHandheldClearFaults(void);

// The journal: one entry per Sync Manager call, in order.  Each entry's text
// has the form "Name(key arguments) = result", e.g.
//   "OpenDatabase(KRVLog, card 0, mode 0xC0) = 0 [handle 1]"
// VirtualHandheldJournalOperation gives just the operation's name.  Both
// return null past the end; a text stays valid until the journal is
// cleared or the folder chosen again.  A call failed by the fault plan ends
// "= CODE [planned fault]".
KRV_SYNC20_API uint32_t VirtualHandheldJournalCount(void);
KRV_SYNC20_API const char* VirtualHandheldJournalText(uint32_t index);
KRV_SYNC20_API const char* VirtualHandheldJournalOperation(uint32_t index);
KRV_SYNC20_API void VirtualHandheldClearJournal(void);

// A description of the last failure that had a cause worth telling (a
// corrupt .pdb, a failed write-back), naming the file and the fault; "" when
// none.
KRV_SYNC20_API const char* VirtualHandheldLastError(void);

#ifdef __cplusplus
}
#endif

#endif
