// A handheld that connects to a `hotsync` command by network HotSync: the
// desktop's listening socket, whose handheld it is (the rule every network
// command keeps: the first handheld a home meets becomes the home's, any
// other is refused before any data moves), and the frame of a command that
// is not a conduit session (list, back up, install): connect, admit, work,
// write the handheld's HotSync log, end the sync.
#ifndef KRV_HOST_HOTSYNC_NETWORK_SESSION_HANDHELD_CONNECTION_H
#define KRV_HOST_HOTSYNC_NETWORK_SESSION_HANDHELD_CONNECTION_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "host/hotsync/home/handheld_identity.h"
#include "host/hotsync/home/home.h"
#include "host/hotsync/home/home_lock.h"
#include "host/netsync/desktop/dlp_client.h"
#include "host/netsync/wire/net_sync_link.h"
#include "host/netsync/desktop/network_handheld.h"
#include "host/netsync/wire/socket_stream.h"

// The end-of-sync status a handheld shows when the desktop gave up.
constexpr uint16_t kEndSyncCancelled = 3;

// Listens on `listen` ([ADDRESS:]PORT, 127.0.0.1 and port 14238 when left
// out; port 0 picks a free one).  *shown receives "ADDRESS:PORT" as bound.
// Returns the listening socket; throws UsageError when it cannot listen.
NetSocket ListenForHandhelds(const std::string& listen, std::string* shown);

// What a request to the handheld came to, in words.
std::string HandheldResultText(NetworkResult result);

// Reads who the connected handheld is and checks it against the home's
// synced-handheld.conf, recording it there when the home has none yet.
// Returns true when it may go on: *owner holds the home's record and *who
// describes the handheld.  Returns false after saying why on standard error
// and ending the sync on the handheld as cancelled; nothing else was asked
// of it.  `listen` is named in the advice to a refused handheld.
bool AdmitHandheld(NetworkHandheld* handheld, const HomeLayout& home, const std::string& listen,
                   HandheldIdentity* owner, std::string* who);

// A handheld on a connected socket, from the handshake to the end of its
// sync: the socket (closed with it), the packet link, the request client and
// the handheld's requests, each built on the one before.
struct ConnectedHandheld {
  ConnectedHandheld(NetSocket descriptor, int timeoutSeconds)
      : stream(descriptor, timeoutSeconds * 1000), link(&stream), client(&link), handheld(&client) {}
  ConnectedHandheld(const ConnectedHandheld&) = delete;
  ConnectedHandheld& operator=(const ConnectedHandheld&) = delete;

  SocketStream stream;
  NetSyncLink link;
  DlpClient client;
  NetworkHandheld handheld;
};

// Opens the sync of a connected handheld: the HotSync handshake, the
// identity check (AdmitHandheld) and the handheld told that `starting`
// ("conduit", "desktop") starts.  Returns true when the handheld may be
// worked on; false after saying why on standard error (a handheld that was
// admitted and then refused to start has its sync ended as cancelled).
bool StartHandheldSync(ConnectedHandheld* connection, const HomeLayout& home, const std::string& listen,
                       const char* starting, HandheldIdentity* owner, std::string* who);

// What a command does with an admitted handheld.  It adds to *log the lines
// that go into the handheld's HotSync log, and returns the command's exit
// status (0: done).
using HandheldWork = std::function<int(NetworkHandheld* handheld, std::vector<std::string>* log)>;

// Waits on `listen` for one handheld (a connected one silent for
// `timeoutSeconds` is given up), admits it, tells it a conduit starts, runs
// `work`, then writes the log lines into the handheld's HotSync log and
// ends the sync (normally when `work` returned 0).  Returns `work`'s status,
// or 1 when no handheld came, it was refused, or the sync did not end
// cleanly.  Throws UsageError when it cannot listen.  The home is not held
// while the command waits: *held is released before it listens and taken
// again (for `command`, waiting up to `waitSeconds`) once a handheld has
// connected; a handheld that comes while the home stays in use is let go
// unserved, with the message on standard error, and 1 is returned.
int WithListenedHandheld(const std::string& listen, int timeoutSeconds, const HomeLayout& home,
                         const HandheldWork& work, HeldHome* held, const std::string& command, int waitSeconds);

#endif
