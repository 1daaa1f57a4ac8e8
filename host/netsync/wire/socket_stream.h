// A ByteStream over a socket (TCP, or a socketpair on POSIX), with a time
// limit on each read and write so that a stalled handheld cannot hold a
// session for ever; and the two ways a network HotSync connection starts:
// the desktop listens, the handheld connects.  The reading and writing
// loops are written once (socket_stream.cpp) above one backend per system,
// which makes the system calls: socket_stream_posix.cpp (POSIX) and
// socket_stream_win32.cpp (Winsock, started on first use); both map the
// system's errors to NetSyncStatus the same way (a closed or reset
// connection is NetSyncClosed, a timeout or other failure NetSyncIoError).
#ifndef KRV_HOST_NETSYNC_WIRE_SOCKET_STREAM_H
#define KRV_HOST_NETSYNC_WIRE_SOCKET_STREAM_H

#include <stdint.h>

#include <string>

#include "host/netsync/wire/byte_stream.h"

// The port a handheld connects to for a network HotSync.
constexpr uint16_t kNetSyncPort = 14238;

// A socket as the system names it: a descriptor on POSIX, a SOCKET on
// Windows; kNoSocket when there is none.
#if defined(_WIN32)
using NetSocket = uintptr_t;
constexpr NetSocket kNoSocket = ~static_cast<uintptr_t>(0);
#else
using NetSocket = int;
constexpr NetSocket kNoSocket = -1;
#endif

class SocketStream : public ByteStream {
 public:
  // Takes ownership of `descriptor` (closed by the destructor).  A read or
  // write that waits longer than `timeoutMilliseconds` fails with
  // NetSyncIoError (0: wait for ever).
  SocketStream(NetSocket descriptor, int timeoutMilliseconds);
  ~SocketStream() override;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  int Write(const uint8_t* bytes, size_t size) override;
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override;

 private:
  NetSocket descriptor_;
  int timeoutMilliseconds_;
  // The backend's part.  Wait: until the socket can be written (or read),
  // within the time limit; NetSyncOk or NetSyncIoError.  SendOnce and
  // ReceiveOnce: one system call; NetSyncOk with *sent or *received set (a
  // receive that finds the connection closed is NetSyncClosed),
  // NetSyncNeedMore when the call was interrupted and is to be made again,
  // else the failure.
  int Wait(bool forWriting);
  int SendOnce(const uint8_t* bytes, size_t size, size_t* sent);
  int ReceiveOnce(uint8_t* bytes, size_t capacity, size_t* received);
};

// Connects to host:port (a numeric address or a name).  Returns the socket,
// or kNoSocket with *error set.
NetSocket ConnectTcp(const std::string& host, uint16_t port, std::string* error);

// Listens on address:port ("127.0.0.1" unless asked otherwise; port 0 picks
// a free one, reported in *boundPort).  Returns the listening socket, or
// kNoSocket with *error set.
NetSocket ListenTcp(const std::string& address, uint16_t port, uint16_t* boundPort, std::string* error);

// Waits up to timeoutMilliseconds (0: for ever) for one connection on a
// listening socket.  Returns the connected socket, or kNoSocket with *error
// set.
NetSocket AcceptTcp(NetSocket listener, int timeoutMilliseconds, std::string* error);

// Closes a socket that no SocketStream owns (a listening one).
void CloseSocket(NetSocket descriptor);

#endif
