// A ByteStream over a POSIX socket (TCP or a socketpair), with a time limit
// on each read and write so that a stalled handheld cannot hold a session
// for ever; and the two ways a network HotSync connection starts: the
// desktop listens, the handheld connects.
#ifndef KRV_HOST_NETSYNC_SOCKET_STREAM_H
#define KRV_HOST_NETSYNC_SOCKET_STREAM_H

#include <stdint.h>

#include <string>

#include "host/netsync/byte_stream.h"

// The port a handheld connects to for a network HotSync.
constexpr uint16_t kNetSyncPort = 14238;

class SocketStream : public ByteStream {
 public:
  // Takes ownership of `descriptor` (closed by the destructor).  A read or
  // write that waits longer than `timeoutMilliseconds` fails with
  // NetSyncIoError (0: wait for ever).
  SocketStream(int descriptor, int timeoutMilliseconds);
  ~SocketStream() override;
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  int Write(const uint8_t* bytes, size_t size) override;
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override;

 private:
  int descriptor_;
  int timeoutMilliseconds_;
  int Wait(short events);
};

// Connects to host:port (a numeric address or a name).  Returns the socket,
// or -1 with *error set.
int ConnectTcp(const std::string& host, uint16_t port, std::string* error);

// Listens on address:port ("127.0.0.1" unless asked otherwise; port 0 picks
// a free one, reported in *boundPort).  Returns the listening socket, or -1
// with *error set.
int ListenTcp(const std::string& address, uint16_t port, uint16_t* boundPort, std::string* error);

// Waits up to timeoutMilliseconds (0: for ever) for one connection on a
// listening socket.  Returns the connected socket, or -1 with *error set.
int AcceptTcp(int listener, int timeoutMilliseconds, std::string* error);

// Closes a socket that no SocketStream owns (a listening one).
void CloseSocket(int descriptor);

#endif
