// The one line reader over the buffer of a desktop file (see line_reader.h
// for what it promises).
#include "platform/line_reader.h"

LineRead ReadLfLine(LineReader* reader, char* line, uint32_t capacity, bool strict, uint32_t* length,
                    LfLineEnd* ending) {
  uint32_t kept = 0;
  bool any = false;
  *length = 0;
  *ending = LfLineEnd::FileEnd;
  while (FillLineReader(reader)) {
    any = true;
    const uint8_t* bytes = reader->block + reader->at;
    uint32_t available = reader->filled - reader->at;
    uint32_t i = 0;
    for (; i < available; ++i) {
      uint8_t c = bytes[i];
      if (c == '\n') {
        *ending = LfLineEnd::Lf;
        break;
      }
      if (strict && c == '\0') {
        *ending = LfLineEnd::Nul;
        break;
      }
      if (kept < capacity) {
        line[kept++] = static_cast<char>(c);
      } else if (strict) {
        *ending = LfLineEnd::TooLong;
        break;
      }
    }
    if (i < available) {
      reader->at += i + 1;  // the byte that ended the line is consumed
      *length = kept;
      return LineRead::Line;
    }
    reader->at += available;
  }
  if (reader->failed) return LineRead::Failed;
  *length = kept;
  return any ? LineRead::Line : LineRead::End;
}
