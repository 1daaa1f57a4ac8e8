// The envelope of Desktop Link Protocol (DLP) messages: a request's function
// and arguments, an answer's function, error code and arguments, and the
// numbers the protocol gives to functions and errors.
//
// A request payload is: function (1 byte), argument count (1 byte), the
// arguments.  An answer payload is: function | 0x80, argument count, error
// code (16-bit big-endian), the arguments.  Each argument is a header and
// its bytes; the header's top two bits give its form:
//   00  tiny:  id, length (1 byte)                      up to 255 bytes
//   10  small: id | 0x80, 0, length (2 bytes)           up to 65535 bytes
//   01  long:  id | 0x40, 0, length (4 bytes)           beyond
// and its low six bits the argument's id (0x20 for the first argument of a
// request's usual form, 0x21, 0x22 ... for the others or for other forms).
// Encoders always use the smallest form, as Palm OS does.
#ifndef KRV_HOST_NETSYNC_WIRE_DLP_MESSAGE_H
#define KRV_HOST_NETSYNC_WIRE_DLP_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "host/netsync/wire/netsync_status.h"

// Function numbers of the requests this library speaks.
enum DlpFunction : uint8_t {
  DlpReadUserInfo = 0x10,
  DlpWriteUserInfo = 0x11,
  DlpReadSysInfo = 0x12,
  DlpGetSysDateTime = 0x13,
  DlpSetSysDateTime = 0x14,
  DlpReadStorageInfo = 0x15,
  DlpReadDBList = 0x16,
  DlpOpenDB = 0x17,
  DlpCreateDB = 0x18,
  DlpCloseDB = 0x19,
  DlpDeleteDB = 0x1A,
  DlpReadAppBlock = 0x1B,
  DlpWriteAppBlock = 0x1C,
  DlpReadSortBlock = 0x1D,
  DlpWriteSortBlock = 0x1E,
  DlpReadNextModifiedRec = 0x1F,
  DlpReadRecord = 0x20,
  DlpWriteRecord = 0x21,
  DlpDeleteRecord = 0x22,
  DlpCleanUpDatabase = 0x26,
  DlpResetSyncFlags = 0x27,
  DlpAddSyncLogEntry = 0x2A,
  DlpReadOpenDBInfo = 0x2B,
  DlpOpenConduit = 0x2E,
  DlpEndOfSync = 0x2F,
  DlpResetRecordIndex = 0x30,
  DlpReadRecordIDList = 0x31,
  DlpReadNetSyncInfo = 0x36,
  DlpWriteNetSyncInfo = 0x37,
  DlpFindDB = 0x39,
};

// Error codes a handheld answers with (0 is success).
enum DlpError : uint16_t {
  DlpErrorNone = 0,
  DlpErrorSystem = 1,
  DlpErrorIllegalRequest = 2,
  DlpErrorMemory = 3,
  DlpErrorParameter = 4,
  DlpErrorNotFound = 5,
  DlpErrorNoneOpen = 6,
  DlpErrorDatabaseOpen = 7,
  DlpErrorTooManyOpen = 8,
  DlpErrorAlreadyExists = 9,
  DlpErrorCannotOpen = 10,
  DlpErrorRecordDeleted = 11,
  DlpErrorRecordBusy = 12,
  DlpErrorNotSupported = 13,
  DlpErrorUnused = 14,
  DlpErrorReadOnly = 15,
  DlpErrorNotEnoughSpace = 16,
  DlpErrorLimitExceeded = 17,
  DlpErrorCancelSync = 18,
  DlpErrorBadWrapper = 19,
  DlpErrorArgumentMissing = 20,
  DlpErrorArgumentSize = 21,
};

constexpr uint8_t kDlpResponseFlag = 0x80;
constexpr uint8_t kDlpFirstArgumentId = 0x20;

// One argument as it lies in a payload (data points into the payload).
struct DlpArgument {
  uint8_t id = 0;
  const uint8_t* data = nullptr;
  uint32_t size = 0;
};

// A request or answer split into its parts; the arguments point into the
// payload it was decoded from, which must outlive it.
struct DlpEnvelope {
  uint8_t function = 0;      // without the answer flag
  bool isResponse = false;
  uint16_t errorCode = 0;    // answers only
  std::vector<DlpArgument> arguments;
};

// Splits a request (isResponse false) or answer payload.  Returns NetSyncOk,
// or NetSyncMalformed when the payload is shorter than its header, an
// answer lacks the 0x80 flag (or a request has it), an argument header or
// its bytes run past the payload, an argument uses the unknown form 11, or
// bytes are left after the last argument.
int DecodeDlpEnvelope(const uint8_t* payload, size_t size, bool isResponse, DlpEnvelope* envelope);

// Appends one argument (header in its smallest form, then the bytes).
void AppendDlpArgument(std::vector<uint8_t>* out, uint8_t id, const uint8_t* data, size_t size);

#endif
