// What a request to a handheld connected by network HotSync came to, as the
// desktop's side of the network code returns it, and its one mapping to the
// Sync Manager's integer codes, which the conduit sees through the
// operations of handheld_operations.h.
//
// The integer codes, unchanged from what the conduit has always been given:
// 0 for success; SyncErrorNotFound when the handheld answers "not found";
// kNetworkBadArgumentCode for a null pointer or a size the descriptor does
// not hold; kNetworkDeviceErrorCode plus the handheld's DLP error code for
// its other errors; kNetworkLinkErrorCode plus the NetSyncStatus when the
// connection fails.
#ifndef KRV_HOST_NETSYNC_DESKTOP_NETWORK_RESULT_H
#define KRV_HOST_NETSYNC_DESKTOP_NETWORK_RESULT_H

#include <stdint.h>

#include "host/netsync/wire/netsync_status.h"

enum class NetworkOutcome : uint8_t {
  Ok,
  NotFound,     // no such database, record or block; no changed record left
  BadArgument,  // a null pointer, or a value the request cannot carry
  DeviceError,  // the handheld refused: `detail` is its DLP error code
  LinkError,    // the connection failed: `detail` is the NetSyncStatus
};

struct [[nodiscard]] NetworkResult {
  NetworkOutcome outcome = NetworkOutcome::Ok;
  uint16_t detail = 0;

  bool ok() const { return outcome == NetworkOutcome::Ok; }
  static NetworkResult Of(NetworkOutcome outcome, uint16_t detail = 0) {
    NetworkResult result;
    result.outcome = outcome;
    result.detail = detail;
    return result;
  }
  static NetworkResult Link(NetSyncStatus status) {
    return Of(NetworkOutcome::LinkError, static_cast<uint16_t>(status));
  }
};

constexpr int32_t kNetworkBadArgumentCode = 0x4080;
constexpr int32_t kNetworkDeviceErrorCode = 0x4100;  // + the DLP error code
constexpr int32_t kNetworkLinkErrorCode = 0x4200;    // + the NetSyncStatus

// The Sync Manager's code for `result`.
int32_t SyncManagerCode(NetworkResult result);
// The result a Sync Manager code of a network handheld's operation stands
// for: the reverse of SyncManagerCode (a code it does not give reads as a
// device error 0).
NetworkResult NetworkResultOfCode(int32_t code);

#endif
