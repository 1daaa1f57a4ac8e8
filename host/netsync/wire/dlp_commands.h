// The Desktop Link Protocol requests a desktop sends and the answers a
// handheld gives, as plain records, with one encoder and one decoder for
// each direction.
//
// Each request record names its function (kFunction) and the id of the
// argument that carries it (kArgumentId, 0 for requests without
// arguments); requests that share a function (ReadRecord by id or by index,
// CloseDB of one or all, FindDB by name, handle or type) are told apart by
// that id.  Answer records name their function the same way.  Byte fields
// the protocol reserves ("pad") are kept so that a decoded message encodes
// back to the same bytes.
//
// Decoders check every length and bound: bytes that do not form the
// message give NetSyncMalformed, never a read outside the payload.  They
// accept arguments they do not know (later protocol versions add some) and
// bytes after the fields they know inside an argument.
#ifndef KRV_HOST_NETSYNC_WIRE_DLP_COMMANDS_H
#define KRV_HOST_NETSYNC_WIRE_DLP_COMMANDS_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <variant>
#include <vector>

#include "host/netsync/wire/dlp_message.h"
#include "host/netsync/wire/wire_codec.h"

// ---- Values shared by several messages ----

// Open modes of OpenDB.
constexpr uint8_t kDlpOpenRead = 0x80;
constexpr uint8_t kDlpOpenWrite = 0x40;
constexpr uint8_t kDlpOpenExclusive = 0x20;
constexpr uint8_t kDlpOpenSecret = 0x10;
// Flags of ReadDBList (request) and of its answer.
constexpr uint8_t kDlpListRam = 0x80;
constexpr uint8_t kDlpListRom = 0x40;
constexpr uint8_t kDlpListMultiple = 0x20;
constexpr uint8_t kDlpListMore = 0x80;
// Flags of DeleteRecord.
constexpr uint8_t kDlpDeleteAll = 0x80;
constexpr uint8_t kDlpDeleteCategory = 0x40;
// WriteRecord's flags byte: the record's data is in the request.
constexpr uint8_t kDlpWriteRecordData = 0x80;
// Options of FindDB.
constexpr uint8_t kDlpFindAttributes = 0x80;
constexpr uint8_t kDlpFindSizes = 0x40;
constexpr uint8_t kDlpFindMaxRecordSize = 0x20;
// Which fields WriteUserInfo changes.
constexpr uint8_t kDlpUserIdField = 0x80;
constexpr uint8_t kDlpLastSyncPcField = 0x40;
constexpr uint8_t kDlpLastSyncDateField = 0x20;
constexpr uint8_t kDlpUserNameField = 0x10;
constexpr uint8_t kDlpViewerIdField = 0x08;
// ReadNextModifiedRec and ReadRecord's "to the end" byte count.
constexpr uint16_t kDlpWholeRecord = 0xFFFF;

// A database as ReadDBList and FindDB describe it.  On the wire it is
// preceded by its size (44 bytes of fields plus the name with its NUL,
// rounded up to an even size).
struct DlpDatabaseInfo {
  uint8_t miscFlags = 0;      // 0x80 excluded from sync, 0x40 in RAM
  uint16_t attributes = 0;    // the database header's attributes
  uint32_t type = 0;
  uint32_t creator = 0;
  uint16_t version = 0;
  uint32_t modificationNumber = 0;
  DlpDate created;
  DlpDate modified;
  DlpDate backedUp;
  uint16_t index = 0;
  std::string name;
};

// A memory card as ReadStorageInfo describes it (also size-prefixed,
// rounded up to even; its two names have no NUL).
struct DlpCardInfo {
  uint8_t cardNo = 0;
  uint16_t version = 0;
  DlpDate created;
  uint32_t romSize = 0;
  uint32_t ramSize = 0;
  uint32_t freeRam = 0;
  std::string name;
  std::string manufacturer;
};

// The network HotSync settings (ReadNetSyncInfo's answer, WriteNetSyncInfo's
// request).  Each text goes on the wire with its NUL and size, or as size 0
// when empty.
struct DlpNetSyncInfo {
  uint8_t lanSyncOn = 0;
  uint32_t reserved[4] = {0, 0, 0, 0};
  std::string hostName;
  std::string address;
  std::string subnetMask;
};

