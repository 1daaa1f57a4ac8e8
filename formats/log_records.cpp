// Conversions between a transfer-file line and a KRVLog record.
#include "formats/log_records.h"

uint32_t RecordTextFromLine(uint8_t* record, uint32_t recordRoom, uint32_t lineLength,
                            uint16_t packedDateHH) {
  // The record needs its date word and the final NUL around the line.
  if (recordRoom < RecordTextOffset + 1) return 0;
  uint32_t length = lineLength;
  if (length > recordRoom - RecordTextOffset - 1) length = recordRoom - RecordTextOffset - 1;
  uint8_t* text = record + RecordTextOffset;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t byte = text[i];
    text[i] = byte == '\t' ? 0 : byte;  // without a branch: the compiler may do many bytes at once
  }
  text[length] = 0;
  // The word already stands in the handheld's order; its bytes are stored as
  // they lie in memory on the desktop (low byte first).
  record[0] = static_cast<uint8_t>(packedDateHH & 0xFF);
  record[1] = static_cast<uint8_t>(packedDateHH >> 8);
  return length + RecordTextOffset + 1;
}

// A CR or LF of a record's text as `breaks` asks: kept, or a space.
static uint8_t BreakAsAsked(uint8_t byte, int breaks) {
  bool lineBreak = byte == '\r' || byte == '\n';
  return lineBreak && breaks == LineBreaksToSpaces ? ' ' : byte;
}

int LineFromRecordText(uint8_t* buffer, uint32_t bufferSize, uint32_t recordSize, int breaks,
                       uint32_t* lineLength) {
  *lineLength = 0;
  if (recordSize < RecordTextOffset + 1) return 0;
  // Room for the line after the date word, then CR LF and a NUL.
  if (bufferSize < RecordTextOffset + 3) return 0;
  uint32_t maxLength = bufferSize - RecordTextOffset - 3;
  uint32_t size = recordSize < bufferSize ? recordSize : bufferSize;
  // Field separators: NULs among record bytes 2 to size - 2, within the room.
  uint32_t separatorsEnd = size - 1;
  if (separatorsEnd > RecordTextOffset + maxLength) separatorsEnd = RecordTextOffset + maxLength;
  // One pass without a branch per byte: separators stand at unforeseeable
  // places, and the compiler may then take many bytes at once.
  for (uint32_t i = RecordTextOffset; i < separatorsEnd; ++i) {
    uint8_t byte = buffer[i];
    buffer[i] = byte == 0 ? '\t' : BreakAsAsked(byte, breaks);
  }
  // The line ends at the first NUL left, and at the latest with the record.
  // No NUL is left before separatorsEnd, so the search starts there.
  uint32_t limit = size - RecordTextOffset;
  if (limit > maxLength) limit = maxLength;
  uint32_t length = separatorsEnd - RecordTextOffset;
  while (length < limit && buffer[RecordTextOffset + length] != 0) {
    buffer[RecordTextOffset + length] = BreakAsAsked(buffer[RecordTextOffset + length], breaks);
    ++length;
  }
  buffer[RecordTextOffset + length] = 0;
  *lineLength = length;
  return 1;
}
