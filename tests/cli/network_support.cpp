#include "tests/cli/network_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace clitest {

Listener::Listener(const std::string& args) {
  run = std::async(std::launch::async, [this, args] { return Hotsync(scratch, args + " --listen 127.0.0.1:0"); });
}

int Listener::port() {
  const std::string marker = "waiting for a handheld on 127.0.0.1:";
  for (int i = 0; i < 1000; ++i) {
    std::string err = krvtest::ReadFileBytes(scratch / "stderr");
    size_t at = err.find(marker);
    if (at != std::string::npos && err.find('\n', at) != std::string::npos) {
      return atoi(err.c_str() + at + marker.size());
    }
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

namespace {

bool WriteAll(int socket, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(socket, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

CuttingProxy::CuttingProxy(int desktopPort, int cutAt, bool stallThere) : stall(stallThere) {
  listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(listener, 1) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  port = ntohs(address.sin_port);
  thread = std::thread([this, desktopPort, cutAt] { Run(desktopPort, cutAt); });
}

CuttingProxy::~CuttingProxy() {
  if (thread.joinable()) thread.join();
  close(listener);
}

void CuttingProxy::Run(int desktopPort, int cutAt) {
  pollfd wait = {listener, POLLIN, 0};
  if (poll(&wait, 1, 10000) != 1) return;
  int handheld = accept(listener, nullptr, nullptr);
  int desktop = ConnectLoopback(desktopPort);
  std::string fromHandheld;
  int packets = 0;
  char buffer[4096];
  while (handheld >= 0 && desktop >= 0) {
    pollfd both[2] = {{handheld, POLLIN, 0}, {desktop, POLLIN, 0}};
    if (poll(both, 2, 10000) <= 0) break;
    if (both[1].revents != 0) {
      ssize_t got = read(desktop, buffer, sizeof buffer);
      if (got <= 0 || !WriteAll(handheld, buffer, static_cast<size_t>(got))) break;
    }
    if (both[0].revents != 0) {
      ssize_t got = read(handheld, buffer, sizeof buffer);
      if (got <= 0) break;
      if (cut) continue;  // stalled: the handheld's bytes go nowhere
      fromHandheld.append(buffer, static_cast<size_t>(got));
      bool stop = false;
      while (fromHandheld.size() >= 6) {
        const unsigned char* header = reinterpret_cast<const unsigned char*>(fromHandheld.data());
        size_t length = 6 + ((size_t(header[2]) << 24) | (size_t(header[3]) << 16) | (size_t(header[4]) << 8) |
                             size_t(header[5]));
        if (fromHandheld.size() < length) break;
        if (++packets == cutAt) {
          cut = true;
          stop = !stall;
          break;
        }
        if (!WriteAll(desktop, fromHandheld.data(), length)) stop = true;
        fromHandheld.erase(0, length);
        if (stop) break;
      }
      if (stop) break;
    }
  }
  if (handheld >= 0) close(handheld);
  if (desktop >= 0) close(desktop);
}

}  // namespace clitest
