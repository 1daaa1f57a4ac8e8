// Winsock sockets for network HotSync (the POSIX twin: socket_stream_posix.cpp;
// the reading and writing loops both use: socket_stream.cpp).
// Winsock is started once, on the first socket made or asked for.
#include "host/netsync/wire/socket_stream.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string.h>

#include "host/netsync/wire/netsync_status.h"

namespace {

// Starts Winsock once for the process.  Returns false (with *error set)
// when it cannot be started.
bool StartWinsock(std::string* error) {
  static int started = -1;
  if (started < 0) {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0 ? 1 : 0;
  }
  if (started == 0 && error != nullptr) *error = "Winsock could not be started";
  return started == 1;
}

// The last Winsock error in words.
std::string LastError() {
  int code = WSAGetLastError();
  char text[256] = "";
  if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, static_cast<DWORD>(code), 0,
                     text, sizeof text, nullptr) == 0) {
    return "Winsock error " + std::to_string(code);
  }
  size_t length = strlen(text);
  while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == '.')) --length;
  return std::string(text, length);
}

// Waits until `socket` can be read or written, for at most `milliseconds`
// (0: for ever).  Returns 1 when it can, 0 on a timeout, -1 on an error.
int WaitFor(SOCKET socket, bool forWriting, int milliseconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(socket, &set);
  timeval limit = {milliseconds / 1000, (milliseconds % 1000) * 1000};
  int ready = select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr,
                     milliseconds > 0 ? &limit : nullptr);
  return ready > 0 ? 1 : ready == 0 ? 0 : -1;
}

bool Closed(int code) { return code == WSAECONNRESET || code == WSAECONNABORTED || code == WSAESHUTDOWN; }

}  // namespace

SocketStream::SocketStream(NetSocket descriptor, int timeoutMilliseconds)
    : descriptor_(descriptor), timeoutMilliseconds_(timeoutMilliseconds) {
  BOOL on = TRUE;
  // Requests and answers are small and strictly alternate: send at once.
  setsockopt(static_cast<SOCKET>(descriptor_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof on);
}

SocketStream::~SocketStream() { CloseSocket(descriptor_); }

int SocketStream::Wait(bool forWriting) {
  int ready = WaitFor(static_cast<SOCKET>(descriptor_), forWriting, timeoutMilliseconds_);
  return ready == 1 ? NetSyncOk : NetSyncIoError;  // a timeout too
}



// One call moves at most 64 KB (Winsock counts in an int).
int SocketStream::SendOnce(const uint8_t* bytes, size_t size, size_t* sent) {
  int chunk = size > 0x10000 ? 0x10000 : static_cast<int>(size);
  int count = send(static_cast<SOCKET>(descriptor_), reinterpret_cast<const char*>(bytes), chunk, 0);
  if (count != SOCKET_ERROR) {
    *sent = static_cast<size_t>(count);
    return NetSyncOk;
  }
  int code = WSAGetLastError();
  if (code == WSAEINTR || code == WSAEWOULDBLOCK) return NetSyncNeedMore;
  return Closed(code) ? NetSyncClosed : NetSyncIoError;
}

int SocketStream::ReceiveOnce(uint8_t* bytes, size_t capacity, size_t* received) {
  int chunk = capacity > 0x10000 ? 0x10000 : static_cast<int>(capacity);
  int count = recv(static_cast<SOCKET>(descriptor_), reinterpret_cast<char*>(bytes), chunk, 0);
  if (count > 0) {
    *received = static_cast<size_t>(count);
    return NetSyncOk;
  }
  if (count == 0) return NetSyncClosed;
  int code = WSAGetLastError();
  if (code == WSAEINTR || code == WSAEWOULDBLOCK) return NetSyncNeedMore;
  return Closed(code) ? NetSyncClosed : NetSyncIoError;
}

NetSocket ConnectTcp(const std::string& host, uint16_t port, std::string* error) {
  if (!StartWinsock(error)) return kNoSocket;
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string service = std::to_string(port);
  if (getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0) {
    *error = host + ": " + LastError();
    return kNoSocket;
  }
  SOCKET descriptor = INVALID_SOCKET;
  for (addrinfo* address = found; address != nullptr; address = address->ai_next) {
    descriptor = socket(address->ai_family, address->ai_socktype, address->ai_protocol);
    if (descriptor == INVALID_SOCKET) continue;
    if (connect(descriptor, address->ai_addr, static_cast<int>(address->ai_addrlen)) == 0) break;
    *error = host + ":" + service + ": " + LastError();
    closesocket(descriptor);
    descriptor = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  return descriptor == INVALID_SOCKET ? kNoSocket : static_cast<NetSocket>(descriptor);
}

NetSocket ListenTcp(const std::string& address, uint16_t port, uint16_t* boundPort, std::string* error) {
  if (!StartWinsock(error)) return kNoSocket;
  sockaddr_in socketAddress;
  memset(&socketAddress, 0, sizeof socketAddress);
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr) != 1) {
    *error = address + ": not an IPv4 address";
    return kNoSocket;
  }
  SOCKET descriptor = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (descriptor == INVALID_SOCKET) {
    *error = LastError();
    return kNoSocket;
  }
  // No SO_REUSEADDR: on Windows it lets a second program take a port in
  // use; SO_EXCLUSIVEADDRUSE keeps the port this program's alone.
  BOOL on = TRUE;
  setsockopt(descriptor, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
  int length = sizeof socketAddress;
  if (bind(descriptor, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress) != 0 ||
      listen(descriptor, 1) != 0 || getsockname(descriptor, reinterpret_cast<sockaddr*>(&socketAddress), &length) != 0) {
    *error = address + ":" + std::to_string(port) + ": " + LastError();
    closesocket(descriptor);
    return kNoSocket;
  }
  if (boundPort != nullptr) *boundPort = ntohs(socketAddress.sin_port);
  return static_cast<NetSocket>(descriptor);
}

NetSocket AcceptTcp(NetSocket listener, int timeoutMilliseconds, std::string* error) {
  int ready = WaitFor(static_cast<SOCKET>(listener), false, timeoutMilliseconds);
  if (ready <= 0) {
    *error = ready == 0 ? "no handheld connected in time" : LastError();
    return kNoSocket;
  }
  SOCKET descriptor = accept(static_cast<SOCKET>(listener), nullptr, nullptr);
  if (descriptor == INVALID_SOCKET) {
    *error = LastError();
    return kNoSocket;
  }
  return static_cast<NetSocket>(descriptor);
}

void CloseSocket(NetSocket descriptor) {
  if (descriptor != kNoSocket) closesocket(static_cast<SOCKET>(descriptor));
}