// ---- Requests ----

// Requests without arguments.
template <DlpFunction F>
struct DlpPlainRequest {
  static constexpr DlpFunction kFunction = F;
  static constexpr uint8_t kArgumentId = 0;
};
using DlpReadUserInfoRequest = DlpPlainRequest<DlpReadUserInfo>;
using DlpGetSysDateTimeRequest = DlpPlainRequest<DlpGetSysDateTime>;
using DlpOpenConduitRequest = DlpPlainRequest<DlpOpenConduit>;
using DlpReadNetSyncInfoRequest = DlpPlainRequest<DlpReadNetSyncInfo>;

// Requests whose one argument is an open database's handle.
template <DlpFunction F>
struct DlpHandleRequest {
  static constexpr DlpFunction kFunction = F;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
};
using DlpCloseDbRequest = DlpHandleRequest<DlpCloseDB>;
using DlpReadNextModifiedRecRequest = DlpHandleRequest<DlpReadNextModifiedRec>;
using DlpCleanUpDatabaseRequest = DlpHandleRequest<DlpCleanUpDatabase>;
using DlpResetSyncFlagsRequest = DlpHandleRequest<DlpResetSyncFlags>;
using DlpReadOpenDbInfoRequest = DlpHandleRequest<DlpReadOpenDBInfo>;
using DlpResetRecordIndexRequest = DlpHandleRequest<DlpResetRecordIndex>;

struct DlpWriteUserInfoRequest {
  static constexpr DlpFunction kFunction = DlpWriteUserInfo;
  static constexpr uint8_t kArgumentId = 0x20;
  uint32_t userId = 0;
  uint32_t viewerId = 0;
  uint32_t lastSyncPc = 0;
  DlpDate lastSyncDate;
  uint8_t modifyFlags = 0;  // kDlp...Field
  std::string userName;     // empty: sent as size 0
};

struct DlpReadSysInfoRequest {
  static constexpr DlpFunction kFunction = DlpReadSysInfo;
  static constexpr uint8_t kArgumentId = 0x20;
  uint16_t dlpMajor = 1;  // the protocol version the desktop speaks
  uint16_t dlpMinor = 4;
};

struct DlpSetSysDateTimeRequest {
  static constexpr DlpFunction kFunction = DlpSetSysDateTime;
  static constexpr uint8_t kArgumentId = 0x20;
  DlpDate dateTime;
};

struct DlpReadStorageInfoRequest {
  static constexpr DlpFunction kFunction = DlpReadStorageInfo;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t startCard = 0;
  uint8_t pad = 0;
};

struct DlpReadDbListRequest {
  static constexpr DlpFunction kFunction = DlpReadDBList;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t flags = kDlpListRam;
  uint8_t cardNo = 0;
  uint16_t startIndex = 0;
};

struct DlpOpenDbRequest {
  static constexpr DlpFunction kFunction = DlpOpenDB;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t cardNo = 0;
  uint8_t mode = kDlpOpenRead;
  std::string name;
};

struct DlpCreateDbRequest {
  static constexpr DlpFunction kFunction = DlpCreateDB;
  static constexpr uint8_t kArgumentId = 0x20;
  uint32_t creator = 0;
  uint32_t type = 0;
  uint8_t cardNo = 0;
  uint8_t pad = 0;
  uint16_t attributes = 0;
  uint16_t version = 0;
  std::string name;
};

struct DlpCloseAllDbsRequest {
  static constexpr DlpFunction kFunction = DlpCloseDB;
  static constexpr uint8_t kArgumentId = 0x21;
};

struct DlpDeleteDbRequest {
  static constexpr DlpFunction kFunction = DlpDeleteDB;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t cardNo = 0;
  uint8_t pad = 0;
  std::string name;
};

