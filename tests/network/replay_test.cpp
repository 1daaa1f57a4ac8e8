// Plays the handheld's side of each recorded conversation to our desktop
// side: the library performs the handshake and sends the requests the
// recording shows; every byte it writes must equal the recorded one, and
// every answer must decode to the values the recording holds.
#include <gtest/gtest.h>

#include <stdio.h>

#include <variant>

#include "host/netsync/desktop/dlp_client.h"
#include "host/netsync/wire/net_sync_link.h"
#include "recording.h"

namespace {

using krvtest::RecordedChunk;

// Renders each byte as two lowercase hex digits so gtest prints a mismatched write as readable
// text. The buffer fits two digits and the terminator.
std::string Hex(const uint8_t* bytes, size_t size) {
  std::string text;
  char digits[4];
  for (size_t i = 0; i < size; ++i) {
    snprintf(digits, sizeof digits, "%02x", bytes[i]);
    text += digits;
  }
  return text;
}

// A byte stream that hands out the recorded reads exactly as the socket
// returned them, and checks each write against the recorded one.
class ReplayStream : public ByteStream {
 public:
  // The chunks are used up strictly in order and never rewound.
  explicit ReplayStream(std::vector<RecordedChunk> chunks) : chunks_(std::move(chunks)) {}

  // Each desktop Write must match one whole recorded write element. A write split over two calls,
  // or two writes joined into one, fails the comparison, so the desktop's write granularity is
  // checked as well as its bytes.
  int Write(const uint8_t* bytes, size_t size) override {
    // A write is refused past the end of the recording, where a read is due, or while a read
    // element has only been partly handed out (offset_ nonzero).
    if (next_ >= chunks_.size() || chunks_[next_].fromHandheld || offset_ != 0) {
      ADD_FAILURE() << "the desktop writes " << Hex(bytes, size) << " where the recording has none (element "
                    << next_ << ")";
      return NetSyncIoError;
    }
    const std::vector<uint8_t>& expected = chunks_[next_].bytes;
    // A mismatch is recorded but the element still advances, so the replay goes on and reports
    // later differences too.
    EXPECT_EQ(Hex(expected.data(), expected.size()), Hex(bytes, size)) << "write, element " << next_;
    ++next_;
    return NetSyncOk;
  }

  // Hands out at most `capacity` bytes of the current read element and never crosses into the next
  // one. Example: a 10-byte element read with capacity 6 returns 6 bytes, then 4 on the next call,
  // and only then moves on.
  int Read(uint8_t* bytes, size_t capacity, size_t* received) override {
    *received = 0;
    // Running out of recording looks to the desktop like the handheld closing the connection.
    if (next_ >= chunks_.size()) return NetSyncClosed;
    if (!chunks_[next_].fromHandheld) {
      ADD_FAILURE() << "the desktop reads where the recording writes (element " << next_ << ")";
      return NetSyncIoError;
    }
    const std::vector<uint8_t>& chunk = chunks_[next_].bytes;
    // offset_ never exceeds the chunk size, so the subtraction cannot wrap.
    size_t count = std::min(capacity, chunk.size() - offset_);
    std::copy(chunk.begin() + static_cast<ptrdiff_t>(offset_),
              chunk.begin() + static_cast<ptrdiff_t>(offset_ + count), bytes);
    *received = count;
    offset_ += count;
    // Only a fully handed-out element advances next_, and offset_ starts again at zero for the
    // next one.
    if (offset_ == chunk.size()) {
      ++next_;
      offset_ = 0;
    }
    return NetSyncOk;
  }

  // True once every element, read or write, has been used; Close requires this.
  bool Finished() const { return next_ == chunks_.size(); }

