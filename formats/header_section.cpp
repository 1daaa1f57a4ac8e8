// One counted section of a header (see header_section.h).
#include "formats/header_section.h"

#include "formats/header_lines.h"

// A line that starts a section of the header.
static bool IsSectionLine(const char* line) {
  return IsSportsHeader(line) || IsRoutesHeader(line) || IsKeywordsHeader(line) ||
         IsPreferencesLine(line);
}

uint32_t BeginHeaderSection(HeaderSection* section, const char* line, const char* prefix) {
  int32_t count = ScanHeaderCount(line, prefix);
  section->left = count > 0 ? static_cast<uint32_t>(count) : 0;
  section->slot = 0;
  return section->left;
}

bool HeaderSectionDone(const HeaderSection* section) { return section->left == 0; }

SectionLine TakeSectionLine(HeaderSection* section, const char* line, uint32_t length, bool beforeEntries) {
  if (IsSectionLine(line) || (beforeEntries && IsEntryLine(line, length))) return SectionLine::Overrun;
  ++section->slot;
  --section->left;
  return SectionLine::Counted;
}
