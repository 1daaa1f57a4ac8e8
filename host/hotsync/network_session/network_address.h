// What the network commands share: reading an ADDRESS:PORT option and
// telling a network failure in words.
#ifndef KRV_HOST_HOTSYNC_NETWORK_SESSION_NETWORK_ADDRESS_H
#define KRV_HOST_HOTSYNC_NETWORK_SESSION_NETWORK_ADDRESS_H

#include <stdint.h>

#include <string>

struct NetworkAddress {
  std::string host;
  uint16_t port = 0;
};

// Reads "[HOST:]PORT" (HOST may be empty or absent: `defaultHost`; PORT may
// be absent only when `text` is empty: `defaultPort`; 0 only when
// `anyPort`: any free port).  Throws UsageError naming `option` when the
// text is not an address.
NetworkAddress ParseNetworkAddress(const std::string& text, const std::string& defaultHost, uint16_t defaultPort,
                                   const std::string& option, bool anyPort = false);

// A NetSyncStatus in words ("the other side closed the connection", ...).
std::string NetSyncStatusText(int status);

#endif
