// `hotsync sync --listen`: the conduit's session with a handheld that
// starts a network HotSync.
//
// For each handheld that connects: the handshake; who it is (its system and
// user information), checked against the handheld this home syncs with
// before any data moves (the first one is recorded in synced-handheld.conf);
// the handheld shown that a conduit starts; the session, with the network
// handheld behind the Sync Manager operations (the journal and the fault
// plan stay in front); then, as a HotSync Manager does, the session's log
// lines added to the handheld's own HotSync log, the sync recorded in its
// user information, and the end of the sync.  While a session runs,
// standard error shows what it does (reading changed records, the whole
// log, writing) and the records so far.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "host/hotsync/home/handheld_identity.h"
#include "host/hotsync/home/local_time.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/network_session/handheld_connection.h"
#include "host/hotsync/network_session/listening_sync.h"
#include "host/hotsync/network_session/network_address.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/netsync/desktop/desktop_handles.h"
#include "host/netsync/device/dlp_device.h"
#include "host/netsync/desktop/network_handheld.h"
#include "host/netsync/wire/socket_stream.h"
#include "host/sync_manager/device_link.h"

namespace {

// A line of progress after every this many records.
constexpr uint32_t kProgressEvery = 100;

// The network handheld behind the Sync Manager operations, in the desktop's
// own handles (desktop_handles.h), telling standard error what the session
// does: which database, what its records go through, and how many so far.
class ProgressDevice : public HandheldOperationsWrapper {
 public:
  explicit ProgressDevice(HandheldOperations* target) : HandheldOperationsWrapper(target) {}

  int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) override {
    if (name != nullptr) StartDatabase(name);
    return target()->OpenDatabase(name, cardNo, dbHandle, mode);
  }
  int32_t CreateDatabase(CreateDbDescriptor* descriptor) override {
    if (descriptor != nullptr) {
      std::string name(descriptor->dbName, strnlen(descriptor->dbName, sizeof descriptor->dbName));
      StartDatabase(name);
      fprintf(stderr, "hotsync: %s: creating it on the handheld\n", name.c_str());
    }
    return target()->CreateDatabase(descriptor);
  }
  int32_t CloseDatabase(uint8_t dbHandle, uint8_t flags) override {
    if (records_ > 0) fprintf(stderr, "hotsync:   %u records\n", records_);
    doing_ = "";
    records_ = 0;
    return target()->CloseDatabase(dbHandle, flags);
  }
  int32_t ReadRecordByIndex(RecordDescriptor* descriptor) override {
    Step("reading the whole log from the handheld");
    return target()->ReadRecordByIndex(descriptor);
  }
  int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor) override {
    Step("reading the records changed on the handheld");
    return target()->ReadNextModifiedRecord(descriptor);
  }
  int32_t WriteRecord(RecordDescriptor* descriptor) override {
    Step("writing records to the handheld");
    return target()->WriteRecord(descriptor);
  }
  int32_t DeleteAllRecords(uint8_t dbHandle) override {
    fprintf(stderr, "hotsync: %s: clearing its records on the handheld\n", database_.c_str());
    return target()->DeleteAllRecords(dbHandle);
  }

 private:
  std::string database_;    // the database last opened
  const char* doing_ = "";  // what the records go through now
  uint32_t records_ = 0;    // records so far in `doing_`

  void StartDatabase(const std::string& name) {
    database_ = name;
    doing_ = "";
    records_ = 0;
  }
  void Step(const char* doing) {
    if (doing_ != doing) {
      if (records_ > 0) fprintf(stderr, "hotsync:   %u records\n", records_);
      doing_ = doing;
      records_ = 0;
      fprintf(stderr, "hotsync: %s: %s\n", database_.c_str(), doing);
    }
    if (++records_ % kProgressEvery == 0) fprintf(stderr, "hotsync:   %u records so far\n", records_);
  }
};

// This desktop's id on the handhelds it syncs: a number made from the home's
// path, the same for every session of the home, never 0.
uint32_t DesktopId(const HomeLayout& home) {
  uint32_t hash = 2166136261u;
  for (char c : home.root) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash == 0 ? 1 : hash;
}

DlpDate Today() {
  struct tm local = LocalTime(time(nullptr));
  DlpDate date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.hour = static_cast<uint8_t>(local.tm_hour);
  date.minute = static_cast<uint8_t>(local.tm_min);
  date.second = static_cast<uint8_t>(local.tm_sec);
  return date;
}

// One handheld on a connected socket.  Returns 0 when its session ran and
// the sync ended on it, else 1.
int ServeOneHandheld(NetSocket descriptor, const SyncRequest& request, const HomeLayout& home,
                     const SessionRunner& session) {
  ConnectedHandheld connection(descriptor, request.timeoutSeconds);
  NetworkHandheld& handheld = connection.handheld;
  HandheldIdentity owner;
  std::string who;
  if (!StartHandheldSync(&connection, home, request.listen, "conduit", &owner, &who)) return 1;
  std::string ownerPath = SyncedHandheldPath(home.root);

  DesktopHandles handles(&handheld);
  ProgressDevice progress(&handles);
  SyncManagerUseDevice(&progress);
  int32_t result = session("handheld " + who);
  SyncManagerUseDevice(nullptr);

  // As a HotSync Manager closes a sync: the log on the handheld, the sync
  // recorded in its user information, the end.
  NetworkResult ended;
  for (uint32_t i = 0; i < HotSyncLogCount() && ended.ok(); ++i) ended = handheld.AddLogEntry(HotSyncLogText(i));
  DlpDate now = Today();
  if (ended.ok()) ended = handheld.RecordSync(DesktopId(home), now);
  if (ended.ok()) ended = handheld.EndSync(0);
  if (!ended.ok()) {
    fprintf(stderr, "hotsync: the sync did not end cleanly on the handheld: %s\n", HandheldResultText(ended).c_str());
    return 1;
  }
  owner.lastSyncPc = DesktopId(home);
  owner.lastSyncDate = PalmSecondsFromDlpDate(now);
  WriteHandheldIdentity(ownerPath, owner);
  fprintf(stderr, "hotsync: sync ended on the handheld (%u requests in all)\n", handheld.requestCount());
  return result == 0 ? 0 : 1;
}

}  // namespace

int RunListeningSync(const SyncRequest& request, const HomeLayout& home, const SessionRunner& session,
                     HeldHome* held) {
  std::string shown;
  NetSocket listener = ListenForHandhelds(request.listen, &shown);
  // Other commands may use the home while no handheld is being served.
  held->Release();
  int status = 1;
  do {
    fprintf(stderr, "hotsync: waiting for a handheld on %s\n", shown.c_str());
    fflush(stderr);
    std::string error;
    NetSocket descriptor = AcceptTcp(listener, 0, &error);
    if (descriptor == kNoSocket) {
      fprintf(stderr, "hotsync: no connection: %s\n", error.c_str());
      status = 1;
      break;
    }
    std::string refusal;
    if (!held->TryTake(home, request.command + " --listen", request.waitSeconds, &refusal)) {
      fprintf(stderr, "hotsync: %s; the handheld that connected was not served\n", refusal.c_str());
      CloseSocket(descriptor);
      status = 1;
      continue;
    }
    status = ServeOneHandheld(descriptor, request, home, session);
    held->Release();
    fflush(stderr);
  } while (request.keepListening);
  CloseSocket(listener);
  return status;
}
