// The host's control of the virtual handheld behind the Sync Manager
// operations (libsync20 / SYNC20.dll): which folder holds the handheld's
// databases, the journal of every Sync Manager call, the count of calls, and
// the fault plan that makes the n-th call of an operation fail, lose its
// answer or end the process.  Not used by the conduit.
//
// The handheld folder holds one NAME.pdb per database.  Like a device, the
// virtual handheld keeps every change an operation answered 0 for, even when
// the process ends right after the answer:
// - Each change (a record written or replaced, the records deleted, the
//   application info block written, the dirty marks cleared) is appended to
//   the change log NAME.pdb.wal beside the file before the operation
//   answers.  The append puts it in the operating system's cache (a copy
//   into the log's memory-mapped file on POSIX, one write on Windows), which
//   outlives a killed process.  The log is not flushed to the disk entry by
//   entry: the write-back at close flushes the .pdb, and the log is flushed
//   when a write-back fails and it must stand in for the file.
// - CreateDatabase writes the new, empty NAME.pdb at once.
// - SyncCloseDBEx and DisconnectConduit fold the changes into NAME.pdb
//   atomically (temporary file NAME.pdb.tmp, flush, rename) and remove the
//   log.  When the file cannot be written the changes stay in the flushed
//   log and the call still answers 0 (nothing answered is lost; the last
//   error tells why); it answers VirtualHandheldWriteFailed only when the
//   changes could not be kept at all.
// - Opening a database whose log is left (a process that ended before the
//   fold) applies the log's sound entries, ignores a torn last entry and a
//   log that belongs to an earlier version of the file, and folds them in at
//   once.  ConnectConduit removes temporary files left by a fold cut short.
//
// What the operations do beyond their declarations in platform/sync_manager.h:
// - One connection at a time; ConnectConduit while one is open abandons it
//   (as an unplugged cradle would); the changes it answered are kept.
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
  // The host itself failed inside the operation (no memory, or another C++
  // exception): the exception stops in the operation, which answers this.
  VirtualHandheldHostFailure = 114,
};

