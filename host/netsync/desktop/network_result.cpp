// The one mapping between network results and the Sync Manager's codes.
#include "host/netsync/desktop/network_result.h"

#include "platform/sync_manager.h"

// Codes add detail to a base value. For example, a device error with detail 5 gives 0x4105, and a
// link error with NetSyncStatus 3 gives 0x4203.
int32_t SyncManagerCode(NetworkResult result) {
  switch (result.outcome) {
    case NetworkOutcome::Ok:
      return 0;
    case NetworkOutcome::NotFound:
      return SyncErrorNotFound;
    case NetworkOutcome::BadArgument:
      return kNetworkBadArgumentCode;
    case NetworkOutcome::DeviceError:
      return kNetworkDeviceErrorCode + result.detail;
    case NetworkOutcome::LinkError:
      return kNetworkLinkErrorCode + result.detail;
  }
  // Reached only for an outcome value outside the enum's named cases.
  return kNetworkBadArgumentCode;
}

NetworkResult NetworkResultOfCode(int32_t code) {
  if (code == 0) return NetworkResult();
  if (code == SyncErrorNotFound) return NetworkResult::Of(NetworkOutcome::NotFound);
  if (code == kNetworkBadArgumentCode) return NetworkResult::Of(NetworkOutcome::BadArgument);
  // The link range is tested first. It begins where the device range ends, so device codes are
  // 0x4100 to 0x41FF.
  if (code >= kNetworkLinkErrorCode && code <= kNetworkLinkErrorCode + 0xFF) {
    return NetworkResult::Of(NetworkOutcome::LinkError, static_cast<uint16_t>(code - kNetworkLinkErrorCode));
  }
  if (code >= kNetworkDeviceErrorCode && code < kNetworkLinkErrorCode) {
    return NetworkResult::Of(NetworkOutcome::DeviceError, static_cast<uint16_t>(code - kNetworkDeviceErrorCode));
  }
  // Any other nonzero code reads as DeviceError with detail 0.
  return NetworkResult::Of(NetworkOutcome::DeviceError);
}
