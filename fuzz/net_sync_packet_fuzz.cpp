// Fuzzes the network HotSync framing as a desktop meets it: the input is
// what a handheld (or anything else on the port) sends, delivered in reads
// whose sizes come from the input itself.  The desktop's handshake and a
// request over the link must end in a status, never a crash; every packet
// the assembler hands out re-encodes to the bytes it came from.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "host/netsync/desktop/dlp_client.h"
#include "host/netsync/wire/net_sync_link.h"
#include "host/netsync/wire/net_sync_packet.h"

namespace {

// Hands out the input in reads of 1 to 64 bytes; writes go nowhere.
class FuzzStream : public ByteStream {
 public:
  FuzzStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Write(const uint8_t*, size_t) override { return NetSyncOk; }
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override {
    *received = 0;
    if (position_ >= size_) return NetSyncClosed;
    size_t count = 1 + (data_[position_] % 64);
    if (count > size_ - position_) count = size_ - position_;
    if (count > capacity) count = capacity;
    memcpy(bytes, data_ + position_, count);
    position_ += count;
    *received = count;
    return NetSyncOk;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The assembler alone: packets re-encode to the bytes they came from.
  NetSyncAssembler assembler;
  size_t offset = 0;
  size_t consumed = 0;
  while (offset < size) {
    size_t count = 1 + (data[offset] % 32);
    if (count > size - offset) count = size - offset;
    assembler.Append(data + offset, count);
    offset += count;
    NetSyncPacket packet;
    while (assembler.Next(&packet) == NetSyncOk) {
      std::vector<uint8_t> wire;
      if (EncodeNetSyncPacket(packet.transactionId, packet.payload.data(), packet.payload.size(), &wire) !=
              NetSyncOk ||
          wire.size() > size - consumed || memcmp(wire.data(), data + consumed, wire.size()) != 0) {
        abort();
      }
      consumed += wire.size();
    }
  }
  // The desktop's side: handshake, then one request and its answer.
  FuzzStream stream(data, size);
  NetSyncLink link(&stream);
  if (AcceptNetSyncHandshake(&link) != NetSyncOk) return 0;
  DlpClient client(&link);
  DlpResponse response;
  client.Call(DlpReadUserInfoRequest{}, &response);
  return 0;
}
