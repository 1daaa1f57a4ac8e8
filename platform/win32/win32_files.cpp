// Files of the Win32 backend.
//
// Every file is opened with CreateFileA and share mode 0, so a second opener
// fails with a sharing violation.  Reads are served from a buffer inside the
// file object, so the one-character reads of the line reader cost no system
// call each; the logical position is the buffer's, which is what rewinding
// and closing act on.  Writes go straight to the file (one WriteFile each) so
// that a failed write is reported by the call that made it.
#include "platform/win32/win32_backend.h"

#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { ReadBufferSize = 8192 };

struct DesktopFile {
  HANDLE handle;
  int writable;
  uint32_t bufferPos;  // next unread byte of `buffer`
  uint32_t bufferLen;  // bytes of `buffer` filled
  unsigned char buffer[ReadBufferSize];
};

static int LastStatus(void) { return Win32StatusFromError(GetLastError()); }

int Win32OpenFile(const char* path, int mode, DesktopFile** file) {
  if (file == nullptr) return DesktopBadArgument;
  *file = nullptr;
  if (path == nullptr) return DesktopBadArgument;
  DWORD access;
  DWORD disposition;
  switch (mode) {
    case OpenReadExisting: access = GENERIC_READ; disposition = OPEN_EXISTING; break;
    case OpenWriteExisting: access = GENERIC_WRITE; disposition = OPEN_EXISTING; break;
    case OpenWriteAlways: access = GENERIC_WRITE; disposition = OPEN_ALWAYS; break;
    case OpenWriteCreateAlways: access = GENERIC_WRITE; disposition = CREATE_ALWAYS; break;
    default: return DesktopBadArgument;
  }
  HANDLE handle = CreateFileA(path, access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return LastStatus();
  DesktopFile* opened = static_cast<DesktopFile*>(malloc(sizeof(DesktopFile)));
  if (opened == nullptr) {
    CloseHandle(handle);
    return DesktopIoError;
  }
  opened->handle = handle;
  opened->writable = mode != OpenReadExisting;
  opened->bufferPos = 0;
  opened->bufferLen = 0;
  *file = opened;
  return DesktopOk;
}

int Win32ReadFile(DesktopFile* file, void* buffer, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (buffer == nullptr && length > 0)) return DesktopBadArgument;
  if (file->writable) return DesktopBadArgument;
  unsigned char* out = static_cast<unsigned char*>(buffer);
  uint32_t copied = 0;
  while (copied < length) {
    if (file->bufferPos == file->bufferLen) {
      DWORD got = 0;
      if (!ReadFile(file->handle, file->buffer, sizeof file->buffer, &got, nullptr)) {
        if (copied > 0) break;  // report what was read; the error comes next call
        return LastStatus();
      }
      if (got == 0) break;
      file->bufferPos = 0;
      file->bufferLen = got;
    }
    uint32_t take = file->bufferLen - file->bufferPos;
    if (take > length - copied) take = length - copied;
    memcpy(out + copied, file->buffer + file->bufferPos, take);
    file->bufferPos += take;
    copied += take;
  }
  *done = copied;
  return DesktopOk;
}

int Win32WriteFile(DesktopFile* file, const void* data, uint32_t length, uint32_t* done) {
  if (done != nullptr) *done = 0;
  if (file == nullptr || done == nullptr || (data == nullptr && length > 0)) return DesktopBadArgument;
  if (!file->writable) return DesktopBadArgument;
  const unsigned char* in = static_cast<const unsigned char*>(data);
  uint32_t written = 0;
  while (written < length) {
    DWORD put = 0;
    if (!WriteFile(file->handle, in + written, length - written, &put, nullptr)) {
      *done = written;
      return LastStatus();
    }
    if (put == 0) {  // nothing taken: the disk is full
      *done = written;
      return DesktopNoSpace;
    }
    written += put;
  }
  *done = written;
  return DesktopOk;
}

int Win32FileSize(DesktopFile* file, uint32_t* size) {
  if (size != nullptr) *size = 0;
  if (file == nullptr || size == nullptr) return DesktopBadArgument;
  DWORD high = 0;
  DWORD low = GetFileSize(file->handle, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return LastStatus();
  *size = high != 0 ? 0xFFFFFFFFu : low;
  return DesktopOk;
}

int Win32RewindFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  SetLastError(NO_ERROR);
  if (SetFilePointer(file->handle, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
      GetLastError() != NO_ERROR) {
    return LastStatus();
  }
  file->bufferPos = 0;
  file->bufferLen = 0;
  return DesktopOk;
}

int Win32SetEndOfFile(DesktopFile* file) {
  if (file == nullptr || !file->writable) return DesktopBadArgument;
  if (!SetEndOfFile(file->handle)) return LastStatus();
  return DesktopOk;
}

int Win32FlushFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  if (!FlushFileBuffers(file->handle)) return LastStatus();
  return DesktopOk;
}

int Win32CloseFile(DesktopFile* file) {
  if (file == nullptr) return DesktopBadArgument;
  int result = CloseHandle(file->handle) ? DesktopOk : LastStatus();
  free(file);
  return result;
}

int Win32CopyFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  return CopyFileA(from, to, FALSE) ? DesktopOk : LastStatus();
}

int Win32MoveFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  return MoveFileA(from, to) ? DesktopOk : LastStatus();
}

int Win32DeleteFile(const char* path) {
  if (path == nullptr) return DesktopBadArgument;
  return DeleteFileA(path) ? DesktopOk : LastStatus();
}

int Win32ReplaceFile(const char* from, const char* to) {
  if (from == nullptr || to == nullptr) return DesktopBadArgument;
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  return MoveFileExA(from, to, flags) ? DesktopOk : LastStatus();
}
