// The connection a network HotSync runs over, as a stream of bytes: a TCP
// socket in use, a recorded conversation or an in-memory pipe in the tests.
#ifndef KRV_HOST_NETSYNC_WIRE_BYTE_STREAM_H
#define KRV_HOST_NETSYNC_WIRE_BYTE_STREAM_H

#include <stddef.h>
#include <stdint.h>

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Sends all `size` bytes.  Returns NetSyncOk, NetSyncClosed or
  // NetSyncIoError.
  virtual int Write(const uint8_t* bytes, size_t size) = 0;
  // Receives between 1 and `capacity` bytes into `bytes`, *received telling
  // how many.  Returns NetSyncOk, NetSyncClosed (the other side closed: no
  // more bytes will come) or NetSyncIoError (including a timeout).
  virtual int Read(uint8_t* bytes, size_t capacity, size_t* received) = 0;
};

#endif
