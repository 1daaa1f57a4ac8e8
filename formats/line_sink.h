// The line sink: a desktop file written in blocks, which also sums up what
// was put (its length and ContentChecksum).  The byte-exact line path and
// the header section writers put their lines into one.
//
// A failed write is kept in `status`; nothing more reaches the file after
// it, while the length and the checksum still follow every byte put.
#ifndef KRV_FORMATS_LINE_SINK_H
#define KRV_FORMATS_LINE_SINK_H

#include <stdint.h>

#include "formats/content_checksum.h"
#include "platform/desktop_services.h"

// Block of the sink's buffered writes.
constexpr int LineBlockSize = 4096;

typedef struct LineSink {
  DesktopFile* file;
  uint32_t filled;
  DesktopStatus status; // the first failed write's status, or Ok
  uint64_t length;     // bytes put so far
  bool summing;        // keep `checksum`
  uint64_t checksum;   // ContentChecksum of the bytes put so far, when summing
  uint8_t block[LineBlockSize];
} LineSink;

// Starts writing to `file` (null: only sum up); with `sum`, sink->checksum
// follows every byte put (a byte costs several times more then).
void BeginLineSink(LineSink* sink, DesktopFile* file, bool sum);
// Puts `length` bytes; a failed write is remembered in sink->status.
void SinkPut(LineSink* sink, const void* data, uint32_t length);
// Writes what is held; returns sink->status.
DesktopStatus SinkDrain(LineSink* sink);

#endif
