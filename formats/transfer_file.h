// The transfer file: the line format of "PalmLog.dat", "Download.dat" and
// the desktop log.  8-bit characters, CR LF line ends, TAB between fields;
// an optional header (sports, routes and keywords sections) then entry lines.
//
// Its parts, each in its own header:
//   text_lines.h      ReadLine, ReadLineBounded, WriteText: lines
//                     as text (control characters dropped, cut at their
//                     longest), for the passes that read fields
//   exact_lines.h     the byte-exact line path: lines copied whole and
//                     unchanged (the automerge, the upload's date order)
//   line_sink.h       a file written in blocks, summed up as it goes
//   header_lines.h    the header's lines to and from a LogAppInfo block
//   content_checksum.h  the checksum that names a file's content
// Both ways of reading lines sit on the one line reader of the platform
// (platform/line_reader.h), which tells a line, the end of the file and a
// failed read apart.  Lines are written with WriteText or
// through a LineSink; the header of a file read line by line is taken by
// transfer_header.h.
#ifndef KRV_FORMATS_TRANSFER_FILE_H
#define KRV_FORMATS_TRANSFER_FILE_H

#include "formats/content_checksum.h"
#include "formats/exact_lines.h"
#include "formats/header_lines.h"
#include "formats/line_sink.h"
#include "formats/text_lines.h"

#endif
