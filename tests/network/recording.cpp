// Loading the recorded conversations.
#include "recording.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

namespace krvtest {

// A function-local static builds the list once, on the first call, and every caller gets that same
// vector. Tests walk the recordings in this order.
const std::vector<std::string>& RecordingNames() {
  static const std::vector<std::string> names = {"no-op-test", "device-info-test", "list-db-test",
                                                 "read-memo-test", "create-delete-db-test"};
  return names;
}

namespace {

// Turns each pair of hex digits into one byte, most significant digit first, in either case:
// "0aFF" gives {0x0a, 0xff}. An odd length or any non-hex character returns false. An empty string
// gives an empty vector and true.
bool HexToBytes(const std::string& hex, std::vector<uint8_t>* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned value = 0;
    for (size_t j = 0; j < 2; ++j) {
      char c = hex[i + j];
      unsigned digit;
      if (c >= '0' && c <= '9') {
        digit = static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
      // For "3c" this computes 3 * 16 + 12 = 60.
      value = value * 16 + digit;
    }
    out->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

}  // namespace

// Each JSON element must name a "type" of "read" or "write" and carry hex "data". The first bad
// element fails the test and drops every chunk gathered so far, so callers get all of the
// recording or nothing.
std::vector<RecordedChunk> LoadRecording(const std::string& name) {
  std::string path = std::string(KRV_PALM_RECORDINGS) + "/" + name + ".net.json";
  std::ifstream in(path);
  if (!in) {
    ADD_FAILURE() << "cannot open " << path;
    return {};
  }
  // Parsing with exceptions off turns malformed JSON into a discarded value, which is not an
  // array, so the check below reports it.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  if (!json.is_array()) {
    ADD_FAILURE() << path << " is not a JSON array";
    return {};
  }
  std::vector<RecordedChunk> chunks;
  for (const auto& element : json) {
    RecordedChunk chunk;
    // A missing "type" becomes "" and is rejected. "read" means the desktop read the bytes, so
    // they came from the handheld.
    std::string type = element.value("type", "");
    if (type != "read" && type != "write") {
      ADD_FAILURE() << path << ": element of type '" << type << "'";
      return {};
    }
    chunk.fromHandheld = type == "read";
    // A missing "data" decodes as an empty chunk, which is accepted.
    if (!HexToBytes(element.value("data", ""), &chunk.bytes)) {
      ADD_FAILURE() << path << ": bad hex";
      return {};
    }
    chunks.push_back(std::move(chunk));
  }
  return chunks;
}

// Joins one direction's chunks in recording order and drops the chunk boundaries, so SplitPackets
// can cut packets that span socket reads or share one.
std::vector<uint8_t> SideBytes(const std::vector<RecordedChunk>& chunks, bool fromHandheld) {
  std::vector<uint8_t> bytes;
  for (const RecordedChunk& chunk : chunks) {
    if (chunk.fromHandheld == fromHandheld) bytes.insert(bytes.end(), chunk.bytes.begin(), chunk.bytes.end());
  }
  return bytes;
}

// Feeds the whole stream to one assembler, then takes packets until it needs more bytes. `offset`
// follows where each packet starts in `bytes`, advancing by header plus payload size, so each
// packet's exact wire bytes can be copied out.
bool SplitPackets(const std::vector<uint8_t>& bytes, std::vector<RecordedPacket>* packets, std::string* error) {
  packets->clear();
  NetSyncAssembler assembler;
  assembler.Append(bytes.data(), bytes.size());
  size_t offset = 0;
  for (;;) {
    RecordedPacket recorded;
    int status = assembler.Next(&recorded.packet);
    if (status == NetSyncNeedMore) break;
    if (status != NetSyncOk) {
      *error = "header refused at offset " + std::to_string(offset) + ", status " + std::to_string(status);
      return false;
    }
    size_t size = kNetSyncHeaderSize + recorded.packet.payload.size();
    recorded.wire.assign(bytes.begin() + static_cast<ptrdiff_t>(offset),
                         bytes.begin() + static_cast<ptrdiff_t>(offset + size));
    offset += size;
    packets->push_back(std::move(recorded));
  }
  // The assembler asked for more bytes while some are still buffered, which means the stream ends
  // partway through a packet.
  if (assembler.Buffered() != 0) {
    *error = std::to_string(assembler.Buffered()) + " bytes left after the last whole packet";
    return false;
  }
  return true;
}

}  // namespace krvtest
