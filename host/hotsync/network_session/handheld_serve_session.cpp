#include "host/hotsync/network_session/handheld_serve_session.h"

#include <stdio.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/hotsync/home/message_text.h"
#include "host/handheld_access/handheld_access.h"
#include "host/pdb/change_log_format.h"
#include "host/sync_manager/virtual_handheld.h"
#include "host/netsync/device/dlp_device.h"
#include "host/netsync/wire/socket_stream.h"

namespace {

// Folds into its database the change log each database has left from a
// stopped sync (the virtual handheld's load replays it and writes it back),
// so that the device starts from files that hold every change it answered.
// A log that cannot be folded is reported; the device then refuses to open
// its database rather than lose it.
void FoldLeftChanges(const std::string& folder) {
  std::error_code ignored;
  bool any = false;
  for (const std::string& name : ListHandheldDatabases(folder)) {
    any |= std::filesystem::exists(ChangeLogPath(folder + "/" + name + ".pdb"), ignored);
  }
  if (!any) return;
  if (VirtualHandheldSetFolder(folder.c_str()) != 0) return;
  for (const std::string& name : ListHandheldDatabases(folder)) {
    std::string log = ChangeLogPath(folder + "/" + name + ".pdb");
    if (!std::filesystem::exists(log, ignored)) continue;
    HandheldDatabaseView view;
    std::string error;
    if (!ReadHandheldDatabase(name, &view, &error) || std::filesystem::exists(log, ignored)) {
      fprintf(stderr, "hotsync: the changes a stopped sync left in %s could not be folded in: %s\n", log.c_str(),
              error.empty() ? VirtualHandheldLastError() : error.c_str());
    }
  }
}

}  // namespace

int ServeVirtualHandheld(const HomeLayout& home, const std::string& identityPath, HandheldIdentity identity,
                         const NetworkAddress& address, int timeoutSeconds) {
  FoldLeftChanges(home.handheld);

  std::string error;
  NetSocket descriptor = ConnectTcp(address.host, address.port, &error);
  if (descriptor == kNoSocket) {
    fprintf(stderr, "hotsync: cannot reach the desktop at %s:%u: %s\n", MessageText(address.host).c_str(), address.port,
            error.c_str());
    return 1;
  }
  fprintf(stderr, "hotsync: handheld %s syncing with %s:%u\n",
          DescribeHandheld(identity.userName, identity.userId).c_str(), address.host.c_str(), address.port);
  SocketStream stream(descriptor, timeoutSeconds * 1000);
  NetSyncLink link(&stream);
  DlpUserInfo user;
  user.userName = identity.userName;
  user.userId = identity.userId;
  user.lastSyncPc = identity.lastSyncPc;
  user.lastSyncDate = DlpDateFromPalmSeconds(identity.lastSyncDate);
  user.successfulSyncDate = user.lastSyncDate;
  DlpDevice device(home.handheld, user);
  int status = ServeDlpSession(&link, &device);
  // What reached the handheld stays there, as on a device, whether or not
  // the sync ended.
  bool saved = device.CloseAll();

  if (device.ended()) {
    identity.lastSyncPc = device.user().lastSyncPc;
    identity.lastSyncDate = PalmSecondsFromDlpDate(device.user().lastSyncDate);
    WriteHandheldIdentity(identityPath, identity);
    std::ofstream log(home.root + "/device-hotsync.log", std::ios::binary | std::ios::trunc);
    for (const std::string& line : device.syncLog()) {
      printf("%s\n", line.c_str());
      log << line << "\n";
    }
    fflush(stdout);
  }
  if (!saved) {
    fprintf(stderr, "hotsync: the handheld could not keep a database: %s\n", device.lastError().c_str());
    return 1;
  }
  if (status != NetSyncOk) {
    fprintf(stderr, "hotsync: the sync did not end: %s\n", NetSyncStatusText(status).c_str());
    return 1;
  }
  fprintf(stderr, "hotsync: sync ended; the handheld's HotSync log has %zu line%s\n", device.syncLog().size(),
          device.syncLog().size() == 1 ? "" : "s");
  return 0;
}
