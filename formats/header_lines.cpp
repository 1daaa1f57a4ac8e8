// The header lines of the transfer file (see header_lines.h): recognising,
// building and applying them, and whole sections from a block.
//
//   Is*Header, IsEntryLine, ScanHeaderCount   recognising lines
//   Format*                                   building header lines with their CR LF
//   Apply*, DayFirstFrom...                   reading header lines into a block
//   Write*Section                             whole sections from a block
#include "formats/header_lines.h"

#include <stdio.h>

#include "formats/decimal_scan.h"
#include "formats/log_app_info.h"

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
