// The one buffered file above the raw file of each backend (see
// buffered_file.h for what it promises).
#include "platform/buffered_file.h"

#include <stdlib.h>
#include <string.h>

struct DesktopFile {
  intptr_t raw;
  int writable;
  int unflushed;        // written (or cut) since the last flush
  uint32_t bufferPos;   // reading: next unread byte of `buffer`
  uint32_t bufferLen;   // reading: bytes of `buffer` filled; writing: bytes waiting
  unsigned char buffer[BufferedFileSize];
};

intptr_t BufferedFileRawHandle(DesktopFile* file) { return file->raw; }

int BufferedFileAdopt(intptr_t raw, int writable, int unflushed, DesktopFile** file) {
  *file = nullptr;
  DesktopFile* opened = static_cast<DesktopFile*>(malloc(sizeof(DesktopFile)));
  if (opened == nullptr) {
    RawFileClose(raw);
    return DesktopIoError;
  }
  opened->raw = raw;
  opened->writable = writable;
  opened->unflushed = unflushed;
  opened->bufferPos = 0;
  opened->bufferLen = 0;
  *file = opened;
  return DesktopOk;
}

// Writes out the bytes waiting in a writable file's buffer and returns the
// write's status; the waiting bytes are dropped either way, as a failed
// write drops them.
static int WriteOut(DesktopFile* file) {
  if (!file->writable || file->bufferLen == 0) return DesktopOk;
  file->unflushed = 1;
  int status = RawFileWrite(file->raw, file->buffer, file->bufferLen);
  file->bufferLen = 0;
  return status;
}

// Makes at least one unread byte wait in a readable file's buffer.  Returns
// the raw read's status; *available receives the bytes waiting (0 at the
// end of the file).
static int Fill(DesktopFile* file, uint32_t* available) {
  if (file->bufferPos == file->bufferLen) {
    uint32_t got = 0;
    int status = RawFileRead(file->raw, file->buffer, sizeof file->buffer, &got);
    if (status != DesktopOk) {
      *available = 0;
      return status;
    }
    file->bufferPos = 0;
    file->bufferLen = got > sizeof file->buffer ? static_cast<uint32_t>(sizeof file->buffer) : got;
  }
  *available = file->bufferLen - file->bufferPos;
  return DesktopOk;
}

int BufferedFileRead(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (buffer == nullptr && length > 0)) return DesktopBadArgument;
  if (file->writable) return DesktopBadArgument;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t copied = 0;
  while (copied < length) {
    uint32_t available = 0;
    int status = Fill(file, &available);
    if (status != DesktopOk) {
      if (copied > 0) break;  // report what was read; the error comes next call
      return status;
    }
    if (available == 0) break;
    uint32_t take = available < length - copied ? available : length - copied;
    memcpy(out + copied, file->buffer + file->bufferPos, take);
    file->bufferPos += take;
    copied += take;
  }
  *done = copied;
  return DesktopOk;
}

int BufferedFileView(DesktopFile* file, const uint8_t** bytes, uint32_t* available) {
  if (bytes != nullptr) *bytes = nullptr;
  if (available != nullptr) *available = 0;
  if (file == nullptr || bytes == nullptr || available == nullptr || file->writable) return DesktopBadArgument;
  int status = Fill(file, available);
  if (status != DesktopOk) return status;
  *bytes = file->buffer + file->bufferPos;
  return DesktopOk;
}

int BufferedFileSkip(DesktopFile* file, uint32_t count) {
  if (file == nullptr || file->writable || count > file->bufferLen - file->bufferPos) return DesktopBadArgument;
  file->bufferPos += count;
  return DesktopOk;
}

int BufferedFileWrite(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (data == nullptr && length > 0)) return DesktopBadArgument;
  if (!file->writable) return DesktopBadArgument;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  if (length > BufferedFileSize - file->bufferLen) {
    int status = WriteOut(file);
    if (status != DesktopOk) return status;
  }
  if (length >= BufferedFileSize) {
    // Too big to wait in the buffer: written through.
    file->unflushed = 1;
    int status = RawFileWrite(file->raw, in, length);
    if (status != DesktopOk) return status;
  } else if (length > 0) {
    memcpy(file->buffer + file->bufferLen, in, length);
    file->bufferLen += length;
  }
  *done = length;
  return DesktopOk;
}

int BufferedFileSizeOf(DesktopFile* file, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (file == nullptr || size == nullptr) return DesktopBadArgument;
  int status = WriteOut(file);
  if (status != DesktopOk) return status;
  return RawFileSize(file->raw, size);
}

int BufferedFileRewind(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int status = WriteOut(file);
  if (status != DesktopOk) return status;
  status = RawFileSeekStart(file->raw);
  if (status != DesktopOk) return status;
  file->bufferPos = 0;
  file->bufferLen = 0;
  return DesktopOk;
}

int BufferedFileSetEnd(DesktopFile* file) {
  if (file == nullptr || !file->writable) return DesktopBadArgument;
  int status = WriteOut(file);
  if (status != DesktopOk) return status;
  file->unflushed = 1;
  return RawFileCut(file->raw);
}

int BufferedFileFlush(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int status = WriteOut(file);
  if (status != DesktopOk) return status;
  status = RawFileSync(file->raw);
  if (status != DesktopOk) return status;
  file->unflushed = 0;
  return DesktopOk;
}

int BufferedFileClose(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int result = WriteOut(file);
  if (result == DesktopOk && file->unflushed) result = RawFileSync(file->raw);
  int closed = RawFileClose(file->raw);
  if (result == DesktopOk) result = closed;
  free(file);
  return result;
}
