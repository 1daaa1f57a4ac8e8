// The header of a transfer file, taken one line at a time into a block.
#include "formats/transfer_header.h"

#include "formats/header_lines.h"
#include "formats/header_section.h"
#include "formats/log_app_info.h"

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

// Enters a counted section from its title line: `part` when it has lines,
// else `next`.
static void EnterSection(HeaderReader* reader, const char* line, const char* prefix, uint8_t part, uint8_t next) {
  reader->part = BeginHeaderSection(&reader->section, line, prefix) > 0 ? part : next;
}

// Takes one counted line of a section; the section ends with its last.
// Returns false when the line shows the count running past the section.
static bool CountSectionLine(HeaderReader* reader, const char* line, uint32_t length, bool beforeEntries,
                             uint8_t next) {
  if (TakeSectionLine(&reader->section, line, length, beforeEntries) != SectionLine::Counted) return false;
  if (HeaderSectionDone(&reader->section)) reader->part = next;
  return true;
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
  reader->section.left = 0;
  reader->section.slot = 0;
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
      EnterSection(reader, line, "Sports List: ", PartSports, PartPreferences);
      return HeaderLineTaken;
    case PartSports: {
      // Slot 0 is the slot of entries without a sport.
      int slot = static_cast<int>(reader->section.slot) + 1;
      if (!CountSectionLine(reader, line, length, false, PartPreferences)) return Refuse(reader);
      if (block != nullptr) ApplySportLine(block, slot, line);
      return HeaderLineTaken;
    }
    case PartPreferences:
      if (block != nullptr) SetDayFirstDates(block, DayFirstFromPreferencesLine(line));
      reader->part = PartRoutesTitle;
      return HeaderLineTaken;
    case PartRoutesTitle:
      reader->part = PartKeywordsTitle;
      if (IsRoutesHeader(line)) {
        reader->routeFirstLine = reader->lines;
        EnterSection(reader, line, "Routes: ", PartRoutes, PartKeywordsTitle);
      }
      return HeaderLineTaken;
    case PartRoutes:
      if (!CountSectionLine(reader, line, length, false, PartKeywordsTitle)) return Refuse(reader);
      ++reader->routeCount;
      return HeaderLineRoute;
    case PartKeywordsTitle:
      reader->part = PartDone;
      if (IsKeywordsHeader(line)) {
        EnterSection(reader, line, "Keywords: ", PartKeywords, PartDone);
      }
      return HeaderLineTaken;
    case PartKeywords: {
      int slot = static_cast<int>(reader->section.slot);
      if (!CountSectionLine(reader, line, length, true, PartDone)) return Refuse(reader);
      if (block != nullptr) ApplyKeywordLine(block, slot, line);
      return HeaderLineTaken;
    }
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
