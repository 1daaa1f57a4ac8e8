// The host's choice of what stands behind the Sync Manager operations for a
// session: the virtual handheld's folder (the default), or a connected
// device whose operations the host supplies (handheld_operations.h: a
// handheld reached by network HotSync).  Not used by the conduit.
//
// With a device chosen, every operation still journals itself and checks the
// fault plan first (virtual_handheld.h), so a trace and planned faults work
// the same on a device; then, instead of the folder's databases, it calls the
// device's operation with the same arguments and returns its result.
// ConnectConduit and DisconnectConduit only open and close the connection
// (the device's own session is the host's business); the operations on
// databases still need a connection.  Handles, record ids, attributes and
// "not found" (SyncErrorNotFound) are the device's, which must answer as the
// virtual handheld does.
#ifndef KRV_HOST_SYNC_MANAGER_DEVICE_LINK_H
#define KRV_HOST_SYNC_MANAGER_DEVICE_LINK_H

#include "host/sync_manager/handheld_operations.h"

// Puts `device` behind the operations (it must outlive its use), or the
// virtual handheld again when `device` is null.  Drops any open connection
// (as ConnectConduit does); keeps the journal, the fault plan and the folder.
KRV_SYNC20_API void SyncManagerUseDevice(HandheldOperations* device);

#endif
