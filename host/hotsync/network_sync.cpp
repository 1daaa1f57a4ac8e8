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
#include <unistd.h>

#include <string>

#include "host/hotsync/handheld_identity.h"
#include "host/hotsync/network_address.h"
#include "host/hotsync/sync_command.h"
#include "host/hotsync/usage_error.h"
#include "host/hotsync_log/hotsync_log_control.h"
#include "host/netsync/dlp_device.h"
#include "host/netsync/network_handheld.h"
#include "host/netsync/socket_stream.h"
#include "host/sync_manager/device_link.h"

namespace {

// The end-of-sync status a handheld shows as "cancelled by the desktop".
constexpr uint16_t kEndSyncCancelled = 3;
// A line of progress after every this many records.
constexpr uint32_t kProgressEvery = 100;

// The network handheld behind the Sync Manager operations, telling standard
// error what the session does.
//
// The virtual handheld lets a database already open be opened again (another
// handle on the same records), and the conduit does so; a handheld allows
// one opening of a database.  So handles are the desktop's own, given as
// the virtual handheld gives them (the lowest free one from 1), and a second
// opening of an open database shares the handheld's handle (it is opened
// once, closed with its last handle); only a second opening that needs to
// write through a read-only one closes and reopens it.
struct ProgressDevice {
  struct Opening {
    uint8_t device = 0;  // the handheld's handle; 0: this desktop handle is free
    std::string name;
    int32_t mode = 0;
  };
  NetworkHandheld* handheld = nullptr;
  Opening handles[256];
  std::string database;    // the database last opened
  const char* doing = "";  // what the records go through now
  uint32_t records = 0;    // records so far in `doing`
};

constexpr int32_t kWriteMode = 0x40;

void Step(ProgressDevice* device, const char* doing) {
  if (device->doing != doing) {
    if (device->records > 0) fprintf(stderr, "hotsync:   %u records\n", device->records);
    device->doing = doing;
    device->records = 0;
    fprintf(stderr, "hotsync: %s: %s\n", device->database.c_str(), doing);
  }
  if (++device->records % kProgressEvery == 0) fprintf(stderr, "hotsync:   %u records so far\n", device->records);
}

ProgressDevice* Of(void* context) { return static_cast<ProgressDevice*>(context); }

// The handheld's handle behind a desktop handle (0 for one not open, which
// the handheld refuses as it should).
uint8_t DeviceHandle(void* context, uint8_t dbHandle) { return Of(context)->handles[dbHandle].device; }

// Gives the lowest free desktop handle to the handheld's `device` handle.
int32_t GiveHandle(ProgressDevice* progress, uint8_t device, const std::string& name, int32_t mode,
                   uint8_t* dbHandle) {
  for (int i = 1; i < 256; ++i) {
    if (progress->handles[i].device == 0) {
      progress->handles[i] = {device, name, mode};
      *dbHandle = static_cast<uint8_t>(i);
      return 0;
    }
  }
  return NetworkHandheldBadArgument;
}

void StartDatabase(ProgressDevice* progress, const std::string& name) {
  progress->database = name;
  progress->doing = "";
  progress->records = 0;
}

int32_t OpenOn(void* context, const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode) {
  ProgressDevice* progress = Of(context);
  if (name == nullptr || dbHandle == nullptr) return progress->handheld->OpenDatabase(name, cardNo, dbHandle, mode);
  StartDatabase(progress, name);
  for (int i = 1; i < 256; ++i) {
    ProgressDevice::Opening& open = progress->handles[i];
    if (open.device == 0 || open.name != name) continue;
    if ((mode & kWriteMode) == 0 || (open.mode & kWriteMode) != 0) {
      return GiveHandle(progress, open.device, name, open.mode, dbHandle);
    }
    // Writing through a read-only opening: the handheld's opening is made
    // again with writing allowed, for every desktop handle on it.
    uint8_t old = open.device;
    int32_t code = progress->handheld->CloseDatabase(old, 0);
    if (code != 0) return code;
    uint8_t reopened = 0;
    code = progress->handheld->OpenDatabase(name, cardNo, &reopened, mode);
    for (ProgressDevice::Opening& other : progress->handles) {
      if (other.device == old) other.device = code == 0 ? reopened : 0;
    }
    if (code != 0) return code;
    return GiveHandle(progress, reopened, name, mode, dbHandle);
  }
  uint8_t device = 0;
  int32_t code = progress->handheld->OpenDatabase(name, cardNo, &device, mode);
  if (code != 0) return code;
  return GiveHandle(progress, device, name, mode, dbHandle);
}
int32_t CreateOn(void* context, CreateDbDescriptor* descriptor) {
  ProgressDevice* progress = Of(context);
  if (descriptor == nullptr) return progress->handheld->CreateDatabase(descriptor);
  std::string name(descriptor->dbName, strnlen(descriptor->dbName, sizeof descriptor->dbName));
  StartDatabase(progress, name);
  fprintf(stderr, "hotsync: %s: creating it on the handheld\n", name.c_str());
  int32_t code = progress->handheld->CreateDatabase(descriptor);
  if (code != 0) return code;
  uint8_t handle = 0;
  code = GiveHandle(progress, descriptor->dbHandle, name, kWriteMode | 0x80, &handle);
  descriptor->dbHandle = handle;
  return code;
}
int32_t CloseOn(void* context, uint8_t dbHandle, uint8_t flags) {
  ProgressDevice* progress = Of(context);
  if (progress->records > 0) fprintf(stderr, "hotsync:   %u records\n", progress->records);
  progress->doing = "";
  progress->records = 0;
  uint8_t device = DeviceHandle(context, dbHandle);
  if (device == 0) return progress->handheld->CloseDatabase(device, flags);
  progress->handles[dbHandle] = ProgressDevice::Opening();
  for (const ProgressDevice::Opening& other : progress->handles) {
    // Still open through another handle: nothing to close on the handheld,
    // but a close on a lost connection must not look like a success.
    if (other.device == device) return progress->handheld->FinishPass(device);
  }
  return progress->handheld->CloseDatabase(device, flags);
}
int32_t CountOn(void* context, uint8_t dbHandle, uint16_t* count) {
  return Of(context)->handheld->GetRecordCount(DeviceHandle(context, dbHandle), count);
}
int32_t ReadAppInfoOn(void* context, uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  return Of(context)->handheld->ReadAppInfoBlock(DeviceHandle(context, dbHandle), descriptor);
}
int32_t WriteAppInfoOn(void* context, uint8_t dbHandle, AppInfoDescriptor* descriptor) {
  return Of(context)->handheld->WriteAppInfoBlock(DeviceHandle(context, dbHandle), descriptor);
}
// Runs `operation` on the descriptor with the handheld's handle in it, and
// gives the desktop's back.
template <class Operation>
int32_t OnRecord(void* context, RecordDescriptor* descriptor, Operation operation) {
  if (descriptor == nullptr) return operation(descriptor);
  uint8_t desktop = descriptor->dbHandle;
  descriptor->dbHandle = DeviceHandle(context, desktop);
  int32_t code = operation(descriptor);
  descriptor->dbHandle = desktop;
  return code;
}
int32_t ReadByIndexOn(void* context, RecordDescriptor* descriptor) {
  Step(Of(context), "reading the whole log from the handheld");
  return OnRecord(context, descriptor,
                  [context](RecordDescriptor* d) { return Of(context)->handheld->ReadRecordByIndex(d); });
}
int32_t ReadModifiedOn(void* context, RecordDescriptor* descriptor) {
  Step(Of(context), "reading the records changed on the handheld");
  return OnRecord(context, descriptor,
                  [context](RecordDescriptor* d) { return Of(context)->handheld->ReadNextModifiedRecord(d); });
}
int32_t WriteOn(void* context, RecordDescriptor* descriptor) {
  Step(Of(context), "writing records to the handheld");
  return OnRecord(context, descriptor, [context](RecordDescriptor* d) { return Of(context)->handheld->WriteRecord(d); });
}
int32_t DeleteAllOn(void* context, uint8_t dbHandle) {
  fprintf(stderr, "hotsync: %s: clearing its records on the handheld\n", Of(context)->database.c_str());
  return Of(context)->handheld->DeleteAllRecords(DeviceHandle(context, dbHandle));
}
int32_t FinishUploadOn(void* context, uint8_t dbHandle) {
  return Of(context)->handheld->FinishUpload(DeviceHandle(context, dbHandle));
}
int32_t FinishPassOn(void* context, uint8_t dbHandle) {
  return Of(context)->handheld->FinishPass(DeviceHandle(context, dbHandle));
}

// This desktop's id on the handhelds it syncs: a number made from the home's
// path, the same for every session of the home, never 0.
uint32_t DesktopId(const HomeLayout& home) {
  uint32_t hash = 2166136261u;
  for (char c : home.root) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
  return hash == 0 ? 1 : hash;
}

DlpDate Today() {
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  DlpDate date;
  date.year = static_cast<uint16_t>(local.tm_year + 1900);
  date.month = static_cast<uint8_t>(local.tm_mon + 1);
  date.day = static_cast<uint8_t>(local.tm_mday);
  date.hour = static_cast<uint8_t>(local.tm_hour);
  date.minute = static_cast<uint8_t>(local.tm_min);
  date.second = static_cast<uint8_t>(local.tm_sec);
  return date;
}

std::string HandheldCodeText(int32_t code) {
  if (code >= NetworkHandheldLinkError) return NetSyncStatusText(code - NetworkHandheldLinkError);
  if (code >= NetworkHandheldDeviceError) {
    return "the handheld answered with error " + std::to_string(code - NetworkHandheldDeviceError);
  }
  return "code " + std::to_string(code);
}

// One handheld on a connected socket.  Returns 0 when its session ran and
// the sync ended on it, else 1.
int ServeOneHandheld(int descriptor, const SyncRequest& request, const HomeLayout& home,
                     const SessionRunner& session) {
  SocketStream stream(descriptor, request.timeoutSeconds * 1000);
  NetSyncLink link(&stream);
  int status = AcceptNetSyncHandshake(&link);
  if (status != NetSyncOk) {
    fprintf(stderr, "hotsync: refused a connection that is not a HotSync: %s\n", NetSyncStatusText(status).c_str());
    return 1;
  }
  DlpClient client(&link);
  NetworkHandheld handheld(&client);
  DlpSysInfo system;
  DlpUserInfo user;
  int32_t code = handheld.ReadHandheldInfo(&system, &user);
  if (code != 0) {
    fprintf(stderr, "hotsync: the handheld did not tell who it is: %s\n", HandheldCodeText(code).c_str());
    return 1;
  }
  std::string who = DescribeHandheld(user.userName, user.userId);
  std::string ownerPath = home.root + "/synced-handheld.conf";
  HandheldIdentity owner = ReadHandheldIdentity(ownerPath);
  if (owner.present && (owner.userName != user.userName || owner.userId != user.userId)) {
    fprintf(stderr,
            "hotsync: refused handheld %s: this home (%s) syncs handheld %s; nothing was synced.  To sync "
            "this handheld, give it a home of its own: hotsync init --home DIR, then hotsync sync --listen "
            "%s --home DIR\n",
            who.c_str(), home.root.c_str(), DescribeHandheld(owner.userName, owner.userId).c_str(),
            request.listen.c_str());
    handheld.EndSync(kEndSyncCancelled);
    return 1;
  }
  if (!owner.present) {
    owner.present = true;
    owner.userName = user.userName;
    owner.userId = user.userId;
    WriteHandheldIdentity(ownerPath, owner);
    fprintf(stderr, "hotsync: handheld %s is now this home's handheld\n", who.c_str());
  }
  code = handheld.OpenConduit();
  if (code != 0) {
    fprintf(stderr, "hotsync: the handheld did not let the conduit start: %s\n", HandheldCodeText(code).c_str());
    handheld.EndSync(kEndSyncCancelled);
    return 1;
  }

  ProgressDevice progress;
  progress.handheld = &handheld;
  SyncDeviceLink device = {&progress,     OpenOn,      CreateOn,         CloseOn,         CountOn,
                           ReadAppInfoOn, WriteAppInfoOn, ReadByIndexOn, ReadModifiedOn, WriteOn,
                           DeleteAllOn,   FinishUploadOn, FinishPassOn};
  SyncManagerUseDevice(&device);
  int32_t result = session("handheld " + who);
  SyncManagerUseDevice(nullptr);

  // As a HotSync Manager closes a sync: the log on the handheld, the sync
  // recorded in its user information, the end.
  for (uint32_t i = 0; i < HotSyncLogCount() && code == 0; ++i) code = handheld.AddLogEntry(HotSyncLogText(i));
  DlpDate now = Today();
  if (code == 0) code = handheld.RecordSync(DesktopId(home), now);
  if (code == 0) code = handheld.EndSync(0);
  if (code != 0) {
    fprintf(stderr, "hotsync: the sync did not end cleanly on the handheld: %s\n", HandheldCodeText(code).c_str());
    return 1;
  }
  owner.lastSyncPc = DesktopId(home);
  owner.lastSyncDate = PalmSecondsFromDlpDate(now);
  WriteHandheldIdentity(ownerPath, owner);
  fprintf(stderr, "hotsync: sync ended on the handheld (%u requests in all)\n", handheld.requestCount());
  return result == 0 ? 0 : 1;
}

}  // namespace

int RunListeningSync(const SyncRequest& request, const HomeLayout& home, const SessionRunner& session) {
  NetworkAddress address = ParseNetworkAddress(request.listen, "127.0.0.1", kNetSyncPort, "--listen", true);
  std::string error;
  uint16_t bound = 0;
  int listener = ListenTcp(address.host, address.port, &bound, &error);
  if (listener < 0) throw UsageError("cannot listen on " + request.listen + ": " + error);
  int status = 1;
  do {
    fprintf(stderr, "hotsync: waiting for a handheld on %s:%u\n", address.host.c_str(), bound);
    fflush(stderr);
    int descriptor = AcceptTcp(listener, 0, &error);
    if (descriptor < 0) {
      fprintf(stderr, "hotsync: no connection: %s\n", error.c_str());
      status = 1;
      break;
    }
    status = ServeOneHandheld(descriptor, request, home, session);
    fflush(stderr);
  } while (request.keepListening);
  close(listener);
  return status;
}
