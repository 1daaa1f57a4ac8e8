// LineFromRecordText over arbitrary records, and the round trip of the line
// it gives through RecordTextFromLine.  The first byte chooses the buffer's
// size (small buffers test the cut); the rest is the record.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/log_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint32_t bufferSize = data[0] < 200 ? data[0] : 2048;
  ++data;
  --size;
  // The record in a zero-filled buffer of exactly bufferSize bytes; a record
  // larger than the buffer is stated with its full size.
  uint8_t* buffer = static_cast<uint8_t*>(calloc(bufferSize > 0 ? bufferSize : 1, 1));
  memcpy(buffer, data, size < bufferSize ? size : bufferSize);
  uint32_t lineLength = 0xFFFFFFFF;
  int result = LineFromRecordText(buffer, bufferSize, static_cast<uint32_t>(size), LineBreaksKept, &lineLength);
  if (result == 0) {
    if (lineLength != 0) abort();
    if (size >= 3 && bufferSize >= 5) abort();  // a record of 3 bytes or more has a line
    free(buffer);
    return 0;
  }
  if (size < 3) abort();
  // The line, CR LF and a NUL fit; the line holds no NUL and ends with one.
  if (2 + lineLength + 3 > bufferSize) abort();
  if (memchr(buffer + 2, 0, lineLength) != nullptr) abort();
  if (buffer[2 + lineLength] != 0) abort();

  // Back to a record and to a line again: the same line.
  uint8_t* record = static_cast<uint8_t*>(calloc(lineLength + 3, 1));
  memcpy(record + 2, buffer + 2, lineLength);
  uint32_t recordSize = RecordTextFromLine(record, lineLength + 3, lineLength, 0x1234);
  if (recordSize != lineLength + 3) abort();
  uint32_t roomy = lineLength + 5;
  uint8_t* again = static_cast<uint8_t*>(calloc(roomy, 1));
  memcpy(again, record, recordSize);
  uint32_t againLength = 0;
  if (LineFromRecordText(again, roomy, recordSize, LineBreaksKept, &againLength) != 1) abort();
  if (againLength != lineLength || memcmp(again + 2, buffer + 2, lineLength) != 0) abort();
  free(again);
  free(record);
  free(buffer);
  return 0;
}
