// Every packet of every recorded conversation decodes and encodes back to
// the same bytes: the framing for all of them, the DLP request or answer
// for each packet after the handshake.
#include <gtest/gtest.h>

#include <variant>

#include "host/netsync/wire/dlp_commands.h"
#include "host/netsync/wire/net_sync_packet.h"
#include "recording.h"

namespace {

using krvtest::LoadRecording;
using krvtest::RecordedPacket;
using krvtest::RecordingNames;

std::vector<RecordedPacket> PacketsOf(const std::string& name, bool fromHandheld) {
  std::vector<RecordedPacket> packets;
  std::string error;
  EXPECT_TRUE(krvtest::SplitPackets(krvtest::SideBytes(LoadRecording(name), fromHandheld), &packets, &error))
      << name << ": " << error;
  return packets;
}

// Functions whose successful answer carries no result.
bool AnswersWithoutResult(uint8_t function) {
  switch (function) {
    case DlpWriteUserInfo:
    case DlpSetSysDateTime:
    case DlpCloseDB:
    case DlpDeleteDB:
    case DlpOpenConduit:
    case DlpEndOfSync:
    case DlpWriteNetSyncInfo:
      return true;
    default:
      return false;
  }
}

TEST(RecordingRoundTrip, EveryPacketReencodesToItsFraming) {
  for (const std::string& name : RecordingNames()) {
    for (bool fromHandheld : {true, false}) {
      std::vector<RecordedPacket> packets = PacketsOf(name, fromHandheld);
      ASSERT_GT(packets.size(), krvtest::kHandshakePackets) << name;
      for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> wire;
        ASSERT_EQ(NetSyncOk, EncodeNetSyncPacket(packets[i].packet.transactionId, packets[i].packet.payload.data(),
                                                 packets[i].packet.payload.size(), &wire));
        EXPECT_EQ(packets[i].wire, wire) << name << (fromHandheld ? " handheld" : " desktop") << " packet " << i;
      }
    }
  }
}

TEST(RecordingRoundTrip, PacketsSplitAnywhereReassembleTheSame) {
  // The assembler fed one byte at a time hands out the same packets as fed
  // the whole stream.
  for (const std::string& name : RecordingNames()) {
    std::vector<uint8_t> bytes = krvtest::SideBytes(LoadRecording(name), true);
    std::vector<RecordedPacket> whole = PacketsOf(name, true);
    NetSyncAssembler assembler;
    size_t next = 0;
    for (uint8_t byte : bytes) {
      assembler.Append(&byte, 1);
      NetSyncPacket packet;
      int status;
      while ((status = assembler.Next(&packet)) == NetSyncOk) {
        ASSERT_LT(next, whole.size()) << name;
        EXPECT_EQ(whole[next].packet.payload, packet.payload) << name << " packet " << next;
        EXPECT_EQ(whole[next].packet.transactionId, packet.transactionId) << name << " packet " << next;
        ++next;
      }
      ASSERT_EQ(NetSyncNeedMore, status) << name;
    }
    EXPECT_EQ(whole.size(), next) << name;
  }
}

TEST(RecordingRoundTrip, EveryRequestReencodesToTheSameBytes) {
  for (const std::string& name : RecordingNames()) {
    std::vector<RecordedPacket> packets = PacketsOf(name, false);
    for (size_t i = krvtest::kDesktopHandshakePackets; i < packets.size(); ++i) {
      const std::vector<uint8_t>& payload = packets[i].packet.payload;
      DlpRequest request;
      ASSERT_EQ(NetSyncOk, DecodeDlpRequest(payload.data(), payload.size(), &request))
          << name << " request " << i << " function " << int(payload[0]);
      EXPECT_EQ(payload[0], DlpRequestFunction(request)) << name << " request " << i;
      std::vector<uint8_t> encoded;
      ASSERT_EQ(NetSyncOk, EncodeDlpRequest(request, &encoded)) << name << " request " << i;
      EXPECT_EQ(payload, encoded) << name << " request " << i << " function " << int(payload[0]);
    }
  }
}

TEST(RecordingRoundTrip, EveryAnswerReencodesToTheSameBytes) {
  for (const std::string& name : RecordingNames()) {
    std::vector<RecordedPacket> packets = PacketsOf(name, true);
    for (size_t i = krvtest::kHandshakePackets; i < packets.size(); ++i) {
      const std::vector<uint8_t>& payload = packets[i].packet.payload;
      DlpResponse response;
      ASSERT_EQ(NetSyncOk, DecodeDlpResponse(payload.data(), payload.size(), &response))
          << name << " answer " << i << " function " << int(payload[0]);
      // A successful answer with a result must have been decoded into it,
      // not passed over.
      if (response.errorCode == 0 && !AnswersWithoutResult(response.function)) {
        EXPECT_FALSE(std::holds_alternative<std::monostate>(response.body))
            << name << " answer " << i << " function " << int(response.function);
      }
      std::vector<uint8_t> encoded;
      ASSERT_EQ(NetSyncOk, EncodeDlpResponse(response, &encoded)) << name << " answer " << i;
      EXPECT_EQ(payload, encoded) << name << " answer " << i << " function " << int(response.function);
    }
  }
}

TEST(RecordingRoundTrip, EveryTruncatedMessageIsRefusedWithoutReadingPastIt) {
  // Each recorded DLP payload cut short at every length: the decoders answer
  // an error (or, where the cut falls after the last argument they need,
  // success) and never read outside the copy they are given.
  for (const std::string& name : RecordingNames()) {
    for (bool fromHandheld : {true, false}) {
      std::vector<RecordedPacket> packets = PacketsOf(name, fromHandheld);
      size_t first = fromHandheld ? krvtest::kHandshakePackets : krvtest::kDesktopHandshakePackets;
      for (size_t i = first; i < packets.size(); ++i) {
        const std::vector<uint8_t>& payload = packets[i].packet.payload;
        for (size_t size = 0; size < payload.size(); ++size) {
          std::vector<uint8_t> cut(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(size));
          int status;
          if (fromHandheld) {
            DlpResponse response;
            status = DecodeDlpResponse(cut.data(), cut.size(), &response);
          } else {
            DlpRequest request;
            status = DecodeDlpRequest(cut.data(), cut.size(), &request);
          }
          // A cut inside the argument list breaks the envelope's lengths.
          EXPECT_NE(NetSyncOk, status) << name << " packet " << i << " cut to " << size;
        }
      }
    }
  }
}

}  // namespace
