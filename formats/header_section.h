// One counted section of a header: a title line "<title> N" and the N lines
// that follow it.  The download's header reader and the automerge's header
// copy both walk their sections with it, so a count is taken and checked by
// the same rule wherever a header is read; which sections a file may leave
// out stays with each reader.
//
// A section's count is kept within the section: a counted line that starts
// a section ("Sports List:", "Preferences:", "Routes:", "Keywords:"), or,
// in the last section before the entries, a counted line that is an entry
// line, shows that the count runs past the section's lines, and the walk
// says so instead of taking the line.
#ifndef KRV_FORMATS_HEADER_SECTION_H
#define KRV_FORMATS_HEADER_SECTION_H

#include <stdint.h>

// Where the walk of one section stands.
typedef struct HeaderSection {
  uint32_t left;  // counted lines still due
  uint32_t slot;  // the index of the next counted line in the section
} HeaderSection;

// What a counted line was.
enum class SectionLine {
  Counted,  // a line of the section
  Overrun   // the count runs past the section: this line is not one of its lines
};

// Starts a section from its title line, counted with "<prefix> %d"; a
// count below 0 counts no line.  Returns the count.
uint32_t BeginHeaderSection(HeaderSection* section, const char* line, const char* prefix);

// Whether the section's counted lines have all been taken.
bool HeaderSectionDone(const HeaderSection* section);

// Takes the next counted line (NUL-terminated, `length` characters) while
// HeaderSectionDone is false.  `beforeEntries`: the section is the last
// before the entries, so an entry line cannot be one of its lines.
[[nodiscard]] SectionLine TakeSectionLine(HeaderSection* section, const char* line, uint32_t length,
                                          bool beforeEntries);

#endif
