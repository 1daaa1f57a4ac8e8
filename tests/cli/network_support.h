// What the command-level network tests share: a `hotsync` command waiting
// for a handheld in the background, and a connection between handheld and
// desktop that can be cut at a chosen packet of the handheld
// (tests/support/packet_forwarder.h).
#ifndef KRV_TESTS_CLI_NETWORK_SUPPORT_H
#define KRV_TESTS_CLI_NETWORK_SUPPORT_H

#include <future>
#include <string>

#include "tests/cli/cli_support.h"
#include "tests/support/packet_forwarder.h"
#include "tests/support/test_support.h"

namespace clitest {

// `hotsync ARGS --listen 127.0.0.1:0` running in the background; port() is
// the one it printed once listening.
struct Listener {
  krvtest::TempDir scratch;
  std::future<Outcome> run;
  explicit Listener(const std::string& args);
  // The port, or 0 when the command did not say within ten seconds.
  int port();
  // Waits up to a minute for the command to end.
  Outcome Finish();
};

// Between a handheld and the desktop: passes every byte on, except that
// the handheld's packet number `cutAt` (from 1) is never sent: the
// connection is closed there, as when a handheld leaves the network; or,
// with `stall`, it stays open and nothing more of the handheld's arrives,
// until the desktop closes it.
struct CuttingProxy {
  bool cut = false;  // whether the connection was cut (false: the session ran to its end)
  krvtest::PacketForwarder forwarder;

  CuttingProxy(int desktopPort, int cutAt, bool stall = false);
  int port() const { return forwarder.port(); }
};

}  // namespace clitest

#endif
