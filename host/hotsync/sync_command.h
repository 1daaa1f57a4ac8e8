// One HotSync session on a home folder, as `hotsync sync` runs it; `hotsync
// demo` runs the same.
#ifndef KRV_HOST_HOTSYNC_SYNC_COMMAND_H
#define KRV_HOST_HOTSYNC_SYNC_COMMAND_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/hotsync/home.h"
#include "host/hotsync/home_lock.h"

struct PlannedFailure {
  std::string operation;
  int32_t code = 0;
  uint32_t nth = 1;
};

struct SyncRequest {
  std::string home;     // as given (--home), resolved by the session
  std::string conduit;  // empty: the installed conduit
  bool hasAction = false;
  int32_t action = 0;
  bool hardReset = false;
  bool hasLocaleDateOrder = false;
  int32_t localeDateOrder = 0;
  std::vector<PlannedFailure> failures;
  bool trace = false;
  std::string listen;          // [ADDRESS:]PORT: sync a handheld that connects; empty: the virtual handheld
  bool keepListening = false;  // serve one handheld after another
  int timeoutSeconds = 60;     // a connected handheld silent this long is given up
  bool virtualHandheld = false;  // the virtual handheld, even in a home that syncs a networked one
  int waitSeconds = kDefaultHomeWaitSeconds;  // how long to wait for a home another command is using
  std::string command = "hotsync sync";  // what the home's lock names while this session holds it
};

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

// Checks everything the session needs (throwing UsageError before anything
// changes), runs the session, prints its HotSync log lines on standard
// output and its heading and summary on standard error, and appends them to
// HotSync.log.  Returns 0 when OpenConduit returned 0, else 1.
int RunSync(const SyncRequest& request);

#endif
