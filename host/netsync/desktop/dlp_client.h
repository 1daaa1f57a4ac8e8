// The desktop's side of a DLP conversation: sends one request at a time
// over a NetSyncLink whose handshake is done and waits for its answer.
#ifndef KRV_HOST_NETSYNC_DESKTOP_DLP_CLIENT_H
#define KRV_HOST_NETSYNC_DESKTOP_DLP_CLIENT_H

#include <stdint.h>

#include <vector>

#include "host/netsync/wire/dlp_commands.h"
#include "host/netsync/wire/net_sync_link.h"

class DlpClient {
 public:
  explicit DlpClient(NetSyncLink* link) : link_(link) {}

  // Sends `request` and decodes the answer into *response.  Returns
  // NetSyncOk when an answer to this request arrived (the handheld's own
  // error, if any, is response->errorCode); NetSyncUnexpected when the
  // answer carries another number or function; else the encoder's, link's
  // or decoder's status.  Requests are counted in requestCount().
  int Call(const DlpRequest& request, DlpResponse* response);

  uint32_t requestCount() const { return requestCount_; }

 private:
  NetSyncLink* link_;
  uint8_t nextId_ = kNetSyncFirstRequestId;
  uint32_t requestCount_ = 0;
  std::vector<uint8_t> payload_;
};

#endif
