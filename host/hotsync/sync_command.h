// One HotSync session on a home folder, as `hotsync sync` runs it; `hotsync
// demo` runs the same.
#ifndef KRV_HOST_HOTSYNC_SYNC_COMMAND_H
#define KRV_HOST_HOTSYNC_SYNC_COMMAND_H

#include <stdint.h>

#include <string>
#include <vector>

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
};

// Checks everything the session needs (throwing UsageError before anything
// changes), runs the session, prints its HotSync log lines on standard
// output and its heading and summary on standard error, and appends them to
// HotSync.log.  Returns 0 when OpenConduit returned 0, else 1.
int RunSync(const SyncRequest& request);

#endif
