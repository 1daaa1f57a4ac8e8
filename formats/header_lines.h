// The header lines of the transfer file: the "Sports List:", "Preferences:",
// "Routes:" and "Keywords:" lines and the sport and keyword lines between a
// LogAppInfo block and their text, and the test that tells an entry line.
// Lines are taken as the text line reader delivers them (text_lines.h):
// NUL-terminated, without their line end.
#ifndef KRV_FORMATS_HEADER_LINES_H
#define KRV_FORMATS_HEADER_LINES_H

#include <stdint.h>

#include "formats/line_sink.h"

// Whether a line of `length` characters is taken as an entry line: more
// than 10 characters with "/" at positions 2 and 5.
bool IsEntryLine(const char* line, uint32_t length);

// Header recognition (exact, case-sensitive, at the start of the line).
bool IsSportsHeader(const char* line);    // "Sports List:"
bool IsRoutesHeader(const char* line);    // "Routes:"
bool IsKeywordsHeader(const char* line);  // "Keywords:"
bool IsPreferencesLine(const char* line); // "Preferences:"
// The count of a header line read with "<prefix> %d": white space, an
// optional sign and digits after the prefix; 0 when there is no number.
int32_t ScanHeaderCount(const char* line, const char* prefix);

// Header lines, each formatted with its CR LF into `out` (room `outSize`).
// Each returns the length written (0 and an empty `out` when it does not
// fit).  A sport letter below 32 (NUL, TAB, CR, LF, ...) would end or split
// the line when read back, so FormatSportLine writes a space for it.
uint32_t FormatSportsHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatSportLine(char* out, uint32_t outSize, const uint8_t* block, int slot);
uint32_t FormatPreferencesLine(char* out, uint32_t outSize, uint8_t dayFirstDates);
uint32_t FormatRoutesHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatKeywordsHeader(char* out, uint32_t outSize, int32_t count);
uint32_t FormatKeywordLine(char* out, uint32_t outSize, const uint8_t* block, int slot);

// Applying header lines to a block.  Nothing beyond the line or a slot is
// read or written; slots outside the table are ignored; texts are cut to
// their slots.  A sport line sets slot `slot` from its first field (name)
// and second field (letter, distance character, pace text); a keyword line
// sets keyword slot `slot` from its kind number minus 1 and its second and
// third fields.  Missing fields give empty texts and code 0; a keyword line
// without a leading number gives kind 1 (byte 0).
void ApplySportLine(uint8_t* block, int slot, const char* line);
uint8_t DayFirstFromPreferencesLine(const char* line);
void ApplyKeywordLine(uint8_t* block, int slot, const char* line);

// Whole sections from a block into a sink.  The writers put the sports
// section with its Preferences line, or the keywords section (slots 0-15):
// a header whose count is the number of used slots, then one line for each
// used slot in slot order, so count and lines agree even when the used
// slots have gaps.  As everything put into a sink, nothing more reaches the
// file after its first failed write; they return sink->status (the first
// failure's status, or Ok).  The lines may still wait in the sink:
// SinkDrain writes them out.
DesktopStatus WriteSportsSection(LineSink* sink, const uint8_t* block);
DesktopStatus WriteKeywordsSection(LineSink* sink, const uint8_t* block);

#endif
