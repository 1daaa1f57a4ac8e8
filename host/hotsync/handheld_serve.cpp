// `hotsync handheld serve`: the home's virtual handheld starts a network
// HotSync as a Palm device does (it connects to the desktop, then answers
// every request from its .pdb files), with a device identity kept in the
// home's device.conf.  Every change it answers waits in the database's
// change log until the database is written back (dlp_device.h); a log left
// by a stopped sync is folded in first, as the virtual handheld loads it.
// After a sync the identity carries the desktop's last
// sync record, and the lines the desktop added to the handheld's HotSync
// log are printed on standard output and kept in device-hotsync.log.
#include <stdio.h>
#include <time.h>
#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "host/hotsync/command_options.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/handheld_identity.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/home_lock.h"
#include "host/hotsync/message_text.h"
#include "host/hotsync/network_address.h"
#include "host/hotsync/usage_error.h"
#include "host/handheld_access/handheld_access.h"
#include "host/pdb/change_log_format.h"
#include "host/sync_manager/virtual_handheld.h"
#include "host/netsync/device/dlp_device.h"
#include "host/netsync/wire/socket_stream.h"

namespace {

struct ServeArguments {
  std::string home;
  std::string connect;
  std::string userName;
  std::string userId;
  int timeoutSeconds = 60;
  int waitSeconds = kDefaultHomeWaitSeconds;
};

// A user id for a new device: any nonzero number, different from one home
// to the next.
uint32_t FreshUserId() {
  std::random_device device;
  uint32_t id = 0;
  while (id == 0) id = device() ^ static_cast<uint32_t>(time(nullptr)) ^ static_cast<uint32_t>(getpid());
  return id;
}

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

int RunServe(const ServeArguments& arguments) {
  if (arguments.connect.empty()) throw UsageError("handheld serve needs --connect HOST:PORT");
  HomeLayout home = LayoutOf(ResolveHome(arguments.home));
  // The handheld is served from the home's files: held until it is done.
  HeldHome held;
  held.Take(home, "hotsync handheld serve", arguments.waitSeconds);
  CheckHomeFolder(home);
  NetworkAddress address = ParseNetworkAddress(arguments.connect, "127.0.0.1", kNetSyncPort, "--connect");
  std::string identityPath = home.root + "/device.conf";
  HandheldIdentity identity = ReadHandheldIdentity(identityPath);
  bool changed = !identity.present;
  if (!identity.present) {
    identity.userName = "Korvalo User";
    identity.userId = FreshUserId();
  }
  if (!arguments.userName.empty()) {
    if (arguments.userName.size() > 40) throw UsageError("--user-name takes at most 40 characters");
    changed = changed || identity.userName != arguments.userName;
    identity.userName = arguments.userName;
  }
  if (!arguments.userId.empty()) {
    char* end = nullptr;
    unsigned long long id = strtoull(arguments.userId.c_str(), &end, 10);
    if (*end != '\0' || arguments.userId[0] == '-' || id == 0 || id > 0xFFFFFFFFull) {
      throw UsageError("--user-id takes a number from 1 to 4294967295, not '" + arguments.userId + "'");
    }
    changed = changed || identity.userId != id;
    identity.userId = static_cast<uint32_t>(id);
  }
  if (changed) WriteHandheldIdentity(identityPath, identity);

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
  SocketStream stream(descriptor, arguments.timeoutSeconds * 1000);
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

}  // namespace

void AddHandheldServeCommand(CLI::App* handheld, int* status) {
  static ServeArguments arguments;
  CLI::App* command =
      handheld->add_subcommand("serve", "start a network HotSync with the virtual handheld, as a device does");
  command->footer(
      "The virtual handheld connects to a desktop waiting with hotsync sync --listen\n"
      "(or any network HotSync desktop) and answers its requests from handheld/, as a\n"
      "Palm device does.  Its identity (user name and id, last sync) is kept in the\n"
      "home's device.conf, made on first use.  After the sync, the lines the desktop\n"
      "wrote into the handheld's HotSync log are printed on standard output (and kept\n"
      "in device-hotsync.log).  The exit status is 0 when the desktop ended the sync,\n"
      "1 when the connection failed or broke off, 2 for bad input.");
  AddHomeOption(command, &arguments.home);
  AddWaitOption(command, &arguments.waitSeconds);
  AddSingleOption(command, "--connect", &arguments.connect, "the desktop to sync with (port default 14238)",
                  "HOST:PORT");
  AddSingleOption(command, "--user-name", &arguments.userName,
                  "the handheld's user name (kept in device.conf; default on first use:\n"
                  "Korvalo User)",
                  "NAME");
  AddSingleOption(command, "--user-id", &arguments.userId,
                  "the handheld's user id (kept in device.conf; default on first use: a\n"
                  "random one)",
                  "N");
  command->add_option("--timeout", arguments.timeoutSeconds,
                      "give up when the desktop says nothing for this many seconds (default 60)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 86400));
  command->callback([status] { *status = RunServe(arguments); });
}