 private:
  std::vector<RecordedChunk> chunks_;
  // Index of the element due next.
  size_t next_ = 0;
  // Bytes already handed out of the current element; nonzero only while a read element is partly
  // consumed.
  size_t offset_ = 0;
};

// Builds a date field by field for comparison with decoded answers. pad defaults to 0, so most
// calls leave it out.
DlpDate Date(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second,
             uint8_t pad = 0) {
  DlpDate date;
  date.year = year;
  date.month = month;
  date.day = day;
  date.hour = hour;
  date.minute = minute;
  date.second = second;
  date.pad = pad;
  return date;
}

// Packs four characters big-endian, the first in the top byte: Type("abcd") gives 0x61626364. Each
// char goes through uint8_t first, so a negative char cannot sign-extend into the higher bits.
uint32_t Type(const char (&text)[5]) {
  return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
         (uint32_t(uint8_t(text[2])) << 8) | uint8_t(text[3]);
}

// Gives the string's bytes without a terminator; ReadMemo appends '\0' itself where the record
// holds one.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// One replayed conversation: the handshake, the system and user
// information every recording opens with, the test's requests, the end.
class Replay {
 public:
  // Members are built in declaration order: the stream, then the link over it, then the client
  // over the link. Reordering the fields would hand link_ or client_ a pointer to an object not
  // yet constructed.
  explicit Replay(const std::string& name)
      : name_(name), stream_(krvtest::LoadRecording(name)), link_(&stream_), client_(&link_) {}

  // Sends the request; the answer must arrive and carry `errorCode`.
  DlpResponse Call(const DlpRequest& request, uint16_t errorCode = 0) {
    // Both checks are non-fatal, so a test keeps going and reports later mismatches as well.
    DlpResponse response;
    EXPECT_EQ(NetSyncOk, client_.Call(request, &response)) << name_;
    EXPECT_EQ(errorCode, response.errorCode) << name_ << " function " << int(DlpRequestFunction(request));
    return response;
  }

  // The opening every recording shares: ROM version and product id differ
  // between the two Palm OS versions recorded.
  void Open(uint32_t romVersion, const std::vector<uint8_t>& productId) {
    // The handshake must come first, then the system-info request every recording opens with. An
    // ASSERT here only returns from Open, not from the test.
    ASSERT_EQ(NetSyncOk, AcceptNetSyncHandshake(&link_)) << name_;
    DlpResponse response = Call(DlpReadSysInfoRequest{});
    const auto* info = std::get_if<DlpSysInfo>(&response.body);
    ASSERT_NE(nullptr, info) << name_;
    EXPECT_EQ(romVersion, info->romVersion);
    // These values are the same in every recording; only romVersion and productId differ.
    EXPECT_EQ(0x00010000u, info->localizationId);
    EXPECT_EQ(productId, info->productId);
    ASSERT_TRUE(info->hasVersions);
    EXPECT_EQ(1, info->dlpMajor);
    EXPECT_EQ(2, info->dlpMinor);
    EXPECT_EQ(3, info->compatibleMajor);
    EXPECT_EQ(0, info->compatibleMinor);
    EXPECT_EQ(0xFFE1u, info->maxRecordSize);
  }

  // A missing user-info body is a non-fatal failure, and a default DlpUserInfo is returned so the
  // caller's own checks still run.
  DlpUserInfo ReadUser() {
    DlpResponse response = Call(DlpReadUserInfoRequest{});
    const auto* user = std::get_if<DlpUserInfo>(&response.body);
    EXPECT_NE(nullptr, user) << name_;
    return user ? *user : DlpUserInfo();
  }

  // Ends the sync with status 0, then requires the recording to be used up. A leftover element
  // means the desktop stopped before the handheld did.
  void Close() {
    DlpEndOfSyncRequest end;
    end.status = 0;
    Call(end);
    EXPECT_TRUE(stream_.Finished()) << name_ << ": the recording goes on after the end of sync";
  }

