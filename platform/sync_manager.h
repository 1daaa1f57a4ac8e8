// The Sync Manager operations the conduit imports from SYNC20.dll (on Linux,
// libsync20.so from host/sync_manager) and the packed descriptor records it
// passes to them.
//
// Every operation returns 0 for success.  Descriptors are byte-packed and
// their multi-byte fields are in the desktop's (little-endian) order; the
// static_asserts below pin each offset.  Fields after the `buffer` pointer
// move in a 64-bit build, so their offsets are only pinned in 32-bit builds,
// which is what the shipping DLL is.  The ordinals by which Windows imports
// these operations are in SYNC20.def beside this file.
#ifndef KRV_PLATFORM_SYNC_MANAGER_H
#define KRV_PLATFORM_SYNC_MANAGER_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KRV_BUILDING_SYNC20)
#    define KRV_SYNC20_API __declspec(dllexport)
#  else
#    define KRV_SYNC20_API __declspec(dllimport)
#  endif
#else
#  define KRV_SYNC20_API __attribute__((visibility("default")))
#endif

// Open modes of OpenDatabase, and the flags of SyncCloseDBEx used at the
// end of every session.  Enumerators rather than macros, so that the names
// are the language's own in C and C++ alike.
enum {
  UploadOpenMode = 0xC0,
  DownloadOpenMode = 0x40,
  CloseDbFlags = 0x80
};

// The Sync Manager's "not found" result: the requested database, record or
// block does not exist.  ReadNextModifiedRecord answers it when no changed
// record is left, which tells that end apart from a failed read (any other
// nonzero result).  The value is the Sync Manager API's published error
// code for this case (its error class 0x4000 plus 3).
enum { SyncErrorNotFound = 0x4003 };

#pragma pack(push, 1)

// One record, reused for every record read or written.
typedef struct RecordDescriptor {
  uint8_t dbHandle;      // 0: the open database
  uint32_t recordId;     // 1: 0 for a new record; filled by reads
  uint16_t recordIndex;  // 5: index for ReadRecordByIndex
  uint8_t attributes;    // 7: 0 for writes; filled by reads
  int16_t category;      // 8: set for writes; filled by reads
  uint32_t spareField;   // 10: not given a value by the conduit
  uint32_t recordSize;   // 14: bytes of the record
  uint16_t bufferSize;   // 18: bytes of `buffer` (reads), record size (writes)
  uint8_t* buffer;       // 20: the record bytes
  uint32_t reserved;     // 24 (32-bit build): 0
} RecordDescriptor;

// The application info block of a database, read or written whole.
typedef struct AppInfoDescriptor {
  char dbName[32];       // 0: NUL-terminated database name
  uint16_t bufferSize;   // 32: bytes of `buffer`
  uint16_t dataSize;     // 34: bytes to write
  uint8_t* buffer;       // 36: the block
  uint32_t reserved;     // 40 (32-bit build): 0 for writes
} AppInfoDescriptor;

// What CreateDatabase needs; it fills dbHandle with the new, open database.
typedef struct CreateDbDescriptor {
  uint8_t dbHandle;      // 0
  uint32_t creator;      // 1
  uint32_t flags;        // 5
  uint8_t cardNo;        // 9
  char dbName[32];       // 10
  uint32_t dbType;       // 42
  uint16_t version;      // 46
} CreateDbDescriptor;

#pragma pack(pop)

#ifdef __cplusplus
static_assert(offsetof(RecordDescriptor, dbHandle) == 0, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, recordId) == 1, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, recordIndex) == 5, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, attributes) == 7, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, category) == 8, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, spareField) == 10, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, recordSize) == 14, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, bufferSize) == 18, "RecordDescriptor layout");
static_assert(offsetof(RecordDescriptor, buffer) == 20, "RecordDescriptor layout");
static_assert(offsetof(AppInfoDescriptor, dbName) == 0, "AppInfoDescriptor layout");
static_assert(offsetof(AppInfoDescriptor, bufferSize) == 32, "AppInfoDescriptor layout");
static_assert(offsetof(AppInfoDescriptor, dataSize) == 34, "AppInfoDescriptor layout");
static_assert(offsetof(AppInfoDescriptor, buffer) == 36, "AppInfoDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, dbHandle) == 0, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, creator) == 1, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, flags) == 5, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, cardNo) == 9, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, dbName) == 10, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, dbType) == 42, "CreateDbDescriptor layout");
static_assert(offsetof(CreateDbDescriptor, version) == 46, "CreateDbDescriptor layout");
static_assert(sizeof(CreateDbDescriptor) == 48, "CreateDbDescriptor size");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(offsetof(RecordDescriptor, reserved) == 24, "RecordDescriptor layout");
static_assert(sizeof(RecordDescriptor) == 28, "RecordDescriptor size");
static_assert(offsetof(AppInfoDescriptor, reserved) == 40, "AppInfoDescriptor layout");
static_assert(sizeof(AppInfoDescriptor) == 44, "AppInfoDescriptor size");
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Connects the conduit to the session; *connection receives its handle.
KRV_SYNC20_API int32_t ConnectConduit(uint32_t* connection);
// Ends the connection; the last Sync Manager call of a session.
KRV_SYNC20_API int32_t DisconnectConduit(uint32_t connection);
// Opens the database `name` on card `cardNo`; *dbHandle receives its handle.
KRV_SYNC20_API int32_t OpenDatabase(const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode);
// Creates the database the descriptor names and leaves it open under
// descriptor->dbHandle.
KRV_SYNC20_API int32_t CreateDatabase(CreateDbDescriptor* descriptor);
// *count receives the number of records of the open database.
KRV_SYNC20_API int32_t SyncGetDBRecordCount(uint8_t dbHandle, uint16_t* count);
// Reads the application info block into descriptor->buffer.
KRV_SYNC20_API int32_t ReadAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor);
// Replaces the application info block with descriptor->dataSize bytes.
KRV_SYNC20_API int32_t WriteAppInfoBlock(uint8_t dbHandle, AppInfoDescriptor* descriptor);
// Reads the record at descriptor->recordIndex.
KRV_SYNC20_API int32_t ReadRecordByIndex(RecordDescriptor* descriptor);
// Reads the next record changed on the handheld since the previous HotSync;
// nonzero when none is left.
KRV_SYNC20_API int32_t ReadNextModifiedRecord(RecordDescriptor* descriptor);
// Writes a record; recordId 0 appends a new one after the existing records.
KRV_SYNC20_API int32_t WriteRecord(RecordDescriptor* descriptor);
// Deletes every record of the database.
KRV_SYNC20_API int32_t DeleteAllRecords(uint8_t dbHandle);
// Clears the change marks of the records (they were uploaded).
KRV_SYNC20_API int32_t FinishUpload(uint8_t dbHandle);
// Ends a pass of work on the database.
KRV_SYNC20_API int32_t FinishPass(uint8_t dbHandle);
// Closes the database.
KRV_SYNC20_API int32_t SyncCloseDBEx(uint8_t dbHandle, uint8_t flags);
// Converts a 16-bit value from desktop to handheld (big-endian) order.
KRV_SYNC20_API uint16_t SyncHostToHHWord(uint16_t value);

#ifdef __cplusplus
}
#endif

#endif
