// The header of a transfer file, read one line at a time: the sports,
// Preferences, routes and keywords sections before the entries, applied to
// a LogAppInfo block.  The download and the host's tools feed it their
// lines, so both take a header by the same rules:
//
//   first line    "Sports List: N", else the file has no header
//   sports        N lines into slots 1..N (slot 0 is "None")
//   Preferences   the next line, whatever it holds: dayFirstDates
//   routes        "Routes: N" then N route lines, kept by the caller
//   keywords      "Keywords: N" then N lines into slots 0..N-1
//
// A line in the place of the routes or the keywords header that is not one
// is taken and dropped.  A header is usable when each section's count stays
// within its section: the counted lines exist, none of them starts a
// section, and no counted keyword line is an entry line.  A header whose
// counts run past its sections would take the following sections or the
// entries as its own, so it is refused whole.  What does not fit the block
// (sports beyond slot 15, keywords beyond slot 19, texts longer than their
// slots) is cut or ignored; nothing outside the block is written.
#ifndef KRV_FORMATS_TRANSFER_HEADER_H
#define KRV_FORMATS_TRANSFER_HEADER_H

#include <stdint.h>

#include "formats/header_section.h"

// What a header line was.
enum HeaderLineKind {
  HeaderLineTaken = 0,   // a line of the header, applied to the block
  HeaderLineRoute = 1,   // a route line: the caller stores it as a route record
  HeaderLineNoHeader = 2 // the first line is no "Sports List:" line: the
                         // file has no header and the line is not taken
};

// Where the reading of a header stands.
typedef struct HeaderReader {
  uint8_t* block;           // the block the sections go into, or null (look only)
  uint8_t part;             // the section the next line belongs to
  HeaderSection section;    // the counted section being walked: its lines
                            // still due and the next sport or keyword slot
  bool present;             // the first line is a "Sports List:" line
  bool usable;              // present, and the counts stay within the sections
  uint32_t lines;           // lines taken, the first one included
  uint32_t routeFirstLine;  // the index of the first route line
  uint32_t routeCount;      // route lines taken
} HeaderReader;

// Starts reading a header into `block` (LogAppInfoSize bytes, built empty
// when the first line shows a header), or only looking when it is null.
void BeginHeaderReader(HeaderReader* reader, uint8_t* block);

// Whether the header needs no further line: it ended, the file has none,
// or it was found unusable.
bool HeaderReaderDone(const HeaderReader* reader);

// Takes the next line of the file (NUL-terminated, `length` characters)
// while HeaderReaderDone is false.  Returns a HeaderLineKind; a line that
// breaks the header's counts marks it unusable (and done).
int TakeHeaderLine(HeaderReader* reader, const char* line, uint32_t length);

// The file ended before the header was done: a section whose counted
// lines are missing makes the header unusable.
void EndHeaderLines(HeaderReader* reader);

#endif
