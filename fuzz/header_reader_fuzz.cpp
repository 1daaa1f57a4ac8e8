// The header reader over arbitrary bytes: the sports, routes and keywords
// sections read with ReadLine from memory and applied to a block, as a full
// download does.  Nothing outside the block may be touched, the bytes
// without meaning must survive, and every slot read must format back to a
// line that reads back to the same slot.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/log_app_info.h"
#include "formats/transfer_file.h"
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
  int sportsApplied = 0;    // slots 1 to sportsApplied received a line
  int keywordsApplied = 0;  // slots 0 to keywordsApplied - 1 did

  if (ReadLine(handle, line) == 1 && IsSportsHeader(line)) {
    int32_t count = ScanHeaderCount(line, "Sports List: ");
    for (int32_t i = 0; i < count && ReadLine(handle, line) == 1; ++i) {
      ApplySportLine(block, i + 1, line);
      sportsApplied = i + 1;
    }
    if (ReadLine(handle, line) == 1) SetDayFirstDates(block, DayFirstFromPreferencesLine(line));
    if (ReadLine(handle, line) == 1 && IsRoutesHeader(line)) {
      count = ScanHeaderCount(line, "Routes: ");
      for (int32_t i = 0; i < count && ReadLine(handle, line) == 1; ++i) {
      }
    }
    if (ReadLine(handle, line) == 1 && IsKeywordsHeader(line)) {
      count = ScanHeaderCount(line, "Keywords: ");
      for (int32_t i = 0; i < count && ReadLine(handle, line) == 1; ++i) {
        ApplyKeywordLine(block, i, line);
        keywordsApplied = i + 1;
      }
    }
  } else {
    // Not a header: apply the line every way anyway.
    ApplySportLine(block, 1, line);
    ApplyKeywordLine(block, 0, line);
    sportsApplied = 1;
    keywordsApplied = 1;
    SetDayFirstDates(block, DayFirstFromPreferencesLine(line));
  }

  const int unused[] = {0, 1, 258, 259, 266, 274, 276, 277};
  for (int offset : unused) {
    if (block[offset] != 0xA5) abort();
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
