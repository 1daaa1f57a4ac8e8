// The reading and writing loops of a SocketStream, above the one-call
// sends and receives and the waits of each system's backend
// (socket_stream_posix.cpp, socket_stream_win32.cpp).
#include "host/netsync/wire/socket_stream.h"

#include "host/netsync/wire/netsync_status.h"

int SocketStream::Write(const uint8_t* bytes, size_t size) {
  while (size > 0) {
    int status = Wait(true);
    if (status != NetSyncOk) return status;
    size_t sent = 0;
    status = SendOnce(bytes, size, &sent);
    if (status == NetSyncNeedMore) continue;
    if (status != NetSyncOk) return status;
    bytes += sent;
    size -= sent;
  }
  return NetSyncOk;
}

int SocketStream::Read(uint8_t* bytes, size_t capacity, size_t* received) {
  *received = 0;
  for (;;) {
    int status = Wait(false);
    if (status != NetSyncOk) return status;
    status = ReceiveOnce(bytes, capacity, received);
    if (status != NetSyncNeedMore) return status;
  }
}
