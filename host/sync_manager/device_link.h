// The host's choice of what stands behind the Sync Manager operations for a
// session: the virtual handheld's folder (the default), or a connected
// device whose operations the host supplies (a handheld reached by network
// HotSync).  Not used by the conduit.
//
// With a device chosen, every operation still journals itself and checks the
// fault plan first (virtual_handheld.h), so a trace and planned faults work
// the same on a device; then, instead of the folder's databases, it calls the
// device's function for it with the same arguments and returns its result.
// ConnectConduit and DisconnectConduit only open and close the connection
// (the device's own session is the host's business); the operations on
// databases still need a connection.  Handles, record ids, attributes and
// "not found" (SyncErrorNotFound) are the device's, which must answer as the
// virtual handheld does.
#ifndef KRV_HOST_SYNC_MANAGER_DEVICE_LINK_H
#define KRV_HOST_SYNC_MANAGER_DEVICE_LINK_H

#include <stdint.h>

#include "platform/sync_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// A device's Sync Manager operations; each gets `context` first.  Every
// function must be set.
typedef struct SyncDeviceLink {
  void* context;
  int32_t (*openDatabase)(void* context, const char* name, int32_t cardNo, uint8_t* dbHandle, int32_t mode);
  int32_t (*createDatabase)(void* context, CreateDbDescriptor* descriptor);
  int32_t (*closeDatabase)(void* context, uint8_t dbHandle, uint8_t flags);
  int32_t (*getRecordCount)(void* context, uint8_t dbHandle, uint16_t* count);
  int32_t (*readAppInfoBlock)(void* context, uint8_t dbHandle, AppInfoDescriptor* descriptor);
  int32_t (*writeAppInfoBlock)(void* context, uint8_t dbHandle, AppInfoDescriptor* descriptor);
  int32_t (*readRecordByIndex)(void* context, RecordDescriptor* descriptor);
  int32_t (*readNextModifiedRecord)(void* context, RecordDescriptor* descriptor);
  int32_t (*writeRecord)(void* context, RecordDescriptor* descriptor);
  int32_t (*deleteAllRecords)(void* context, uint8_t dbHandle);
  int32_t (*finishUpload)(void* context, uint8_t dbHandle);
  int32_t (*finishPass)(void* context, uint8_t dbHandle);
} SyncDeviceLink;

// Puts `device` (copied) behind the operations, or the virtual handheld
// again when `device` is null.  Drops any open connection (as
// ConnectConduit does); keeps the journal, the fault plan and the folder.
// Returns 0, or VirtualHandheldBadArgument when a function is missing.
KRV_SYNC20_API int32_t SyncManagerUseDevice(const SyncDeviceLink* device);

#ifdef __cplusplus
}
#endif

#endif
