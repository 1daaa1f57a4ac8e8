// Fuzzes the DLP answer decoders (every answer, chosen by the function byte
// in the input): any bytes are refused or decode to an answer whose
// encoding decodes and encodes to itself.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "host/netsync/wire/dlp_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DlpResponse response;
  if (DecodeDlpResponse(data, size, &response) != NetSyncOk) return 0;
  std::vector<uint8_t> encoded;
  if (EncodeDlpResponse(response, &encoded) != NetSyncOk) abort();
  DlpResponse again;
  if (DecodeDlpResponse(encoded.data(), encoded.size(), &again) != NetSyncOk) abort();
  if (again.body.index() != response.body.index() || again.errorCode != response.errorCode) abort();
  std::vector<uint8_t> reencoded;
  if (EncodeDlpResponse(again, &reencoded) != NetSyncOk || reencoded != encoded) abort();
  return 0;
}
