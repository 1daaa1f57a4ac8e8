// The one line reader over the buffer of a desktop file (see line_reader.h
// for what it promises).
#include "platform/line_reader.h"

#include <string.h>

#include "platform/buffered_file.h"

const FileView DesktopFileView = {DesktopViewFile, DesktopSkipFile};
const FileView BackendFileView = {BufferedFileView, BufferedFileSkip};

void BeginLineReader(LineReader* reader, DesktopFile* file, const FileView* through) {
  reader->file = file;
  reader->through = through;
  reader->block = nullptr;
  reader->at = 0;
  reader->filled = 0;
  reader->atEnd = false;
  reader->failed = false;
  reader->failure = DesktopOk;
}

bool RefillLineReader(LineReader* reader) {
  if (reader->at < reader->filled) return true;
  if (reader->atEnd || reader->failed) return false;
  // The spent view is consumed first, so the file is read in place, a
  // buffer at a time, without a copy.
  if (reader->filled > 0) reader->through->skip(reader->file, reader->filled);
  reader->at = 0;
  reader->filled = 0;
  reader->block = nullptr;
  const uint8_t* bytes = nullptr;
  uint32_t available = 0;
  int status = reader->through->view(reader->file, &bytes, &available);
  if (status != DesktopOk) {
    reader->failed = true;
    reader->failure = status;
    return false;
  }
  if (available == 0) {
    reader->atEnd = true;
    return false;
  }
  reader->block = bytes;
  reader->filled = available;
  return true;
}

void ReleaseLineReader(LineReader* reader) {
  if (reader->at > 0) reader->through->skip(reader->file, reader->at);
  // What is left of the view is viewed again by the next fill.
  reader->block = nullptr;
  reader->at = 0;
  reader->filled = 0;
}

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
