// ADDRESS:PORT options and network failures in words.
#include "host/hotsync/network_session/network_address.h"

#include <stdlib.h>

#include "host/hotsync/home/usage_error.h"
#include "host/netsync/wire/netsync_status.h"

NetworkAddress ParseNetworkAddress(const std::string& text, const std::string& defaultHost, uint16_t defaultPort,
                                   const std::string& option, bool anyPort) {
  NetworkAddress address;
  address.host = defaultHost;
  address.port = defaultPort;
  if (text.empty()) return address;
  size_t colon = text.rfind(':');
  std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
  if (colon != std::string::npos && colon > 0) address.host = text.substr(0, colon);
  char* end = nullptr;
  // An empty port, as in "host:", becomes -1 so that the range check below rejects it.
  long parsed = port.empty() ? -1 : strtol(port.c_str(), &end, 10);
  // A port with trailing characters, like "80x", stops strtol before the end and is rejected; 0
  // passes only when anyPort is set.
  if (port.empty() || *end != '\0' || parsed < (anyPort ? 0 : 1) || parsed > 65535) {
    throw UsageError(option + " takes [ADDRESS:]PORT with a port from 1 to 65535, not '" + text + "'");
  }
  address.port = static_cast<uint16_t>(parsed);
  return address;
}

std::string NetSyncStatusText(int status) {
  switch (status) {
    case NetSyncOk: return "no error";
    case NetSyncMalformed: return "the other side sent bytes that are not a HotSync packet";
    case NetSyncTooLarge: return "the other side sent a packet larger than any HotSync packet";
    case NetSyncUnexpected: return "the other side sent a packet out of turn";
    case NetSyncClosed: return "the other side closed the connection";
    case NetSyncIoError: return "the connection failed or stalled past the time limit";
    case NetSyncUnsupported: return "the other side asked for something this desktop does not know";
    case NetSyncCannotEncode: return "a value could not be sent";
    // A status with no words of its own is shown as its number.
    default: return "network status " + std::to_string(status);
  }
}