 private:
  std::string name_;
  ReplayStream stream_;
  NetSyncLink link_;
  DlpClient client_;
};

// Product ids as the system-info answers carry them, one per kind of recording; Open compares them
// byte for byte.
const std::vector<uint8_t> kEmulatorProduct = {0x01, 0x00, 0x00, 0x00};
const std::vector<uint8_t> kDeviceProduct = {0x00, 0x02, 0x00, 0x00};

// The smallest conversation: opening, one user read, end of sync.
TEST(Replay, NoOp) {
  Replay replay("no-op-test");
  replay.Open(0x05403017, kEmulatorProduct);
  DlpUserInfo user = replay.ReadUser();
  // A handheld never synced: no user, no dates (year 0, other bytes as the
  // handheld left them).
  EXPECT_EQ(0u, user.userId);
  EXPECT_EQ("", user.userName);
  EXPECT_TRUE(user.password.empty());
  EXPECT_EQ(Date(0, 0, 0, 3, 0, 0), user.successfulSyncDate);
  EXPECT_EQ(Date(0, 0xEA, 0, 0, 0, 0), user.lastSyncDate);
  replay.Close();
}

TEST(Replay, DeviceInfo) {
  Replay replay("device-info-test");
  replay.Open(0x04103000, kDeviceProduct);
  // The recording reads user info twice before writing it. Each pass is a separate request with
  // its own recorded exchange, and both must give the same answer.
  for (int i = 0; i < 2; ++i) {
    DlpUserInfo user = replay.ReadUser();
    EXPECT_EQ("Test 0", user.userName);
    EXPECT_EQ(Date(2023, 6, 12, 17, 0, 0), user.successfulSyncDate);
    EXPECT_EQ(Date(2023, 6, 12, 17, 0, 0), user.lastSyncDate);
  }
  DlpWriteUserInfoRequest write;
  write.lastSyncDate = Date(2023, 6, 13, 0, 0, 1);
  // Only the flagged fields are meant to change. The read that follows shows lastSyncDate taking
  // the new value while successfulSyncDate keeps the old one.
  write.modifyFlags = kDlpLastSyncDateField | kDlpUserNameField;
  write.userName = "Test 0";
  replay.Call(write);
  DlpUserInfo user = replay.ReadUser();
  EXPECT_EQ(Date(2023, 6, 12, 17, 0, 0), user.successfulSyncDate);
  EXPECT_EQ(Date(2023, 6, 13, 0, 0, 1), user.lastSyncDate);

  // Reads the handheld's clock before setting it to the new sync time.
  DlpResponse response = replay.Call(DlpGetSysDateTimeRequest{});
  const auto* time = std::get_if<DlpSysDateTime>(&response.body);
  ASSERT_NE(nullptr, time);
  EXPECT_EQ(Date(2023, 6, 12, 6, 44, 51), time->dateTime);
  DlpSetSysDateTimeRequest setTime;
  setTime.dateTime = Date(2023, 6, 13, 0, 0, 1);
  replay.Call(setTime);

  response = replay.Call(DlpReadStorageInfoRequest{});
  const auto* storage = std::get_if<DlpStorageInfo>(&response.body);
  ASSERT_NE(nullptr, storage);
  EXPECT_EQ(0, storage->lastCard);
  EXPECT_EQ(1, storage->more);
  ASSERT_EQ(1u, storage->cards.size());
  const DlpCardInfo& card = storage->cards[0];
  EXPECT_EQ(0, card.cardNo);
  EXPECT_EQ(1, card.version);
  EXPECT_EQ(Date(2001, 10, 9, 13, 33, 37), card.created);
  EXPECT_EQ(0x001A7FFCu, card.romSize);
  EXPECT_EQ(0x00800000u, card.ramSize);
  EXPECT_EQ(0x007B909Cu, card.freeRam);
  EXPECT_EQ("PalmCard", card.name);
  EXPECT_EQ("Palm Computing", card.manufacturer);
  ASSERT_TRUE(storage->hasDatabaseCounts);
  EXPECT_EQ(80, storage->romDatabaseCount);
  EXPECT_EQ(13, storage->ramDatabaseCount);

  // Reads the network sync settings, then writes them back with no field changed, so the recorded
  // write request is rebuilt entirely from this answer.
  response = replay.Call(DlpReadNetSyncInfoRequest{});
  const auto* netSync = std::get_if<DlpNetSyncInfoAnswer>(&response.body);
  ASSERT_NE(nullptr, netSync);
  EXPECT_EQ(1, netSync->info.lanSyncOn);
  EXPECT_EQ("", netSync->info.hostName);
  EXPECT_EQ("192.168.2.4", netSync->info.address);
  EXPECT_EQ("", netSync->info.subnetMask);
  DlpWriteNetSyncInfoRequest writeNetSync;
  writeNetSync.modifyFlags = 0xF0;
  writeNetSync.info = netSync->info;
  replay.Call(writeNetSync);
  replay.Close();
}

TEST(Replay, ListDatabases) {
  Replay replay("list-db-test");
  replay.Open(0x05403017, kEmulatorProduct);
  DlpUserInfo user = replay.ReadUser();
  EXPECT_EQ(Date(2023, 6, 7, 21, 13, 8), user.lastSyncDate);
  DlpReadDbListRequest list;
  // Lists RAM databases, several per answer. Only this first batch of 20 is fetched, ending at
  // index 42 with kDlpListMore set; the recording ends the sync right after it.
  list.flags = kDlpListRam | kDlpListMultiple;
  DlpResponse response = replay.Call(list);
  const auto* databases = std::get_if<DlpDatabaseList>(&response.body);
  ASSERT_NE(nullptr, databases);
  EXPECT_EQ(42, databases->lastIndex);
  EXPECT_EQ(kDlpListMore, databases->flags);
  ASSERT_EQ(20u, databases->databases.size());
  const DlpDatabaseInfo& first = databases->databases.front();
  EXPECT_EQ("AddressDB", first.name);
  EXPECT_EQ(0x40, first.miscFlags);
  EXPECT_EQ(0x0008, first.attributes);
  EXPECT_EQ(Type("DATA"), first.type);
  EXPECT_EQ(Type("addr"), first.creator);
  EXPECT_EQ(0, first.version);
  EXPECT_EQ(2u, first.modificationNumber);
  EXPECT_EQ(Date(2023, 6, 7, 21, 10, 34), first.created);
  EXPECT_EQ(Date(2023, 6, 7, 21, 10, 34), first.modified);
  EXPECT_EQ(0, first.backedUp.year);
  EXPECT_EQ(0, first.index);
  // The third entry in the list.
  const DlpDatabaseInfo& memo = databases->databases[2];
  EXPECT_EQ("MemoDB", memo.name);  // odd-sized entry: padded to even
  EXPECT_EQ(Type("memo"), memo.creator);
  const DlpDatabaseInfo& last = databases->databases.back();
  EXPECT_EQ("General_gnrl_panl_a68k", last.name);
  EXPECT_EQ(42, last.index);
  EXPECT_EQ(Type("a68k"), last.creator);
  replay.Close();
}

TEST(Replay, ReadMemo) {
  Replay replay("read-memo-test");
  replay.Open(0x05403017, kEmulatorProduct);
  replay.ReadUser();
  replay.Call(DlpOpenConduitRequest{});
  DlpOpenDbRequest open;
  open.mode = kDlpOpenRead;
  open.name = "MemoDB";
  DlpResponse response = replay.Call(open);
  const auto* opened = std::get_if<DlpOpenDbAnswer>(&response.body);
  ASSERT_NE(nullptr, opened);
  // The handle from the open answer goes into every later request on this database, up to the
  // close.
  const uint8_t handle = opened->handle;
  EXPECT_EQ(1, handle);

  DlpReadOpenDbInfoRequest info;
  info.handle = handle;
  response = replay.Call(info);
  const auto* openInfo = std::get_if<DlpOpenDbInfo>(&response.body);
  ASSERT_NE(nullptr, openInfo);
  EXPECT_EQ(1, openInfo->recordCount);

  DlpReadAppBlockRequest appBlock;
  appBlock.handle = handle;
  response = replay.Call(appBlock);
  const auto* block = std::get_if<DlpAppBlockAnswer>(&response.body);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(282, block->blockSize);
  ASSERT_EQ(282u, block->data.size());
  // Skips the first two bytes of the block and reads the text that follows up to its NUL. The size
  // assert above comes first, so the block is known to hold 282 bytes.
  EXPECT_EQ("Unfiled", std::string(reinterpret_cast<const char*>(block->data.data()) + 2));

  DlpReadRecordIdListRequest ids;
  ids.handle = handle;
  ids.maxCount = 500;
  response = replay.Call(ids);
  const auto* idList = std::get_if<DlpRecordIdList>(&response.body);
  ASSERT_NE(nullptr, idList);
  // The only id returned is used below to read that record by id.
  ASSERT_EQ(std::vector<uint32_t>{0x457001}, idList->recordIds);
  const uint32_t recordId = idList->recordIds[0];

  DlpReadRecordByIdRequest read;
  read.handle = handle;
  read.recordId = recordId;
  response = replay.Call(read);
  const auto* record = std::get_if<DlpReadRecordAnswer>(&response.body);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0x457001u, record->recordId);
  EXPECT_EQ(0, record->index);
  EXPECT_EQ(14, record->size);
  EXPECT_EQ(0x40, record->attributes);
  EXPECT_EQ(0, record->category);
  // The 14 bytes of size are the 13 characters of "Hello, world!" plus the terminating NUL.
  EXPECT_EQ(Bytes(std::string("Hello, world!") + '\0'), record->data);