// ReadAppBlock / ReadSortBlock.
template <DlpFunction F>
struct DlpReadBlockRequest {
  static constexpr DlpFunction kFunction = F;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t pad = 0;
  uint16_t offset = 0;
  uint16_t count = kDlpWholeRecord;
};
using DlpReadAppBlockRequest = DlpReadBlockRequest<DlpReadAppBlock>;
using DlpReadSortBlockRequest = DlpReadBlockRequest<DlpReadSortBlock>;

// WriteAppBlock / WriteSortBlock (the data goes with a 16-bit size).
template <DlpFunction F>
struct DlpWriteBlockRequest {
  static constexpr DlpFunction kFunction = F;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t pad = 0;
  std::vector<uint8_t> data;
};
using DlpWriteAppBlockRequest = DlpWriteBlockRequest<DlpWriteAppBlock>;
using DlpWriteSortBlockRequest = DlpWriteBlockRequest<DlpWriteSortBlock>;

struct DlpReadRecordByIdRequest {
  static constexpr DlpFunction kFunction = DlpReadRecord;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t pad = 0;
  uint32_t recordId = 0;
  uint16_t offset = 0;
  uint16_t count = kDlpWholeRecord;
};

struct DlpReadRecordByIndexRequest {
  static constexpr DlpFunction kFunction = DlpReadRecord;
  static constexpr uint8_t kArgumentId = 0x21;
  uint8_t handle = 0;
  uint8_t pad = 0;
  uint16_t index = 0;
  uint16_t offset = 0;
  uint16_t count = kDlpWholeRecord;
};

struct DlpWriteRecordRequest {
  static constexpr DlpFunction kFunction = DlpWriteRecord;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t flags = kDlpWriteRecordData;
  uint32_t recordId = 0;  // 0: a new record
  uint8_t attributes = 0;
  uint8_t category = 0;
  std::vector<uint8_t> data;
};

// One record by id (flags 0), every record (kDlpDeleteAll) or the records
// of the category in recordId's low byte (kDlpDeleteCategory).
struct DlpDeleteRecordRequest {
  static constexpr DlpFunction kFunction = DlpDeleteRecord;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t flags = 0;
  uint32_t recordId = 0;
};

struct DlpAddSyncLogEntryRequest {
  static constexpr DlpFunction kFunction = DlpAddSyncLogEntry;
  static constexpr uint8_t kArgumentId = 0x20;
  std::string text;
};

struct DlpEndOfSyncRequest {
  static constexpr DlpFunction kFunction = DlpEndOfSync;
  static constexpr uint8_t kArgumentId = 0x20;
  uint16_t status = 0;  // 0 normal, 1 out of memory, 2 cancelled, 3 other, 4 incompatible
};

struct DlpReadRecordIdListRequest {
  static constexpr DlpFunction kFunction = DlpReadRecordIDList;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t handle = 0;
  uint8_t flags = 0;  // 0x80: let the application sort first
  uint16_t startIndex = 0;
  uint16_t maxCount = 0;
};

struct DlpWriteNetSyncInfoRequest {
  static constexpr DlpFunction kFunction = DlpWriteNetSyncInfo;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t modifyFlags = 0;  // 0x80 LAN sync, 0x40 host name, 0x20 address, 0x10 mask
  DlpNetSyncInfo info;
};

struct DlpFindDbByNameRequest {
  static constexpr DlpFunction kFunction = DlpFindDB;
  static constexpr uint8_t kArgumentId = 0x20;
  uint8_t options = 0;
  uint8_t cardNo = 0;
  std::string name;
};

struct DlpFindDbByHandleRequest {
  static constexpr DlpFunction kFunction = DlpFindDB;
  static constexpr uint8_t kArgumentId = 0x21;
  uint8_t options = 0;
  uint8_t handle = 0;
};

struct DlpFindDbByTypeCreatorRequest {
  static constexpr DlpFunction kFunction = DlpFindDB;
  static constexpr uint8_t kArgumentId = 0x22;
  uint8_t options = 0;
  uint8_t searchFlags = 0;  // 0x80 new search, 0x40 latest version only
  uint32_t type = 0;
  uint32_t creator = 0;
};

