// Listening for a handheld, admitting it, and the frame of the network
// commands that are not conduit sessions.
#include "host/hotsync/network_session/handheld_connection.h"

#include <stdio.h>

#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/network_session/network_address.h"
#include "host/netsync/wire/socket_stream.h"

NetSocket ListenForHandhelds(const std::string& listen, std::string* shown) {
  NetworkAddress address = ParseNetworkAddress(listen, "127.0.0.1", kNetSyncPort, "--listen", true);
  std::string error;
  uint16_t bound = 0;
  NetSocket listener = ListenTcp(address.host, address.port, &bound, &error);
  if (listener == kNoSocket) {
    // Names the text the user gave, or the default host when --listen was left out.
    throw UsageError("cannot listen on " + (listen.empty() ? address.host : listen) + ": " + error);
  }
  *shown = address.host + ":" + std::to_string(bound);
  return listener;
}

std::string HandheldResultText(NetworkResult result) {
  switch (result.outcome) {
    case NetworkOutcome::LinkError:
      return NetSyncStatusText(result.detail);
    case NetworkOutcome::DeviceError:
      return "the handheld answered with error " + std::to_string(result.detail);
    case NetworkOutcome::NotFound:
      return "the handheld has no such database or record";
    // Ok and BadArgument have no words of their own and fall through to the numeric Sync Manager
    // code.
    case NetworkOutcome::Ok:
    case NetworkOutcome::BadArgument:
      break;
  }
  return "code " + std::to_string(SyncManagerCode(result));
}

bool AdmitHandheld(NetworkHandheld* handheld, const HomeLayout& home, const std::string& listen,
                   HandheldIdentity* owner, std::string* who) {
  DlpSysInfo system;
  DlpUserInfo user;
  // The first request to the handheld; nothing else is asked before its identity is checked.
  NetworkResult result = handheld->ReadHandheldInfo(&system, &user);
  if (!result.ok()) {
    fprintf(stderr, "hotsync: the handheld did not tell who it is: %s\n", HandheldResultText(result).c_str());
    return false;
  }
  *who = DescribeHandheld(user.userName, user.userId);
  std::string ownerPath = SyncedHandheldPath(home.root);
  *owner = ReadHandheldIdentity(ownerPath);
  // Both name and id must match the recorded owner; a handheld with the same name but another id
  // is refused.
  if (owner->present && (owner->userName != user.userName || owner->userId != user.userId)) {
    fprintf(stderr,
            "hotsync: refused handheld %s: this home (%s) syncs handheld %s; nothing was synced.  To sync "
            "this handheld, give it a home of its own: hotsync init --home DIR, then hotsync sync --listen "
            "%s --home DIR\n",
            who->c_str(), home.root.c_str(), DescribeHandheld(owner->userName, owner->userId).c_str(),
            listen.c_str());
    (void)handheld->EndSync(kEndSyncCancelled);
    return false;
  }
  // Recording the first handheld before any data moves makes every later connection to this home
  // be checked against it.
  if (!owner->present) {
    owner->present = true;
    owner->userName = user.userName;
    owner->userId = user.userId;
    WriteHandheldIdentity(ownerPath, *owner);
    fprintf(stderr, "hotsync: handheld %s is now this home's handheld\n", who->c_str());
  }
  return true;
}

bool StartHandheldSync(ConnectedHandheld* connection, const HomeLayout& home, const std::string& listen,
                       const char* starting, HandheldIdentity* owner, std::string* who) {
  // The handshake has to succeed before any request is sent; on failure no EndSync is attempted,
  // since the peer may not speak HotSync.
  int status = AcceptNetSyncHandshake(&connection->link);
  if (status != NetSyncOk) {
    fprintf(stderr, "hotsync: refused a connection that is not a HotSync: %s\n", NetSyncStatusText(status).c_str());
    return false;
  }
  if (!AdmitHandheld(&connection->handheld, home, listen, owner, who)) return false;
  NetworkResult result = connection->handheld.OpenConduit();
  if (!result.ok()) {
    fprintf(stderr, "hotsync: the handheld did not let the %s start: %s\n", starting,
            HandheldResultText(result).c_str());
    (void)connection->handheld.EndSync(kEndSyncCancelled);
    return false;
  }
  return true;
}

int WithListenedHandheld(const std::string& listen, int timeoutSeconds, const HomeLayout& home,
                         const HandheldWork& work, HeldHome* held, const std::string& command, int waitSeconds) {
  std::string shown;
  NetSocket listener = ListenForHandhelds(listen, &shown);
  // Released only after listening succeeded, so a listen failure throws with the home still held;
  // other commands may use the home during the wait.
  held->Release();
  fprintf(stderr, "hotsync: waiting for a handheld on %s\n", shown.c_str());
  fflush(stderr);
  std::string error;
  NetSocket descriptor = AcceptTcp(listener, 0, &error);
  // Only one handheld is served, so the listener is closed as soon as one connects.
  CloseSocket(listener);
  if (descriptor == kNoSocket) {
    fprintf(stderr, "hotsync: no connection: %s\n", error.c_str());
    return 1;
  }
  std::string refusal;
  // The home must be taken again before any HotSync traffic; when it is still in use the socket is
  // closed without a handshake.
  if (!held->TryTake(home, command, waitSeconds, &refusal)) {
    fprintf(stderr, "hotsync: %s\n", refusal.c_str());
    CloseSocket(descriptor);
    return 1;
  }
  // From here the connection owns the socket, so the early returns below need no CloseSocket.
  ConnectedHandheld connection(descriptor, timeoutSeconds);
  NetworkHandheld& handheld = connection.handheld;
  HandheldIdentity owner;
  std::string who;
  if (!StartHandheldSync(&connection, home, listen, "desktop", &owner, &who)) return 1;
  std::vector<std::string> log;
  int result = work(&handheld, &log);
  // As a desktop closes a sync: what was done in the handheld's HotSync
  // log, then the end (over a lost link these fail at once).
  NetworkResult ended;
  // Log lines stop at the first failed request, and a failure skips EndSync, because over a lost
  // link each request fails at once.
  for (size_t i = 0; i < log.size() && ended.ok(); ++i) ended = handheld.AddLogEntry(log[i]);
  // A failed command still ends the sync, as cancelled: work returning 2 ends with status 3.
  if (ended.ok()) ended = handheld.EndSync(result == 0 ? 0 : kEndSyncCancelled);
  if (!ended.ok()) {
    fprintf(stderr, "hotsync: the sync did not end cleanly on the handheld: %s\n", HandheldResultText(ended).c_str());
    return 1;
  }
  fprintf(stderr, "hotsync: sync ended on the handheld (%u requests in all)\n", handheld.requestCount());
  // The command's own status is returned even when nonzero; 1 here only means the handheld was not
  // reached or closed.
  return result;
}
