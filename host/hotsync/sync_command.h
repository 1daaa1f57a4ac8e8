// One HotSync session on a home folder, as `hotsync sync` runs it; `hotsync
// demo` runs the same.
#ifndef KRV_HOST_HOTSYNC_SYNC_COMMAND_H
#define KRV_HOST_HOTSYNC_SYNC_COMMAND_H

#include "host/hotsync/home/sync_request.h"

// Checks everything the session needs (throwing UsageError before anything
// changes), runs the session, prints its HotSync log lines on standard
// output and its heading and summary on standard error, and appends them to
// HotSync.log.  Returns 0 when OpenConduit returned 0, else 1.
int RunSync(const SyncRequest& request);

#endif