using DlpRequest = std::variant<
    DlpReadUserInfoRequest, DlpWriteUserInfoRequest, DlpReadSysInfoRequest, DlpGetSysDateTimeRequest,
    DlpSetSysDateTimeRequest, DlpReadStorageInfoRequest, DlpReadDbListRequest, DlpOpenDbRequest,
    DlpCreateDbRequest, DlpCloseDbRequest, DlpCloseAllDbsRequest, DlpDeleteDbRequest, DlpReadAppBlockRequest,
    DlpWriteAppBlockRequest, DlpReadSortBlockRequest, DlpWriteSortBlockRequest, DlpReadNextModifiedRecRequest,
    DlpReadRecordByIdRequest, DlpReadRecordByIndexRequest, DlpWriteRecordRequest, DlpDeleteRecordRequest,
    DlpCleanUpDatabaseRequest, DlpResetSyncFlagsRequest, DlpAddSyncLogEntryRequest, DlpReadOpenDbInfoRequest,
    DlpOpenConduitRequest, DlpEndOfSyncRequest, DlpResetRecordIndexRequest, DlpReadRecordIdListRequest,
    DlpReadNetSyncInfoRequest, DlpWriteNetSyncInfoRequest, DlpFindDbByNameRequest, DlpFindDbByHandleRequest,
    DlpFindDbByTypeCreatorRequest>;

// ---- Answers ----

struct DlpUserInfo {
  static constexpr DlpFunction kFunction = DlpReadUserInfo;
  uint32_t userId = 0;
  uint32_t viewerId = 0;
  uint32_t lastSyncPc = 0;
  DlpDate successfulSyncDate;
  DlpDate lastSyncDate;
  std::string userName;           // sent with its NUL, or size 0 when empty
  std::vector<uint8_t> password;  // the encrypted password, if any
};

struct DlpSysInfo {
  static constexpr DlpFunction kFunction = DlpReadSysInfo;
  uint32_t romVersion = 0;
  uint32_t localizationId = 0;
  uint8_t pad = 0;
  std::vector<uint8_t> productId;
  bool hasVersions = false;  // the second argument (protocol 1.2 and later)
  uint16_t dlpMajor = 0;
  uint16_t dlpMinor = 0;
  uint16_t compatibleMajor = 0;
  uint16_t compatibleMinor = 0;
  uint32_t maxRecordSize = 0;
};

struct DlpSysDateTime {
  static constexpr DlpFunction kFunction = DlpGetSysDateTime;
  DlpDate dateTime;
};

struct DlpStorageInfo {
  static constexpr DlpFunction kFunction = DlpReadStorageInfo;
  uint8_t lastCard = 0;
  uint8_t more = 0;
  uint8_t pad = 0;
  std::vector<DlpCardInfo> cards;
  bool hasDatabaseCounts = false;  // the second argument
  uint16_t romDatabaseCount = 0;
  uint16_t ramDatabaseCount = 0;
  uint32_t reserved[4] = {0, 0, 0, 0};
};

struct DlpDatabaseList {
  static constexpr DlpFunction kFunction = DlpReadDBList;
  uint16_t lastIndex = 0;
  uint8_t flags = 0;  // kDlpListMore: ask again from lastIndex + 1
  std::vector<DlpDatabaseInfo> databases;
};

// OpenDB's and CreateDB's answer.
template <DlpFunction F>
struct DlpHandleAnswer {
  static constexpr DlpFunction kFunction = F;
  uint8_t handle = 0;
};
using DlpOpenDbAnswer = DlpHandleAnswer<DlpOpenDB>;
using DlpCreateDbAnswer = DlpHandleAnswer<DlpCreateDB>;

// ReadAppBlock's and ReadSortBlock's answer.
template <DlpFunction F>
struct DlpBlockAnswer {
  static constexpr DlpFunction kFunction = F;
  uint16_t blockSize = 0;  // the whole block's size
  std::vector<uint8_t> data;
};
using DlpAppBlockAnswer = DlpBlockAnswer<DlpReadAppBlock>;
using DlpSortBlockAnswer = DlpBlockAnswer<DlpReadSortBlock>;