#ifdef __cplusplus
extern "C" {
#endif

// Chooses the handheld folder and forgets every open database (without
// writing it back; its changes wait in its change log), the journal, the
// call counts and the fault plan; the images kept by
// VirtualHandheldCheckFolder are forgotten too unless they are of this
// folder.  Returns 0, or nonzero when the folder does not exist.
KRV_SYNC20_API int32_t VirtualHandheldSetFolder(const char* folder);

// Told of one damaged database by VirtualHandheldCheckFolder: its name
// (NAME of NAME.pdb) and why ("PATH: what is wrong").  Must not throw.
typedef void (*VirtualHandheldDamageReport)(const char* name, const char* reason, void* context);

// Reads every NAME.pdb of `folder` and checks it as OpenDatabase loads it,
// before a session and without changing any file (a change log left beside
// a file waits for the open, which replays it).  Calls report(name, reason,
// context) for each file that cannot be read or is not a sound .pdb, in the
// folder's listing order; a null `report` is allowed.  Keeps what it read of
// the sound ones, so that the first OpenDatabase of each in the next
// connection (once this folder is chosen) takes it instead of reading the
// file again, provided the file is still the one that was read (same size,
// file number and times) and the images kept hold no more than 8 MB of files
// together; else the open reads the file.  What is not opened
// is freed when that connection ends, or when another folder is chosen, a
// device is used or the folder is checked again.  Returns 0, or
// VirtualHandheldNoFolder when the folder cannot be listed (the last error:
// "FOLDER: why"), or VirtualHandheldHostFailure (no memory).
KRV_SYNC20_API int32_t VirtualHandheldCheckFolder(const char* folder, VirtualHandheldDamageReport report,
                                                  void* context);

// How many times a database's file has been opened to be read whole since
// the library was loaded, by checks and by opens (a file that is not there
// does not count): what a host or a test looks at to see each file read
// once.
KRV_SYNC20_API uint32_t VirtualHandheldFileReads(void);

// The operations the fault plan and the call counts know are the fourteen
// that return a status: ConnectConduit, DisconnectConduit, OpenDatabase,
// CreateDatabase, SyncGetDBRecordCount, ReadAppInfoBlock, WriteAppInfoBlock,
// ReadRecordByIndex, ReadNextModifiedRecord, WriteRecord, DeleteAllRecords,
// FinishUpload, FinishPass and SyncCloseDBEx (not SyncHostToHHWord).  Every
// call of one counts, whatever it answers.

// Makes the `nth` call (1-based, counted from now) of the operation named
// `operation` (e.g. "WriteRecord", "ConnectConduit") return `code`, without
// doing its work.  Returns 0, or nonzero for an unknown operation name or a
// code of 0.
KRV_SYNC20_API int32_t VirtualHandheldFailCall(const char* operation, int32_t code, uint32_t nth);

// A lost answer: makes the `nth` call (1-based, counted from now) of
// `operation` do its work (durably, as any call) and then answer `code`
// instead of 0, as when a link drops after the handheld stored a change and
// before its answer arrived.  A call whose own work fails answers its own
// code.  The journal shows "= CODE [answer lost]".  Returns 0, or nonzero
// for an unknown operation name, a code of 0 or an nth of 0.
KRV_SYNC20_API int32_t VirtualHandheldFailCallAfterWork(const char* operation, int32_t code, uint32_t nth);

// When VirtualHandheldExitAtCall ends the process.
enum VirtualHandheldExitWhen {
  VirtualHandheldExitBeforeWork = 0,  // at the call's start: it changes nothing
  VirtualHandheldExitAfterWork = 1,   // after its work is done and kept, before it answers
};
// The exit status of a process ended by the fault plan.
#define kVirtualHandheldExitStatus 77

// A killed process: makes the `nth` call (1-based, counted from now) of
// `operation`, or of any operation for "*", end the process at once with
// _Exit(77) (no destructors, no buffered output flushed, nothing written
// back), before or after the call's work as `when` says.  A fault planned
// for the same call before its work still answers in place of the work; the
// exit after work then follows it.  Returns 0, or nonzero for an unknown
// operation name, an nth of 0 or an unknown `when`.
KRV_SYNC20_API int32_t VirtualHandheldExitAtCall(const char* operation, uint32_t nth, int32_t when);

// A failure inside the host: makes the `nth` call (1-based, counted from
// now) of `operation` throw std::bad_alloc at its start, before any work,
// as an allocation that fails would.  The operation stops the exception and
// answers VirtualHandheldHostFailure; the call is not journaled.  Returns
// 0, or nonzero for an unknown operation name or an nth of 0.
KRV_SYNC20_API int32_t VirtualHandheldThrowAtCall(const char* operation, uint32_t nth);

// Forgets every planned fault, lost answer and exit.
KRV_SYNC20_API void VirtualHandheldClearFaults(void);

// The calls of `operation` made since the folder was chosen or the counts
// were cleared; for "*" the calls of every operation.  0 for an unknown
// name.  A sweep counts the calls of a clean session, then plans a fault or
// an exit at each of them in turn.
KRV_SYNC20_API uint32_t VirtualHandheldCallCount(const char* operation);
// Sets every call count back to 0.
KRV_SYNC20_API void VirtualHandheldClearCallCounts(void);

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
// Whether calls are journaled at all (nonzero: yes, the default).  A host
// that nobody traces turns it off and pays nothing per call; choosing the
// folder or clearing the journal keeps the setting.
KRV_SYNC20_API void VirtualHandheldKeepJournal(int32_t keep);

// A description of the last failure that had a cause worth telling (a
// corrupt .pdb, a failed write-back), naming the file and the fault; "" when
// none.
KRV_SYNC20_API const char* VirtualHandheldLastError(void);

// Flushes to the disk every change the loaded databases answered and have
// not flushed yet (their change logs, and the logs' folder entries when new):
// the barrier a host runs before the desktop makes a step durable that
// counts on those changes (see platform/posix/posix_flush_barrier.h).  Costs
// nothing when no change waits.  Returns 0, or VirtualHandheldWriteFailed
// (the last error set) when a change log could not be flushed.
KRV_SYNC20_API int32_t VirtualHandheldFlushChanges(void);

// For tests that model a power cut: `watch` is called with the descriptor
// of every file or folder of the handheld just before the handheld flushes
// it to the disk (null: none).
typedef void (*VirtualHandheldFlushWatch)(int fd, void* context);
KRV_SYNC20_API void VirtualHandheldWatchFlushes(VirtualHandheldFlushWatch watch, void* context);

#ifdef __cplusplus
}
#endif

#endif
