// What one HotSync session carries from pass to pass, held by the session
// driver for one OpenConduit call and handed to every pass.
//
// The two buffers are part of the record, zero-filled when it begins, so a
// pass never goes without them (the automerge reads the date-order flag
// from the block the upload left in `appInfo`).  The session's paths in the
// user folder and its record descriptors are built here too, one way for
// every pass.
#ifndef KRV_PASSES_SESSION_H
#define KRV_PASSES_SESSION_H

#include <stdint.h>

#include "formats/log_app_info.h"
#include "platform/desktop_services.h"
#include "platform/host_records.h"
#include "platform/sync_manager.h"

// The size of the record buffer (the LogAppInfo buffer has LogAppInfoSize
// bytes).
constexpr int RecordBufferSize = 2048;

typedef struct SyncSession {
  const SyncProperties* properties;        // the host's record, read only
  uint8_t dbHandle;                        // the one database handle slot
  bool haveDbHandle;                       // whether any handle was obtained
  uint32_t uploadedCount;                  // entry lines the upload wrote
  uint8_t appInfo[LogAppInfoSize];         // the LogAppInfo block
  uint8_t recordBuffer[RecordBufferSize];  // one record at a time
} SyncSession;

// Starts a session: no handle, buffers zero-filled, nothing uploaded.
void BeginSyncSession(SyncSession* session, const SyncProperties* properties);

// Builds the user folder `userFolder` (a field of UserFolderSize bytes)
// followed by `name` into `path` (DesktopMaxPath bytes).  Returns 0, or 1
// (an empty `path`) when the folder fills its field without a NUL or the
// path would not fit.
int UserFilePath(char path[DesktopMaxPath], const char* userFolder, const char* name);

// Zeroes `descriptor` and sets it for reads of the open database
// `dbHandle` into `buffer` (RecordBufferSize bytes).  A write sets the
// record's size, category and id in it as well.
void SetUpRecordDescriptor(RecordDescriptor* descriptor, uint8_t dbHandle, uint8_t* buffer);

#endif
