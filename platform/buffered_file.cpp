// The one buffered file above the raw file of each backend (see
// buffered_file.h for what it promises).
#include "platform/buffered_file.h"

#include <stdlib.h>
#include <string.h>

// One heap block per open file, made by BufferedFileAdopt and freed only by BufferedFileClose. The
// single buffer serves either reading or writing, as `writable` is fixed at adoption: Read, View
// and Skip refuse a writable file, and Write and SetEnd refuse a readable one.
struct DesktopFile {
  intptr_t raw;
  int writable;
  // Set by each write-out, write-through and cut, and cleared only by a successful flush. Close
  // syncs the file only while it is set.
  int unflushed;        // written (or cut) since the last flush
  uint32_t bufferPos;   // reading: next unread byte of `buffer`
  uint32_t bufferLen;   // reading: bytes of `buffer` filled; writing: bytes waiting
  unsigned char buffer[BufferedFileSize];
};

// Returns the handle without writing out the buffer, so bytes waiting in it, or already read ahead
// into it, are not reflected at the raw position.
intptr_t BufferedFileRawHandle(DesktopFile* file) { return file->raw; }

DesktopStatus BufferedFileAdopt(intptr_t raw, int writable, int unflushed, DesktopFile** file) {
  *file = nullptr;
  DesktopFile* opened = static_cast<DesktopFile*>(malloc(sizeof(DesktopFile)));
  if (opened == nullptr) {
    // The raw handle is closed here so that the caller never owns it after a failed adoption. The
    // close's own status is dropped, because IoError is returned either way.
    static_cast<void>(RawFileClose(raw));
    return DesktopStatus::IoError;
  }
  opened->raw = raw;
  opened->writable = writable;
  opened->unflushed = unflushed;
  opened->bufferPos = 0;
  opened->bufferLen = 0;
  *file = opened;
  return DesktopStatus::Ok;
}

// Writes out the bytes waiting in a writable file's buffer and returns the
// write's status; the waiting bytes are dropped either way, as a failed
// write drops them.
static DesktopStatus WriteOut(DesktopFile* file) {
  // A readable file never has bytes to write, so the calls shared by both kinds (size, rewind,
  // flush, close) can call this unconditionally.
  if (!file->writable || file->bufferLen == 0) return DesktopStatus::Ok;
  // Marked before the write, so that even a failed or partial write makes Close sync the file.
  file->unflushed = 1;
  DesktopStatus status = RawFileWrite(file->raw, file->buffer, file->bufferLen);
  // Cleared even when the write failed, so a later call does not write the same bytes again; only
  // this call's caller sees the failure.
  file->bufferLen = 0;
  return status;
}

// Makes at least one unread byte wait in a readable file's buffer.  Returns
// the raw read's status; *available receives the bytes waiting (0 at the
// end of the file).
static DesktopStatus Fill(DesktopFile* file, uint32_t* available) {
  // The system is read only once every buffered byte has been handed out (pos == len); otherwise
  // the waiting bytes are counted without a call.
  if (file->bufferPos == file->bufferLen) {
    uint32_t got = 0;
    DesktopStatus status = RawFileRead(file->raw, file->buffer, sizeof file->buffer, &got);
    if (status != DesktopStatus::Ok) {
      *available = 0;
      return status;
    }
    file->bufferPos = 0;
    // At the end of the file got is 0, which leaves pos == len == 0, so *available is 0 and the
    // caller sees the end.
    file->bufferLen = got > sizeof file->buffer ? static_cast<uint32_t>(sizeof file->buffer) : got;
  }
  *available = file->bufferLen - file->bufferPos;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileRead(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (buffer == nullptr && length > 0)) return DesktopStatus::BadArgument;
  if (file->writable) return DesktopStatus::BadArgument;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t copied = 0;
  while (copied < length) {
    uint32_t available = 0;
    DesktopStatus status = Fill(file, &available);
    if (status != DesktopStatus::Ok) {
      if (copied > 0) break;  // report what was read; the error comes next call
      return status;
    }
    // At the end of the file Ok is returned with *done below length; that short count is how
    // callers detect the end.
    if (available == 0) break;
    // Takes the smaller of what is waiting and what is still wanted. For example, length 20000 on
    // a fresh file of 30000 bytes: 16384 come from the first fill, and the remaining 3616 come
    // from a second fill.
    uint32_t take = available < length - copied ? available : length - copied;
    memcpy(out + copied, file->buffer + file->bufferPos, take);
    file->bufferPos += take;
    copied += take;
  }
  *done = copied;
  return DesktopStatus::Ok;
}

