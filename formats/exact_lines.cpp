// The byte-exact line path of the transfer file (see exact_lines.h).
#include "formats/exact_lines.h"

#include <string.h>

#include "formats/text_lines.h"

// Whether bytes[0, length) hold a control character.
static bool HasControlCharacter(const uint8_t* bytes, uint32_t length) {
  // Without a branch per byte, so that the compiler may test many at once.
  uint8_t found = 0;
  for (uint32_t i = 0; i < length; ++i) found |= static_cast<uint8_t>(IsControlCharacter(bytes[i]));
  return found != 0;
}

// Where the first CR or LF lies among bytes[0, length), or `length`.
static uint32_t LineEndIn(const uint8_t* bytes, uint32_t length) {
  const void* cr = memchr(bytes, '\r', length);
  uint32_t end = cr != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(cr) - bytes) : length;
  const void* lf = memchr(bytes, '\n', end);
  return lf != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(lf) - bytes) : end;
}

// After a CR: takes the LF that follows it, if any.  Returns whether one
// was taken.
static bool TakeLfAfterCr(LineReader* source) {
  if (FillLineReader(source) && source->block[source->at] == '\n') {
    ++source->at;
    return true;
  }
  return false;
}

void BeginExactLines(LineReader* reader, DesktopFile* file) { BeginLineReader(reader, file, &DesktopFileView); }

// What reading a head gave: a line when bytes came and every read
// succeeded.
static LineRead HeadRead(const LineReader* source, uint32_t length) {
  if (source->failed) return LineRead::Failed;
  return length == 0 ? LineRead::End : LineRead::Line;
}

LineRead ReadExactLineHead(LineReader* source, ExactLineHead* line) {
  line->whole = false;
  line->ended = false;
  // Locals, not the records' fields: a byte stored through a pointer could
  // be any of them, which would make the compiler reload each at every byte.
  uint32_t length = 0;
  while (length < ExactLineHeadSize) {
    if (!FillLineReader(source)) {
      line->whole = true;  // the file ended (or a read failed) inside the line
      break;
    }
    const uint8_t* bytes = source->block + source->at;
    uint32_t available = source->filled - source->at;
    uint32_t wanted = ExactLineHeadSize - length;
    uint32_t scan = available < wanted ? available : wanted;
    uint32_t end = LineEndIn(bytes, scan);
    bool lineEnd = end < scan;
    uint32_t taken = lineEnd ? end + 1 : scan;
    memcpy(line->bytes + length, bytes, taken);
    length += taken;
    source->at += taken;
    if (lineEnd) {
      // `bytes` has room for the LF of a CR LF beyond ExactLineHeadSize.
      if (bytes[end] == '\r' && TakeLfAfterCr(source)) line->bytes[length++] = '\n';
      line->whole = true;
      line->ended = true;
      break;
    }
  }
  line->length = length;
  // The text a line reader would see: up to CR or NUL, controls dropped.
  // Most lines hold no control character before their end: one copy.
  uint32_t textEnd = line->ended ? LineEndIn(line->bytes, length) : length;
  if (!HasControlCharacter(line->bytes, textEnd)) {
    memcpy(line->text, line->bytes, textEnd);
    line->text[textEnd] = '\0';
    return HeadRead(source, length);
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = line->bytes[i];
    if (c == '\r' || c == '\0') break;
    line->text[kept] = static_cast<char>(c);
    kept += IsControlCharacter(c) ? 0 : 1;
  }
  line->text[kept] = '\0';
  return HeadRead(source, length);
}

LineRead FinishExactLine(LineReader* source, ExactLineHead* line, LineSink* sink) {
  if (sink != nullptr) SinkPut(sink, line->bytes, line->length);
  while (!line->whole) {
    if (!FillLineReader(source)) break;
    const uint8_t* bytes = source->block + source->at;
    uint32_t available = source->filled - source->at;
    uint32_t i = 0;
    while (i < available && bytes[i] != '\n' && bytes[i] != '\r') ++i;
    if (i == available) {
      if (sink != nullptr) SinkPut(sink, bytes, available);
      source->at += available;
      continue;
    }
    bool cr = bytes[i] == '\r';
    if (sink != nullptr) SinkPut(sink, bytes, i + 1);
    source->at += i + 1;
    if (cr && TakeLfAfterCr(source) && sink != nullptr) SinkPut(sink, "\n", 1);
    line->whole = true;
    line->ended = true;
  }
  if (source->failed) return LineRead::Failed;
  if (!line->ended && sink != nullptr) SinkPut(sink, "\r\n", 2);
  return LineRead::Line;
}
