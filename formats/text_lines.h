// The text lines of the transfer file, as the passes read and write them.
//
// A text line ends at CR or NUL (consumed, not stored) or at its longest;
// characters below 32 other than TAB are dropped, so a lone LF vanishes and
// CR LF ends a line.  ReadLine and ReadLineBounded read one line through
// the desktop seam with the one line reader (platform/line_reader.h) and
// keep nothing of their own: after each call the file's position stands
// just past the last character they consumed.  WriteText puts text with
// one write call.
#ifndef KRV_FORMATS_TEXT_LINES_H
#define KRV_FORMATS_TEXT_LINES_H

#include <stdint.h>

#include "platform/desktop_services.h"
#include "platform/line_reader.h"

// The longest line ReadLine delivers.
constexpr int MaxLineLength = 1021;
// Room for the longest line, its CR LF and a NUL.
constexpr int LineBufferSize = MaxLineLength + 3;

// A character below 32 other than TAB: a text line leaves it out, or ends
// there (CR, NUL).
inline bool IsControlCharacter(uint8_t byte) { return (byte < 32) & (byte != '\t'); }

// Reads the next line into `line` (room for MaxLineLength + 1): it ends at
// CR or NUL, or with its MaxLineLength-th character.  Returns Line when a
// line ended; End when the file ended first (`line` then holds what came
// after the last line end, possibly nothing); Failed when a read failed
// (what `line` then holds is not a line and must not be used).
LineRead ReadLine(DesktopFile* file, char* line);

// Reads the next line by the rules of ReadLine, keeping at most `capacity`
// characters in `line` (room for capacity + 1); the rest of a longer line is
// read past, not returned as a further line.  *length receives the
// characters kept and *dropped those read past.  Returns as ReadLine does.
LineRead ReadLineBounded(DesktopFile* file, char* line, uint32_t capacity, uint32_t* length,
                         uint32_t* dropped);

// Writes `length` bytes of `text` with one write call; returns its status.
DesktopStatus WriteText(DesktopFile* file, const char* text, uint32_t length);

#endif
