// The line sink (see line_sink.h).
#include "formats/line_sink.h"

#include <string.h>

// Every field is reset here, so a sink can be begun again after earlier use; the checksum starts
// from ContentChecksumStart whether or not summing is on.
void BeginLineSink(LineSink* sink, DesktopFile* file, bool sum) {
  sink->file = file;
  sink->filled = 0;
  sink->status = DesktopStatus::Ok;
  sink->length = 0;
  sink->summing = sum;
  sink->checksum = ContentChecksumStart;
}

// Writes only when bytes are held, no write has failed yet and there is a file. `filled` is
// cleared in every case, so after a failure or with no file the held bytes are simply dropped.
DesktopStatus SinkDrain(LineSink* sink) {
  if (sink->filled > 0 && sink->status == DesktopStatus::Ok && sink->file != nullptr) {
    uint32_t done = 0;
    sink->status = DesktopWriteFile(sink->file, sink->block, sink->filled, &done);
  }
  sink->filled = 0;
  return sink->status;
}

void SinkPut(LineSink* sink, const void* data, uint32_t length) {
  // Length and checksum are counted before the file and status check, so they follow every byte
  // put even when nothing reaches the file.
  sink->length += length;
  if (sink->summing) sink->checksum = ContentChecksum(sink->checksum, data, length);
  if (sink->file == nullptr || sink->status != DesktopStatus::Ok) return;
  const uint8_t* bytes = static_cast<const uint8_t*>(data);
  while (length > 0) {
    uint32_t room = LineBlockSize - sink->filled;
    uint32_t part = length < room ? length : room;
    memcpy(sink->block + sink->filled, bytes, part);
    sink->filled += part;
    bytes += part;
    length -= part;
    // A full block is written at once. For example, with 4000 bytes held and 200 put, 96 fill the
    // block, it is drained, and the other 104 start the next block. A failed drain drops the rest.
    if (sink->filled == LineBlockSize && SinkDrain(sink) != DesktopStatus::Ok) return;
  }
}