  DlpCloseDbRequest close;
  close.handle = handle;
  replay.Call(close);
  replay.Close();
}

TEST(Replay, CreateAndDeleteDatabase) {
  Replay replay("create-delete-db-test");
  replay.Open(0x04103000, kDeviceProduct);
  replay.ReadUser();
  DlpDeleteDbRequest remove;
  remove.name = "foobar";
  // The first delete runs before the database exists and must fail with DlpErrorNotFound. The same
  // request is sent again after the close, and then no error is expected.
  replay.Call(remove, DlpErrorNotFound);

  DlpCreateDbRequest create;
  create.creator = Type("AAAA");
  create.type = Type("DATA");
  create.attributes = 0x0008;  // backup
  create.name = "foobar";
  DlpResponse response = replay.Call(create);
  const auto* created = std::get_if<DlpCreateDbAnswer>(&response.body);
  ASSERT_NE(nullptr, created);
  const uint8_t handle = created->handle;
  EXPECT_EQ(1, handle);

  DlpFindDbByHandleRequest find;
  // The three option flags request the blocks that hasInfo, hasSizes and hasBlockSizes confirm
  // below; each is asserted before its fields are read.
  find.options = kDlpFindAttributes | kDlpFindSizes | kDlpFindMaxRecordSize;
  find.handle = handle;
  response = replay.Call(find);
  const auto* found = std::get_if<DlpFindDbAnswer>(&response.body);
  ASSERT_NE(nullptr, found);
  ASSERT_TRUE(found->hasInfo);
  EXPECT_EQ(0, found->cardNo);
  EXPECT_EQ(0x0004030Bu, found->localId);
  EXPECT_EQ(0x00003CAAu, found->openRef);
  EXPECT_EQ("foobar", found->info.name);
  EXPECT_EQ(0x8008, found->info.attributes);  // open, backup
  EXPECT_EQ(Type("DATA"), found->info.type);
  EXPECT_EQ(Type("AAAA"), found->info.creator);
  EXPECT_EQ(1u, found->info.modificationNumber);
  EXPECT_EQ(Date(2023, 6, 14, 6, 8, 5), found->info.created);
  EXPECT_EQ(0xFFFF, found->info.index);
  ASSERT_TRUE(found->hasSizes);
  EXPECT_EQ(0u, found->recordCount);
  EXPECT_EQ(0x54u, found->totalBytes);
  EXPECT_EQ(0u, found->dataBytes);
  ASSERT_TRUE(found->hasBlockSizes);
  EXPECT_EQ(0u, found->maxRecordSize);

  DlpCloseDbRequest close;
  close.handle = handle;
  replay.Call(close);
  // Reuses `remove` from the start; the database now exists and is closed, so the default error
  // code of 0 is expected.
  replay.Call(remove);
  replay.Close();
}

}  // namespace
