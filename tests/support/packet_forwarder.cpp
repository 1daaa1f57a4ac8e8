/*
 * Loopback helpers for the tests, and a forwarder that sits between a handheld and a desktop on
 * 127.0.0.1. The constructor binds a port the kernel picks and starts a thread running Run. Run
 * accepts one handheld, connects to the desktop and relays bytes both ways. It buffers the
 * handheld's bytes until whole packets are present, and asks fate_ what becomes of each one.
 * packets_ is written only by that thread, and Finish and the destructor join the thread before it
 * is read or the listener closed.
 */
#include "tests/support/packet_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace krvtest {

int ConnectLoopback(int port) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(socket);
    return -1;
  }
  return socket;
}

// write may take fewer bytes than asked, so the loop advances past each partial write; a return of
// 0 or -1 ends it with false.
bool WriteAll(int socket, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(socket, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

int ListeningPortIn(const std::string& standardError) {
  const std::string marker = "waiting for a handheld on 127.0.0.1:";
  size_t at = standardError.find(marker);
  // The newline must follow the marker, so a port still being written is not read:
  // "...127.0.0.1:51" with no newline gives 0, while "...127.0.0.1:5123\n" gives 5123 through
  // atoi, which stops at the newline.
  if (at == std::string::npos || standardError.find('\n', at) == std::string::npos) return 0;
  return atoi(standardError.c_str() + at + marker.size());
}

PacketForwarder::PacketForwarder(int desktopPort, int timeoutMilliseconds,
                                 std::function<PacketFate(uint32_t packet)> fate)
    : timeoutMilliseconds_(timeoutMilliseconds), fate_(std::move(fate)) {
  listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 in the zeroed address lets the kernel choose; getsockname then reads the chosen one. On
  // any failure port_ stays 0 and no thread starts.
  socklen_t size = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port_ = ntohs(address.sin_port);
  // The thread uses this object, so the destructor joins it before closing listener_.
  thread_ = std::thread([this, desktopPort] { Run(desktopPort); });
}

PacketForwarder::~PacketForwarder() {
  if (thread_.joinable()) thread_.join();
  close(listener_);
}

uint32_t PacketForwarder::Finish() {
  if (thread_.joinable()) thread_.join();
  return packets_;
}

void PacketForwarder::Run(int desktopPort) {
  pollfd wait = {listener_, POLLIN, 0};
  // Only one handheld is accepted; with none within the timeout, Run returns and packets_ stays 0.
  if (poll(&wait, 1, timeoutMilliseconds_) != 1) return;
  int handheld = accept(listener_, nullptr, nullptr);
  int desktop = ConnectLoopback(desktopPort);
  std::string fromHandheld;
  std::vector<char> buffer(65536);
  bool stop = false;
  bool stalled = false;
  while (!stop && handheld >= 0 && desktop >= 0) {
    pollfd both[2] = {{handheld, POLLIN, 0}, {desktop, POLLIN, 0}};
    // A timeout or poll error ends both connections, so a stalled session ends once neither side
    // sends for timeoutMilliseconds_.
    if (poll(both, 2, timeoutMilliseconds_) <= 0) break;
    if (both[1].revents != 0) {
      ssize_t got = read(desktop, buffer.data(), buffer.size());
      if (got <= 0 || !WriteAll(handheld, buffer.data(), static_cast<size_t>(got))) break;
    }
    if (both[0].revents != 0) {
      ssize_t got = read(handheld, buffer.data(), buffer.size());
      if (got <= 0) break;
      // The handheld is still read while stalled, so its close (a read of 0) still ends the loop.
      if (stalled) continue;  // the handheld's bytes go nowhere
      fromHandheld.append(buffer.data(), static_cast<size_t>(got));
      // A packet: a six-byte header whose last four bytes give the body's length.
      while (!stop && fromHandheld.size() >= 6) {
        const unsigned char* header = reinterpret_cast<const unsigned char*>(fromHandheld.data());
        // For header bytes 2 to 5 of 00 00 01 00, the body is 256 bytes and the whole packet 262;
        // a shorter buffer waits for more reads.
        size_t length = 6 + ((size_t(header[2]) << 24) | (size_t(header[3]) << 16) | (size_t(header[4]) << 8) |
                             size_t(header[5]));
        if (fromHandheld.size() < length) break;
        // The count goes up before fate_ is asked, so the first packet is 1; CloseHere and
        // StallHere packets are counted though never forwarded.
        PacketFate fate = fate_(++packets_);
        if (fate == PacketFate::CloseHere) {
          stop = true;
          break;
        }
        if (fate == PacketFate::StallHere) {
          stalled = true;
          break;
        }
        if (!WriteAll(desktop, fromHandheld.data(), length)) stop = true;
        fromHandheld.erase(0, length);
        // The packet has already been written and erased, so PassThenClose forwards it whole
        // before stopping.
        if (fate == PacketFate::PassThenClose) stop = true;
      }
    }
  }
  if (handheld >= 0) close(handheld);
  if (desktop >= 0) close(desktop);
}

}  // namespace krvtest
