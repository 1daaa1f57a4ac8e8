// The text lines of the transfer file (see text_lines.h).
#include "formats/text_lines.h"

#include <string.h>

// Whether the eight bytes at `bytes` hold a control character, tested with
// a few word operations instead of eight byte comparisons.
static bool WordHasControlCharacter(const uint8_t* bytes) {
  const uint64_t ones = 0x0101010101010101ull;
  const uint64_t highs = 0x8080808080808080ull;
  const uint64_t lows = 0x7F7F7F7F7F7F7F7Full;
  uint64_t word;
  memcpy(&word, bytes, sizeof word);
  // 0x80 in each byte that is a TAB, exactly (no carry crosses bytes).
  uint64_t tabs = word ^ (ones * '\t');
  uint64_t isTab = ~(((tabs & lows) + lows) | tabs | lows);
  // A TAB becomes 0x29, so that only the characters left out stay below 32;
  // then a byte below 32 borrows in the subtraction, and no byte borrows
  // when none is.
  uint64_t lifted = word | (isTab >> 2);
  return ((lifted - ones * 32) & ~lifted & highs) != 0;
}

// The one line scanner behind ReadLine and ReadLineBounded.  Scans the
// reader's view in place and takes exactly the bytes of the line, so the
// position stands just past the CR or NUL that ended it, or past the
// character that filled the line when `endWhenFull`.  Keeps at most
// `capacity` characters in `line`; with `endWhenFull` the line ends there,
// else the rest is counted in *dropped.
static LineRead ScanLine(DesktopFile* file, char* line, uint32_t capacity, bool endWhenFull,
                         uint32_t* length, uint32_t* dropped) {
  LineReader reader;
  BeginLineReader(&reader, file, &DesktopFileView);
  uint32_t kept = 0;
  uint32_t past = 0;
  line[0] = '\0';
  LineRead result = LineRead::End;
  bool ended = false;
  while (!ended) {
    if (!FillLineReader(&reader)) {
      result = LineReaderStop(&reader);
      break;
    }
    const uint8_t* bytes = reader.block + reader.at;
    uint32_t available = reader.filled - reader.at;
    uint32_t used = 0;
    while (used < available) {
      // The run of characters the line keeps, copied at once.
      uint32_t runEnd = used;
      while (available - runEnd >= 8 && !WordHasControlCharacter(bytes + runEnd)) runEnd += 8;
      while (runEnd < available && !IsControlCharacter(bytes[runEnd])) ++runEnd;
      uint32_t run = runEnd - used;
      uint32_t room = capacity - kept;
      if (endWhenFull && run > 0 && run >= room) {
        // The character that fills the line ends it; with no room left at
        // all, the one character taken is dropped.
        uint32_t taken = room > 0 ? room : 1;
        memcpy(line + kept, bytes + used, room);
        kept += room;
        past += taken - room;
        used += taken;
        ended = true;
        break;
      }
      uint32_t copied = run < room ? run : room;
      memcpy(line + kept, bytes + used, copied);
      kept += copied;
      past += run - copied;
      used = runEnd;
      if (used == available) break;
      // A CR or NUL ends the line; any other control character is left out.
      uint8_t c = bytes[used++];
      if (c == '\r' || c == '\0') {
        ended = true;
        break;
      }
    }
    reader.at += used;
  }
  if (ended) result = LineRead::Line;
  ReleaseLineReader(&reader);
  line[kept] = '\0';
  *length = kept;
  *dropped = past;
  return result;
}

LineRead ReadLine(DesktopFile* file, char* line) {
  uint32_t length = 0;
  uint32_t dropped = 0;
  return ScanLine(file, line, MaxLineLength, true, &length, &dropped);
}

LineRead ReadLineBounded(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                         uint32_t* dropped) {
  return ScanLine(file, line, capacity, false, length, dropped);
}

DesktopStatus WriteText(DesktopFile* file, const char* text, uint32_t length) {
  uint32_t done = 0;
  return DesktopWriteFile(file, text, length, &done);
}
