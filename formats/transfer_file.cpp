// The transfer file: the line reader and writer, and the header lines
// between a LogAppInfo block and their text.
//
//   ReadLine, WriteLine, WriteText   moving lines through the desktop seam
//   LineSource, LineSink, PassLine   the byte-exact line path of the automerge
//   Is*Header, ScanHeaderCount       recognising header lines
//   Format*                          building header lines with their CR LF
//   Apply*, DayFirstFrom...          reading header lines into a block
//   Write*Section                    whole sections from a block
#include "formats/transfer_file.h"

#include <stdio.h>
#include <string.h>

#include "formats/decimal_scan.h"
#include "formats/log_app_info.h"

// A character below 32 other than TAB: a line reader leaves it out of the
// line, or ends the line there (CR, NUL).
static bool IsControlCharacter(uint8_t byte) { return (byte < 32) & (byte != '\t'); }

// Whether bytes[0, length) hold a control character.
static bool HasControlCharacter(const uint8_t* bytes, uint32_t length) {
  // Without a branch per byte, so that the compiler may test many at once.
  uint8_t found = 0;
  for (uint32_t i = 0; i < length; ++i) found |= static_cast<uint8_t>(IsControlCharacter(bytes[i]));
  return found != 0;
}

// Whether the eight bytes at `bytes` hold a control character:
// HasControlCharacter for one machine word, tested with a few word
// operations instead of eight byte comparisons.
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
// file's waiting bytes in place (DesktopViewFile) and consumes exactly the
// bytes of the line (DesktopSkipFile), so the position stands just past the
// CR or NUL that ended it, or past the character that filled the line when
// `endWhenFull`.  Keeps at most `capacity` characters in `line`; with
// `endWhenFull` the line ends there, else the rest is counted in *dropped.
// Returns 1 when a line ended, 0 at the end of the file, -1 when a read
// failed.
static int ScanLine(DesktopFile* file, char* line, uint32_t capacity, bool endWhenFull,
                    uint32_t* length, uint32_t* dropped) {
  uint32_t kept = 0;
  uint32_t past = 0;
  line[0] = '\0';
  int ended = 0;
  for (;;) {
    const uint8_t* bytes = nullptr;
    uint32_t available = 0;
    if (DesktopViewFile(file, &bytes, &available) != DesktopStatus::Ok) {
      ended = -1;
      break;
    }
    if (available == 0) break;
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
        ended = 1;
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
        ended = 1;
        break;
      }
    }
    static_cast<void>(DesktopSkipFile(file, used));
    if (ended) break;
  }
  line[kept] = '\0';
  *length = kept;
  *dropped = past;
  return ended;
}

int ReadLine(DesktopFile* file, char* line) {
  uint32_t length = 0;
  uint32_t dropped = 0;
  return ScanLine(file, line, MaxLineLength, true, &length, &dropped) == 1 ? 1 : 0;
}

int ReadLineBounded(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                    uint32_t* dropped) {
  return ScanLine(file, line, capacity, false, length, dropped) == 1 ? 1 : 0;
}

int ReadLineChecked(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                    uint32_t* dropped) {
  return ScanLine(file, line, capacity, false, length, dropped);
}

void BeginLineSource(LineSource* source, DesktopFile* file) {
  source->file = file;
  source->at = 0;
  source->filled = 0;
  source->atEnd = false;
  source->failed = false;
  source->block = nullptr;
}

