// POSIX sockets for network HotSync (the Winsock twin: socket_stream_win32.cpp;
// the reading and writing loops both use: socket_stream.cpp).
#include "host/netsync/wire/socket_stream.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/netsync/wire/netsync_status.h"

// The result of setsockopt is not checked, so a descriptor that takes no TCP options, such as one
// end of a socketpair, still gives a working stream; only TCP connections lose Nagle's delay.
SocketStream::SocketStream(NetSocket descriptor, int timeoutMilliseconds)
    : descriptor_(descriptor), timeoutMilliseconds_(timeoutMilliseconds) {
  int on = 1;
  // Requests and answers are small and strictly alternate: send at once.
  setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

SocketStream::~SocketStream() {
  // A stream built on kNoSocket (-1) closes nothing.
  if (descriptor_ >= 0) close(descriptor_);
}

int SocketStream::Wait(bool forWriting) {
  struct pollfd poller = {descriptor_, static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  for (;;) {
    // A limit of 0 or below becomes poll's -1, which waits with no limit; each retry after EINTR
    // starts the full limit again.
    int ready = poll(&poller, 1, timeoutMilliseconds_ > 0 ? timeoutMilliseconds_ : -1);
    // poll also counts POLLERR and POLLHUP as ready even though they were not asked for, so a
    // reset connection passes here and is reported by the send or recv that follows.
    if (ready > 0) return NetSyncOk;
    if (ready == 0) return NetSyncIoError;  // timed out
    if (errno != EINTR) return NetSyncIoError;
  }
}



int SocketStream::SendOnce(const uint8_t* bytes, size_t size, size_t* sent) {
  // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE signal; a
  // short send is normal, and Write advances by *sent and calls again.
  ssize_t count = send(descriptor_, bytes, size, MSG_NOSIGNAL);
  if (count >= 0) {
    *sent = static_cast<size_t>(count);
    return NetSyncOk;
  }
  // NeedMore sends Write back to Wait and then to another send, so an interrupted call or a full
  // nonblocking buffer is retried rather than failing.
  if (errno == EINTR || errno == EAGAIN) return NetSyncNeedMore;
  return errno == EPIPE || errno == ECONNRESET ? NetSyncClosed : NetSyncIoError;
}

int SocketStream::ReceiveOnce(uint8_t* bytes, size_t capacity, size_t* received) {
  ssize_t count = recv(descriptor_, bytes, capacity, 0);
  if (count > 0) {
    *received = static_cast<size_t>(count);
    return NetSyncOk;
  }
  // recv returns 0 when the peer shut down in order; it also returns 0 for a capacity of 0, so
  // callers must pass a nonzero capacity or see NetSyncClosed.
  if (count == 0) return NetSyncClosed;
  if (errno == EINTR || errno == EAGAIN) return NetSyncNeedMore;
  return errno == ECONNRESET ? NetSyncClosed : NetSyncIoError;
}

// Resolves with AF_UNSPEC, so both IPv4 and IPv6 results are tried in the resolver's order, and
// the first that connects is returned; *error holds the message of the last connect that failed.
NetSocket ConnectTcp(const std::string& host, uint16_t port, std::string* error) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  // getaddrinfo reports its own error codes rather than errno, hence gai_strerror.
  int status = getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
  if (status != 0) {
    *error = host + ": " + gai_strerror(status);
    return -1;
  }
  int descriptor = -1;
  for (struct addrinfo* address = found; address != nullptr; address = address->ai_next) {
    descriptor = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (descriptor < 0) continue;
    if (connect(descriptor, address->ai_addr, address->ai_addrlen) == 0) break;
    *error = host + ":" + service + ": " + strerror(errno);
    close(descriptor);
    descriptor = -1;
  }
  freeaddrinfo(found);
  return descriptor;
}

// IPv4 only, because the address is parsed with inet_pton(AF_INET); a name such as "localhost" is
// refused.
NetSocket ListenTcp(const std::string& address, uint16_t port, uint16_t* boundPort, std::string* error) {
  struct sockaddr_in socketAddress;
  memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    *error = address + ": not an IPv4 address";
    return -1;
  }
  int descriptor = socket(AF_INET, SOCK_STREAM, 0);
  if (descriptor < 0) {
    *error = strerror(errno);
    return -1;
  }
  int on = 1;
  // SO_REUSEADDR lets the desktop bind the port again at once while an earlier connection lingers
  // in TIME_WAIT.
  setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  socklen_t length = sizeof socketAddress;
  // A backlog of 1 holds one waiting handheld; getsockname reads back the port the system chose
  // when port 0 was asked for.
  if (bind(descriptor, reinterpret_cast<struct sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
      listen(descriptor, 1) != 0 ||
      getsockname(descriptor, reinterpret_cast<struct sockaddr*>(&socketAddress), &length) != 0) {
    *error = address + ":" + std::to_string(port) + ": " + strerror(errno);
    close(descriptor);
    return -1;
  }
  if (boundPort != nullptr) *boundPort = ntohs(socketAddress.sin_port);
  return descriptor;
}

NetSocket AcceptTcp(NetSocket listener, int timeoutMilliseconds, std::string* error) {
  struct pollfd poller = {listener, POLLIN, 0};
  int ready;
  do {
    // The same retry as Wait: EINTR polls again, and 0 waits with no limit.
    ready = poll(&poller, 1, timeoutMilliseconds > 0 ? timeoutMilliseconds : -1);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) {
    *error = ready == 0 ? "no handheld connected in time" : strerror(errno);
    return -1;
  }
  int descriptor = accept(listener, nullptr, nullptr);
  if (descriptor < 0) *error = strerror(errno);
  return descriptor;
}

void CloseSocket(NetSocket descriptor) {
  if (descriptor >= 0) close(descriptor);
}
