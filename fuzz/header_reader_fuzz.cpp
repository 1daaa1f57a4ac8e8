// The header reader over arbitrary bytes: the lines read with ReadLine from
// memory and given to the transfer file's header reader, which applies the
// sports and keywords sections to a block, as a full download does.  Nothing outside the block may be touched, the bytes
// without meaning must survive, and every slot read must format back to a
// line that reads back to the same slot.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "formats/transfer_file.h"
#include "formats/transfer_header.h"
#include "fuzz/memory_desktop_file.h"

namespace {

// Cuts the CR LF that Format* appended.
void CutLineEnd(char* text, uint32_t length) {
  if (length < 2 || text[length - 2] != '\r' || text[length - 1] != '\n') abort();
  text[length - 2] = '\0';
}

void CheckSportRoundTrip(const uint8_t* block, uint8_t* scratch, int slot) {
  char text[64];
  uint32_t length = FormatSportLine(text, sizeof text, block, slot);
  if (length == 0) abort();  // the longest sport line fits easily
  CutLineEnd(text, length);
  ApplySportLine(scratch, slot, text);
  char a[SportNameSize];
  char b[SportNameSize];
  GetSportName(block, slot, a);
  GetSportName(scratch, slot, b);
  if (strcmp(a, b) != 0) abort();
  // A letter that cannot stand in a line is written as a space.
  uint8_t letter = GetSportLetter(block, slot);
  if (letter < 32) letter = ' ';
  if (letter != GetSportLetter(scratch, slot)) abort();
  if (GetDistanceUnit(block, slot) != GetDistanceUnit(scratch, slot)) abort();
  if (GetPaceUnit(block, slot) != GetPaceUnit(scratch, slot)) abort();
}

void CheckKeywordRoundTrip(const uint8_t* block, uint8_t* scratch, int slot) {
  char text[128];
  uint32_t length = FormatKeywordLine(text, sizeof text, block, slot);
  if (length == 0) abort();
  CutLineEnd(text, length);
  ApplyKeywordLine(scratch, slot, text);
  char a[KeywordTextSize];
  char b[KeywordTextSize];
  GetKeywordName(block, slot, a);
  GetKeywordName(scratch, slot, b);
  if (strcmp(a, b) != 0) abort();
  GetKeywordText(block, slot, a);
  GetKeywordText(scratch, slot, b);
  if (strcmp(a, b) != 0) abort();
  if (GetKeywordKind(block, slot) != GetKeywordKind(scratch, slot)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DesktopServices services = memoryfile::Services();
  UseDesktopServices(&services);
  memoryfile::MemoryFile file = {data, size, 0, 0, 0};
  DesktopFile* handle = memoryfile::Handle(&file);
  // Exact sizes on the heap, so any overrun is caught.
  uint8_t* block = static_cast<uint8_t*>(malloc(LogAppInfoSize));
  uint8_t* scratch = static_cast<uint8_t*>(malloc(LogAppInfoSize));
  memset(block, 0xA5, LogAppInfoSize);
  memset(scratch, 0, LogAppInfoSize);
  char* line = static_cast<char*>(malloc(MaxLineLength + 1));
  int sportsApplied = 0;    // slots 1 to sportsApplied may have received a line
  int keywordsApplied = 0;  // slots 0 to keywordsApplied - 1 may have
  uint8_t unusedByte = 0xA5;  // what the bytes without meaning must hold

  // The header through the reader the download and the host use.
  HeaderReader reader;
  BeginHeaderReader(&reader, block);
  uint32_t fed = 0;
  while (!HeaderReaderDone(&reader)) {
    if (ReadLine(handle, line) != LineRead::Line) {
      EndHeaderLines(&reader);
      break;
    }
    ++fed;
    if (TakeHeaderLine(&reader, line, static_cast<uint32_t>(strlen(line))) == HeaderLineNoHeader) break;
  }
  if (reader.present) {
    // The block was built empty before the sections went in.
    unusedByte = 0;
    sportsApplied = SportSlotCount - 1;
    keywordsApplied = KeywordSlotCount;
    if (reader.lines != fed || reader.routeCount > reader.lines) abort();
    if (reader.routeCount > 0 && reader.routeFirstLine < 3) abort();
  } else {
    if (reader.lines != 0 || reader.usable) abort();
    // Not a header: apply the line every way anyway.
    ApplySportLine(block, 1, line);
    ApplyKeywordLine(block, 0, line);
    sportsApplied = 1;
    keywordsApplied = 1;
    SetDayFirstDates(block, DayFirstFromPreferencesLine(line));
  }

  const int unused[] = {0, 1, 258, 259, 266, 274, 276, 277};
  for (int offset : unused) {
    if (block[offset] != unusedByte) abort();
  }
  for (int slot = 1; slot <= sportsApplied && slot < SportSlotCount; ++slot) {
    if (SportSlotUsed(block, slot)) CheckSportRoundTrip(block, scratch, slot);
  }
  for (int slot = 0; slot < keywordsApplied && slot < KeywordSlotCount; ++slot) {
    CheckKeywordRoundTrip(block, scratch, slot);
  }

  free(line);
  free(scratch);
  free(block);
  UseDesktopServices(nullptr);
  return 0;
}
