// Network HotSync packet framing.
#include "host/netsync/wire/net_sync_packet.h"

#include "host/netsync/wire/wire_codec.h"

int EncodeNetSyncPacket(uint8_t transactionId, const uint8_t* payload, size_t size, std::vector<uint8_t>* out) {
  // Checked before appending, so *out is unchanged on error.
  if (size > kNetSyncMaxPayload) return NetSyncTooLarge;
  out->push_back(kNetSyncDataType);
  out->push_back(transactionId);
  // The length fits 32 bits because size was checked against kNetSyncMaxPayload.
  AppendBigEndian32(out, static_cast<uint32_t>(size));
  if (size > 0) out->insert(out->end(), payload, payload + size);
  return NetSyncOk;
}

int DecodeNetSyncHeader(const uint8_t* bytes, size_t size, uint8_t* transactionId, uint32_t* payloadSize) {
  *transactionId = 0;
  *payloadSize = 0;
  if (size < kNetSyncHeaderSize) return NetSyncNeedMore;
  if (bytes[0] != kNetSyncDataType) return NetSyncMalformed;
  // Transaction id is byte 1; the length starts at byte 2.
  uint32_t length = ReadBigEndian32(bytes + 2);
  if (length > kNetSyncMaxPayload) return NetSyncTooLarge;
  *transactionId = bytes[1];
  *payloadSize = length;
  return NetSyncOk;
}

void NetSyncAssembler::Append(const uint8_t* bytes, size_t size) {
  // Drop what was handed out before growing, so the buffer holds at most one
  // packet and a read's worth of bytes.
  if (start_ > 0 && start_ == buffer_.size()) {
    // When every buffered byte was handed out, the buffer is emptied instead of shifted.
    buffer_.clear();
    start_ = 0;
  } else if (start_ > 4096 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

int NetSyncAssembler::Next(NetSyncPacket* packet) {
  // start_ moves only on success, so after an error the same header is decoded again and gives the
  // same status.
  const uint8_t* head = buffer_.data() + start_;
  size_t available = buffer_.size() - start_;
  uint8_t transactionId;
  uint32_t payloadSize;
  int status = DecodeNetSyncHeader(head, available, &transactionId, &payloadSize);
  if (status != NetSyncOk) return status;
  // The header check guarantees at least six bytes are available, so this subtraction cannot wrap.
  if (available - kNetSyncHeaderSize < payloadSize) return NetSyncNeedMore;
  packet->transactionId = transactionId;
  packet->payload.assign(head + kNetSyncHeaderSize, head + kNetSyncHeaderSize + payloadSize);
  // The packet's bytes stay in the buffer until the next Append drops or compacts them.
  start_ += kNetSyncHeaderSize + payloadSize;
  return NetSyncOk;
}
