// The DLP codec beyond the recorded conversations: the bytes of the
// requests a sync sends that the recordings do not show, the argument
// forms at their size limits, and malformed input of every kind.
#include <gtest/gtest.h>

#include <variant>

#include "host/netsync/wire/dlp_commands.h"
#include "host/netsync/wire/net_sync_link.h"
#include "host/netsync/wire/net_sync_packet.h"

namespace {

// Reads pairs of hex digits into bytes and skips spaces. On a space, p steps back one, so the
// loop's p += 2 lands just past the space. For example, "2101 20" gives 0x21, 0x01, 0x20. The loop
// stops when fewer than two characters remain, so an empty string gives no bytes and a lone
// trailing digit is dropped.
std::vector<uint8_t> Hex(const char* hex) {
  std::vector<uint8_t> bytes;
  for (const char* p = hex; p[0] && p[1]; p += 2) {
    if (*p == ' ') {
      --p;
      continue;
    }
    bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  }
  return bytes;
}

// Builds a write-record request and returns it already wrapped in the DlpRequest variant, so it
// can go straight into a case table.
DlpRequest Record(uint8_t handle, uint32_t id, uint8_t attributes, uint8_t category, std::vector<uint8_t> data) {
  DlpWriteRecordRequest request;
  request.handle = handle;
  request.recordId = id;
  request.attributes = attributes;
  request.category = category;
  request.data = std::move(data);
  return request;
}

// A request with only its handle set. Every other field keeps the default of its type, and the
// cases count on those defaults, such as a zero record id or zero flags.
template <class T>
T With(uint8_t handle) {
  T request;
  request.handle = handle;
  return request;
}

// A request payload is the function byte, the argument count, then each argument. A tiny argument
// has an id byte, here 0x20 or 0x21, and a one-byte size. For example, the first record case "2101
// 200a ..." is function 0x21 with one argument of 10 bytes: handle 1, the byte 0x80, a 4-byte id,
// attributes, category and 2 data bytes.
TEST(DlpCodec, RequestsOfASyncEncodeToTheirPublishedLayout) {
  DlpDeleteRecordRequest deleteAll = With<DlpDeleteRecordRequest>(2);
  deleteAll.flags = kDlpDeleteAll;
  DlpDeleteRecordRequest deleteOne = With<DlpDeleteRecordRequest>(2);
  deleteOne.recordId = 0x800001;
  DlpReadRecordByIndexRequest byIndex = With<DlpReadRecordByIndexRequest>(1);
  byIndex.index = 0x0102;
  DlpWriteAppBlockRequest appBlock = With<DlpWriteAppBlockRequest>(3);
  appBlock.data = {0xAA, 0xBB, 0xCC};
  DlpAddSyncLogEntryRequest log;
  log.text = "OK";
  DlpFindDbByNameRequest findByName;
  findByName.options = kDlpFindAttributes;
  findByName.name = "KRVLog";
  DlpFindDbByTypeCreatorRequest findByType;
  findByType.searchFlags = 0x80;
  findByType.type = 0x44415441;
  // Has no fields of its own. It still encodes one argument, id 0x21 with size 0, as its case
  // shows.
  DlpRequest closeAll = DlpCloseAllDbsRequest{};
  struct Case {
    DlpRequest request;
    const char* bytes;
    const char* why;
  } cases[] = {
      {Record(1, 0, 0x40, 3, {0x61, 0x62}), "2101 200a 01 80 00000000 40 03 6162", "new record: id 0, data flag"},
      {Record(1, 0x800001, 0, 0, {}), "2101 2008 01 80 00800001 00 00", "empty record replacing an id"},
      {deleteOne, "2201 2006 02 00 00800001", "delete one record by id"},
      {deleteAll, "2201 2006 02 80 00000000", "delete all records"},
      {byIndex, "2001 2108 01 00 0102 0000 ffff", "read by index uses argument 0x21"},
      {With<DlpReadNextModifiedRecRequest>(1), "1f01 2001 01", "next modified record"},
      {With<DlpResetSyncFlagsRequest>(1), "2701 2001 01", "reset the change marks"},
      {With<DlpCleanUpDatabaseRequest>(1), "2601 2001 01", "purge deleted records"},
      {With<DlpResetRecordIndexRequest>(1), "3001 2001 01", "restart the modified records"},
      {appBlock, "1c01 2007 03 00 0003 aabbcc", "app info block with its 16-bit size"},
      {log, "2a01 2003 4f4b00", "log entry with its NUL"},
      {closeAll, "1901 2100", "close every database: empty argument 0x21"},
      {findByName, "3901 2009 80 00 4b52564c6f6700", "find by name"},
      {findByType, "3901 220a 00 80 44415441 00000000", "find by type and creator"},
  };
  // Each case makes a full round trip: it encodes to the expected bytes, decodes to the same
  // alternative, and re-encodes to the same bytes.
  for (const Case& c : cases) {
    std::vector<uint8_t> encoded;
    ASSERT_EQ(NetSyncOk, EncodeDlpRequest(c.request, &encoded)) << c.why;
    EXPECT_EQ(Hex(c.bytes), encoded) << c.why;
    DlpRequest decoded;
    ASSERT_EQ(NetSyncOk, DecodeDlpRequest(encoded.data(), encoded.size(), &decoded)) << c.why;
    // Only the variant alternative is compared here. Whether the decoded fields match is shown by
    // the re-encoding, which must give the same bytes.
    EXPECT_EQ(c.request.index(), decoded.index()) << c.why;
    std::vector<uint8_t> again;
    ASSERT_EQ(NetSyncOk, EncodeDlpRequest(decoded, &again)) << c.why;
    EXPECT_EQ(encoded, again) << c.why;
  }
}

// An answer has the function byte with its high bit set (0x1f becomes 0x9f), the argument count, a
// two-byte error code, then the arguments. The not-found case has an error and a count of 0, so it
// carries no argument.
TEST(DlpCodec, AnswersOfASyncRoundTrip) {
  DlpModifiedRecordAnswer modified;
  modified.recordId = 0x800002;
  modified.index = 4;
  modified.size = 3;
  modified.attributes = 0x40;
  modified.category = 2;
  modified.data = {1, 2, 3};
  DlpWriteRecordAnswer written;
  written.recordId = 0x800003;
  struct Case {
    DlpResponse response;
    const char* bytes;
    const char* why;
  } cases[] = {
      {{DlpReadNextModifiedRec, 0, modified}, "9f01 0000 200d 00800002 0004 0003 40 02 010203",
       "modified record: id, index, size, attributes, category, data"},
      {{DlpWriteRecord, 0, written}, "a101 0000 2004 00800003", "the id a new record got"},
      {{DlpReadNextModifiedRec, DlpErrorNotFound, std::monostate()}, "9f00 0005",
       "no modified record left: error, no argument"},
      {{DlpResetSyncFlags, 0, std::monostate()}, "a700 0000", "an answer without a result"},
  };
  // The fields of the body are not compared, only its alternative. The exact bytes of the encoding
  // are what carry the field values.
  for (const Case& c : cases) {
    std::vector<uint8_t> encoded;
    ASSERT_EQ(NetSyncOk, EncodeDlpResponse(c.response, &encoded)) << c.why;
    EXPECT_EQ(Hex(c.bytes), encoded) << c.why;
    DlpResponse decoded;
    ASSERT_EQ(NetSyncOk, DecodeDlpResponse(encoded.data(), encoded.size(), &decoded)) << c.why;
    EXPECT_EQ(c.response.function, decoded.function) << c.why;
    EXPECT_EQ(c.response.errorCode, decoded.errorCode) << c.why;
    EXPECT_EQ(c.response.body.index(), decoded.body.index()) << c.why;
  }
}

// The form is in the top bits of the id byte. Tiny (0x20) has a 1-byte size. Small (0xA0) has a
// pad byte and a 16-bit size. Long (0x60) has a pad byte and a 32-bit size. Sizes 255, 65535 and
// 65536 are the points where the form changes.
TEST(DlpCodec, ArgumentsTakeTheSmallestFormThatHoldsThem) {
  struct Case {
    size_t size;
    std::vector<uint8_t> header;
    const char* why;
  } cases[] = {
      {0, {0x20, 0x00}, "empty: tiny"},
      {255, {0x20, 0xFF}, "largest tiny"},
      {256, {0xA0, 0x00, 0x01, 0x00}, "smallest small"},
      {65535, {0xA0, 0x00, 0xFF, 0xFF}, "largest small"},
      {65536, {0x60, 0x00, 0x00, 0x01, 0x00, 0x00}, "smallest long"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data(c.size, 0x5A);
    // The payload starts with a function byte and a count of 1, so the envelope decoder sees one
    // argument after them.
    std::vector<uint8_t> payload = {DlpAddSyncLogEntry, 1};
    AppendDlpArgument(&payload, 0x20, data.data(), data.size());
    // Only the header bytes after the function and count are compared. The 0x5A filler is checked
    // by size alone, through the decoded argument.
    EXPECT_EQ(c.header, std::vector<uint8_t>(payload.begin() + 2, payload.begin() + 2 + c.header.size())) << c.why;
    DlpEnvelope envelope;
    ASSERT_EQ(NetSyncOk, DecodeDlpEnvelope(payload.data(), payload.size(), false, &envelope)) << c.why;
    ASSERT_EQ(1u, envelope.arguments.size()) << c.why;
    EXPECT_EQ(0x20, envelope.arguments[0].id) << c.why;
    EXPECT_EQ(c.size, envelope.arguments[0].size) << c.why;
  }
}

// NetSyncMalformed means the bytes cannot be parsed. NetSyncUnsupported means they parse but the
// function or its argument form is not one the decoder serves. For example, the id byte 0xE0 sets
// both form bits, and no form has both.
TEST(DlpCodec, MalformedRequestsAreRefused) {
  struct Case {
    const char* bytes;
    int status;
    const char* why;
  } cases[] = {
      {"", NetSyncMalformed, "empty payload"},
      {"17", NetSyncMalformed, "no argument count"},
      {"9701", NetSyncMalformed, "answer flag on a request"},
      {"1701 20", NetSyncMalformed, "argument header cut"},
      {"1701 2009 0080", NetSyncMalformed, "argument longer than the payload"},
      {"1701 a000 00", NetSyncMalformed, "small header cut"},
      {"1701 6000 0000", NetSyncMalformed, "long header cut"},
      {"1701 6000 ffffffff 00", NetSyncMalformed, "long length beyond the payload"},
      {"1701 e002 0000", NetSyncMalformed, "argument form 11 does not exist"},
      {"2e00 00", NetSyncMalformed, "bytes after the last argument"},
      {"1702 2001 01", NetSyncMalformed, "fewer arguments than counted"},
      {"1701 2002 0080", NetSyncMalformed, "database name missing"},
      {"1701 2004 0080 4142", NetSyncMalformed, "database name without its NUL"},
      {"1701 2100", NetSyncUnsupported, "open with an argument of another form"},
      {"1700", NetSyncUnsupported, "open without its argument"},
      {"7700", NetSyncUnsupported, "unknown function"},
      {"1c01 2006 03 00 0003 aabb", NetSyncMalformed, "block shorter than its size"},
      {"2101 2007 01 80 00000000 40", NetSyncMalformed, "record header cut"},
      {"1101 2014 00000000 00000000 00000000 07e7060d00000100 30 05", NetSyncMalformed,
       "user name size beyond the argument"},
      {"1101 2018 00000000 00000000 00000000 07e7060d00000100 30 03 410042", NetSyncMalformed,
       "user name with a NUL inside"},
      {"3701 2018 f0 01 00000000000000000000000000000000 0000 ffff 0000", NetSyncMalformed,
       "network address size beyond the argument"},
  };
  // Only the status is checked. What the request holds after a refusal is not looked at.
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Hex(c.bytes);
    DlpRequest request;
    EXPECT_EQ(c.status, DecodeDlpRequest(bytes.data(), bytes.size(), &request)) << c.why;
  }
}

// Every case here must be refused. On a refusal the body must be left as std::monostate, so a
// caller never sees a half-filled result.
TEST(DlpCodec, MalformedAnswersAreRefused) {
  struct Case {
    const char* bytes;
    const char* why;
  } cases[] = {
      {"970100", "error code cut"},
      {"17010000 2001 01", "answer without its flag"},
      {"97010000", "open answer counts an argument it lacks"},
      {"97000000", "successful open without a handle"},
      {"b1010000 2006 0002 00457001", "id list counts more ids than it holds"},
      {"b1010000 2002 ffff", "id list count far beyond its bytes"},
      {"96010000 2004 0000 80 01", "database list counts an entry it lacks"},
      {"96010000 2005 0000 80 01 10", "database entry smaller than its fixed fields"},
      {"96010000 2005 0000 80 01 ff", "database entry larger than the argument"},
      {"96010000 2032 0000 8001 2e 40 0008 44415441 61646472 0000 00000002 07e70607150a2200 07e70607150a2200 "
       "0000000000000000 0000 41424344",
       "database name without a NUL inside its entry"},
      {"95010000 2008 00 00 00 01 04 000001", "card entry smaller than its fixed fields"},
      {"90010000 2005 00000000 00", "user information cut"},
      {"a0010000 2008 00457001 0000 000e", "record answer cut before its attributes"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Hex(c.bytes);
    DlpResponse response;
    EXPECT_EQ(NetSyncMalformed, DecodeDlpResponse(bytes.data(), bytes.size(), &response)) << c.why;
    EXPECT_TRUE(std::holds_alternative<std::monostate>(response.body)) << c.why;
  }
}

// Each value is outside what its wire field can hold. 255 characters plus the NUL exceed a 1-byte
// size. 70000 ids exceed a 16-bit count. A 250-character name plus the entry's fixed fields exceed
// the entry's size byte. The last two cases pair a body with the wrong function, or a body with an
// error code.
TEST(DlpCodec, ValuesTheWireCannotCarryAreNotEncoded) {
  DlpOpenDbRequest nulInName;
  nulInName.name = std::string("Memo\0DB", 7);
  DlpWriteUserInfoRequest longName;
  longName.userName = std::string(255, 'u');  // with its NUL, over a 1-byte size
  DlpDatabaseList longDatabaseName;
  longDatabaseName.databases.resize(1);
  longDatabaseName.databases[0].name = std::string(250, 'd');
  DlpRecordIdList tooManyIds;
  tooManyIds.recordIds.resize(70000);
  struct Case {
    std::variant<DlpRequest, DlpResponse> message;
    const char* why;
  } cases[] = {
      {DlpRequest(nulInName), "a NUL inside a text"},
      {DlpRequest(longName), "a user name over its size field"},
      {DlpResponse{DlpReadDBList, 0, longDatabaseName}, "a database entry over its size byte"},
      {DlpResponse{DlpReadRecordIDList, 0, tooManyIds}, "more ids than the count field holds"},
      {DlpResponse{DlpReadDBList, 0, DlpRecordIdList()}, "a result of another function"},
      {DlpResponse{DlpReadRecordIDList, DlpErrorNotFound, DlpRecordIdList()}, "a result with an error"},
  };
  for (const Case& c : cases) {
    // The output starts non-empty so the test can show that a refused encoding empties it, instead
    // of leaving earlier or partial bytes.
    std::vector<uint8_t> payload = {1, 2, 3};
    int status = std::holds_alternative<DlpRequest>(c.message)
                     ? EncodeDlpRequest(std::get<DlpRequest>(c.message), &payload)
                     : EncodeDlpResponse(std::get<DlpResponse>(c.message), &payload);
    EXPECT_EQ(NetSyncCannotEncode, status) << c.why;
    EXPECT_TRUE(payload.empty()) << c.why;
  }
}

// A header is 6 bytes: a type byte, the transaction id and a 32-bit length. Five bytes ask for
// more. Type 0x02 is not data. The largest length accepted is 0x00100000, and one byte more gives
// NetSyncTooLarge.
TEST(NetSyncFraming, HeadersAreChecked) {
  struct Case {
    const char* bytes;
    int status;
    const char* why;
  } cases[] = {
      {"01ff000000", NetSyncNeedMore, "header cut"},
      {"02ff00000016", NetSyncMalformed, "not a data packet"},
      {"010300100001", NetSyncTooLarge, "payload over the limit"},
      {"0103ffffffff", NetSyncTooLarge, "largest length"},
      {"010300100000", NetSyncOk, "payload at the limit"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = Hex(c.bytes);
    uint8_t id = 0;
    uint32_t size = 0;
    EXPECT_EQ(c.status, DecodeNetSyncHeader(bytes.data(), bytes.size(), &id, &size)) << c.why;
    // The assembler must reach the same verdict as the header decoder from the same bytes.
    NetSyncAssembler assembler;
    assembler.Append(bytes.data(), bytes.size());
    NetSyncPacket packet;
    // A packet at the limit still lacks its payload here.
    EXPECT_EQ(c.status == NetSyncOk ? NetSyncNeedMore : c.status, assembler.Next(&packet)) << c.why;
  }
}

// Ids count up by one, but the id after 0xFE is 1, and so is the id after 0xFF. Neither 0xFF nor 0
// comes out of these cases.
TEST(NetSyncFraming, TransactionIdsSkipTheGreetingAndZero) {
  EXPECT_EQ(4, NextNetSyncTransactionId(3));
  EXPECT_EQ(0xFE, NextNetSyncTransactionId(0xFD));
  EXPECT_EQ(1, NextNetSyncTransactionId(0xFE));
  EXPECT_EQ(1, NextNetSyncTransactionId(0xFF));
}

}  // namespace