// bufferPos is not moved here, so repeated views hand out the same bytes until BufferedFileSkip
// consumes them.
DesktopStatus BufferedFileView(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  if (bytes != nullptr) *bytes = nullptr;
  if (available != nullptr) *available = 0;
  if (file == nullptr || bytes == nullptr || available == nullptr || file->writable) return DesktopStatus::BadArgument;
  DesktopStatus status = Fill(file, available);
  if (status != DesktopStatus::Ok) return status;
  *bytes = file->buffer + file->bufferPos;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileSkip(DesktopFile* file, uint32_t count) {
  // count is checked against the bytes waiting, so Skip can consume only what the last view handed
  // out; with nothing waiting, only 0 passes.
  if (file == nullptr || file->writable || count > file->bufferLen - file->bufferPos) return DesktopStatus::BadArgument;
  file->bufferPos += count;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileWrite(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (data == nullptr && length > 0)) return DesktopStatus::BadArgument;
  if (!file->writable) return DesktopStatus::BadArgument;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  // When the new bytes do not fit in the room left, the waiting bytes go out first, which keeps
  // the order on disk. For example, with bufferLen 16000 and length 500 the room is 384, so the
  // 16000 bytes are written and the 500 start a fresh buffer.
  if (length > BufferedFileSize - file->bufferLen) {
    DesktopStatus status = WriteOut(file);
    if (status != DesktopStatus::Ok) return status;
  }
  // Any length of 16384 or more exceeds the room, so the buffer has already been written out above
  // and this direct write follows it in order.
  if (length >= BufferedFileSize) {
    // Too big to wait in the buffer: written through.
    file->unflushed = 1;
    DesktopStatus status = RawFileWrite(file->raw, in, length);
    if (status != DesktopStatus::Ok) return status;
  } else if (length > 0) {
    memcpy(file->buffer + file->bufferLen, in, length);
    file->bufferLen += length;
  }
  *done = length;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileSizeOf(DesktopFile* file, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (file == nullptr || size == nullptr) return DesktopStatus::BadArgument;
  // The write-out comes first so that the size includes the bytes still waiting in the buffer.
  DesktopStatus status = WriteOut(file);
  if (status != DesktopStatus::Ok) return status;
  return RawFileSize(file->raw, size);
}

DesktopStatus BufferedFileRewind(DesktopFile* file) {
  if (file == nullptr) return DesktopStatus::BadArgument;
  DesktopStatus status = WriteOut(file);
  if (status != DesktopStatus::Ok) return status;
  status = RawFileSeekStart(file->raw);
  if (status != DesktopStatus::Ok) return status;
  // Read-ahead is dropped so that the next read refills from the first byte.
  file->bufferPos = 0;
  file->bufferLen = 0;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileSetEnd(DesktopFile* file) {
  if (file == nullptr || !file->writable) return DesktopStatus::BadArgument;
  DesktopStatus status = WriteOut(file);
  if (status != DesktopStatus::Ok) return status;
  // Marked before the cut, so that Close syncs the file even when the cut fails.
  file->unflushed = 1;
  return RawFileCut(file->raw);
}

DesktopStatus BufferedFileFlush(DesktopFile* file) {
  if (file == nullptr) return DesktopStatus::BadArgument;
  DesktopStatus status = WriteOut(file);
  if (status != DesktopStatus::Ok) return status;
  status = RawFileSync(file->raw);
  if (status != DesktopStatus::Ok) return status;
  // Cleared only after the sync succeeds, so a failed flush still leaves Close to sync the file.
  file->unflushed = 0;
  return DesktopStatus::Ok;
}

DesktopStatus BufferedFileClose(DesktopFile* file) {
  if (file == nullptr) return DesktopStatus::BadArgument;
  DesktopStatus result = WriteOut(file);
  // The sync runs only when the write-out succeeded and changes are pending.
  if (result == DesktopStatus::Ok && file->unflushed) result = RawFileSync(file->raw);
  DesktopStatus closed = RawFileClose(file->raw);
  // The first failure wins: a write-out or sync error is returned instead of the close's status.
  if (result == DesktopStatus::Ok) result = closed;
  // Freed whatever the result, so the caller must not touch the file after Close.
  free(file);
  return result;
}
