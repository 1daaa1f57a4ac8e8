// Packets over a byte stream, and the opening handshake of network HotSync.
#include "host/netsync/wire/net_sync_link.h"

namespace {

// The handshake's packets, as handhelds and desktops send them.  Their
// fields (protocol versions, timeouts, the sender's address) are not used
// by either side beyond telling the packets apart by their first byte.
constexpr uint8_t kGreetingKind = 0x90;
// The handheld's kinds are the desktop's with 0x80 set; Expect tells the packets apart by these
// alone.
constexpr uint8_t kDesktopHelloKind = 0x12;
constexpr uint8_t kHandheldHelloKind = 0x92;
constexpr uint8_t kDesktopConfirmKind = 0x13;
constexpr uint8_t kHandheldConfirmKind = 0x93;

// Sent by StartNetSyncHandshake as transaction 0xFF; its first byte is kGreetingKind.
const uint8_t kGreeting[22] = {0x90, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
                               0x00, 0x00, 0x08, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Sent by AcceptNetSyncHandshake as transaction 1; only its first byte is checked by the handheld
// side.
const uint8_t kDesktopHello[50] = {0x12, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                                   0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0xC0, 0xA8, 0x01, 0x21, 0x04, 0x27, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The handheld's answer, with its own address left zero.
const uint8_t kHandheldHello[50] = {0x92, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
                                    0x24, 0xFF, 0xFF, 0xFF, 0xFF, 0x3C, 0x00, 0x3C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x40, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Sent by the desktop as transaction 2, after the handheld's hello.
const uint8_t kDesktopConfirm[46] = {0x13, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                     0x00, 0x20, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x3C, 0x00, 0x3C, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// The handheld's last handshake packet, transaction 2.
const uint8_t kHandheldConfirm[8] = {0x93, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// Copies a table into a vector because Send takes its payload that way.
std::vector<uint8_t> Bytes(const uint8_t* bytes, size_t size) { return std::vector<uint8_t>(bytes, bytes + size); }

// Receives a packet and checks its number and first byte.
int Expect(NetSyncLink* link, uint8_t transactionId, uint8_t kind) {
  NetSyncPacket packet;
  int status = link->Receive(&packet);
  if (status != NetSyncOk) return status;
  // Only the transaction id and first byte are checked; an empty payload is rejected before its
  // first byte is read.
  if (packet.transactionId != transactionId || packet.payload.empty() || packet.payload[0] != kind) {
    return NetSyncUnexpected;
  }
  return NetSyncOk;
}

}  // namespace

int NetSyncLink::Send(uint8_t transactionId, const std::vector<uint8_t>& payload) {
  // EncodeNetSyncPacket appends, so the reused buffer is cleared first.
  sendBuffer_.clear();
  int status = EncodeNetSyncPacket(transactionId, payload.data(), payload.size(), &sendBuffer_);
  // On NetSyncTooLarge nothing reaches the stream.
  if (status != NetSyncOk) return status;
  return stream_->Write(sendBuffer_.data(), sendBuffer_.size());
}

int NetSyncLink::Receive(NetSyncPacket* packet) {
  // One read takes at most 16 KiB; larger packets are assembled over several reads.
  uint8_t chunk[16384];
  for (;;) {
    // Buffered bytes are tried first, so packets left over from an earlier read come out without
    // another read.
    int status = assembler_.Next(packet);
    // Framing errors return at once; the assembler keeps returning the same error on later calls.
    if (status != NetSyncNeedMore) return status;
    size_t received = 0;
    status = stream_->Read(chunk, sizeof chunk, &received);
    if (status != NetSyncOk) return status;
    assembler_.Append(chunk, received);
  }
}

uint8_t NextNetSyncTransactionId(uint8_t id) {
  // Wraps past 0xFF and 0: 0xFE gives 1 and 0xFF gives 1.
  uint8_t next = static_cast<uint8_t>(id + 1);
  // 0xFF opens a session and 0 is never used.
  return (next == 0xFF || next == 0) ? 1 : next;
}

// Order is greeting 0xFF, desktop hello 1, handheld hello 1, desktop confirm 2, handheld confirm
// 2; the first failed step ends the exchange.
int AcceptNetSyncHandshake(NetSyncLink* link) {
  int status = Expect(link, kNetSyncGreetingId, kGreetingKind);
  if (status != NetSyncOk) return status;
  status = link->Send(1, Bytes(kDesktopHello, sizeof kDesktopHello));
  if (status != NetSyncOk) return status;
  status = Expect(link, 1, kHandheldHelloKind);
  if (status != NetSyncOk) return status;
  status = link->Send(2, Bytes(kDesktopConfirm, sizeof kDesktopConfirm));
  if (status != NetSyncOk) return status;
  return Expect(link, 2, kHandheldConfirmKind);
}

// The mirror of AcceptNetSyncHandshake: it sends what that one expects and expects what that one
// sends.
int StartNetSyncHandshake(NetSyncLink* link) {
  int status = link->Send(kNetSyncGreetingId, Bytes(kGreeting, sizeof kGreeting));
  if (status != NetSyncOk) return status;
  status = Expect(link, 1, kDesktopHelloKind);
  if (status != NetSyncOk) return status;
  status = link->Send(1, Bytes(kHandheldHello, sizeof kHandheldHello));
  if (status != NetSyncOk) return status;
  status = Expect(link, 2, kDesktopConfirmKind);
  if (status != NetSyncOk) return status;
  return link->Send(2, Bytes(kHandheldConfirm, sizeof kHandheldConfirm));
}
