// What one `hotsync sync` (or `hotsync demo`) session is asked to do, as the
// command line gives it: the home, the conduit, the action and the planned
// failures for the session itself, and where it meets the handheld (the
// virtual one, or one that connects over the network).  The command fills
// it in; the session and the network session driver read it.
#ifndef KRV_HOST_HOTSYNC_HOME_SYNC_REQUEST_H
#define KRV_HOST_HOTSYNC_HOME_SYNC_REQUEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/hotsync/home/home_lock.h"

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

#endif
