// `hotsync handheld serve`: the home's virtual handheld starts a network
// HotSync as a Palm device does (it connects to the desktop, then answers
// every request from its .pdb files), with a device identity kept in the
// home's device.conf.  This file is the command line: its options, the home
// held and the identity made or changed; the session itself is
// ServeVirtualHandheld (network_session/handheld_serve_session.h).
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#if defined(_WIN32)
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include <random>
#include <string>

#include "host/hotsync/command_options.h"
#include "host/hotsync/handheld_commands.h"
#include "host/hotsync/home/handheld_identity.h"
#include "host/hotsync/home/home_lock.h"
#include "host/hotsync/home/usage_error.h"
#include "host/hotsync/home_checks.h"
#include "host/hotsync/network_session/handheld_serve_session.h"
#include "host/hotsync/network_session/network_address.h"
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

  return ServeVirtualHandheld(home, identityPath, identity, address, arguments.timeoutSeconds);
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
