// The host's queries: display name, version and conduit information.
#include "conduit/conduit_info.h"

#include <string.h>

void* instanceHandle = nullptr;

// Zero-fills `size` bytes of `out` and copies the display name, cut to
// size - 1 characters.  Nothing is written when size is 0.
static void CopyDisplayName(char* out, uint32_t size) {
  if (size == 0) return;
  memset(out, 0, size);
  uint32_t length = static_cast<uint32_t>(sizeof ConduitDisplayName - 1);
  if (length > size - 1) length = size - 1;
  memcpy(out, ConduitDisplayName, length);
}

int32_t FillConduitName(char* buffer, uint16_t length) {
  if (buffer == nullptr) return 0;
  CopyDisplayName(buffer, length);
  return 0;
}

int32_t AnswerConduitInfo(int32_t kind, const ConduitInfoRequest* request, void* output,
                          const uint32_t* outputSize) {
  if (output == nullptr) return ErrInfoNoOutput;
  if (outputSize == nullptr) return ErrInfoNoOutputSize;
  switch (kind) {
    case ConduitInfoName:
      if (request == nullptr) return ErrInfoNoRequest;
      if (request->version != 1 || request->size != 80) return ErrInfoBadRequest;
      CopyDisplayName(static_cast<char*>(output), *outputSize);
      return 0;
    case ConduitInfoFixedNumber:
    case ConduitInfoDefaultAction: {
      if (*outputSize != 4) return ErrInfoOutputSize;
      uint32_t answer = kind == ConduitInfoFixedNumber ? ConduitFixedNumber : ConduitDefaultAction;
      memcpy(output, &answer, sizeof answer);
      return 0;
    }
    default:
      return ErrInfoKindUnknown;
  }
}
