// The byte-exact line path of the transfer file, for copying files line by
// line without changing them (the automerge, the upload's date order).
//
// A line is every byte up to and including its line end: LF, CR LF or a CR
// not followed by LF; a last line may have none.  Nothing is dropped or
// cut, so a line of any length and any bytes passes through whole: the
// caller holds only the head of each line (its first ExactLineHeadSize
// bytes, enough for its date key and header text) and FinishExactLine
// copies the rest through to a sink in blocks.
//
// Lines are read with the one line reader (platform/line_reader.h) through
// the desktop seam (DesktopFileView): a failed read is never taken for the
// end; it stays in reader->failed.
#ifndef KRV_FORMATS_EXACT_LINES_H
#define KRV_FORMATS_EXACT_LINES_H

#include <stdint.h>

#include "formats/line_sink.h"
#include "platform/line_reader.h"

// Bytes of a line's head kept in hand.
constexpr int ExactLineHeadSize = 64;

// The head of the line in hand.
typedef struct ExactLineHead {
  uint8_t bytes[ExactLineHeadSize + 1];  // the line's first bytes, as in the file
  uint32_t length;
  bool whole;   // `bytes` hold the whole line, its line end included
  bool ended;   // the line has a line end (else the file ended after it)
  // The head as ReadLine would deliver it: up to the first CR or NUL,
  // characters below 32 other than TAB dropped; NUL-terminated.
  char text[ExactLineHeadSize + 1];
} ExactLineHead;

// Starts reading `file` from its current position, through the desktop
// seam.
void BeginExactLines(LineReader* reader, DesktopFile* file);

// Reads the head of the next line.  Returns Line when a line begins, End at
// the end of the file, Failed after a failed read (reader->failed is set).
LineRead ReadExactLineHead(LineReader* reader, ExactLineHead* line);

// Finishes the line whose head was read last: reads the rest of it, writing
// the whole line to `sink` (null: reads past it).  A line without a line
// end gets CR LF in the sink.  Returns Line, or Failed when a read failed.
LineRead FinishExactLine(LineReader* reader, ExactLineHead* line, LineSink* sink);

#endif
