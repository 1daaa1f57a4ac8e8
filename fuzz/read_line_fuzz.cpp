// ReadLine over arbitrary bytes, read through the desktop seam from memory.
// The first two bytes choose a read call that fails from then on (0: none),
// so read errors strike at every point of a line.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "formats/transfer_file.h"
#include "fuzz/memory_desktop_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const DesktopServices services = memoryfile::Services();
  UseDesktopServices(&services);
  uint32_t failingRead = 0;
  if (size >= 2) {
    failingRead = (static_cast<uint32_t>(data[0]) << 8 | data[1]) % 4096;
    data += 2;
    size -= 2;
  }
  memoryfile::MemoryFile file = {data, size, 0, 0, failingRead};
  // Exactly the room ReadLine may use, on the heap so any overrun is caught.
  char* line = static_cast<char*>(malloc(MaxLineLength + 1));
  size_t kept = 0;  // characters ReadLine delivered in all
  for (size_t calls = 0;; ++calls) {
    if (calls > size + 1) abort();  // every call that gives a line consumes a byte
    size_t before = file.position;
    LineRead result = ReadLine(memoryfile::Handle(&file), line);
    size_t length = strlen(line);
    if (length > MaxLineLength) abort();
    for (size_t i = 0; i < length; ++i) {
      unsigned char c = static_cast<unsigned char>(line[i]);
      if (c < 32 && c != '\t') abort();  // control characters never reach a line
    }
    // No read-ahead: the position moved by the bytes consumed, at least one
    // per character delivered.
    if (file.position - before < length) abort();
    kept += length;
    // A failed read is never the end, nor a line.
    if (result == LineRead::Failed && failingRead == 0) abort();
    if (result != LineRead::Line) break;
    if (file.position == before) abort();
  }
  size_t printable = 0;
  for (size_t i = 0; i < size; ++i) printable += data[i] >= 32 || data[i] == '\t';
  if (kept > printable) abort();
  if (failingRead == 0 && kept != printable) abort();  // nothing kept is lost
  free(line);
  UseDesktopServices(nullptr);
  return 0;
}
