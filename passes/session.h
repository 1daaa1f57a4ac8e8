// The objects of one HotSync session, held by the session driver for one
// OpenConduit call and handed to every pass.
//
// The two buffers are taken by the first pass that needs each one and
// released only by the driver at the end of the session (the automerge reads
// the date-order flag from the block the upload left in `appInfo`).
#ifndef KRV_PASSES_SESSION_H
#define KRV_PASSES_SESSION_H

#include <stdint.h>

#include "platform/host_records.h"

// Sizes of the session's buffers.
#define AppInfoBufferSize 1626
#define RecordBufferSize 2048

typedef struct SessionObjects {
  const SyncProperties* properties;  // the host's record, read only
  uint8_t dbHandle;                  // the one database handle slot
  bool haveDbHandle;                 // whether any handle was obtained
  uint8_t* appInfo;                  // AppInfoBufferSize bytes, or null
  uint8_t* recordBuffer;             // RecordBufferSize bytes, or null
  uint32_t uploadedCount;            // entry lines the upload wrote
} SessionObjects;

// Starts a session's objects: no handle, no buffers, nothing uploaded.
void BeginSessionObjects(SessionObjects* session, const SyncProperties* properties);

// Allocates the LogAppInfo buffer unless the session has one; a new buffer
// is zero-filled.  Returns 0, or 1 when memory is short.
int EnsureAppInfoBuffer(SessionObjects* session);

// Allocates the record buffer unless the session has one; a new buffer is
// zero-filled.  Returns 0, or 1 when memory is short.
int EnsureRecordBuffer(SessionObjects* session);

// Frees the record buffer, then the LogAppInfo buffer, each if allocated.
void ReleaseSessionBuffers(SessionObjects* session);

#endif