// Makes at least one byte available in the view; false at the end of the
// file or after a failed read.  The bytes of the spent view are consumed
// first, so the file is read in place, a buffer at a time, without a copy.
static bool FillSource(LineSource* source) {
  if (source->at < source->filled) return true;
  if (source->atEnd || source->failed) return false;
  if (source->filled > 0) static_cast<void>(DesktopSkipFile(source->file, source->filled));
  source->at = 0;
  source->filled = 0;
  source->block = nullptr;
  const uint8_t* bytes = nullptr;
  uint32_t available = 0;
  if (DesktopViewFile(source->file, &bytes, &available) != DesktopStatus::Ok) {
    source->failed = true;
    return false;
  }
  if (available == 0) {
    source->atEnd = true;
    return false;
  }
  source->block = bytes;
  source->filled = available;
  return true;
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
static bool TakeLfAfterCr(LineSource* source) {
  if (FillSource(source) && source->block[source->at] == '\n') {
    ++source->at;
    return true;
  }
  return false;
}

int ReadLineStart(LineSource* source, LineStart* line) {
  line->whole = false;
  line->ended = false;
  // Locals, not the records' fields: a byte stored through a pointer could
  // be any of them, which would make the compiler reload each at every byte.
  uint32_t length = 0;
  while (length < LineStartSize) {
    if (!FillSource(source)) {
      line->whole = true;  // the file ended (or a read failed) inside the line
      break;
    }
    const uint8_t* bytes = source->block + source->at;
    uint32_t available = source->filled - source->at;
    uint32_t wanted = LineStartSize - length;
    uint32_t scan = available < wanted ? available : wanted;
    uint32_t end = LineEndIn(bytes, scan);
    bool lineEnd = end < scan;
    uint32_t taken = lineEnd ? end + 1 : scan;
    memcpy(line->bytes + length, bytes, taken);
    length += taken;
    source->at += taken;
    if (lineEnd) {
      // `bytes` has room for the LF of a CR LF beyond LineStartSize.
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
    return length == 0 ? 0 : 1;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < length; ++i) {
    uint8_t c = line->bytes[i];
    if (c == '\r' || c == '\0') break;
    line->text[kept] = static_cast<char>(c);
    kept += IsControlCharacter(c) ? 0 : 1;
  }
  line->text[kept] = '\0';
  return length == 0 ? 0 : 1;
}

int PassLine(LineSource* source, LineStart* line, LineSink* sink) {
  if (sink != nullptr) SinkPut(sink, line->bytes, line->length);
  while (!line->whole) {
    if (!FillSource(source)) break;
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
  if (source->failed) return 1;
  if (!line->ended && sink != nullptr) SinkPut(sink, "\r\n", 2);
  return 0;
}

void BeginLineSink(LineSink* sink, DesktopFile* file, bool sum) {
  sink->file = file;
  sink->filled = 0;
  sink->status = DesktopStatus::Ok;
  sink->length = 0;
  sink->summing = sum;
  sink->checksum = ContentChecksumStart;
}

uint64_t ContentChecksum(uint64_t checksum, const void* data, uint32_t length) {
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  for (uint32_t i = 0; i < length; ++i) {
    checksum ^= bytes[i];
    checksum *= 0x100000001b3ull;
  }
  return checksum;
}

DesktopStatus SinkDrain(LineSink* sink) {
  if (sink->filled > 0 && sink->status == DesktopStatus::Ok && sink->file != nullptr) {
    uint32_t done = 0;
    sink->status = DesktopWriteFile(sink->file, sink->block, sink->filled, &done);
  }
  sink->filled = 0;
  return sink->status;
}

void SinkPut(LineSink* sink, const void* data, uint32_t length) {
  sink->length += length;
  if (sink->summing) sink->checksum = ContentChecksum(sink->checksum, data, length);
  if (sink->file == nullptr || sink->status != DesktopStatus::Ok) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    uint32_t room = LineBlockSize - sink->filled;
    uint32_t part = length < room ? length : room;
    memcpy(sink->block + sink->filled, bytes, part);
    sink->filled += part;
    bytes += part;
    length -= part;
    if (sink->filled == LineBlockSize && SinkDrain(sink) != DesktopStatus::Ok) return;
  }
}

DesktopStatus WriteText(DesktopFile* file, const char* text, uint32_t length) {
  uint32_t done = 0;
  return DesktopWriteFile(file, text, length, &done);
}

DesktopStatus WriteLine(DesktopFile* file, char* line) {
  uint32_t length = static_cast<uint32_t>(strlen(line));
  line[length] = '\r';
  line[length + 1] = '\n';
  line[length + 2] = '\0';
  return WriteText(file, line, length + 2);
}

// Whether `line` starts with the characters of `prefix`, case included.
static bool StartsWith(const char* line, const char* prefix) {
  for (uint32_t i = 0; prefix[i] != '\0'; ++i) {
    if (line[i] != prefix[i]) return false;  // also stops at the line's NUL
  }
  return true;
}

bool IsSportsHeader(const char* line) { return StartsWith(line, "Sports List:"); }
bool IsRoutesHeader(const char* line) { return StartsWith(line, "Routes:"); }
bool IsKeywordsHeader(const char* line) { return StartsWith(line, "Keywords:"); }
bool IsPreferencesLine(const char* line) { return StartsWith(line, "Preferences:"); }

bool IsEntryLine(const char* line, uint32_t length) {
  return length > 10 && line[2] == '/' && line[5] == '/';
}

int32_t ScanHeaderCount(const char* line, const char* prefix) {
  uint32_t at = 0;
  // The prefix matches literally, except that a space in it matches any run
  // of white space, none included (as a space of a scan pattern does).
  for (uint32_t p = 0; prefix[p] != '\0'; ++p) {
    if (IsScanSpace(prefix[p])) {
      while (line[at] != '\0' && IsScanSpace(line[at])) ++at;
    } else {
      if (line[at] != prefix[p]) return 0;
      ++at;
    }
  }
  int32_t count = 0;
  if (!ScanDecimal(line, UINT32_MAX, &at, &count)) return 0;
  return count;
}

// snprintf into `out`; the length written, or 0 (and an empty text) when it
// does not fit.
static uint32_t FormatFitted(char* out, uint32_t outSize, int written) {
  if (written < 0 || static_cast<uint32_t>(written) >= outSize) {
    if (outSize > 0) out[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(written);
}

uint32_t FormatSportsHeader(char* out, uint32_t outSize, int32_t count) {
  return FormatFitted(out, outSize, snprintf(out, outSize, "Sports List: %d\r\n", count));
}

uint32_t FormatRoutesHeader(char* out, uint32_t outSize, int32_t count) {
  return FormatFitted(out, outSize, snprintf(out, outSize, "Routes:  %d\r\n", count));
}

uint32_t FormatKeywordsHeader(char* out, uint32_t outSize, int32_t count) {
  return FormatFitted(out, outSize, snprintf(out, outSize, "Keywords:  %d\r\n", count));
}

uint32_t FormatPreferencesLine(char* out, uint32_t outSize, uint8_t dayFirstDates) {
  char order = (dayFirstDates & 1) ? '2' : '1';
  return FormatFitted(out, outSize,
                      snprintf(out, outSize, "Preferences: 1  1  1  %c  1  1\r\n", order));
}

uint32_t FormatSportLine(char* out, uint32_t outSize, const uint8_t* block, int slot) {
  char name[SportNameSize];
  GetSportName(block, slot, name);
  // A letter byte that cannot stand inside a line (NUL, TAB, CR, LF and the
  // other control characters) would end or split the line when it is read
  // back; a space takes its place.
  uint8_t letter = GetSportLetter(block, slot);
  if (letter < 32) letter = ' ';
  return FormatFitted(out, outSize,
                      snprintf(out, outSize, "%s\t%c%s%s\r\n", name, static_cast<char>(letter),
                               DistanceUnitText(GetDistanceUnit(block, slot)),
                               PaceUnitText(GetPaceUnit(block, slot))));
}

uint32_t FormatKeywordLine(char* out, uint32_t outSize, const uint8_t* block, int slot) {
  char name[KeywordTextSize];
  char text[KeywordTextSize];
  GetKeywordName(block, slot, name);
  GetKeywordText(block, slot, text);
  return FormatFitted(out, outSize, snprintf(out, outSize, "%d\t%s\t%s\r\n",
                                             GetKeywordKind(block, slot), name, text));
}

// The field of `line` that starts at `start`: its length up to the next TAB
// or the end of the line.  *next receives where the following field starts,
// or the line's end when there is none (then *hasNext is false).
static uint32_t FieldLength(const char* line, uint32_t start, uint32_t* next, bool* hasNext) {
  uint32_t at = start;
  while (line[at] != '\0' && line[at] != '\t') ++at;
  *hasNext = line[at] == '\t';
  *next = *hasNext ? at + 1 : at;
  return at - start;
}

void ApplySportLine(uint8_t* block, int slot, const char* line) {
  if (slot < 0 || slot >= SportSlotCount) return;
  uint32_t next = 0;
  bool hasSecond = false;
  uint32_t nameLength = FieldLength(line, 0, &next, &hasSecond);
  SetSportName(block, slot, line, nameLength);
  uint8_t letter = 0;
  uint8_t distance = 0;
  uint8_t pace = 0;
  if (hasSecond) {
    const char* field = line + next;
    bool more = false;
    uint32_t after = 0;
    uint32_t length = FieldLength(line, next, &after, &more);
    if (length >= 1) letter = static_cast<uint8_t>(field[0]);
    if (length >= 2) distance = DistanceUnitCode(static_cast<uint8_t>(field[1]));
    if (length >= 3) pace = PaceUnitCode(field + 2, length - 2);
  }
  SetSportLetter(block, slot, letter);
  SetDistanceUnit(block, slot, distance);
  SetPaceUnit(block, slot, pace);
}

uint8_t DayFirstFromPreferencesLine(const char* line) {
  for (int i = 0; i < 22; ++i) {
    if (line[i] == '\0') return 0;  // shorter than 23 characters
  }
  return line[22] == '2' ? 1 : 0;
}

void ApplyKeywordLine(uint8_t* block, int slot, const char* line) {
  if (slot < 0 || slot >= KeywordSlotCount) return;
  uint32_t next = 0;
  bool hasSecond = false;
  FieldLength(line, 0, &next, &hasSecond);
  // The kind number is scanned with "%d" from the start of the line (white
  // space, TAB included, may precede it); without one the kind is 1.
  int32_t kind = 1;
  uint32_t at = 0;
  ScanDecimal(line, UINT32_MAX, &at, &kind);
  SetKeywordKindByte(block, slot, static_cast<uint8_t>(static_cast<uint32_t>(kind) - 1u));
  uint32_t nameStart = next;
  uint32_t nameLength = 0;
  uint32_t textStart = next;
  uint32_t textLength = 0;
  if (hasSecond) {
    bool hasThird = false;
    nameLength = FieldLength(line, nameStart, &textStart, &hasThird);
    if (hasThird) {
      uint32_t after = 0;
      bool more = false;
      textLength = FieldLength(line, textStart, &after, &more);
    }
  }
  SetKeywordName(block, slot, line + nameStart, nameLength);
  SetKeywordText(block, slot, line + textStart, textLength);
}

DesktopStatus WriteSportsSection(LineSink* sink, const uint8_t* block) {
  char text[64];
  // One line for every named slot among 1-15, so the header's count always
  // matches the lines that follow, even in a table with gaps.
  SinkPut(sink, text, FormatSportsHeader(text, sizeof text, SportCount(block)));
  for (int slot = 1; slot < SportSlotCount; ++slot) {
    if (!SportSlotUsed(block, slot)) continue;
    SinkPut(sink, text, FormatSportLine(text, sizeof text, block, slot));
  }
  SinkPut(sink, text, FormatPreferencesLine(text, sizeof text, GetDayFirstDates(block)));
  return sink->status;
}

DesktopStatus WriteKeywordsSection(LineSink* sink, const uint8_t* block) {
  char text[128];
  int count = 0;
  for (int slot = 0; slot < UploadKeywordSlotCount; ++slot) {
    if (KeywordSlotUsed(block, slot)) ++count;
  }
  // As for the sports: every used slot among 0-15 gets its line, so the
  // count and the lines agree even when the used slots have gaps.
  SinkPut(sink, text, FormatKeywordsHeader(text, sizeof text, count));
  for (int slot = 0; slot < UploadKeywordSlotCount; ++slot) {
    if (!KeywordSlotUsed(block, slot)) continue;
    SinkPut(sink, text, FormatKeywordLine(text, sizeof text, block, slot));
  }
  return sink->status;
}
