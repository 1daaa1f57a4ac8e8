// The session driver: one HotSync session, from the connection to the
// Sync Manager to the release of the session's buffers.
//
// The passes are reached through a table so that the driver's own decisions
// (which passes run for an action and reset state, where control goes after
// each outcome, the closing sequence) can be exercised with stand-in passes.
#ifndef KRV_CONDUIT_SESSION_DRIVER_H
#define KRV_CONDUIT_SESSION_DRIVER_H

#include <stdint.h>

#include "passes/automerge.h"
#include "passes/download_pass.h"
#include "passes/session.h"
#include "passes/upload_pass.h"
#include "platform/host_records.h"

typedef struct SessionPasses {
  UploadOutcome (*runUpload)(SyncSession* session);
  AutomergeOutcome (*runAutomerge)(uint32_t uploadedCount, uint8_t dayFirstDates, const char* userFolder);
  DownloadOutcome (*runDownload)(SyncSession* session);
} SessionPasses;

// The real passes.
extern const SessionPasses ConduitPasses;

// Runs one session with `passes`.  Returns 0, or the nonzero result of a
// failed ConnectConduit.
int32_t RunSyncSession(const SessionPasses* passes, const SyncProperties* properties);

#endif
