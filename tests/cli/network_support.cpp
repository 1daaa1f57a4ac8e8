/*
 * Runs a `hotsync --listen` command in a background task whose stderr port() polls for the port,
 * and builds a forwarder that passes the handheld's packets until number `cutAt`, then records the
 * cut and closes or stalls the connection.
 */
#include "tests/cli/network_support.h"

#include <gtest/gtest.h>

#include <chrono>

namespace clitest {

Listener::Listener(const std::string& args) {
  run = std::async(std::launch::async, [this, args] { return Hotsync(scratch, args + " --listen 127.0.0.1:0"); });
}

int Listener::port() {
  // Up to 1000 tries of 10 ms each, about ten seconds; it gives 0 early if the command ended
  // without printing a port.
  for (int i = 0; i < 1000; ++i) {
    int port = krvtest::ListeningPortIn(krvtest::ReadFileBytes(scratch / "stderr"));
    if (port != 0) return port;
    if (run.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready) return 0;
  }
  return 0;
}

Outcome Listener::Finish() {
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the listener did not finish";
  }
  return run.get();
}

CuttingProxy::CuttingProxy(int desktopPort, int cutAt, bool stall)
    : forwarder(desktopPort, 10000, [this, cutAt, stall](uint32_t packet) {
        // With cutAt 3, packets 1 and 2 pass and packet 3 is never sent.
        if (packet != static_cast<uint32_t>(cutAt)) return krvtest::PacketFate::Pass;
        cut = true;
        return stall ? krvtest::PacketFate::StallHere : krvtest::PacketFate::CloseHere;
      }) {}

}  // namespace clitest
