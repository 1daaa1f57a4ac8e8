// Fuzzes the DLP request decoders (every request form, chosen by the
// function byte and argument ids in the input): any bytes are refused or
// decode to a request whose encoding decodes and encodes to itself.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "host/netsync/wire/dlp_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DlpRequest request;
  if (DecodeDlpRequest(data, size, &request) != NetSyncOk) return 0;
  std::vector<uint8_t> encoded;
  if (EncodeDlpRequest(request, &encoded) != NetSyncOk) abort();
  DlpRequest again;
  if (DecodeDlpRequest(encoded.data(), encoded.size(), &again) != NetSyncOk) abort();
  if (again.index() != request.index()) abort();
  std::vector<uint8_t> reencoded;
  if (EncodeDlpRequest(again, &reencoded) != NetSyncOk || reencoded != encoded) abort();
  return 0;
}