// ReadRecord's and ReadNextModifiedRec's answer.
template <DlpFunction F>
struct DlpRecordAnswer {
  static constexpr DlpFunction kFunction = F;
  uint32_t recordId = 0;
  uint16_t index = 0;
  uint16_t size = 0;  // the whole record's size
  uint8_t attributes = 0;
  uint8_t category = 0;
  std::vector<uint8_t> data;
};
using DlpReadRecordAnswer = DlpRecordAnswer<DlpReadRecord>;
using DlpModifiedRecordAnswer = DlpRecordAnswer<DlpReadNextModifiedRec>;

struct DlpWriteRecordAnswer {
  static constexpr DlpFunction kFunction = DlpWriteRecord;
  uint32_t recordId = 0;
};

struct DlpOpenDbInfo {
  static constexpr DlpFunction kFunction = DlpReadOpenDBInfo;
  uint16_t recordCount = 0;
};

struct DlpRecordIdList {
  static constexpr DlpFunction kFunction = DlpReadRecordIDList;
  std::vector<uint32_t> recordIds;
};

struct DlpNetSyncInfoAnswer {
  static constexpr DlpFunction kFunction = DlpReadNetSyncInfo;
  uint8_t pad = 0;
  DlpNetSyncInfo info;
};

struct DlpFindDbAnswer {
  static constexpr DlpFunction kFunction = DlpFindDB;
  bool hasInfo = false;  // asked with kDlpFindAttributes
  uint8_t cardNo = 0;
  uint8_t pad = 0;
  uint32_t localId = 0;
  uint32_t openRef = 0;
  DlpDatabaseInfo info;
  bool hasSizes = false;  // asked with kDlpFindSizes or kDlpFindMaxRecordSize
  uint32_t recordCount = 0;
  uint32_t totalBytes = 0;
  uint32_t dataBytes = 0;
  bool hasBlockSizes = false;  // found by handle
  uint32_t appBlockSize = 0;
  uint32_t sortBlockSize = 0;
  uint32_t maxRecordSize = 0;
};

using DlpAnswerBody = std::variant<
    std::monostate, DlpUserInfo, DlpSysInfo, DlpSysDateTime, DlpStorageInfo, DlpDatabaseList, DlpOpenDbAnswer,
    DlpCreateDbAnswer, DlpAppBlockAnswer, DlpSortBlockAnswer, DlpReadRecordAnswer, DlpModifiedRecordAnswer,
    DlpWriteRecordAnswer, DlpOpenDbInfo, DlpRecordIdList, DlpNetSyncInfoAnswer, DlpFindDbAnswer>;

// An answer: its function, the handheld's error code and, when the code is
// 0 and the function gives a result, that result (else std::monostate).
struct DlpResponse {
  uint8_t function = 0;
  uint16_t errorCode = 0;
  DlpAnswerBody body;
};

// The function a request calls.
DlpFunction DlpRequestFunction(const DlpRequest& request);

// Replaces *payload with the request's bytes.  Returns NetSyncOk, or
// NetSyncCannotEncode for a value the wire cannot carry (a text with a NUL,
// a length over its field).
int EncodeDlpRequest(const DlpRequest& request, std::vector<uint8_t>* payload);

// Decodes a request payload.  Returns NetSyncOk; NetSyncMalformed for bytes
// that do not form the request; NetSyncUnsupported for a function (or form)
// this library does not know.  *request is left default on failure.
int DecodeDlpRequest(const uint8_t* payload, size_t size, DlpRequest* request);

// Replaces *payload with the answer's bytes.  An answer with a nonzero
// error code carries no arguments.  Returns NetSyncOk, or
// NetSyncCannotEncode (also for a body of another function).
int EncodeDlpResponse(const DlpResponse& response, std::vector<uint8_t>* payload);

// Decodes an answer payload.  An answer with an error code, or of a
// function without a result, gets std::monostate.  Returns NetSyncOk or
// NetSyncMalformed.
int DecodeDlpResponse(const uint8_t* payload, size_t size, DlpResponse* response);

#endif
