// The one line reader: lines read in place from the buffer of a desktop
// file, telling a line, the end of the file and a failed read apart.
//
// A LineReader holds the bytes the file's buffer hands out (a view) and
// consumes them only when the next view is taken or the reader is released,
// so scanning a line costs no call per byte and no copy.  Each format's line
// rule sits on top of it: the transfer file's text lines and its byte-exact
// lines (formats/), and the LF-ended lines of the INI and registry files
// (ReadLfLine below).
//
// A reader reaches the buffer one of two ways: through the desktop services
// table in use (DesktopFileView: the conduit's files, which tests can make
// fail), or straight through the buffered file (BackendFileView: a backend
// reading its own INI and registry files).
//
// A failed read is never taken for the end: once a view fails, `failed`
// stays set and every further read of the reader reports LineRead::Failed.
// While the reader is in use the file's position stands at the end of the
// last view; ReleaseLineReader moves it back to just past the last byte the
// reader took, for a caller that goes on with the file directly.
#ifndef KRV_PLATFORM_LINE_READER_H
#define KRV_PLATFORM_LINE_READER_H

#include <stdint.h>

#include "platform/buffered_file.h"
#include "platform/desktop_services.h"

// What reading a line gave.
enum class [[nodiscard]] LineRead : uint8_t {
  Line,   // a line came
  End,    // the file ended first (what each rule then delivers, it says)
  Failed  // a read failed: what came is not the whole file
};

// How a reader views and consumes the bytes waiting in a file's buffer, as
// viewFile and skipFile of desktop_services.h promise.
typedef struct FileView {
  DesktopStatus (*view)(DesktopFile* file, const uint8_t** bytes, uint32_t* available);
  DesktopStatus (*skip)(DesktopFile* file, uint32_t count);
} FileView;

// Through the desktop services table in use.  (Constants the compiler
// sees, so that a reader's view is a direct call.)
inline constexpr FileView DesktopFileView = {DesktopViewFile, DesktopSkipFile};
// Straight to the buffered file.
inline constexpr FileView BackendFileView = {BufferedFileView, BufferedFileSkip};

typedef struct LineReader {
  DesktopFile* file;
  const FileView* through;
  const uint8_t* block;  // the current view (null before the first)
  uint32_t at;           // next byte of `block` not yet taken
  uint32_t filled;       // bytes in `block`
  bool atEnd;            // the file has no more bytes
  bool failed;           // a read failed: what was read is not the whole file
  DesktopStatus failure; // that read's status (Ok until then)
} LineReader;

// The reader's few steps are written here, inline, so that a scanner built
// on them keeps the reader's fields in registers as if it held the view
// itself: reading a line costs no call beyond the view and the skip.

// Starts reading `file` from its current position.
inline void BeginLineReader(LineReader* reader, DesktopFile* file, const FileView* through) {
  reader->file = file;
  reader->through = through;
  reader->block = nullptr;
  reader->at = 0;
  reader->filled = 0;
  reader->atEnd = false;
  reader->failed = false;
  reader->failure = DesktopStatus::Ok;
}

// Takes a new view once the current one is spent (consuming it first, so
// the file is read in place, a buffer at a time, without a copy).  Returns
// true when a byte waits; false at the end or after a failed read.
inline bool RefillLineReader(LineReader* reader) {
  if (reader->at < reader->filled) return true;
  if (reader->atEnd || reader->failed) return false;
  // Skipping bytes already viewed only moves the buffer's position.
  if (reader->filled > 0) static_cast<void>(reader->through->skip(reader->file, reader->filled));
  reader->at = 0;
  reader->filled = 0;
  reader->block = nullptr;
  const uint8_t* bytes = nullptr;
  uint32_t available = 0;
  DesktopStatus status = reader->through->view(reader->file, &bytes, &available);
  if (status != DesktopStatus::Ok) {
    reader->failed = true;
    reader->failure = status;
    return false;
  }
  if (available == 0) {
    reader->atEnd = true;
    return false;
  }
  reader->block = bytes;
  reader->filled = available;
  return true;
}

// Makes at least one byte wait at reader->block[reader->at].  Returns true
// then; false at the end of the file or after a failed read (LineReaderStop
// says which).
inline bool FillLineReader(LineReader* reader) {
  return reader->at < reader->filled || RefillLineReader(reader);
}

// Why FillLineReader returned false: End or Failed.
inline LineRead LineReaderStop(const LineReader* reader) {
  return reader->failed ? LineRead::Failed : LineRead::End;
}

// Consumes the bytes taken from the current view, so that the file's
// position stands just past the last byte the reader took.  The reader may
// go on reading afterwards: what is left of the view is viewed again.
inline void ReleaseLineReader(LineReader* reader) {
  if (reader->at > 0) static_cast<void>(reader->through->skip(reader->file, reader->at));
  reader->block = nullptr;
  reader->at = 0;
  reader->filled = 0;
}

// How a line read by ReadLfLine ended.
enum class LfLineEnd : uint8_t {
  Lf,       // at its LF
  FileEnd,  // at the end of the file
  TooLong,  // strict: a byte came with no room left for it
  Nul       // strict: at a NUL
};

// Reads the next line of a file whose lines end with LF (INI, registry):
// its bytes up to the LF, which is consumed and not stored; a CR before the
// LF is kept as a byte of the line.  At most `capacity` bytes go to `line`
// (not NUL-terminated); *length receives how many.  Not strict, the rest of
// a longer line is read past; strict, reading stops at a NUL or at a byte
// with no room left (both consumed), as *ending then says.  Returns Line
// when a line came (*ending says how it ended), End when the file ended
// before any byte of a line, Failed when a read failed (then *length is 0).
LineRead ReadLfLine(LineReader* reader, char* line, uint32_t capacity, bool strict, uint32_t* length,
                    LfLineEnd* ending);

#endif
