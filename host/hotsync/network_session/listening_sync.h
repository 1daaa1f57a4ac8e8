// The network session driver as the command line calls it: `hotsync sync
// --listen` waits for handhelds that start a network HotSync and runs the
// command's session with each one that is the home's, the network handheld
// behind the Sync Manager operations.
#ifndef KRV_HOST_HOTSYNC_NETWORK_SESSION_LISTENING_SYNC_H
#define KRV_HOST_HOTSYNC_NETWORK_SESSION_LISTENING_SYNC_H

#include <stdint.h>

#include <functional>
#include <string>

#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"
#include "host/hotsync/home/sync_request.h"

// Runs the conduit once on whatever stands behind the Sync Manager
// operations, prints and keeps its log lines as RunSync describes, and
// returns OpenConduit's result.  `where` names the handheld in the heading.
using SessionRunner = std::function<int32_t(const std::string& where)>;

// `hotsync sync --listen`: waits on request.listen for handhelds and runs
// `session` with each one that is this home's (the first one is recorded as
// it), the network handheld behind the Sync Manager operations.  The home
// is held only while a handheld is served: *held is released before the
// first wait and taken again for each handheld that connects (a handheld
// that comes while the home stays in use is let go unserved).  Returns 0
// when the (last) session ran and the sync ended on the handheld, else 1.
int RunListeningSync(const SyncRequest& request, const HomeLayout& home, const SessionRunner& session,
                     HeldHome* held);

#endif
