// What the tests of a handheld served against a listening desktop share:
// loopback connections, the port a listening `hotsync` command names, and a
// forwarder between handheld and desktop that counts the handheld's network
// HotSync packets and, at a chosen one, cuts, stalls or lets the test act
// (kill the handheld's process) before the packet goes on.  POSIX only.
#ifndef KRV_TESTS_SUPPORT_PACKET_FORWARDER_H
#define KRV_TESTS_SUPPORT_PACKET_FORWARDER_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <thread>

namespace krvtest {

// Connects to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(int port);

// Writes all `size` bytes; false when the socket fails first.
bool WriteAll(int socket, const char* bytes, size_t size);

// The port in the line "waiting for a handheld on 127.0.0.1:PORT" of a
// listening command's standard error, once the line is whole; else 0.
int ListeningPortIn(const std::string& standardError);

// What becomes of one packet of the handheld's.
enum class PacketFate {
  Pass,           // passed on to the desktop
  PassThenClose,  // passed on, then both connections closed
  CloseHere,      // not passed on: both connections closed, as a handheld leaving the network
  StallHere,      // not passed on, nor anything after it of the handheld's; the
                  // desktop's bytes still go on until it closes
};

// Listens on a free loopback port (port() is 0 when it could not) for one
// handheld, which it joins to the desktop listening on `desktopPort`, and
// passes the bytes of both on; each whole packet of the handheld's is given
// its fate by `fate(n)` (n from 1).  Gives up a wait of `timeoutMilliseconds`.
class PacketForwarder {
 public:
  PacketForwarder(int desktopPort, int timeoutMilliseconds, std::function<PacketFate(uint32_t packet)> fate);
  ~PacketForwarder();
  PacketForwarder(const PacketForwarder&) = delete;
  PacketForwarder& operator=(const PacketForwarder&) = delete;

  int port() const { return port_; }
  // Waits for the connection to end; returns the handheld's packets seen.
  uint32_t Finish();

 private:
  void Run(int desktopPort);

  int listener_ = -1;
  int port_ = 0;
  int timeoutMilliseconds_;
  std::function<PacketFate(uint32_t)> fate_;
  uint32_t packets_ = 0;
  std::thread thread_;
};

}  // namespace krvtest

#endif
