// The packet framing of network HotSync over TCP.
//
// Every packet is a 6-byte header followed by its payload:
//   offset 0  type    (1 = data; the only kind used)
//   offset 1  transaction id (the desktop numbers its requests, the
//             handheld's answer repeats the number; 0xFF opens a session)
//   offset 2  payload length, 32-bit big-endian
// The assembler takes the bytes as the socket delivers them (a packet may
// come in pieces, several packets in one read) and hands out whole packets.
// Payloads longer than kNetSyncMaxPayload are refused rather than buffered.
#ifndef KRV_HOST_NETSYNC_WIRE_NET_SYNC_PACKET_H
#define KRV_HOST_NETSYNC_WIRE_NET_SYNC_PACKET_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/netsync/wire/netsync_status.h"

constexpr size_t kNetSyncHeaderSize = 6;
constexpr uint8_t kNetSyncDataType = 1;
// Large enough for any DLP message (a record or block of 64 KiB and more).
constexpr uint32_t kNetSyncMaxPayload = 1u << 20;

struct NetSyncPacket {
  uint8_t transactionId = 0;
  std::vector<uint8_t> payload;
};

// Appends the header and payload of one packet to *out.  Returns NetSyncOk,
// or NetSyncTooLarge for a payload over kNetSyncMaxPayload (nothing
// appended).
int EncodeNetSyncPacket(uint8_t transactionId, const uint8_t* payload, size_t size, std::vector<uint8_t>* out);

// Reads one packet header.  Returns NetSyncOk with *transactionId and
// *payloadSize set; NetSyncNeedMore when fewer than kNetSyncHeaderSize bytes
// are given; NetSyncMalformed for a type other than data; NetSyncTooLarge
// for a length over kNetSyncMaxPayload.
int DecodeNetSyncHeader(const uint8_t* bytes, size_t size, uint8_t* transactionId, uint32_t* payloadSize);

// Reassembles packets from a byte stream.
class NetSyncAssembler {
 public:
  // Adds bytes read from the stream.
  void Append(const uint8_t* bytes, size_t size);
  // Takes the next whole packet.  Returns NetSyncOk with *packet filled,
  // NetSyncNeedMore when no whole packet is buffered yet, or the header's
  // error (after which the stream cannot be trusted: the buffered bytes
  // stay, and every later call returns the same error).
  int Next(NetSyncPacket* packet);
  // Bytes buffered and not yet handed out.
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<uint8_t> buffer_;
  size_t start_ = 0;
};

#endif
