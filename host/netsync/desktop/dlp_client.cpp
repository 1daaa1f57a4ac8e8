// Request and answer over a network HotSync link.
#include "host/netsync/desktop/dlp_client.h"

int DlpClient::Call(const DlpRequest& request, DlpResponse* response) {
  *response = DlpResponse();
  int status = EncodeDlpRequest(request, &payload_);
  if (status != NetSyncOk) return status;
  uint8_t id = nextId_;
  // The number advances before sending, so even a failed send leaves the next request with a new
  // number.
  nextId_ = NextNetSyncTransactionId(nextId_);
  // The count includes requests whose send or answer failed, as long as encoding succeeded.
  ++requestCount_;
  status = link_->Send(id, payload_);
  if (status != NetSyncOk) return status;
  NetSyncPacket packet;
  status = link_->Receive(&packet);
  if (status != NetSyncOk) return status;
  if (packet.transactionId != id) return NetSyncUnexpected;
  status = DecodeDlpResponse(packet.payload.data(), packet.payload.size(), response);
  if (status != NetSyncOk) return status;
  if (response->function != DlpRequestFunction(request)) return NetSyncUnexpected;
  return NetSyncOk;
}
