// The Sync Manager operations against a handheld that answers as Palm OS
// does where the virtual handheld differs, played by a scripted stream.
#include <gtest/gtest.h>

#include <deque>

#include "host/netsync/desktop/network_handheld.h"

namespace {

// Answers each request with the next scripted answer (same transaction id).
class ScriptedHandheld : public ByteStream {
 public:
  void Add(const DlpResponse& response) { answers_.push_back(response); }

  int Write(const uint8_t* bytes, size_t size) override {
    EXPECT_GE(size, kNetSyncHeaderSize);
    if (answers_.empty()) {
      ADD_FAILURE() << "a request beyond the script";
      return NetSyncClosed;
    }
    std::vector<uint8_t> payload;
    EXPECT_EQ(NetSyncOk, EncodeDlpResponse(answers_.front(), &payload));
    answers_.pop_front();
    ++requests_;
    return EncodeNetSyncPacket(bytes[1], payload.data(), payload.size(), &pending_);
  }
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override {
    *received = std::min(capacity, pending_.size());
    if (*received == 0) return NetSyncClosed;
    std::copy(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(*received), bytes);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(*received));
    return NetSyncOk;
  }
  bool Done() const { return answers_.empty(); }

 private:
  std::deque<DlpResponse> answers_;
  std::vector<uint8_t> pending_;
  int requests_ = 0;
};

DlpResponse Modified(uint32_t id, uint8_t attributes) {
  DlpModifiedRecordAnswer record;
  record.recordId = id;
  record.attributes = attributes;
  record.size = 1;
  record.data = {0x2A};
  return DlpResponse{DlpReadNextModifiedRec, 0, record};
}

TEST(NetworkHandheld, DeletedRecordsAreNotHandedOutAsChanged) {
  ScriptedHandheld script;
  script.Add(Modified(0x10, 0xC0));  // deleted on the handheld since the last sync
  script.Add(Modified(0x11, 0x40));
  script.Add(Modified(0x12, 0x80));
  script.Add(DlpResponse{DlpReadNextModifiedRec, DlpErrorNotFound, std::monostate()});
  NetSyncLink link(&script);
  DlpClient client(&link);
  NetworkHandheld handheld(&client);
  uint8_t buffer[8];
  RecordDescriptor record = {};
  record.dbHandle = 1;
  record.buffer = buffer;
  record.bufferSize = sizeof buffer;
  ASSERT_EQ(0, handheld.ReadNextModifiedRecord(&record));
  // Packed fields are copied before the checks take references to them.
  const uint32_t id = record.recordId;
  const uint8_t attributes = record.attributes;
  const uint32_t size = record.recordSize;
  EXPECT_EQ(0x11u, id);
  EXPECT_EQ(0x40, attributes);
  EXPECT_EQ(1u, size);
  EXPECT_EQ(0x2A, buffer[0]);
  EXPECT_EQ(SyncErrorNotFound, handheld.ReadNextModifiedRecord(&record));
  EXPECT_TRUE(script.Done());
  EXPECT_EQ(4u, handheld.requestCount());
}

TEST(NetworkHandheld, AnswersThatDoNotFitTheRequestFailTheLink) {
  struct Case {
    DlpResponse answer;
    const char* why;
  } cases[] = {
      {DlpResponse{DlpOpenDB, 0, std::monostate()}, "success without a handle"},
      {DlpResponse{DlpReadDBList, 0, std::monostate()}, "the answer of another function"},
  };
  for (const Case& c : cases) {
    ScriptedHandheld script;
    script.Add(c.answer);
    NetSyncLink link(&script);
    DlpClient client(&link);
    NetworkHandheld handheld(&client);
    uint8_t handle = 0;
    int32_t code = handheld.OpenDatabase("KRVLog", 0, &handle, UploadOpenMode);
    EXPECT_GT(code, kNetworkLinkErrorCode) << c.why;
    EXPECT_EQ(code, handheld.DeleteAllRecords(1)) << c.why << ": no request after a failed link";
  }
}

}  // namespace

// The codes the conduit sees for each network result: the Sync Manager's
// "not found", and the handheld's errors and link failures in their own
// ranges, each read back as the result it stands for.
TEST(NetworkResult, MapsToTheSyncManagerCodesAndBack) {
  struct Case {
    NetworkResult result;
    int32_t code;
    const char* why;
  } cases[] = {
      {NetworkResult(), 0, "success"},
      {NetworkResult::Of(NetworkOutcome::NotFound), SyncErrorNotFound, "the Sync Manager's not found"},
      {NetworkResult::Of(NetworkOutcome::BadArgument), 0x4080, "a request that cannot be made"},
      {NetworkResult::Of(NetworkOutcome::DeviceError, DlpErrorReadOnly), 0x4100 + DlpErrorReadOnly,
       "the handheld's refusal"},
      {NetworkResult::Link(NetSyncClosed), 0x4200 + NetSyncClosed, "a closed link"},
      {NetworkResult::Link(NetSyncMalformed), 0x4200 + NetSyncMalformed, "an answer that does not fit"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.code, SyncManagerCode(c.result)) << c.why;
    NetworkResult back = NetworkResultOfCode(c.code);
    EXPECT_EQ(c.result.outcome, back.outcome) << c.why;
    EXPECT_EQ(c.result.detail, back.detail) << c.why;
  }
}
