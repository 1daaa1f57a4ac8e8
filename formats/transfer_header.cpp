// The header of a transfer file, taken one line at a time into a block.
#include "formats/transfer_header.h"

#include "formats/log_app_info.h"
#include "formats/header_lines.h"

// The parts of a header, in file order.
enum HeaderPart {
  PartSportsTitle,
  PartSports,
  PartPreferences,
  PartRoutesTitle,
  PartRoutes,
  PartKeywordsTitle,
  PartKeywords,
  PartDone
};

// A line that starts a section of the header.
static bool IsSectionLine(const char* line) {
  return IsSportsHeader(line) || IsRoutesHeader(line) || IsKeywordsHeader(line) ||
         IsPreferencesLine(line);
}

// A section's count; one below 0 counts no line.
static uint32_t SectionCount(const char* line, const char* prefix) {
  int32_t count = ScanHeaderCount(line, prefix);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

// Enters a counted section: `part` when it has lines, else `next`.
static void EnterSection(HeaderReader* reader, uint32_t count, uint8_t part, uint8_t next) {
  reader->left = count;
  reader->slot = 0;
  reader->part = count > 0 ? part : next;
}

// One counted line of a section is taken; the section ends with its last.
static void CountSectionLine(HeaderReader* reader, uint8_t next) {
  ++reader->slot;
  if (--reader->left == 0) reader->part = next;
}

// A counted line breaks the header: it is refused whole.
static int Refuse(HeaderReader* reader) {
  reader->usable = false;
  reader->part = PartDone;
  return HeaderLineTaken;
}

void BeginHeaderReader(HeaderReader* reader, uint8_t* block) {
  reader->block = block;
  reader->part = PartSportsTitle;
  reader->left = 0;
  reader->slot = 0;
  reader->present = false;
  reader->usable = false;
  reader->lines = 0;
  reader->routeFirstLine = 0;
  reader->routeCount = 0;
}

bool HeaderReaderDone(const HeaderReader* reader) { return reader->part == PartDone; }

int TakeHeaderLine(HeaderReader* reader, const char* line, uint32_t length) {
  uint8_t* block = reader->block;
  if (reader->part == PartSportsTitle && !IsSportsHeader(line)) {
    reader->part = PartDone;
    return HeaderLineNoHeader;
  }
  ++reader->lines;
  switch (reader->part) {
    case PartSportsTitle:
      reader->present = true;
      reader->usable = true;
      if (block != nullptr) BuildEmptyLogAppInfo(block);
      EnterSection(reader, SectionCount(line, "Sports List: "), PartSports, PartPreferences);
      return HeaderLineTaken;
    case PartSports:
      if (IsSectionLine(line)) return Refuse(reader);
      // Slot 0 is the slot of entries without a sport.
      if (block != nullptr) ApplySportLine(block, static_cast<int>(reader->slot) + 1, line);
      CountSectionLine(reader, PartPreferences);
      return HeaderLineTaken;
    case PartPreferences:
      if (block != nullptr) SetDayFirstDates(block, DayFirstFromPreferencesLine(line));
      reader->part = PartRoutesTitle;
      return HeaderLineTaken;
    case PartRoutesTitle:
      reader->part = PartKeywordsTitle;
      if (IsRoutesHeader(line)) {
        reader->routeFirstLine = reader->lines;
        EnterSection(reader, SectionCount(line, "Routes: "), PartRoutes, PartKeywordsTitle);
      }
      return HeaderLineTaken;
    case PartRoutes:
      if (IsSectionLine(line)) return Refuse(reader);
      ++reader->routeCount;
      CountSectionLine(reader, PartKeywordsTitle);
      return HeaderLineRoute;
    case PartKeywordsTitle:
      reader->part = PartDone;
      if (IsKeywordsHeader(line)) {
        EnterSection(reader, SectionCount(line, "Keywords: "), PartKeywords, PartDone);
      }
      return HeaderLineTaken;
    case PartKeywords:
      if (IsSectionLine(line) || IsEntryLine(line, length)) return Refuse(reader);
      if (block != nullptr) ApplyKeywordLine(block, static_cast<int>(reader->slot), line);
      CountSectionLine(reader, PartDone);
      return HeaderLineTaken;
    default:
      return HeaderLineTaken;
  }
}

void EndHeaderLines(HeaderReader* reader) {
  if (reader->part == PartSports || reader->part == PartRoutes || reader->part == PartKeywords) {
    reader->usable = false;
  }
  reader->part = PartDone;
}
