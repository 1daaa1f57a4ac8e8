// One network HotSync connection at the packet level, and its opening
// handshake.
//
// A session opens with a fixed exchange before any DLP request: the
// handheld sends a 22-byte greeting numbered 0xFF; the desktop answers with
// a 50-byte packet numbered 1, which the handheld acknowledges with 50
// bytes; the desktop sends a 46-byte packet numbered 2, which the handheld
// acknowledges with 8 bytes.  The desktop then numbers its DLP requests
// from 3 on (after 0xFE comes 1 again) and each answer repeats its
// request's number.
#ifndef KRV_HOST_NETSYNC_WIRE_NET_SYNC_LINK_H
#define KRV_HOST_NETSYNC_WIRE_NET_SYNC_LINK_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/netsync/wire/byte_stream.h"
#include "host/netsync/wire/net_sync_packet.h"

// The transaction id that opens a session, and the first one of the DLP
// requests after the handshake.
constexpr uint8_t kNetSyncGreetingId = 0xFF;
constexpr uint8_t kNetSyncFirstRequestId = 3;

class NetSyncLink {
 public:
  explicit NetSyncLink(ByteStream* stream) : stream_(stream) {}

  // Sends one packet in a single write.  Returns NetSyncOk, NetSyncTooLarge
  // or the stream's error.
  int Send(uint8_t transactionId, const std::vector<uint8_t>& payload);
  // Receives the next packet, reading from the stream as needed.  Returns
  // NetSyncOk, the framing's error (NetSyncMalformed, NetSyncTooLarge), or
  // the stream's (NetSyncClosed also when it closes inside a packet).
  int Receive(NetSyncPacket* packet);

 private:
  ByteStream* stream_;
  NetSyncAssembler assembler_;
  std::vector<uint8_t> sendBuffer_;
};

// The transaction id that follows `id` for the desktop's requests.
uint8_t NextNetSyncTransactionId(uint8_t id);

// The desktop's side of the handshake.  Returns NetSyncOk, the link's
// error, or NetSyncUnexpected when the handheld's packets are not the
// greeting and acknowledgements (wrong number, kind or length).
int AcceptNetSyncHandshake(NetSyncLink* link);

// The handheld's side of the handshake (a handheld that starts a session).
// Returns NetSyncOk, the link's error, or NetSyncUnexpected when the
// desktop's packets are not the two it sends.
int StartNetSyncHandshake(NetSyncLink* link);

#endif
