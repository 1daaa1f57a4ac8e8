// Conversations recorded on the desktop's side of a network HotSync with
// Palm OS (palm-recordings/): loading them, and the packets each side sent.
#ifndef KRV_TESTS_NETWORK_RECORDING_H
#define KRV_TESTS_NETWORK_RECORDING_H

#include <stdint.h>

#include <string>
#include <vector>

#include "host/netsync/wire/net_sync_packet.h"

namespace krvtest {

// One socket operation: bytes the desktop read (fromHandheld) or wrote.
struct RecordedChunk {
  bool fromHandheld = false;
  std::vector<uint8_t> bytes;
};

// The names of the five recordings (file names without ".net.json").
const std::vector<std::string>& RecordingNames();

// Loads palm-recordings/NAME.net.json; fails the test (and returns empty)
// when it cannot.
std::vector<RecordedChunk> LoadRecording(const std::string& name);

// Every byte one side sent, in order.
std::vector<uint8_t> SideBytes(const std::vector<RecordedChunk>& chunks, bool fromHandheld);

// One side's bytes cut into packets by their own length fields; each packet
// also keeps the exact bytes it came from.
struct RecordedPacket {
  NetSyncPacket packet;
  std::vector<uint8_t> wire;
};
// Returns false (with *error set) when the bytes do not end on a packet
// boundary or a header is refused.
bool SplitPackets(const std::vector<uint8_t>& bytes, std::vector<RecordedPacket>* packets, std::string* error);

// The number of handshake packets each side sends before the first DLP
// message.
constexpr size_t kHandshakePackets = 3;
constexpr size_t kDesktopHandshakePackets = 2;

}  // namespace krvtest

#endif
